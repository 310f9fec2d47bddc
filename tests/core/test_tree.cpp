/*
 * Exercises TOrgTree, a tree of units, groups and devices, through gtest cases that each build a
 * fresh tree, feed it JSON rows or files, and check the resulting nodes, lookup maps and dialog
 * messages. The RelayTree fixture pairs a relay-mode tree with its own temporary local.dev file
 * and a recording dialog, so saves and shown texts can be asserted. FakeQuery replaces the
 * ITreeQuery server calls and logs each request in order, so search tests can check both results
 * and call sequence. The cases cover key spelling, row-by-row building with parent and duplicate
 * checks, stored load stages, local file round trips and corruption, edits, discovery replies,
 * limited searches, selection, language texts and a fifty-thousand-node run.
 */
#include "core/tree/org_tree.h"

#include "base/codepage.h"
#include "base/dialog.h"
#include "base/textfile.h"
#include "tests/core/lang_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sd;

namespace {

// Unwraps js_parse's result directly; every caller passes JSON literals written in this file.
json parse(const char* text) { return *js_parse(text); }

// Reads the whole file as raw bytes and returns an empty array when it cannot be opened, so byte
// checks (the byte order mark, a set-aside corrupt copy) compare exactly what sits on disk.
QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A relay-mode tree with a unit "U1" holding groups "G1" and "G2".
struct RelayTree {
    // Each fixture gets its own temporary directory, so local.dev and any set-aside copies never
    // carry over between cases.
    QTemporaryDir dir;
    // Keeps every dialog call as a kind plus text, letting tests assert the exact messages and
    // their order.
    TRecordingDialog dlg;
    // Declared before tree: members initialise in declaration order, so lang.get() is already
    // valid when tree is built on the next line.
    std::unique_ptr<TLanguage> lang = sdtest::shipped_language("chinese.xml");
    TOrgTree tree{lang.get(), &dlg, TTreeMode::relay};
    RelayTree() {
        // The file path is set before load, so saves triggered by later edits land in this
        // temporary directory.
        tree.set_local_file(dir.filePath("local.dev"));
        // Unit U1 holds groups G1 and G2, both with id_unit pointing back at U1; the edit tests
        // rely on these ids.
        tree.load(parse(R"({"childs":[{"type":0,"id":"U1","name":"u","childs":[
            {"type":1,"id":"G1","name":"g1","id_unit":"U1"},{"type":1,"id":"G2","name":"g2","id_unit":"U1"}]}]})"));
    }
    // Parses local.dev back from disk and yields a null json if the file is missing or unparsable,
    // so a comparison with to_text fails instead of throwing.
    json on_disk() const {
        auto text = read_text_file(dir.filePath("local.dev"));
        return text ? js_parse(text->toStdString()).value_or(json()) : json();
    }
};

}  // namespace

TEST(TreeKeys, KindsAndCounts) {
    // Units get a "u_" prefix, groups "g_" and users "c_", while device numbers stay bare; the
    // last check shows an empty id gives an empty key, not a bare prefix.
    EXPECT_EQ(tree_key(kNodeUnit, "7"), "u_7");
    EXPECT_EQ(tree_key(kNodeGroup, "7"), "g_7");
    EXPECT_EQ(tree_key(kNodeDev, "AB00000001"), "AB00000001");
    EXPECT_EQ(tree_key(kNodeUser, "7"), "c_7");
    EXPECT_EQ(tree_key(kNodeUnit, ""), "");
    // Each row gives the user type, the unit, group and device counts, and the value
    // show_sub_for_counts must return.
    struct Case { int64_t type_user, units, groups, devs; int expect; };
    // Two rows total exactly 10240 nodes (10239+1+0 and 10000+239+1) yet expect 1 and 2, so the
    // answer depends on which kinds make up the total; user types 2 and 3 give 3 in every row
    // here.
    const Case cases[] = {
        {0, 5000, 4000, 2000, 2}, {1, 10240, 0, 0, 0}, {0, 10239, 1, 0, 1}, {0, 100, 100, 100, 3},
        {0, 10000, 239, 1, 2},    {2, 99999, 0, 0, 3}, {3, 0, 0, 0, 3},
    };
    // Streaming units and groups into the failure message identifies which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(show_sub_for_counts(c.type_user, c.units, c.groups, c.devs), c.expect) << c.units << "/" << c.groups;
}

