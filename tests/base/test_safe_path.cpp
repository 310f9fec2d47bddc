// Names and relative paths from outside: what may become a path below a
// folder, and what is refused (steps up, absolute paths, drives, backslashes,
// links that lead out of the folder).

#include "base/safe_path.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sd;

TEST(SafePath, OnlyPathsBelowTheFolder) {
    QTemporaryDir tmp;
    const QString root = tmp.filePath("Weather");
    ASSERT_TRUE(QDir().mkpath(root + "/nmc"));
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("outside")));
    // A link inside the folder that points out of it, and one that stays in.
    ASSERT_TRUE(QFile::link(tmp.filePath("outside"), root + "/away"));
    ASSERT_TRUE(QFile::link(root + "/nmc", root + "/same"));
    const struct {
        const char* rel;
        bool ok;
    } cases[] = {
        {"weather.txt", true},   {"nmc/area.xml", true},   {"new/sub/file.xml", true},
        {"same/area.xml", true}, {"away/area.xml", false}, {"away", false},
        {"../x", false},         {"nmc/../../x", false},   {"/etc/passwd", false},
        {"c:x", false},          {"a\\b", false},          {"", false},
        {"nmc//x", false},       {".hidden", false},       {"a/./b", false},
        {"x\ty", false},         {"nmc/", false},
    };
    for (const auto& c : cases) {
        const auto p = path_inside(root, QString::fromUtf8(c.rel));
        EXPECT_EQ(p.has_value(), c.ok) << c.rel;
        if (p) {
            EXPECT_TRUE(p->startsWith(QDir::cleanPath(root) + "/")) << c.rel;
        }
    }
    // A folder that does not exist yet takes plain names only.
    EXPECT_TRUE(path_inside(tmp.filePath("later"), "a/b.json"));
    EXPECT_FALSE(path_inside("", "a"));
    EXPECT_TRUE(plain_file_name(QString::fromUtf8("w64_h32_s16.json")));
    EXPECT_FALSE(plain_file_name("..json"));
}
