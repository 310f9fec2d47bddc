/*
 * Tests for TProgramStore, which keeps a tree of groups and programs, reads and writes it as
 * local.txt in a data folder, and keeps one file per program. Each test builds a Store fixture and
 * writes summary and program files, usually as UTF-16LE with a BOM. It then calls get_list_pgm to
 * load the tree. After each operation it checks the tree, the map lookups, the files on disk, the
 * texts the dialog recorded and the editor runs. A subclass replaces get_data_pgm_web so the
 * server-mode path can be run without a server.
 */
#include "core/store/program_store.h"

#include "base/codepage.h"
#include "base/dialog.h"
#include "base/textfile.h"
#include "program/model/led_program.h"
#include "tests/core/editor_run_util.h"
#include "tests/core/lang_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sd;
using namespace sd::test;

namespace {

// Used only on literal JSON in these tests; the optional from js_parse is dereferenced directly,
// so the text must parse.
json parse(const char* text) { return *js_parse(text); }

QByteArray file_bytes(const QString& path) {
    QFile f(path);
    // A file that cannot be opened yields empty bytes, so a missing file compares equal to an
    // empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void put_file(const QString& path, const QByteArray& bytes) {
    // Parent folders are made first, so program files can be placed before the store has created
    // its program folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A fatal assertion here returns only from this helper, not from the calling test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray utf16(const std::string& utf8) {
    const QString s = QString::fromStdString(utf8);
    // Starts with the FF FE byte order mark, then appends the raw UTF-16 code units; on a
    // little-endian host "{}" becomes FF FE 7B 00 7D 00.
    QByteArray out("\xFF\xFE", 2);
    out.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    return out;
}

// A data folder, the shipped Chinese texts, a recording dialog and an editor
// whose window is the fake one (the operator is `f.on_show`).
struct Store {
    QTemporaryDir data;
    TEditorFolder f;
    TRecordingDialog dlg;
    // Tests that need another language put a new one here and build their own store with the new
    // pointer.
    std::unique_ptr<TLanguage> lang = sdtest::shipped_language("chinese.xml");
    // Declared last because members are initialised in declaration order, and the store takes the
    // folder path, language, dialog and editor entry point from the members above.
    TProgramStore store{data.path(), lang.get(), &dlg, &f.run};

    QString path(const QString& rel) const { return data.filePath(rel); }
    // Returns a null json when local.txt cannot be read or does not parse.
    json summary_on_disk() const {
        auto text = read_text_file(path("local.txt"));
        return text ? js_parse(text->toStdString()).value_or(json()) : json();
    }
    // Program files with both forms; the summary lists them in group "G".
    void write_programs(std::initializer_list<const char*> listed, std::initializer_list<const char*> with_file) {
        json pgms = json::array();
        for (const char* id : listed)
            pgms.push_back({{"id", id},
                            {"type", 1},
                            {"name", std::string("n") + id},
                            {"id_group", "G"},
                            {"width", 64},
                            {"height", 32}});
        // The root holds one group node with type 0 and id "G", and the programs sit in its
        // childs.
        json doc = {{"childs", json::array({{{"childs", pgms}, {"type", 0}, {"name", "grp"}, {"id", "G"}}})}};
        put_file(path("local.txt"), utf16(js_dump(doc)));
        for (const char* id : with_file)
            put_file(store.file_pgm(id), utf16(js_dump({{"data", {{"name", std::string("n") + id}, {"id_pro", 1}}},
                                                        {"data_send", {{"id_pro", 1}}}})));
    }
    // Child ids in tree order, used to check where programs were inserted.
    std::vector<std::string> ids(const TNode& group) const {
        std::vector<std::string> out;
        for (const auto& c : group.childs) out.push_back(c->id());
        return out;
    }
};

}  // namespace