TEST(TreeBuild, RowsNeedTheirParentsFirstAndKeysOnce) {
    // The tree starts with unit 1 added by hand, as the parent the rows below refer to.
    TOrgTree tree;
    tree.add_node(&tree.root(), {{"type", 0}, {"id", "1"}, {"name", "own"}});
    // Unit 3 comes before its parent 2: dropped; unit 2 itself is kept.
    EXPECT_EQ(tree.build_data_unit(parse(R"([{"id":"3","pid":"2"},{"id":"2","pid":"1","unitname":"two"},
                                            {"id":"2","pid":"1"}])")), 1);
    // The rejected unit 3 is missing from the unit map as well as from the tree.
    EXPECT_EQ(tree.get_unit_by_id("3"), nullptr);
    // The returned count of 1 means the repeated row for unit 2 added nothing; the name from the
    // first row, taken from unitname, survives.
    EXPECT_EQ(js_str(tree.get_unit_by_id("2")->attrs, "name"), "two");
    // Receives the ids of the groups actually added, comma-joined.
    std::string ids;
    // Of four rows, the repeat of id 1 and the one under unknown unit 404 are dropped, leaving
    // groups 1 and 5.
    EXPECT_EQ(tree.build_data_group_dev(parse(R"([{"id":"1","id_unit":"2"},{"id":"1","id_unit":"2"},
                                                 {"id":"9","id_unit":"404"},{"id":"5","id_unit":"1"}])"), &ids), 2);
    EXPECT_EQ(ids, "1,5");
    // A device under a known group, one under its unit only, one with neither.
    EXPECT_EQ(tree.build_data_dev(parse(R"([{"id":"D1","spid":"1","id_unit":"2","color":2,"gray":1,"version":"M","serialnum":"V"},
                                           {"id":"D2","spid":"77","id_unit":"2"},{"id":"D3","spid":"77","id_unit":"77"},
                                           {"id":"D1","spid":"5"}])")), 2);
    // The count of 2 covers D1 and D2: D3 has neither a known group nor a known unit, and the
    // second D1 row is a duplicate, so D1 stays under group 1 instead of moving to group 5.
    TNode* d1 = tree.get_dev_by_id("D1");
    ASSERT_TRUE(d1);
    EXPECT_EQ(d1->parent, tree.get_group_dev_by_id("1"));
    // show_ver joins version and serialnum with an underscore: "M" and "V" give "M_V".
    EXPECT_EQ(js_str(d1->attrs, "show_ver"), "M_V");
    // color 2 with gray 1 gives the same label that show_color_gray(l, 2, 1) returns in TreeTexts.
    EXPECT_EQ(js_str(d1->attrs, "show_color"), "双基色4级");
    // D2's group 77 is unknown, so it falls back to hanging under its unit 2.
    EXPECT_EQ(tree.get_dev_by_id("D2")->parent, tree.get_unit_by_id("2"));
    EXPECT_EQ(tree.get_ids_map(kNodeDev), "D1,D2");
    // get_ids_by_type walks only the given node's subtree: unit 2 holds group 1, while group 5
    // hangs under unit 1.
    EXPECT_EQ(TOrgTree::get_ids_by_type(*tree.get_unit_by_id("2"), kNodeGroup), "1");
    // Every node written out carries "childs".
    EXPECT_TRUE(tree.to_json()["childs"][0]["childs"][0]["childs"][0]["childs"].is_array());
}

TEST(TreeBuild, NodesKeepTheirMembersInOrder) {
    TOrgTree tree;
    const json unit = parse(R"({"id":7,"pid":"1","unitname":"n","unitmemo":"m","contacts":"c","tel":"t",
                               "address":"a","fox":"f","extra":1})");
    // Comparing dumped text pins member order as well as content. Numeric id 7 becomes "7",
    // unitname, unitmemo, contacts and address become name, memo, man and addr, bChild comes from
    // the argument, and the unknown column extra is dropped.
    EXPECT_EQ(js_dump(tree.build_node_unit(unit, 1)),
              R"({"type":0,"id":"7","bChild":1,"pid":"1","name":"n","memo":"m","man":"c","tel":"t","addr":"a","fox":"f"})");
    // user 3 becomes the string "3"; name and memo default to empty strings when the row lacks
    // them.
    EXPECT_EQ(js_dump(tree.build_node_group_dev(parse(R"({"id":"5","id_unit":"2","user":3})"), 0)),
              R"({"type":1,"id":"5","bChild":0,"name":"","memo":"","id_unit":"2","user":"3"})");
    // Without a user column no user member is written, while id_unit still appears as "".
    EXPECT_EQ(js_dump(tree.build_node_group_dev(parse(R"({"id":"5"})"), 0)),
              R"({"type":1,"id":"5","bChild":0,"name":"","memo":"","id_unit":""})");
    const json dev = parse(R"({"id":"D1","name":"d","color":"2","gray":1,"width":64,"height":"32","version":"M",
                              "serialnum":"V","model":5,"memo":"m","tel":"t","man":"c","sim":"s","timezone":"z",
                              "spid":"9","id_unit":"2"})");
    // The strings "2" and "32" become ints; width, height, version, serialnum, model, timezone and
    // spid become w, h, model, ver, model_ex, tz and id_group; no_dev repeats the id, and
    // count_pgm, bOnline and bGps start at 0.
    EXPECT_EQ(js_dump(tree.build_node_dev(dev, 1)),
              R"({"type":2,"id":"D1","no_dev":"D1","name":"d","count_pgm":0,"color":2,"gray":1,)"
              R"("show_color":"双基色4级","w":64,"h":32,"model":"M","ver":"V","model_ex":5,"show_ver":"M_V",)"
              R"("bOnline":0,"bGps":0,"bChild":1,"memo":"m","tel":"t","man":"c","sim":"s","tz":"z",)"
              R"("id_group":"9","id_unit":"2"})");
}

TEST(TreeBuild, RowsOfOneLoadMayDifferInTheirColumns) {
    TOrgTree tree;
    tree.add_node(&tree.root(), {{"type", 0}, {"id", "1"}});
    // Group 5 under unit 1 is built first so every device row below has a parent.
    tree.build_data_group_dev(parse(R"([{"id":"5","id_unit":"1"}])"));
    // Columns moved, missing, or added between rows: each node as if built alone.
    const json rows = parse(R"([{"id":"D1","spid":"5","id_unit":"1","name":"a","color":1,"gray":0},
                               {"name":"b","gray":2,"color":3,"id_unit":"1","spid":"5","id":"D2"},
                               {"x":0,"id":"D3","spid":"5"},
                               {"id":"D4","spid":"5","id_unit":"1","name":"d","color":1,"gray":0,"sim":"9"}])");
    // All four rows land even though their columns move, disappear or appear from row to row.
    EXPECT_EQ(tree.build_data_dev(rows), 4);
    // Rows given up to the load build the same nodes.
    TOrgTree taken;
    // taken starts from the same unit so its nodes can be compared with tree's one for one.
    taken.add_node(&taken.root(), {{"type", 0}, {"id", "1"}});
    // take_data_dev is handed its own copy, leaving rows intact for the comparison loop below.
    std::vector<json> own = rows.get<std::vector<json>>();
    // The group rows are handed over as the parsed array itself, reached through get_ptr.
    taken.take_data_group_dev(*js_parse(R"([{"id":"5","id_unit":"1"}])")->get_ptr<json::array_t*>());
    EXPECT_EQ(taken.take_data_dev(own), 4);
    TOrgTree alone;
    // Each stored device must equal what build_node_dev makes from that row alone, with one
    // adjustment.
    for (const json& r : rows) {
        json expect = alone.build_node_dev(r, 0);
        // Only D3 lacks id_unit; the load fills in unit 1 from group 5, which a lone build cannot
        // know.
        if (js_str(expect, "id_unit").empty()) expect["id_unit"] = "1";  // the group's unit
        EXPECT_EQ(js_dump(tree.get_dev_by_id(js_str(r, "id"))->attrs), js_dump(expect));
        EXPECT_EQ(js_dump(taken.get_dev_by_id(js_str(r, "id"))->attrs), js_dump(expect));
    }
}

