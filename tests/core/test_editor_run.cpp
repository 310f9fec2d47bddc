/*
 * Tests TLED_editor_run's editing runs and the editor.ini reading behind them. TEditorFolder from
 * editor_run_util supplies a temporary folder, and the run under test is its run member. Its
 * on_show callback receives the TLEDProgram and returns whether the edit is kept, and each run is
 * recorded in runs. A run result has ok for success, value for whether the program was saved, and
 * message for the failure text. The ini is written before the calls that read it. The TEditorIni
 * tests show that sections and keys match in any case and that the file is read afresh after the
 * object is made.
 */
#include "core/editor_run/led_editor_run.h"

#include "base/log.h"
#include "base/settings.h"
#include "program/model/led_program.h"
#include "tests/core/editor_run_util.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sd;
using namespace sd::test;

namespace {

// Sample text from the source tree, or an empty string if the file cannot be opened.
std::string sample(const QString& rel) {
    QFile f(QStringLiteral(SIGNDESK_SOURCE_DIR "/share/samples/programs/") + rel);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// Reads from [Setting] of the folder's editor.ini; -999 stands for a key that is absent.
int ini_int(const TEditorFolder& f, const char* key) {
    return TSettings(f.path("editor.ini")).read_int("Setting", key, -999);
}

}  // namespace

TEST(EditorRun, NewRunTakesScreenAndNumberFromIniAndAdvancesNameCounter) {
    TEditorFolder f;
    // Lower-case section and mixed-case keys: they must still be found. NO_name_pro 5 should name
    // the program Program_005.
    f.write_ini("[setting]\nscreentype=3\nSCREENGRAY=4\nScreenWidth=96\nScreenHeight=48\npro_id_svr=7\n"
                "NO_name_pro=5\n");
    f.run.Caption("Caption X");
    // Returning false cancels the run: r.value is false and the program number is not saved.
    f.on_show = [](TLEDProgram& p) {
        EXPECT_EQ(p.ColorType(), 2);
        EXPECT_EQ(p.Gray(), 4);
        EXPECT_EQ(p.Width(), 96);
        EXPECT_EQ(p.Height(), 48);
        EXPECT_EQ(p.FNO, 8);  // server mode: pro_id_svr + 1
        return false;
    };
    // ok reports that the run completed; value reports whether the window saved.
    const auto r = f.run.NewProgramExecute();
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_FALSE(r.value);
    ASSERT_EQ(f.runs.size(), 1u);
    EXPECT_EQ(f.runs[0].caption, "Caption X");
    EXPECT_EQ(f.runs[0].type, 3);
    EXPECT_TRUE(f.runs[0].able_edit);
    EXPECT_TRUE(f.runs[0].texts_from_file);
    EXPECT_EQ(f.runs[0].program_name, "Program_005");
    EXPECT_EQ(f.runs[0].ini, f.path("editor.ini"));
    // The name counter advances even on a cancelled run: 5 is used, so 6 is stored.
    EXPECT_EQ(ini_int(f, "NO_name_pro"), 6);
    EXPECT_EQ(ini_int(f, "pro_id_svr"), 7);  // not saved: the number stays
}

TEST(EditorRun, TwoCancelledRunsAdvanceTheNameCounterByTwo) {
    // Without editor.ini the name counter starts at 1.
    TEditorFolder f;  // no editor.ini: defaults
    ASSERT_TRUE(f.run.NewProgramExecute().ok);
    ASSERT_TRUE(f.run.NewProgramExecute().ok);
    ASSERT_EQ(f.runs.size(), 2u);
    EXPECT_EQ(f.runs[0].program_name, "Program_001");
    EXPECT_EQ(f.runs[1].program_name, "Program_002");
    EXPECT_EQ(ini_int(f, "NO_name_pro"), 3);
    EXPECT_EQ(ini_int(f, "pro_id_svr"), -999);  // never written without a save
}

// Each case runs one program, saves it, and checks the program number against the key for the
// mode. In local mode (1) 249 goes to 250, 250 with Max_ProNO 250 wraps to 1, and AutoIncrease=0
// keeps 9. In server mode, 20 with a lower-case max of 20 wraps to 1, and an empty ini gives 2.
TEST(EditorRun, ProgramNumberWrapsAndIsWrittenOnSave) {
    struct Case {
        int svr_local;
        const char* ini;
        int expect_no;
        const char* key;
    };
    const Case cases[] = {
        {1, "[Setting]\npro_id_local=250\n[EditorTLV]\nMax_ProNO=250\n", 1, "pro_id_local"},
        {1, "[Setting]\npro_id_local=249\n", 250, "pro_id_local"},
        {1, "[Setting]\npro_id_local=9\nAutoIncrease=0\n", 9, "pro_id_local"},
        {0, "[Setting]\npro_id_svr=20\n[editortlv]\nmax_prono=20\n", 1, "pro_id_svr"},
        {0, "", 2, "pro_id_svr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        TEditorFolder f;
        f.write_ini(c.ini);
        f.run.FType_svr_local = c.svr_local;
        int seen = -1;
        // Records the number the program was given, changes the width and saves, so the ini values
        // after the run show what a save writes.
        f.on_show = [&](TLEDProgram& p) {
            seen = p.FNO;
            p.SetWidth(128);
            return true;
        };
        const auto r = f.run.NewProgramExecute();
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.value);
        EXPECT_EQ(seen, c.expect_no);
        EXPECT_EQ(ini_int(f, c.key), c.expect_no);
        EXPECT_EQ(ini_int(f, "ScreenWidth"), 128);
        // Height and type were never set, so these are the values a save writes when the ini had
        // none.
        EXPECT_EQ(ini_int(f, "ScreenHeight"), 32);
        EXPECT_EQ(ini_int(f, "ScreenType"), 1);
    }
}

TEST(EditorRun, EditRunLoadsTheDocumentAndGivesItBack) {
    TEditorFolder f;
    const std::string doc = sample("editing/text.json");
    ASSERT_FALSE(doc.empty());
    f.on_show = [](TLEDProgram& p) {
        EXPECT_EQ(p.FListRegion.size(), 1u);
        p.FName = "edited";
        return true;
    };
    f.run.Caption("Edit");
    f.run.SaveAble(true);
    // An empty name argument keeps the document's own name.
    auto r = f.run.execute_json(doc, "");
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_TRUE(r.value);
    // The run keeps the loaded text as data_old.
    EXPECT_FALSE(f.runs[0].data_old.empty());
    const auto back = js_parse(f.run.data_json().value);
    ASSERT_TRUE(back);
    EXPECT_EQ(js_str(*back, "name"), "edited");
    // The sending form drops the name but keeps the properties, here the sample's width of 64.
    const auto send = js_parse(f.run.data_json_send().value);
    ASSERT_TRUE(send);
    EXPECT_FALSE(send->contains("name"));
    EXPECT_EQ(js_int(*send, "property_pro.width"), 64);

    // A name argument replaces the document's.
    f.on_show = [](TLEDProgram&) { return false; };
    r = f.run.execute_json(doc, "given");
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.value);
    EXPECT_EQ(f.runs[1].program_name, "given");
}