// Runs once for each shipped language, because the default group's name comes from the language.
TEST(ProgramStore, FirstStartMakesTheDefaultGroupAndWritesTheSummary) {
    for (const char* file : {"chinese.xml", "english.xml"}) {
        Store s;
        s.lang = sdtest::shipped_language(file);
        TProgramStore store(s.data.path(), s.lang.get(), &s.dlg, &s.f.run);
        // An empty data folder reports defaulted and still writes a summary.
        EXPECT_EQ(store.get_list_pgm(), TSummaryLoad::defaulted);
        ASSERT_EQ(store.root_summary().childs.size(), 1u);
        TNode* g = store.root_summary().childs[0].get();
        EXPECT_EQ(js_str(g->attrs, "name"), std::string(file) == "chinese.xml" ? "全部节目" : "All programs");
        EXPECT_EQ(js_int(g->attrs, "type", -1), 0);
        // Groups are registered in the map under "g_" plus their id.
        EXPECT_EQ(store.map_pgm("g_" + g->id()), g);
        // 38 characters: 32 hex digits, 4 dashes and 2 braces.
        EXPECT_EQ(g->id().size(), 38u);  // {GUID}
        const QByteArray raw = file_bytes(s.path("local.txt"));
        ASSERT_GE(raw.size(), 2);
        EXPECT_EQ(raw.left(2), QByteArray("\xFF\xFE", 2));
        const json disk = s.summary_on_disk();
        ASSERT_TRUE(disk["childs"].is_array());
        EXPECT_EQ(disk["childs"][0]["id"], g->id());
        EXPECT_TRUE(disk["childs"][0]["childs"].is_array());
        // The first start must not show any dialog.
        EXPECT_TRUE(s.dlg.calls.empty());
    }
}

TEST(ProgramStore, ProgramWhoseFileIsGoneDropsOutAndTheSummaryIsRewritten) {
    Store s;
    // B is listed without a file, and "../escape" tries to name a file outside the program folder.
    s.write_programs({"A", "B", "../escape", "C"}, {"A", "C"});
    // The file exists where "../escape" would resolve, yet the program is still expected to be
    // dropped.
    put_file(s.path("escape.pgm"), "{}");  // what "../escape" would name beside the folder
    EXPECT_EQ(s.store.get_list_pgm(), TSummaryLoad::loaded);
    TNode* g = s.store.get_group("G");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(s.ids(*g), (std::vector<std::string>{"A", "C"}));
    EXPECT_NE(s.store.get_pgm("A"), nullptr);
    EXPECT_EQ(s.store.get_pgm("B"), nullptr);
    // Plain group ids are not map keys, so this lookup misses.
    EXPECT_EQ(s.store.map_pgm("G"), nullptr);  // groups only under "g_"
    const json disk = s.summary_on_disk();
    // The rewritten summary keeps only A and C, in their original order.
    ASSERT_EQ(disk["childs"][0]["childs"].size(), 2u);
    EXPECT_EQ(disk["childs"][0]["childs"][1]["id"], "C");

    // Nothing missing: the file is left as it is, even in the code page.
    const std::string gbk = to_codepage(QString::fromUtf8(
        R"({"childs":[{"childs":[{"id":"A","type":1,"name":"节目一"}],"type":0,"name":"分组","id":"G"}]})"));
    put_file(s.path("local.txt"), QByteArray::fromStdString(gbk));
    // Calling get_list_pgm again reloads the tree from disk.
    EXPECT_EQ(s.store.get_list_pgm(), TSummaryLoad::loaded);
    EXPECT_EQ(js_str(s.store.get_pgm("A")->attrs, "name"), "节目一");
    EXPECT_EQ(js_str(s.store.get_group("G")->attrs, "name"), "分组");
    // Nothing was dropped, so local.txt must not be rewritten, not even to UTF-16.
    EXPECT_EQ(file_bytes(s.path("local.txt")), QByteArray::fromStdString(gbk));
}

