/*
 * Exercises the INI-style settings store. Section and key lookups ignore case, and registered
 * defaults answer for keys that are missing or hold values that cannot be parsed. Writes reach
 * disk at once and keep the file's section and key order, while writes whose names or values would
 * break the line format are refused. Most tests reopen a second TSettings on the same path to see
 * what actually reached disk.
 */
#include "base/settings.h"
#include "base/textfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sd;

TEST(Settings, CaseInsensitiveNamesDefaultsAndOrder) {
    QTemporaryDir dir;
    const QString path = dir.filePath("app.ini");
    // The section and key are written in mixed case on disk so the lookups below can prove that
    // matching ignores case.
    write_file_atomic(path, "[Config]\nLanguage=english.xml\nzeta=1\n[local]\nport_local=abc\n");
    TSettings s(path);
    s.set_default("local", "port_local", "9001");
    s.set_default("local", "port_dev", "9090");
    EXPECT_EQ(s.read_string("config", "LANGUAGE"), "english.xml");
    EXPECT_EQ(s.read_int("LOCAL", "port_dev"), 9090);   // default
    EXPECT_EQ(s.read_int("local", "port_local"), 9001);  // not a number: the key's default
    EXPECT_EQ(s.read_int("none", "x", 5), 5);

    ASSERT_TRUE(s.write_int("config", "alpha", 3));  // saved at once
    TSettings again(path);
    EXPECT_EQ(again.read_int("CONFIG", "Alpha"), 3);
    EXPECT_EQ(again.sections(), (QStringList{"Config", "local"}));
    // Sections and keys keep the spelling and order they had in the file, and the new key alpha is
    // appended after zeta rather than sorted.
    EXPECT_EQ(again.keys("config"), (QStringList{"Language", "zeta", "alpha"}));
}

TEST(Settings, RefusesWhatWouldBreakTheFile) {
    QTemporaryDir dir;
    TSettings s(dir.filePath("a.ini"));
    struct Case { QString section, key, value; } bad[] = {
        {"s", "k", "line\nbreak"}, {"s", "k=v", "x"}, {"s]", "k", "x"}, {"", "k", "x"}, {"s", "", "x"},
        {"s", "[k", "x"},
    };
    for (const auto& c : bad) EXPECT_FALSE(s.write_string(c.section, c.key, c.value)) << c.key.toStdString();
    // A value may hold '=', '[' and ']' and still comes back unchanged, so only names and line
    // breaks are restricted.
    EXPECT_TRUE(s.write_string("data_last", "timing", R"({"cmd":{"timing":"a=b [c]"}})"));
    TSettings again(dir.filePath("a.ini"));
    EXPECT_EQ(again.read_string("data_last", "timing"), R"({"cmd":{"timing":"a=b [c]"}})");
    EXPECT_EQ(again.sections(), QStringList{"data_last"});
}

TEST(Settings, BoolsAndFloats) {
    // This store has no path, so defaults and writes are only checked through reads on the same
    // object.
    TSettings s;
    s.set_default("c", "b", "1");
    s.set_default("c", "g", "1.6");
    EXPECT_TRUE(s.read_bool("c", "b"));
    EXPECT_DOUBLE_EQ(s.read_float("c", "g"), 1.6);
    s.write_bool("c", "b", false);
    // The stored text "true" reads as true, just as the "1" default above does.
    s.write_string("c", "t", "true");
    EXPECT_FALSE(s.read_bool("c", "b"));
    EXPECT_TRUE(s.read_bool("c", "t"));
}