TEST(TreeBuild, LoadingAStageAgainNeverDuplicates) {
    TOrgTree tree;
    EXPECT_FALSE(tree.reset_stage(0));  // nothing stored: the caller loads instead
    tree.add_node(&tree.root(), {{"type", 0}, {"id", "1"}});
    // Stage 0 snapshots the tree holding only unit 1.
    tree.store_stage(0);
    tree.build_data_unit(parse(R"([{"id":"2","pid":"1"}])"));
    tree.store_stage(1);
    tree.build_data_group_dev(parse(R"([{"id":"5","id_unit":"2"},{"id":"6","id_unit":"1"}])"));
    // count_dev is set on the root before stage 2 is stored, and stage_text(2) must equal to_text,
    // so root attributes are part of the snapshot.
    tree.root().attrs["count_dev"] = 2;
    tree.store_stage(2);
    EXPECT_EQ(tree.stage_text(2), tree.to_text());
    const json devs = parse(R"([{"id":"D1","spid":"5"},{"id":"D2","spid":"6"}])");
    // Round 1 restores stage 2 first; both rounds must add both devices, because the restore
    // removes D1 and D2 from the previous round.
    for (int round = 0; round < 2; ++round) {
        if (round) {
            ASSERT_TRUE(tree.reset_stage(2));
        }
        EXPECT_EQ(tree.build_data_dev(devs), 2);
        // size counts nodes below the root: units 1 and 2, groups 5 and 6, D1 and D2 make 6.
        EXPECT_EQ(tree.size(), 6u);
    }
    EXPECT_EQ(tree.state_load(), 2);
    // A targeted refresh drops a unit's groups and devices, never its child units.
    TNode* top = tree.get_unit_by_id("1");
    // Removing group and device children of unit 1 reports 1: group 6 goes with D2 under it, while
    // child unit 2, its group 5 and D1 remain.
    EXPECT_EQ(tree.remove_children(top, {kNodeGroup, kNodeDev}), 1);
    EXPECT_EQ(tree.get_dev_by_id("D2"), nullptr);
    EXPECT_EQ(tree.get_group_dev_by_id("6"), nullptr);
    EXPECT_TRUE(tree.get_dev_by_id("D1"));
    ASSERT_TRUE(tree.reset_stage(0));
    // Restoring stage 0 leaves only unit 1.
    EXPECT_EQ(tree.size(), 1u);
    // Storing an earlier stage drops the later ones.
    tree.store_stage(0);
    // Stage 2 was dropped by storing stage 0, so its text is now empty.
    EXPECT_EQ(tree.stage_text(2), "");
    EXPECT_FALSE(tree.reset_stage(1));
    // A stage number never stored also reads as empty text.
    EXPECT_EQ(tree.stage_text(7), "");
}

