/*
 * Checks TConfig over a temporary data folder. Every read made before any file exists returns its
 * built-in default, and save_config writes the last-data section to disk at once. The export list
 * comes from export.ini when that file holds a usable object, and from ten built-in entries
 * otherwise. The tests also cover TSystemIni's icon rule and how apply_process_settings opens the
 * daily log and treats an unknown code page. TLog is one shared instance, so the log test closes
 * and disables it again for the tests that follow.
 */
#include "core/config/config.h"

#include "base/codepage.h"
#include "base/log.h"
#include "base/textfile.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sd;

TEST(Config, EveryReadFallsBackToItsDefault) {
    QTemporaryDir dir;
    TConfig cfg(dir.path());
    const TSettings& s = cfg.settings();
    // Section names vary in case on purpose, since lookups ignore case.
    struct Case { const char* section; const char* key; const char* want; } cases[] = {
        {"config", "language", "chinese.xml"}, {"CONFIG", "Type_Protocal", "1"}, {"config", "show_type_login", "253"},
        {"config", "gamma", "1.6"}, {"config", "sno_mark", "65535"}, {"config", "codepage", "GBK"},
        {"web", "port_lpc", "18037"}, {"svr_simple", "port", "9590"}, {"local", "port_local", "9001"},
        {"local", "port_dev", "9090"}, {"local", "param_comm", "[]"}, {"local", "size_max_pkt_res", "1024"},
        {"local", "interval_scan_dev", "30"}, {"local", "time_out_trans", "3"},
        {"local", "baudrates", "115200,57600,38400,9600"}, {"export", "upgrade", "0"}, {"export", "timing", "1"},
        {"setting", "debug", "0"}, {"setting", "invert_ignore_on_offline", "30"}, {"FormSetting", "LockSplitter", "1"},
        {"dbapi", "user", "admin"}, {"config", "accept_bad_checksum", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(s.read_string(c.section, c.key), c.want) << c.section << "." << c.key;
    // The default sno_mark of 65535 appears in the upper 16 bits of the result: 0xFFFF << 16 gives
    // 0xFFFF0000.
    EXPECT_EQ(cfg.sno_mark(), 0xFFFF0000u);
    EXPECT_FALSE(cfg.accept_bad_checksum());
    EXPECT_FALSE(QFile::exists(cfg.file()));  // reading writes nothing
}

TEST(Config, SaveConfigWritesDataLastAtOnce) {
    QTemporaryDir dir;
    {
        TConfig cfg(dir.path(), "signdesk");
        ASSERT_TRUE(cfg.save_config("timing", R"({"cmd":{"timing":1}})"));
        // A key containing a line break is refused.
        EXPECT_FALSE(cfg.save_config("bad\nkey", "x"));
    }
    TConfig again(dir.path(), "signdesk");
    EXPECT_EQ(again.data_last("TIMING"), R"({"cmd":{"timing":1}})");
    EXPECT_TRUE(QFile::exists(dir.filePath("signdesk.ini")));
}

TEST(Config, DefaultExportListAndExportIni) {
    QTemporaryDir dir;
    TConfig cfg(dir.path());
    // Setting [export] test=1 is reflected in the "show" value of the matching default entry
    // below.
    cfg.settings().write_int("export", "test", 1);
    const json list = cfg.load_export_list();
    ASSERT_EQ(list["childs"].size(), 10u);
    EXPECT_EQ(js_dump(list["childs"][0]), R"({"name":"屏参","key":"param_dev","checked":0,"show":1})");
    EXPECT_EQ(list["childs"][8]["show"], 0);  // upgrade
    EXPECT_EQ(list["childs"][9]["show"], 1);  // test, from [export]
    EXPECT_FALSE(QFile::exists(dir.filePath("export.ini")));  // not written back

    // An object with childs replaces the default list entirely, while a JSON array falls back to
    // the ten defaults.
    write_text_file(dir.filePath("export.ini"), R"({"childs":[{"key":"timing"}]})");
    EXPECT_EQ(cfg.load_export_list()["childs"].size(), 1u);
    write_text_file(dir.filePath("export.ini"), "[1,2]");
    EXPECT_EQ(cfg.load_export_list()["childs"].size(), 10u);
}

TEST(Config, SystemIniAndIconRule) {
    QTemporaryDir dir;
    EXPECT_TRUE(TSystemIni::read(dir.path()).keepOne);  // missing file
    write_file_atomic(dir.filePath("System.ini"), "[App]\nkeepOne=0\nAppIcon=a.ICO\nAppName=Signs\n");
    write_file_atomic(dir.filePath("a.ICO"), "x");
    TSystemIni ini = TSystemIni::read(dir.path());
    EXPECT_FALSE(ini.keepOne);
    EXPECT_EQ(ini.AppName, "Signs");
    EXPECT_FALSE(ini.icon_path(dir.path()).isEmpty());  // exactly five characters
    struct Case { const char* name; bool usable; } cases[] = {
        {"b.ico", false},          // missing file
        {".ico", false},           // too short
        {"a.ICO", true},
        {"../a.ico", false},       // outside the folder
        {"a.png", false},
    };
    for (const auto& c : cases) {
        ini.AppIcon = c.name;
        EXPECT_EQ(!ini.icon_path(dir.path()).isEmpty(), c.usable) << c.name;
    }
}

TEST(Config, DebugSettingOpensTheDailyLogBesideTheData) {
    QTemporaryDir dir;
    // The section and key differ in case from the defaults, and the code page names one that does
    // not exist.
    write_file_atomic(dir.filePath("signdesk.ini"), "[Setting]\nDebug=1\n[config]\ncodepage=NOPE\n");
    TConfig cfg(dir.path());
    // Any log left open by earlier tests is closed and console output is turned off before the
    // settings open a new log.
    TLog::instance().close();
    TLog::instance().set_console(false);
    cfg.apply_process_settings();
    EXPECT_TRUE(TLog::instance().enabled());
    const QString path = QString::fromStdString(TLog::instance().file_path());
    // The log file lands in a log folder under the data folder, and its name starts with clt_.
    EXPECT_TRUE(path.startsWith(dir.filePath("log/clt_"))) << path.toStdString();
    EXPECT_EQ(codepage(), "GBK");  // an unknown code page keeps the working one
    // The shared log is closed and disabled so later tests start without it.
    TLog::instance().close();
    TLog::instance().set_enabled(false);
}