TEST(EditorRun, ViewOnlyRunTellsTheWindow) {
    TEditorFolder f;
    // A non-saveable run must reach the window as not editable.
    f.run.SaveAble(false);
    ASSERT_TRUE(f.run.execute_json(sample("editing/picture.json"), "").ok);
    ASSERT_EQ(f.runs.size(), 1u);
    EXPECT_FALSE(f.runs[0].able_edit);
}

TEST(EditorRun, FailuresComeBackAsStatusWithTheirMessage) {
    struct Case {
        const char* what;
        std::string doc;
        bool drop_language;
        bool window_throws;
        const char* message;
        bool shown;
    };
    // Parse failures and non-program JSON share one load message. A missing chinese.xml fails
    // before loading. A throwing window passes its exception text through as the message, after
    // the window was shown.
    const Case cases[] = {
        {"not JSON", "{oops", false, false, "MarqueePad Error: 2. set Editor BaseInfo error, load_data_failed!", false},
        {"not a program", "[1,2]", false, false, "MarqueePad Error: 2. set Editor BaseInfo error, load_data_failed!", false},
        {"no language file", sample("editing/text.json"), true, false, "MarqueePad Error: 1. load Language error", false},
        {"window fails", sample("editing/text.json"), false, true, "window broke", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TEditorFolder f;
        if (c.drop_language) QFile::remove(f.path("Language/chinese.xml"));
        if (c.window_throws) f.on_show = [](TLEDProgram&) -> bool { throw std::runtime_error("window broke"); };
        const auto r = f.run.execute_json(c.doc, "");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        // shown tells whether the window was reached before the failure.
        EXPECT_EQ(!f.runs.empty() && f.runs.back().shown, c.shown);
    }
    TEditorFolder f;
    QFile::remove(f.path("Language/chinese.xml"));
    // Without chinese.xml, a new run fails at the language step.
    EXPECT_EQ(f.run.NewProgramExecute().message, "MarqueePad Error: 1. load Language error");
    EXPECT_FALSE(f.run.LoadLanguage(f.path("nowhere.xml")).ok);
    EXPECT_TRUE(f.run.LoadLanguage(QStringLiteral(SIGNDESK_SOURCE_DIR "/share/language/english.xml")).ok);
    // The explicitly loaded English file replaces the missing default for later runs.
    EXPECT_TRUE(f.run.NewProgramExecute().ok);  // the loaded file is used from now on
}

TEST(EditorRun, ProgramXmlLeavesTheProgramAsItWas) {
    TEditorFolder f;
    // With no program loaded the XML is empty.
    EXPECT_EQ(f.run.ProgramXML().value, "");
    // A picture region that is not the picture's size: the file gets a fitted copy.
    auto doc = js_parse(sample("editing/picture.json"));
    ASSERT_TRUE(doc);
    (*doc)["list_region"][0]["info_pos"] = {{"x", 0}, {"y", 0}, {"w", 40}, {"h", 12}};
    ASSERT_TRUE(f.run.execute_json(js_dump(*doc), "").ok);
    const std::string before = f.run.data_json().value;
    const auto xml = f.run.ProgramXML();
    ASSERT_TRUE(xml.ok);
    EXPECT_FALSE(xml.value.isEmpty());
    // Producing the XML must leave the loaded program's JSON text exactly as before.
    EXPECT_EQ(f.run.data_json().value, before);
}

TEST(EditorRun, DeviceTypeChoosesTheSection) {
    TEditorFolder f;
    // Only EditorGPRS and editor_svr are set; the other device types fall back to defaults.
    // Exec_Resize_Gif lives in [setting] and applies to every type.
    f.write_ini("[EditorGPRS]\ntype_show_text=5\ntext_simple=1\n[editor_svr]\nTYPE_SHOW_TEXT=0\n[setting]\n"
                "Exec_Resize_Gif=tool\n");
    const char* names[] = {"EditorV1", "EditorV2", "EditorGPRS", "EditorTLV", "Editor_Svr"};
    // 2 is the value read when the section lacks the key; Editor_Svr reads 0 from the lower-case
    // [editor_svr].
    const int show_text[] = {2, 2, 5, 2, 0};
    EXPECT_EQ(f.run.get_key_config(), "EditorTLV");  // after construction
    for (int t = 0; t < 5; ++t) {
        ASSERT_TRUE(f.run.show_type(uint16_t(t)).ok);
        EXPECT_EQ(f.run.get_key_config(), names[t]);
        EXPECT_EQ(f.run.FType_show_text, show_text[t]);
        EXPECT_EQ(f.run.get_text_simple(), t == 2);
        EXPECT_EQ(f.run.FExec_resize_gif, "tool");
    }
    // Type 5 is rejected and the section chosen by type 4 stays.
    EXPECT_FALSE(f.run.show_type(5).ok);
    EXPECT_EQ(f.run.get_key_config(), "Editor_Svr");
}

TEST(EditorRun, SaveWhWritesTheColourOnlyWhenGiven) {
    TEditorFolder f;
    f.write_ini("[Setting]\nScreenType=2\nScreenGray=3\n");
    // A colour type of 0 writes neither ScreenType nor ScreenGray, so the gray of 7 is dropped
    // along with it.
    ASSERT_TRUE(TLED_editor_run::save_wh(f.path("editor.ini"), 320, 64, 0, 7).ok);
    EXPECT_EQ(ini_int(f, "ScreenWidth"), 320);
    EXPECT_EQ(ini_int(f, "ScreenHeight"), 64);
    EXPECT_EQ(ini_int(f, "ScreenType"), 2);
    EXPECT_EQ(ini_int(f, "ScreenGray"), 3);
    ASSERT_TRUE(TLED_editor_run::save_wh(f.path("editor.ini"), 64, 16, 3, 1).ok);
    EXPECT_EQ(ini_int(f, "ScreenType"), 3);
    EXPECT_EQ(ini_int(f, "ScreenGray"), 1);
    // The path's folder does not exist, so the write fails and ok is false.
    EXPECT_FALSE(TLED_editor_run::save_wh(f.path("no/such/folder/editor.ini"), 1, 1, 0, 0).ok);
}

// Every key of the file, in both cases of spelling, with a value that is not
// its default; and the defaults when the file lacks the key.
TEST(EditorIni, EveryKeyIsReadInEitherCaseAndFreshly) {
    // Runs once with every section and key name written in lower case and once in upper case.
    for (bool upper : {false, true}) {
        SCOPED_TRACE(upper ? "upper" : "lower");
        TEditorFolder f;
        // ini is made before editor.ini exists, and the same object is read again after the file
        // is written.
        TEditorIni ini(f.path("editor.ini"));
        for (const TEditorKey& k : editor_ini_keys()) {
            const QString section = k.device ? QStringLiteral("EditorGPRS") : kEditorSetting;
            // A fresh folder gives each key's default, or an empty string when the key has none;
            // device keys live in EditorGPRS.
            EXPECT_EQ(ini.read_string(section, k.key), k.def ? QString::fromLatin1(k.def) : QString()) << k.key;
        }
        QByteArray text;
        for (bool device : {false, true}) {
            const QByteArray sec = device ? "EditorGPRS" : "Setting";
            text += "[" + (upper ? sec.toUpper() : sec.toLower()) + "]\n";
            for (const TEditorKey& k : editor_ini_keys())
                if (k.device == device) {
                    const QByteArray key = k.key;
                    // Each value is "v_" plus the key's own spelling, so a value read from the
                    // wrong key would not match.
                    text += (upper ? key.toUpper() : key.toLower()) + "=v_" + key + "\n";
                }
        }
        f.write_ini(text);  // written after the object was made: read afresh
        for (const TEditorKey& k : editor_ini_keys()) {
            // The section names are spelled in yet another case than the file.
            const QString section = k.device ? QStringLiteral("editorgprs") : QStringLiteral("SETTING");
            EXPECT_EQ(ini.read_string(section, k.key), QStringLiteral("v_") + k.key);
        }
    }
}

TEST(EditorIni, SetOfADeviceTypeTakesItsSectionOnly) {
    TEditorFolder f;
    // Device keys sit under [editortlv] with mixed spellings, and general ones under [SETTING].
    // EditorGPRS sets only the region limit.
    f.write_ini("[editortlv]\nMAX_COUNT_REGION=3\nmax_count_item=2\nincrement=4\nbackground=1\nbg_only_graphic=0\n"
                "check_region=0\nsaveas=1\ndate_end=2030-01-01\n[EditorGPRS]\nMax_count_region=5\n"
                "[SETTING]\nMIN_TIME_STAY=2\nenable_ppt_all=1\n");
    // Type 3 takes the TLV section, matching the order used by show_type.
    const TEditorSet tlv = TEditorIni(f.path("editor.ini")).load_set(3);
    EXPECT_EQ(tlv.max_count_region, 3);
    EXPECT_EQ(tlv.max_count_item, 2);
    EXPECT_EQ(tlv.increment, 4);
    EXPECT_TRUE(tlv.background);
    EXPECT_FALSE(tlv.bg_only_graphic);
    // bg_only_one is not in the file and reads true.
    EXPECT_TRUE(tlv.bg_only_one);
    EXPECT_FALSE(tlv.check_region);
    EXPECT_TRUE(tlv.save_as);
    EXPECT_EQ(tlv.date_end, "2030-01-01");
    EXPECT_EQ(tlv.min_time_stay, 2);
    EXPECT_TRUE(tlv.enable_ppt_all);
    // Type 4 has no section in the file, so its values are the defaults 8, 8 and 250.
    const TEditorSet svr = TEditorIni(f.path("editor.ini")).load_set(4);
    EXPECT_EQ(svr.max_count_region, 8);
    EXPECT_EQ(svr.increment, 8);
    EXPECT_EQ(svr.max_pro_no, 250);
    // Type 2 reads EditorGPRS only, not the TLV section.
    EXPECT_EQ(TEditorIni(f.path("editor.ini")).load_set(2).max_count_region, 5);
}

TEST(EditorRun, ShowDataLogsTheProgramAroundEachRun) {
    for (bool show : {false, true}) {
        SCOPED_TRACE(show);
        TEditorFolder f;
        // showdata=1 in [setting] turns on logging of the program around each run.
        f.write_ini(show ? "[setting]\nshowdata=1\n" : "");
        QTemporaryDir logs;
        TLog& log = TLog::instance();
        log.set_console(false);
        log.set_enabled(true);
        ASSERT_TRUE(log.open(logs.path().toStdString(), "editor"));
        ASSERT_TRUE(f.run.NewProgramExecute().ok);
        ASSERT_TRUE(f.run.execute_json(sample("editing/text.json"), "").ok);
        // The log path is read before close.
        const QString path = QString::fromStdString(log.file_path());
        log.close();
        log.set_enabled(false);
        QFile file(path);
        const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        // A new run logs "new:", and an edit run logs the program before and after.
        for (const char* mark : {"new:", "before edit", "after edit:"}) EXPECT_EQ(text.contains(mark), show) << mark;
    }
}