TEST(TreeLocalDev, DefaultTreeWhenMissingOrEmpty) {
    // write says whether content is written to local.dev; the "missing" case leaves the file
    // absent.
    struct Case { const char* name; QByteArray content; bool write; };
    const Case cases[] = {
        {"missing", {}, false},
        {"empty root", R"({"childs":[]})", true},
        {"no childs member", R"({"count_dev":3})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RelayTree f;
        if (c.write) {
            ASSERT_TRUE(write_file_atomic(f.tree.local_file(), c.content));
        }
        // All three cases report defaulted and build one default unit holding one default group.
        EXPECT_EQ(f.tree.load_data_dev_local(), TLocalDevLoad::defaulted);
        ASSERT_EQ(f.tree.root().childs.size(), 1u);
        const TNode& unit = *f.tree.root().childs[0];
        ASSERT_EQ(unit.childs.size(), 1u);
        const TNode& group = *unit.childs[0];
        EXPECT_EQ(js_str(unit.attrs, "name"), "默认单位");
        EXPECT_EQ(js_str(group.attrs, "name"), "默认分组");
        // The default group's id_unit names the default unit, the two ids differ, and the group is
        // reachable through the group map.
        EXPECT_EQ(js_str(group.attrs, "id_unit"), unit.id());
        EXPECT_NE(unit.id(), group.id());
        EXPECT_EQ(f.tree.get_group_dev_by_id(group.id()), &group);
    }
}

TEST(TreeLocalDev, RoundTripInUtf16AndLegacyText) {
    RelayTree f;
    // Three devices AB00000001 to AB00000003 go into G1; the second is renamed with non-ASCII text
    // and marked online before the save.
    ASSERT_TRUE(f.tree.batch_add_dev(parse(R"({"id_group":"G1","prefix":"AB","nfrom":1,"nto":3,"model":"M5","model_ex":5,"timezone":"8"})")));
    f.tree.get_dev_by_id("AB00000002")->attrs["name"] = "门口 sign";
    f.tree.get_dev_by_id("AB00000002")->attrs["bOnline"] = 1;
    ASSERT_TRUE(f.tree.save_data_dev_local());
    const QByteArray raw = file_bytes(f.tree.local_file());
    ASSERT_GE(raw.size(), 2);
    // The saved file starts with the UTF-16 little-endian byte order mark FF FE.
    EXPECT_EQ(raw.left(2), QByteArray("\xFF\xFE", 2));

    json expect = f.tree.to_json();
    // The second device is the one marked online; the load must read it back with bOnline 0.
    expect["childs"][0]["childs"][0]["childs"][1]["bOnline"] = 0;  // read back offline
    // The second pass rewrites the file as the same JSON in the legacy code page, without a byte
    // order mark, and the load must still give an identical tree.
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy code page" : "utf-16");
        if (legacy) {
            // Dumped from the tree itself, so this text still carries bOnline 1; the load clears
            // it regardless of encoding.
            const std::string text = to_codepage(QString::fromStdString(js_dump(f.tree.to_json())));
            ASSERT_TRUE(write_file_atomic(f.tree.local_file(), QByteArray::fromStdString(text)));
        }
        TOrgTree back;
        back.set_local_file(f.tree.local_file());
        EXPECT_EQ(back.load_data_dev_local(), TLocalDevLoad::loaded);
        EXPECT_EQ(js_dump(back.to_json()), js_dump(expect));
        // Six nodes: U1, G1, G2 and the three devices.
        EXPECT_EQ(back.size(), 6u);
        EXPECT_EQ(js_str(back.get_dev_by_id("AB00000002")->attrs, "name"), "门口 sign");
    }
}

TEST(TreeLocalDev, CorruptFileIsReportedAndKept) {
    // Truncated JSON, an array root, a byte order mark followed by a cut-off object, and a bare
    // string; each must load as corrupt with an error text.
    const QByteArray bad_inputs[] = {"{\"childs\":[{\"type\":0,", "[1,2]", QByteArray("\xFF\xFE{\x00", 4), "\"text\""};
    for (const QByteArray& bad : bad_inputs) {
        RelayTree f;
        ASSERT_TRUE(write_file_atomic(f.tree.local_file(), bad));
        QString err;
        EXPECT_EQ(f.tree.load_data_dev_local(&err), TLocalDevLoad::corrupt);
        EXPECT_FALSE(err.isEmpty());
        // The default tree stands in, and the broken file survives the next save.
        ASSERT_EQ(f.tree.root().childs.size(), 1u);
        // The broken file is set aside under a name starting local.dev.bad-, exactly one per case,
        // bytes unchanged.
        const QStringList aside = QDir(f.dir.path()).entryList({"local.dev.bad-*"});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(file_bytes(f.dir.filePath(aside[0])), bad);
        // Saving the tree afterwards writes local.dev again but leaves the set-aside copy
        // byte-identical.
        EXPECT_TRUE(f.tree.save_data_dev_local());
        EXPECT_EQ(file_bytes(f.dir.filePath(aside[0])), bad);
    }
}

TEST(TreeLocalDev, DuplicateAndDeepNodesAreDropped) {
    RelayTree f;
    // Builds a chain of 100 units nested inside one another under "top".
    std::string deep = R"({"childs":[{"type":0,"id":"top","childs":[)";
    for (int i = 0; i < 100; ++i) deep += R"({"type":0,"id":"n)" + std::to_string(i) + R"(","childs":[)";
    for (int i = 0; i < 100; ++i) deep += "]}";
    // Appended once the chain closes, so both device D rows sit directly under top beside unit n0.
    deep += R"(,{"type":2,"id":"D"},{"type":2,"id":"D","name":"second"}]}]})";
    ASSERT_TRUE(write_text_file(f.tree.local_file(), QString::fromStdString(deep)));
    EXPECT_EQ(f.tree.load_data_dev_local(), TLocalDevLoad::loaded);
    // The first D is kept: it has no name, so the second row's name "second" never reaches the
    // tree.
    EXPECT_EQ(js_str(f.tree.get_dev_by_id("D")->attrs, "name"), "");
    // top keeps two children: unit n0 and the single device D.
    EXPECT_EQ(f.tree.root().childs[0]->childs.size(), 2u);
    // The chain is cut off between n60 and n70: the shallower unit is found by its "u_" key, the
    // deeper one is gone.
    EXPECT_TRUE(f.tree.find("u_n60"));
    EXPECT_FALSE(f.tree.find("u_n70"));
}