TEST(ProgramStore, CorruptSummaryIsKeptAsideAndNoProgramFileIsTouched) {
    struct Case {
        const char* name;
        QByteArray raw;
        TSummaryLoad expect;
    };
    // Unparsable or non-object summaries count as corrupt. Empty or blank ones are defaulted.
    // Non-object members are skipped, and anything nested below program level is ignored.
    const Case cases[] = {
        {"broken", "{\"childs\":[{\"id\":", TSummaryLoad::corrupt},
        {"array", "[1,2,3]", TSummaryLoad::corrupt},
        {"utf16 garbage", QByteArray("\xFF\xFE\x00\xD8{\x00", 6), TSummaryLoad::corrupt},
        {"empty", "", TSummaryLoad::defaulted},
        {"blanks", utf16("  \r\n"), TSummaryLoad::defaulted},
        {"odd members", R"({"childs":[7,{"id":"G","type":0,"childs":[1,{"id":"A","childs":[{"id":"deep"}]}]}]})",
         TSummaryLoad::loaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store s;
        // A program file exists in every case, to show that no outcome deletes program files.
        put_file(s.store.file_pgm("A"), utf16(R"({"data":{"name":"a"},"data_send":{}})"));
        put_file(s.path("local.txt"), c.raw);
        EXPECT_EQ(s.store.get_list_pgm(), c.expect);
        // A corrupt summary is kept beside the folder's files under a "local.txt.bad-" name. It
        // must hold the original bytes, and exactly one such file may exist.
        const QStringList aside = QDir(s.data.path()).entryList({"local.txt.bad-*"});
        EXPECT_EQ(aside.size(), c.expect == TSummaryLoad::corrupt ? 1 : 0);
        if (!aside.isEmpty()) {
            EXPECT_EQ(file_bytes(s.path(aside[0])), c.raw);
        }
        EXPECT_TRUE(QFile::exists(s.store.file_pgm("A")));
        // In the loaded case the number 7 is skipped, leaving G; otherwise the tree is the single
        // default group.
        ASSERT_EQ(s.store.root_summary().childs.size(), 1u);
        if (c.expect == TSummaryLoad::loaded) {
            ASSERT_NE(s.store.get_pgm("A"), nullptr);
            EXPECT_TRUE(s.store.get_pgm("A")->childs.empty());
            EXPECT_EQ(s.store.map_pgm("deep"), nullptr);
            // Two entries: "g_G" and "A". The nested "deep" node is not registered.
            EXPECT_EQ(s.store.size_map(), 2u);
        } else {
            EXPECT_EQ(js_str(s.store.root_summary().childs[0]->attrs, "name"), "全部节目");
            EXPECT_TRUE(s.summary_on_disk().is_object());
        }
    }
}

TEST(ProgramStore, ProgramFileReaderTakesBothFormsOnly) {
    struct Case {
        const char* name;
        QByteArray raw;
        bool ok;
    };
    // Accepted: UTF-16 with a BOM, or code-page text, as long as it is an object with both data
    // and data_send. Anything else yields no value.
    const Case cases[] = {
        {"utf16", utf16(R"({"data":{"name":"节目"},"data_send":{"id_pro":3}})"), true},
        {"code page",
         QByteArray::fromStdString(to_codepage(QString::fromUtf8(R"({"data":{"name":"节目"},"data_send":{}})"))), true},
        {"no data_send", R"({"data":{}})", false},
        {"not an object", R"([{"data":{},"data_send":{}}])", false},
        {"truncated", R"({"data":{},"data_send":)", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pgm = TProgramStore::parse_pgm_bytes(c.raw);
        ASSERT_EQ(pgm.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(js_str(pgm->data, "name"), "节目");
        }
    }
}

TEST(ProgramStore, CorruptProgramFileIsReportedAndLeavesTheOthersAlone) {
    Store s;
    // Both programs have files; B's file is then overwritten with truncated JSON.
    s.write_programs({"A", "B"}, {"A", "B"});
    put_file(s.store.file_pgm("B"), "{\"data\":{\"name\"");
    ASSERT_EQ(s.store.get_list_pgm(), TSummaryLoad::loaded);
    // Loading only checks that the file exists, so B stays listed even though its content is
    // broken.
    EXPECT_NE(s.store.get_pgm("B"), nullptr);  // listed while its file is there
    EXPECT_EQ(s.store.get_data_pgm("B", false), "");
    // With the flag set, data_send is returned as compact JSON.
    EXPECT_EQ(s.store.get_data_pgm("A", true), R"({"id_pro":1})");
    EXPECT_FALSE(s.store.edit_pgm(s.store.get_pgm("B"), "grp"));
    EXPECT_EQ(s.store.copy_pgm(s.store.get_pgm("B")), "");
    // The failing calls on B record exactly these two warnings, in this order.
    EXPECT_EQ(s.dlg.texts("warning"), (QStringList{"节目数据异常", "源数据异常"}));
    // The editor is never opened for a program whose file is broken.
    EXPECT_TRUE(s.f.runs.empty());
    EXPECT_TRUE(QFile::exists(s.store.file_pgm("A")));
    EXPECT_EQ(s.ids(*s.store.get_group("G")), (std::vector<std::string>{"A", "B"}));
}

TEST(ProgramStore, AddEditAndViewGoThroughTheEditor) {
    Store s;
    s.store.get_list_pgm();
    TNode* g = s.store.root_summary().childs[0].get();
    // Names the group "grp" so that the editor captions can be checked.
    s.store.addorset_group_pgm(g, "grp");

    // Cancelled: nothing stored.
    EXPECT_EQ(s.store.add_pgm(g), "");
    EXPECT_TRUE(g->childs.empty());

    s.f.on_show = [](TLEDProgram& p) {
        p.FName = QStringLiteral("first");
        p.SetWidth(256);
        p.SetHeight(128);
        p.SetColorType(1);
        p.SetGray(1);
        p.FPlayModel_ex = 2;
        p.FbPeriod = true;
        return true;
    };
    const std::string id = s.store.add_pgm(g);
    ASSERT_FALSE(id.empty());
    const std::string id2 = s.store.add_pgm(g);
    // Three runs: the cancelled add and the two adds that were accepted.
    ASSERT_EQ(s.f.runs.size(), 3u);
    EXPECT_EQ(s.f.runs[1].caption, "新建节目-分组(grp)");
    EXPECT_TRUE(s.f.runs[1].able_edit);
    // add_pgm puts new programs at the front of the group, so the later id2 comes first.
    EXPECT_EQ(s.ids(*g), (std::vector<std::string>{id2, id}));  // new programs go first
    const json& n = s.store.get_pgm(id)->attrs;
    EXPECT_EQ(js_str(n, "name"), "first");
    EXPECT_EQ(js_str(n, "id_group"), g->id());
    EXPECT_EQ(js_int(n, "type"), 1);
    EXPECT_EQ(js_int(n, "width"), 256);
    // Color type 1 set in the editor is stored as type_color 2 and shown as two-colour. Gray 1
    // shows as 4 levels, play model 2 as an alert program, and a set period as the default date
    // range.
    EXPECT_EQ(js_int(n, "type_color"), 2);
    EXPECT_EQ(js_str(n, "show_color"), "双基色");
    EXPECT_EQ(js_str(n, "show_gray"), "4级");
    EXPECT_EQ(js_str(n, "show_type"), "警报节目");
    EXPECT_EQ(js_str(n, "date_play"), "2000-01-01 2037-12-31");
    // The timestamp has a fixed length of 19 characters.
    EXPECT_EQ(js_str(n, "ts").size(), 19u);
    const auto file = TProgramStore::parse_pgm_bytes(file_bytes(s.store.file_pgm(id)));
    ASSERT_TRUE(file);
    EXPECT_EQ(js_str(file->data, "name"), "first");
    // The program name is kept in data and not copied into data_send.
    EXPECT_FALSE(file->data_send.contains("name"));
    EXPECT_EQ(s.summary_on_disk()["childs"][0]["childs"].size(), 2u);

    // Edit: the editor gets the stored program and its changes are kept.
    s.f.on_show = [](TLEDProgram& p) {
        EXPECT_EQ(p.FName, "first");
        p.FName = QStringLiteral("renamed");
        return true;
    };
    ASSERT_TRUE(s.store.edit_pgm(s.store.get_pgm(id), "grp"));
    EXPECT_EQ(s.f.runs.back().caption, "编辑节目-分组(grp)");
    EXPECT_TRUE(s.f.runs.back().able_edit);
    EXPECT_EQ(js_str(s.store.get_pgm(id)->attrs, "name"), "renamed");
    EXPECT_EQ(js_str(*js_parse(s.store.get_data_pgm(id, false)), "name"), "renamed");
    // Index 1 because the edited program was added first and now sits after id2.
    EXPECT_EQ(s.summary_on_disk()["childs"][0]["childs"][1]["name"], "renamed");

    // Cancelled edit: no change.
    s.f.on_show = [](TLEDProgram& p) {
        p.FName = QStringLiteral("dropped");
        return false;
    };
    // A cancelled edit returns false and leaves the tree and the files as they were, even though
    // the editor changed the name.
    EXPECT_FALSE(s.store.edit_pgm(s.store.get_pgm(id), "grp"));
    EXPECT_EQ(js_str(s.store.get_pgm(id)->attrs, "name"), "renamed");

    // View: read only, captioned with the program's name; the next edit may save again.
    s.f.on_show = nullptr;
    // Viewing needs no on_show. It opens read-only with a caption made from the program's name.
    EXPECT_TRUE(s.store.show_pgm_data(s.store.get_data_pgm(id, false)));
    EXPECT_EQ(s.f.runs.back().caption, "查看节目_renamed");
    EXPECT_FALSE(s.f.runs.back().able_edit);
    // A later edit must open writable again, so the read-only flag from viewing does not persist.
    s.store.edit_pgm(s.store.get_pgm(id), "grp");
    EXPECT_TRUE(s.f.runs.back().able_edit);
    EXPECT_TRUE(s.dlg.calls.empty());
}

TEST(ProgramStore, CopyIsNamedWithThePrefixAndJoinsTheGroup) {
    // The copy prefix comes from the language, so each shipped language is checked.
    for (const char* file : {"chinese.xml", "english.xml"}) {
        Store s;
        s.lang = sdtest::shipped_language(file);
        TProgramStore store(s.data.path(), s.lang.get(), &s.dlg, &s.f.run);
        s.write_programs({"A", "B"}, {"A", "B"});
        store.get_list_pgm();
        const std::string id = store.copy_pgm(store.get_pgm("A"));
        ASSERT_FALSE(id.empty());
        const std::string expect = std::string(std::string(file) == "chinese.xml" ? "复制" : "Copy of ") + "nA";
        TNode* g = store.get_group("G");
        // Unlike add_pgm, a copy is appended at the end of its group.
        EXPECT_EQ(s.ids(*g), (std::vector<std::string>{"A", "B", id}));
        EXPECT_EQ(js_str(store.get_pgm(id)->attrs, "name"), expect);
        EXPECT_EQ(js_int(store.get_pgm(id)->attrs, "width"), 64);
        EXPECT_EQ(js_str(*js_parse(store.get_data_pgm(id, false)), "name"), expect);
        // The copy's data_send is identical to the source's; only the name in data gains the
        // prefix.
        EXPECT_EQ(store.get_data_pgm(id, true), store.get_data_pgm("A", true));
        EXPECT_EQ(js_str(*js_parse(store.get_data_pgm("A", false)), "name"), "nA");
        EXPECT_EQ(s.summary_on_disk()["childs"][0]["childs"].size(), 3u);
    }
    Store s;
    s.write_programs({"A"}, {"A"});
    s.store.get_list_pgm();
    // Points the program at a group that does not exist, so copying must fail and report an error.
    s.store.get_pgm("A")->attrs["id_group"] = "elsewhere";
    EXPECT_EQ(s.store.copy_pgm(s.store.get_pgm("A")), "");
    EXPECT_EQ(s.dlg.texts("error"), QStringList{"分组数据异常"});
}

TEST(ProgramStore, DeleteTakesProgramsBeforeGroups) {
    struct Case {
        const char* name;
        const char* checked;
        bool answer;
        bool result;
        // An empty string means no question is expected.
        const char* question;                 // "" = not asked
        std::vector<std::string> left;        // programs of G, or "-" when G is gone
        std::vector<const char*> files_left;  // of A, B, C and the unlisted X
    };
    // clang-format off
    const Case cases[] = {
        {"programs with their group", R"([{"type":0,"id":"G","name":"grp"},{"type":1,"id":"A","name":"nA"},
            {"type":1,"id":"B","name":"nB"}])", true, true, "是否要删除节目:nA,nB", {"C"}, {"C", "X"}},
        {"group alone", R"([{"type":0,"id":"G","name":"grp"}])", true, true, "是否要删除分组:grp", {"-"},
         {"A", "B", "C", "X"}},
        {"answered no", R"([{"type":1,"id":"A","name":"nA"}])", false, false, "是否要删除节目:nA", {"A", "B", "C"},
         {"A", "B", "C", "X"}},
        {"nothing checked", R"([])", true, false, "", {"A", "B", "C"}, {"A", "B", "C", "X"}},
        {"unlisted program file", R"([{"type":1,"id":"X","name":"x"}])", true, true, "是否要删除节目:x",
         {"A", "B", "C"}, {"A", "B", "C"}},
        {"a group key is no program", R"([{"type":1,"id":"g_G","name":"g"}])", true, true, "是否要删除节目:g",
         {"A", "B", "C"}, {"A", "B", "C", "X"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store s;
        s.write_programs({"A", "B", "C"}, {"A", "B", "C", "X"});
        s.store.get_list_pgm();
        s.dlg.default_answer = c.answer;
        // del_pgm takes an object whose childs array holds the checked nodes.
        EXPECT_EQ(s.store.del_pgm({{"childs", parse(c.checked)}}), c.result);
        EXPECT_EQ(s.dlg.texts("ask"), *c.question ? QStringList{QString::fromUtf8(c.question)} : QStringList{});
        TNode* g = s.store.get_group("G");
        // "-" marks the case where group G itself must be gone.
        if (c.left == std::vector<std::string>{"-"}) {
            EXPECT_EQ(g, nullptr);
            EXPECT_EQ(s.store.get_pgm("A"), nullptr);
            EXPECT_TRUE(s.summary_on_disk()["childs"].empty());
        } else {
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(s.ids(*g), c.left);
        }
        for (const char* id : {"A", "B", "C", "X"}) {
            // Files that are not listed in files_left must have been deleted.
            const bool kept = std::find_if(c.files_left.begin(), c.files_left.end(),
                                           [&](const char* k) { return std::string(k) == id; }) != c.files_left.end();
            EXPECT_EQ(QFile::exists(s.store.file_pgm(id)), kept) << id;
        }
    }
}

TEST(ProgramStore, GroupsAreAddedAndRenamedOrLeftAsTheyWere) {
    Store s;
    s.store.get_list_pgm();
    const std::string id = s.store.addorset_group_pgm(nullptr, "new");
    ASSERT_FALSE(id.empty());
    // A new group is appended at the end of the root.
    EXPECT_EQ(s.store.get_group(id), s.store.root_summary().childs.back().get());
    EXPECT_EQ(s.summary_on_disk()["childs"][1]["name"], "new");
    // Renaming an existing group returns the same id.
    EXPECT_EQ(s.store.addorset_group_pgm(s.store.get_group(id), "renamed"), id);
    EXPECT_EQ(s.summary_on_disk()["childs"][1]["name"], "renamed");

    // The summary cannot be written: the tree stays as it was.
    QFile::remove(s.path("local.txt"));
    // A folder now stands where local.txt was, so every save of the summary fails.
    QDir().mkpath(s.path("local.txt"));
    // A failed save undoes the add: the root keeps 2 groups and the map keeps 2 entries.
    EXPECT_EQ(s.store.addorset_group_pgm(nullptr, "lost"), "");
    EXPECT_EQ(s.store.root_summary().childs.size(), 2u);
    EXPECT_EQ(s.store.size_map(), 2u);
    // A failed rename keeps the previous name.
    EXPECT_EQ(s.store.addorset_group_pgm(s.store.get_group(id), "lost"), "");
    EXPECT_EQ(js_str(s.store.get_group(id)->attrs, "name"), "renamed");
}

TEST(ProgramStore, DownloadWaitFollowsTheScreenSize) {
    struct Case {
        int64_t w, h;
        int expect;
    };
    // The cases fit pixel area divided by 128 with a floor of 30. 256x128 = 32768 gives 256,
    // 512x256 gives 1024, and 64x32 = 2048 gives 16, which is raised to 30. A negative size gives
    // 30.
    const Case cases[] = {{256, 128, 256}, {64, 32, 30}, {480, 8, 30}, {512, 256, 1024}, {-256, 128, 30}};
    for (const Case& c : cases) {
        Store s;
        s.write_programs({"A"}, {"A"});
        s.store.get_list_pgm();
        s.store.get_pgm("A")->attrs["width"] = c.w;
        s.store.get_pgm("A")->attrs["height"] = c.h;
        EXPECT_EQ(s.store.get_timeout_upload_pgm("A"), c.expect) << c.w << "x" << c.h;
        // An unknown id also gets the 30 floor.
        EXPECT_EQ(s.store.get_timeout_upload_pgm("unknown"), 30);
    }
}

TEST(ProgramStore, SummaryNodeFromTheProgram) {
    struct Case {
        const char* property;
        int64_t type_color, gray;
        const char* date_play;  // "" = not set
        const char* show_color;
        const char* show_gray;
    };
    // type_color 35 maps to 3, and its gray defaults to 2 (8 levels) when none is given. A
    // date_play holding a single date is not copied. no_pgm comes from id_pro.
    const Case cases[] = {
        {R"({"type_color":1,"gray":0})", 1, 0, "", "单色", ""},
        {R"({"type_color":35})", 3, 2, "", "三基色", "8级"},
        {R"({"type_color":35,"gray":1})", 3, 1, "", "三基色", "4级"},
        {R"({"type_color":2,"info_period_pro":{"date_play":"2001-01-01 2037-12-31"}})", 2, 0, "2001-01-01 2037-12-31",
         "双基色", ""},
        {R"({"info_period_pro":{"date_play":"2001-01-01"}})", 0, 0, "", "单色", ""},
    };
    Store s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        TNode node;
        json pgm = {{"name", "p"}, {"id_pro", 7}, {"property_pro", parse(c.property)}};
        ASSERT_TRUE(s.store.update_summary_pgm(node, js_dump(pgm)));
        EXPECT_EQ(js_int(node.attrs, "type_color"), c.type_color);
        EXPECT_EQ(js_int(node.attrs, "gray"), c.gray);
        EXPECT_EQ(js_str(node.attrs, "date_play"), c.date_play);
        EXPECT_EQ(js_str(node.attrs, "show_color"), c.show_color);
        EXPECT_EQ(js_str(node.attrs, "show_gray"), c.show_gray);
        EXPECT_EQ(js_int(node.attrs, "no_pgm"), 7);
    }
    TNode node;
    // Non-object data is rejected, and the node is left untouched.
    EXPECT_FALSE(s.store.update_summary_pgm(node, "[1]"));
    EXPECT_TRUE(node.attrs.empty());
}

TEST(ProgramStore, TextPictureItemsMakeAProgramReadOnly) {
    struct Case {
        const char* data;
        bool only_read;
    };
    // Any text_pic item in any region's list_item array makes the program read-only. A list_item
    // that is not an array, a type_item at the top level, and unparsable text do not.
    const Case cases[] = {
        {R"({"list_region":[{"list_item":[{"type_item":"text"}]},{"list_item":[{"type_item":"text_pic"}]}]})", true},
        {R"({"list_region":[{"list_item":[{"type_item":"text"},{"type_item":"graphic_pic"}]}]})", false},
        {R"({"list_region":[{"list_item":{"type_item":"text_pic"}}]})", false},
        {R"({"type_item":"text_pic"})", false},
        {"not json", false},
    };
    for (const Case& c : cases) EXPECT_EQ(TProgramStore::check_pgm_only_read(c.data), c.only_read) << c.data;
}

TEST(ProgramStore, TemplatesComeHighestSortFirst) {
    const json web = parse(R"({
        "a": {"name":"A","sort":1,"res_val":{"param_dev":"{\"width\":64}"}},
        "c": {"name":"C","sort":5,"res_val":{"param_dev":"{\"width\":128}"}},
        "b": {"name":"B","sort":"5","res_val":{"param_dev":"broken"}},
        "d": {"name":"D","sort":9},
        "e": 7})");
    // Sorted by sort, highest first; the string "5" counts like the number 5. Entries that are not
    // objects are dropped. param_dev is parsed into templet, and becomes null when it does not
    // parse.
    const auto list = TProgramStore::templet_web_to_local(web);
    ASSERT_TRUE(list && list->is_array());
    std::vector<std::string> order;
    for (const json& t : *list) order.push_back(js_str(t, "id"));
    EXPECT_EQ(order, (std::vector<std::string>{"d", "c", "b", "a"}));
    // Only name, id and templet are kept; sort and res_val are gone.
    EXPECT_EQ((*list)[1], parse(R"({"name":"C","id":"c","templet":{"width":128}})"));
    EXPECT_TRUE((*list)[2]["templet"].is_null());
    // An input with no templates yields no value.
    EXPECT_FALSE(TProgramStore::templet_web_to_local(json::array()));

    Store s;
    // No cache file has been written yet, so there is no list.
    EXPECT_FALSE(s.store.get_list_templet());
    ASSERT_TRUE(s.store.save_templet_cache(*list));
    // The template cache is written as UTF-16 with a BOM.
    EXPECT_EQ(file_bytes(s.store.file_templet()).left(2), QByteArray("\xFF\xFE", 2));
    EXPECT_EQ(s.store.get_list_templet(), list);
    // A cache that is not an array is rejected.
    put_file(s.store.file_templet(), R"({"not":"an array"})");
    EXPECT_FALSE(s.store.get_list_templet());
}

TEST(ProgramStore, LanguageChangeRewritesTheTexts) {
    Store s;
    s.write_programs({"A"}, {"A"});
    s.store.get_list_pgm();
    TNode* a = s.store.get_pgm("A");
    ASSERT_TRUE(
        s.store.update_summary_pgm(*a, R"({"name":"nA","property_pro":{"type_color":1,"gray":1,"type_pro":1}})"));
    EXPECT_EQ(js_str(a->attrs, "show_type"), "插播节目");
    EXPECT_EQ(js_str(a->attrs, "show_color"), "单色");
    EXPECT_EQ(js_str(a->attrs, "show_gray"), "4级");
    ASSERT_TRUE(s.lang->load_language("english.xml"));
    // update_language_data_pgm rewrites the show_* texts of the nodes already in the tree, in the
    // new language.
    s.store.update_language_data_pgm();
    EXPECT_EQ(js_str(a->attrs, "show_type"), "Insert program");
    EXPECT_EQ(js_str(a->attrs, "show_color"), "Single colour");
    EXPECT_EQ(js_str(a->attrs, "show_gray"), "4 levels");
    struct Case {
        int64_t kind;
        const char* text;
    };
    // Kinds outside the known range, here 5 and -1, give an empty text.
    for (const Case& c : {Case{0, "Normal program"}, Case{4, "Schedule/command program"}, Case{5, ""}, Case{-1, ""}})
        EXPECT_EQ(s.store.show_type_pgm(c.kind), c.text) << c.kind;
}

TEST(ProgramStore, ServerModeWithoutItsHalfDoesNothing) {
    Store s;
    s.write_programs({"A"}, {"A"});
    s.store.get_list_pgm();
    // The base store has no server half, so in server mode loading reports loaded without touching
    // the tree, and the operations below fail.
    s.store.set_server_mode(true);
    EXPECT_EQ(s.store.get_list_pgm(), TSummaryLoad::loaded);
    EXPECT_NE(s.store.get_pgm("A"), nullptr);  // the tree is left as it was
    EXPECT_EQ(s.store.addorset_group_pgm(nullptr, "x"), "");
    EXPECT_EQ(s.store.get_data_pgm("A", false), "");
    EXPECT_EQ(s.store.copy_pgm(s.store.get_pgm("A")), "");
    EXPECT_FALSE(s.store.get_list_templet());
    EXPECT_TRUE(QFile::exists(s.store.file_pgm("A")));
}

namespace {

// The server half as far as the local store calls it.
class TServerHalf : public TProgramStore {
public:
    using TProgramStore::TProgramStore;
    // Returned for any id the store asks for.
    json program;

protected:
    // Ignores both the id and the flag.
    std::optional<json> get_data_pgm_web(const std::string&, bool) override { return program; }
};

}  // namespace

TEST(ProgramStore, ServerProgramWithTextPicturesOpensReadOnlyAfterTheQuestion) {
    for (const bool yes : {true, false}) {
        Store s;
        TServerHalf store(s.data.path(), s.lang.get(), &s.dlg, &s.f.run);
        s.write_programs({"A"}, {"A"});
        store.get_list_pgm();
        // Loads locally first, then switches, so get_pgm("A") still finds the node.
        store.set_server_mode(true);
        store.program = parse(R"({"name":"web","id_pro":1,"property_pro":{"width":64,"height":32,"type_color":1},
            "list_region":[{"id_rect":1,"info_pos":{"x":0,"y":0,"w":64,"h":32},
            "list_item":[{"type_item":"text_pic","text":"a"}]}]})");
        s.dlg.default_answer = yes;
        // edit_pgm returns false whatever the answer: a program with text_pic items can only be
        // viewed, and yes just opens the read-only view.
        EXPECT_FALSE(store.edit_pgm(store.get_pgm("A"), "grp"));
        EXPECT_EQ(s.dlg.texts("ask"), QStringList{"当前节目需要在web上编辑 当前只支持浏览效果 是否继续?"});
        ASSERT_EQ(s.f.runs.size(), yes ? 1u : 0u);
        if (yes) {
            // The caption uses the name from the server data, not the local "nA".
            EXPECT_EQ(s.f.runs[0].caption, "查看节目_web");
            EXPECT_FALSE(s.f.runs[0].able_edit);
            EXPECT_TRUE(s.f.runs[0].shown);
        }
    }
}