TEST(TreeEdit, BatchAdd) {
    struct Case { const char* name; const char* data; bool ok; std::vector<std::string> added; const char* message; };
    // Numbers are zero-padded to eight digits after a two-letter prefix (AB plus 1 gives
    // AB00000001); with an eight-letter prefix 99 stays 99 and 100 keeps all three digits, and a
    // ten-letter prefix gets no padding.
    const Case cases[] = {
        {"two-letter prefix", R"({"id_group":"G1","prefix":"AB","nfrom":1,"nto":3})", true,
         {"AB00000001", "AB00000002", "AB00000003"}, nullptr},
        {"long number keeps its digits", R"({"id_group":"G1","prefix":"ABCDEFGH","nfrom":99,"nto":100})", true,
         {"ABCDEFGH99", "ABCDEFGH100"}, nullptr},
        {"ten-character prefix", R"({"id_group":"G1","prefix":"ABCDEFGHIJ","nfrom":1,"nto":2})", true,
         {"ABCDEFGHIJ1", "ABCDEFGHIJ2"}, nullptr},
        {"existing number", R"({"id_group":"G1","prefix":"EX","nfrom":1,"nto":3})", false, {}, "error:设备已存在!  EX00000002"},
        {"unknown group", R"({"id_group":"G9","prefix":"AB","nfrom":1,"nto":1})", false, {}, "warning:分组数据异常"},
        {"start after end", R"({"id_group":"G1","prefix":"AB","nfrom":5,"nto":4})", false, {}, "warning:起始编号大于结束编号"},
        {"span too large", R"({"id_group":"G1","prefix":"AB","nfrom":0,"nto":100000})", false, {}, "warning:批量添加最大跨度为: 100000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RelayTree f;
        // Placing EX00000002 in G2 makes the "existing number" case collide on its second number,
        // which the error text names.
        f.tree.add_node(f.tree.get_group_dev_by_id("G2"), {{"type", 2}, {"id", "EX00000002"}});
        const size_t before = f.tree.size();
        EXPECT_EQ(f.tree.batch_add_dev(parse(c.data)), c.ok);
        // A refused batch adds nothing: added is empty there, so size must not change.
        EXPECT_EQ(f.tree.size(), before + c.added.size());
        for (const std::string& no : c.added) {
            TNode* d = f.tree.get_dev_by_id(no);
            ASSERT_TRUE(d) << no;
            EXPECT_EQ(d->parent, f.tree.get_group_dev_by_id("G1"));
            EXPECT_EQ(js_str(d->attrs, "name"), no);
            // New devices get default values: the name equals the number, width 128 and the
            // single-colour label.
            EXPECT_EQ(js_int(d->attrs, "w"), 128);
            EXPECT_EQ(js_str(d->attrs, "show_color"), "单色");
        }
        if (c.ok) {
            // A successful batch is saved: after reload_dev the file's text equals the tree's.
            EXPECT_TRUE(f.tree.reload_dev());
            EXPECT_EQ(js_dump(f.on_disk()), f.tree.to_text());
        } else {
            // Each refusal shows exactly one dialog message and never creates the local file.
            EXPECT_FALSE(QFile::exists(f.tree.local_file()));
            ASSERT_EQ(f.dlg.calls.size(), 1u);
            EXPECT_EQ(f.dlg.calls[0].kind + ":" + f.dlg.calls[0].text, QString::fromUtf8(c.message));
        }
    }
}

TEST(TreeEdit, MoveAndDeleteKeepAddressesAndFile) {
    RelayTree f;
    ASSERT_TRUE(f.tree.batch_add_dev(parse(R"({"id_group":"G1","prefix":"AB","nfrom":1,"nto":4})")));
    TNode* g2 = f.tree.get_group_dev_by_id("G2");
    TNode* d1 = f.tree.get_dev_by_id("AB00000001");
    // The move keeps the same node, so the device map still returns d1, while id_group becomes G2
    // and id_unit stays U1.
    ASSERT_TRUE(f.tree.move_dev(g2, d1));
    EXPECT_EQ(f.tree.get_dev_by_id("AB00000001"), d1);
    EXPECT_EQ(d1->parent, g2);
    EXPECT_EQ(js_str(d1->attrs, "id_group"), "G2");
    EXPECT_EQ(js_str(d1->attrs, "id_unit"), "U1");
    // The move is saved at once: the second group in the file lists AB00000001 first.
    EXPECT_EQ(f.on_disk()["childs"][0]["childs"][1]["childs"][0]["id"], "AB00000001");

    // Batch: devices already in the destination stay put.
    f.tree.set_ids_dev_checked_text("AB00000001,AB00000002,AB00000003,NOPE");
    // Of the four listed ids, AB00000001 already sits in G2 and NOPE is unknown, so 2 move and G2
    // holds three devices.
    EXPECT_EQ(f.tree.move_dev_batch(g2), 2);
    EXPECT_EQ(g2->childs.size(), 3u);
    EXPECT_EQ(f.on_disk()["childs"][0]["childs"][1]["childs"].size(), 3u);

    // Moving into a device or with an unknown node is refused.
    EXPECT_FALSE(f.tree.move_dev(f.tree.get_dev_by_id("AB00000004"), d1));
    EXPECT_EQ(f.tree.move_dev_batch(nullptr), 0);
    EXPECT_EQ(f.dlg.texts("error"), (QStringList{"单位数据异常", "分组数据异常"}));

    TNode* d4 = f.tree.get_dev_by_id("AB00000004");
    ASSERT_TRUE(f.tree.del_dev(d4));
    EXPECT_EQ(f.tree.get_dev_by_id("AB00000004"), nullptr);
    // del_dev refuses a group node.
    EXPECT_FALSE(f.tree.del_dev(f.tree.get_group_dev_by_id("G1")));
    EXPECT_EQ(js_dump(f.on_disk()), f.tree.to_text());
    // G1 ends empty: device 1 was moved alone, 2 and 3 in the batch, and 4 deleted.
    EXPECT_EQ(f.on_disk()["childs"][0]["childs"][0]["childs"].size(), 0u);
}

TEST(TreeEdit, LocalUnitsAndGroups) {
    RelayTree f;
    // The new unit lands under U1 and reports bChild 1.
    TNode* sub = f.tree.add_unit_local("U1", {{"name", "sub"}, {"childs", json::array({1})}});
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->parent, f.tree.get_unit_by_id("U1"));
    EXPECT_EQ(js_int(sub->attrs, "bChild"), 1);
    // A group added under the new unit's id is registered in the group map, while an unknown unit
    // id returns null.
    TNode* g = f.tree.add_group_local(sub->id(), "g3");
    ASSERT_TRUE(g);
    EXPECT_EQ(f.tree.get_group_dev_by_id(g->id()), g);
    EXPECT_EQ(f.tree.add_group_local("nope", "x"), nullptr);
    // Both local additions are already saved to local.dev.
    EXPECT_EQ(js_dump(f.on_disk()), f.tree.to_text());
}

TEST(TreeDiscovery, DeviceInfoRepliesFillAllDevice) {
    auto lang = sdtest::shipped_language("chinese.xml");
    // A LAN-mode tree with no dialog; build_tree_all_device creates the "all device" container
    // that replies are filled into.
    TOrgTree tree(lang.get(), nullptr, TTreeMode::lan);
    tree.build_tree_all_device();
    // param arrives as a JSON string and show_param keeps that text; model "server" gives model_ex
    // 5, and expend becomes show_decode.
    TDevInfoResult r = tree.update_dev_info(
        parse(R"({"id_dev":"A000000001","param":"{\"ip_dev\":\"127.0.0.5\"}","model":"server","version":"1_2","expend":"tc"})"));
    ASSERT_TRUE(r.node && r.created);
    const json& a = r.node->attrs;
    EXPECT_EQ(r.node->parent, tree.root().childs[0].get());
    EXPECT_EQ(js_str(tree.root().childs[0]->attrs, "name"), "all device");
    EXPECT_EQ(js_int(a, "bNew"), 1);
    EXPECT_EQ(js_int(a, "bOnline"), 1);
    EXPECT_EQ(js_str(a, "show_type"), "0");
    EXPECT_EQ(js_int(a, "model_ex"), 5);
    EXPECT_EQ(js_str(a, "show_param"), R"({"ip_dev":"127.0.0.5"})");
    EXPECT_EQ(js_str(a, "show_decode"), "tc");
    // show_ts_last is a 19-character timestamp written on each reply.
    EXPECT_EQ(js_str(a, "show_ts_last").size(), 19u);

    // The same device answers again after it went offline.
    tree.set_all_offline();
    r = tree.update_dev_info(parse(R"({"id_dev":"A000000001","model":"x","version":"3"})"));
    EXPECT_FALSE(r.created);
    EXPECT_TRUE(r.was_offline);
    EXPECT_EQ(js_str(r.node->attrs, "show_type"), "2");

    // The address now answers under a new id: the node is re-keyed in place.
    TNode* before = r.node;
    // id_dev_old re-keys the existing node in place: same pointer, the old id leaves the map and
    // no_dev takes the new id.
    r = tree.update_dev_info(parse(R"({"id_dev":"B000000002","id_dev_old":"A000000001"})"));
    EXPECT_EQ(r.node, before);
    EXPECT_EQ(tree.get_dev_by_id("A000000001"), nullptr);
    EXPECT_EQ(tree.get_dev_by_id("B000000002"), before);
    EXPECT_EQ(js_str(before->attrs, "no_dev"), "B000000002");

    // A stale node under an old id leaves the tree when the new id is known.
    tree.update_dev_info(parse(R"({"id_dev":"C000000003"})"));
    tree.update_dev_info(parse(R"({"id_dev":"B000000002","id_dev_old":"C000000003"})"));
    EXPECT_EQ(tree.get_dev_by_id("C000000003"), nullptr);
    EXPECT_EQ(tree.root().childs[0]->childs.size(), 1u);
    // Serial mode shows the port.
    tree.set_mode(TTreeMode::serial);
    tree.set_protocol(0);
    r = tree.update_dev_info(parse(R"({"id_dev":"S1","param":{"comm":"/dev/ttyS0","baudrate":9600}})"));
    EXPECT_EQ(js_str(r.node->attrs, "show_param"), "comm:/dev/ttyS0,baudrate:9600");
    EXPECT_EQ(js_int(r.node->attrs, "model_ex"), 4);
    EXPECT_EQ(tree.update_dev_info(parse(R"({"id_dev":""})")).node, nullptr);
}

namespace {

// Returns canned replies and logs each call as a verb plus its argument, in call order.
struct FakeQuery : ITreeQuery {
    std::string count = R"({"count":2})";
    std::string devs;
    std::vector<std::string> units;  // replies of successive unit requests
    std::string groups = "[]";
    std::vector<std::string> calls;
    std::string query_count_dev(int, const std::string& v, const std::string&) override {
        calls.push_back("count " + v);
        return count;
    }
    std::string query_dev(int, const std::string& v, const std::string&) override {
        calls.push_back("query " + v);
        return devs;
    }
    std::string get_list_dev(int, const std::string& v) override {
        calls.push_back("list " + v);
        return devs;
    }
    std::string get_list_unit_by_ids(const std::string& ids) override {
        calls.push_back("units " + ids);
        // The reply index is the smaller of the total call count and the number of replies, minus
        // one, so once calls outnumber replies the last reply is returned; with no replies it
        // returns an empty string.
        const size_t i = std::min(calls.size(), units.size()) - 1;
        return units.empty() ? "" : units[std::min(i, units.size() - 1)];
    }
    std::string get_list_group_dev_by_ids(const std::string& ids) override {
        calls.push_back("groups " + ids);
        return groups;
    }
};

}  // namespace

TEST(TreeSearch, CountsAboveTheLimitAreRefusedBeforeRows) {
    struct Case { const char* count; const char* message; };
    // A count above 10240, a zero count and an unparsable reply each yield their own message.
    const Case cases[] = {
        {R"({"count":10241})", "查询异常超出!"},
        {R"({"count":0})", "未找到目标!"},
        {"oops", "查询设备单位失败!"},
    };
    for (const Case& c : cases) {
        TOrgTree tree;
        FakeQuery q;
        q.count = c.count;
        EXPECT_EQ(tree.load_data_dev_by_kv(q, 1, "x", false, 3, "1"), QString::fromUtf8(c.message));
        // The search stops after the count request and never queries rows.
        EXPECT_EQ(q.calls, std::vector<std::string>{"count x"});
    }
}

TEST(TreeSearch, MissingUnitsAndGroupsAreLoadedFirst) {
    TOrgTree tree;
    tree.add_node(&tree.root(), {{"type", 0}, {"id", "1"}});
    FakeQuery q;
    // Both devices name group g5 and unit 3, neither of which the tree holds yet.
    q.devs = R"([{"id":"D1","spid":"g5","id_unit":"3"},{"id":"D2","spid":"g5","id_unit":"3"}])";
    // Unit 3's parent 2 is missing too; the second request brings both.
    q.units = {R"([{"id":"3","pid":"2"}])", R"([{"id":"3","pid":"2"},{"id":"2","pid":"1"}])"};
    q.groups = R"([{"id":"g5","id_unit":"3"}])";
    EXPECT_EQ(tree.load_data_dev_by_kv(q, 1, "D", false, 0, "1"), "");
    // Units are fetched until their parents are known (3, then 3 and 2), groups next, and only
    // then are the devices placed.
    EXPECT_EQ(q.calls, (std::vector<std::string>{"count D", "query D", "units 3", "units 3,2", "groups g5"}));
    EXPECT_EQ(tree.get_dev_by_id("D2")->parent, tree.get_group_dev_by_id("g5"));
    EXPECT_EQ(tree.get_unit_by_id("3")->parent, tree.get_unit_by_id("2"));
    // The root's count_dev_search takes the count reply, 2.
    EXPECT_EQ(js_int(tree.root().attrs, "count_dev_search"), 2);
    // A reply of more rows than the limit is refused as well.
    std::string many = "[";
    // Builds 10241 rows, indices 0 through 10240, one above the 10240 limit.
    for (int i = 0; i <= 10240; ++i) many += std::string(i ? "," : "") + R"({"id":"x)" + std::to_string(i) + "\"}";
    q.devs = many + "]";
    EXPECT_EQ(tree.load_data_dev_by_kv(q, 1, "D", true, 3, "1"), "查询异常超出!");
}