namespace {

// The headless add (signdesk-cli) stores what the editor path stores, and
// leaves nothing behind when it cannot.
TEST(ProgramStore, AddFromDataWithoutTheEditor) {
    Store s;
    s.store.get_list_pgm();
    TNode* g = s.store.root_summary().childs[0].get();
    const std::string data = R"({"name":"名 \"q\"","id_pro":1,"property_pro":{"width":96,"height":32}})";
    // Stores the data and data_send strings directly, prepending to the group just as add_pgm
    // does, without opening the editor or any dialog.
    const std::string id = s.store.add_pgm_data(g, data, R"({"id_pro":1})");
    ASSERT_FALSE(id.empty());
    const std::string id2 = s.store.add_pgm_data(g, data, R"({"id_pro":1})");
    EXPECT_EQ(s.ids(*g), (std::vector<std::string>{id2, id}));
    EXPECT_TRUE(s.f.runs.empty());
    EXPECT_TRUE(s.dlg.calls.empty());
    const json& n = s.store.get_pgm(id)->attrs;
    EXPECT_EQ(js_str(n, "name"), "名 \"q\"");
    EXPECT_EQ(js_int(n, "width"), 96);
    EXPECT_EQ(js_str(n, "id_group"), g->id());
    EXPECT_EQ(s.summary_on_disk()["childs"][0]["childs"].size(), 2u);
    // The stored data matches the input as JSON, including the quoted characters in the name.
    EXPECT_EQ(json::parse(s.store.get_data_pgm(id, false)), json::parse(data));

    TNode other;
    const struct {
        TNode* group;
        std::string data;
    } bad[] = {{nullptr, data}, {&other, data}, {g, "[1]"}, {g, "{bad"}};
    for (const auto& b : bad) EXPECT_EQ(s.store.add_pgm_data(b.group, b.data, "{}"), "") << b.data;
    EXPECT_EQ(g->childs.size(), 2u);
    // No failed call leaves a file behind: the program folder still holds only the two programs
    // that were added.
    EXPECT_EQ(QDir(s.path("program_ex")).entryList(QDir::Files).size(), 2);
    s.store.set_server_mode(true);
    // Server mode without the server half refuses the headless add as well.
    EXPECT_EQ(s.store.add_pgm_data(g, data, "{}"), "");
}

}  // namespace