TEST(TreeSelection, CheckedDevices) {
    TRecordingDialog dlg;
    auto lang = sdtest::shipped_language("chinese.xml");
    TOrgTree tree(lang.get(), &dlg);
    TNode* u = tree.add_node(&tree.root(), {{"type", 0}, {"id", "1"}});
    TNode* g = tree.add_node(u, {{"type", 1}, {"id", "1"}, {"id_unit", "1"}});
    tree.add_node(g, {{"type", 2}, {"id", "A1"}, {"name", "a"}, {"model_ex", 5}, {"expend", "tc"}});
    tree.add_node(g, {{"type", 2}, {"id", "A2"}, {"name", "b"}, {"model_ex", 4}});
    // A3 sits in the same group but carries id_unit 9, which the mixed-unit check below relies on.
    tree.add_node(g, {{"type", 2}, {"id", "A3"}, {"name", "c"}, {"model_ex", 4}, {"id_unit", "9"}});

    // Only type 2 entries are taken: A1 and A2 are checked and the group entry G is skipped.
    EXPECT_EQ(tree.set_ids_dev_checked(parse(R"({"childs":[{"type":2,"no_dev":"A1","model_ex":5},
        {"type":1,"no_dev":"G"},{"type":2,"no_dev":"A2","model_ex":4}]})"), true), 0x30);
    EXPECT_EQ(tree.ids_dev_checked(), "A1,A2");
    // The first checked device is A1, so its model_ex 5 is returned.
    EXPECT_EQ(tree.get_type_dev_checked_first(), 5);
    EXPECT_TRUE(tree.check_dev_one_unit());
    // Returns the pair A1, A2 for this selection.
    EXPECT_EQ(tree.check_dev_expend(), std::make_pair(std::string("A1"), std::string("A2")));
    int count = 1;
    // Without the full flag the names stop after the first with "..." and count is set to 2; with
    // it every name is followed by the separator, the last one included.
    EXPECT_EQ(tree.get_names_dev_selected(false, ",", count), "a,...");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(tree.get_names_dev_selected(true, ";", count), "a;b;");

    tree.set_ids_dev_checked_text("A1,A3");
    // A1 and A3 differ in id_unit, so the check fails with the info message.
    EXPECT_FALSE(tree.check_dev_one_unit());
    // Unknown GONE is warned about and skipped, so only "a," is listed; with an unknown first id
    // the first type reads 255.
    tree.set_ids_dev_checked_text("GONE,A1");
    EXPECT_EQ(tree.get_names_dev_selected(true, ",", count), "a,");
    EXPECT_EQ(tree.get_type_dev_checked_first(), 255);

    // An empty childs list checks nothing, returns 0 and warns that devices must be chosen first.
    EXPECT_EQ(tree.set_ids_dev_checked(parse(R"({"childs":[]})"), true), 0);
    EXPECT_EQ(dlg.texts("info"), QStringList{"不支持不同单位的设备"});
    EXPECT_EQ(dlg.texts("warning"), (QStringList{"设备数据异常:GONE", "请先选择设备"}));
}

TEST(TreeTexts, BothLanguages) {
    auto zh = sdtest::shipped_language("chinese.xml");
    auto en = sdtest::shipped_language("english.xml");
    ASSERT_TRUE(zh && en);
    struct Case { std::function<QString(const TLanguage&)> fn; const char* zh; const char* en; };
    const Case cases[] = {
        {[](const TLanguage& l) { return show_color_gray(l, 1, 0); }, "单色", "Single colour"},
        {[](const TLanguage& l) { return show_color_gray(l, 2, 1); }, "双基色4级", "Dual colour4 levels"},
        {[](const TLanguage& l) { return show_color_gray(l, 7, 3); }, "三基色16级", "Full colour16 levels"},
        {[](const TLanguage& l) { return show_gray(l, 99); }, "2147483648级", "2147483648 levels"},
        {[](const TLanguage& l) { return show_type_user(l, 2); }, "企业管理员", "Enterprise administrator"},
        {[](const TLanguage& l) { return show_type_user(l, 17); }, "普通用户", "Normal user"},
        {[](const TLanguage& l) { return show_state_user(l, 1); }, "", ""},
        {[](const TLanguage& l) { return show_state_user(l, 0); }, "禁用", "Disabled"},
        {[](const TLanguage& l) { return show_param(l, TTreeMode::serial, "bad"); }, "comm:,baudrate:0", "port:,baud rate:0"},
        {[](const TLanguage& l) { return show_decode(l, "a/b"); }, "a/b", "a/b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.fn(*zh), QString::fromUtf8(c.zh));
        EXPECT_EQ(c.fn(*en), QString::fromUtf8(c.en));
    }
    // With one side empty show_dev_ver returns the other side alone, with no underscore.
    EXPECT_EQ(show_dev_ver("", "v"), "v");
    EXPECT_EQ(show_dev_ver("m", ""), "m");
    json dev = {{"w", 1}, {"h", 1}, {"color", 1}};
    // width and height are copied into w and h; color stays as it was when the reply has no colour
    // fields.
    update_dev_wh(*zh, dev, parse(R"({"width":64,"height":16})"));
    EXPECT_EQ(js_dump(dev), R"({"w":64,"h":16,"color":1})");
    // type_color 2 with gray 1 sets show_color to the two-colour, 4-level label.
    update_dev_wh(*zh, dev, parse(R"({"width":96,"height":48,"polar_data":1,"type_color":2,"gray":1})"));
    EXPECT_EQ(js_str(dev, "show_color"), "双基色4级");
    // A reply that is not an object leaves the device untouched, so w stays 96.
    update_dev_wh(*zh, dev, parse(R"("not an object")"));
    EXPECT_EQ(js_int(dev, "w"), 96);
}

// Many nodes, devices inserted at the front of their groups: every node read
// back through the map is the one that was added (this runs under the
// address sanitizer in the sanitizer build).
TEST(TreeScale, FiftyThousandNodesWithFrontInsertions) {
    TOrgTree tree;
    // Holds each device number with the pointer returned when it was inserted.
    std::vector<std::pair<std::string, TNode*>> added;
    TNode* top = tree.add_node(&tree.root(), {{"type", 0}, {"id", "top"}});
    for (int u = 0; u < 50; ++u) {
        // The true argument inserts at the front; 50 units of 10 groups of 100 devices give 50,000
        // devices plus 550 units and groups.
        TNode* unit = tree.add_node(top, {{"type", 0}, {"id", "u" + std::to_string(u)}}, true);
        for (int g = 0; g < 10; ++g) {
            TNode* group = tree.add_node(unit, {{"type", 1}, {"id", std::to_string(u) + "-" + std::to_string(g)}}, true);
            for (int d = 0; d < 100; ++d) {
                char no[16];
                // Builds unique ten-character numbers from the unit, group and device indices,
                // which fit the 16-byte buffer with the terminator.
                std::snprintf(no, sizeof no, "D%02d%02d%05d", u, g, d);
                added.emplace_back(no, tree.add_node(group, {{"type", 2}, {"id", no}, {"name", no}}, true));
            }
        }
    }
    ASSERT_GE(tree.size(), 50000u);
    for (const auto& [no, node] : added) {
        ASSERT_EQ(tree.get_dev_by_id(no), node);
        ASSERT_EQ(js_str(node->attrs, "name"), no);
    }
    // The last device added sits first in its group.
    EXPECT_EQ(top->childs.front()->childs.front()->childs.front().get(), added.back().second);
    // Moving and deleting in bulk leaves every other address alone.
    TNode* dest = tree.get_group_dev_by_id("0-0");
    // Every seventh device from index 0 moves into group 0-0.
    for (size_t i = 0; i < added.size(); i += 7) {
        ASSERT_TRUE(tree.move_dev(dest, added[i].second));
    }
    // Every seventh device from index 3 is deleted; the moved and deleted sets never overlap
    // because their indices differ modulo 7.
    for (size_t i = 3; i < added.size(); i += 7) {
        ASSERT_TRUE(tree.del_dev(added[i].second));
    }
    for (size_t i = 0; i < added.size(); ++i) {
        // Only deleted devices, those with i % 7 == 3, must be gone; moved and untouched ones keep
        // their original pointers.
        TNode* expect = i % 7 == 3 ? nullptr : added[i].second;
        ASSERT_EQ(tree.get_dev_by_id(added[i].first), expect);
    }
    TOrgTree copy;
    // A tree loaded from to_json reproduces the same node count.
    ASSERT_TRUE(copy.load(tree.to_json()));
    EXPECT_EQ(copy.size(), tree.size());
}
