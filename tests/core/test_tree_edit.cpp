// Edits of the organisation tree: the checks of the unit, user and device
// dialogs as tables, the local edits of the relay tree (a refused edit leaves
// tree and file as they were), and the marked-unit view.

#include "core/tree/tree_edit.h"

#include "base/dialog.h"
#include "base/node_doc.h"
#include "base/textfile.h"
#include "core/tree/org_tree.h"
#include "core/tree/unit_mark.h"
#include "tests/core/lang_fixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sd;

namespace {

// Test strings are UTF-8 literals, and zh turns them into QString so non-ASCII names reach the
// checks intact.
QString zh(const char* s) { return QString::fromUtf8(s); }
// A check that passes carries a null key, and mapping it to an empty string lets the tables write
// "" for a passing case.
std::string key_of(const TEditCheck& c) { return c.key ? c.key : ""; }

// A relay tree: head (top) > north > pier; north holds groups gate (D1, D2)
// and yard (empty); head holds group main (D3).
struct Relay {
    // The local file lives in this temporary folder, so each Relay starts with no file on disk.
    QTemporaryDir dir;
    TRecordingDialog dlg;
    std::unique_ptr<TLanguage> lang = sdtest::shipped_language("chinese.xml");
    // Declared after lang and dlg, which it is built from, so member order makes both exist before
    // the tree.
    TOrgTree tree{lang.get(), &dlg, TTreeMode::relay};
    TNode *head, *north, *pier, *gate, *yard, *main;
    Relay() {
        tree.set_local_file(dir.filePath("local.dev"));
        // Here units carry pid, the id of the unit above them, while groups and devices carry
        // id_unit, the id of the unit that holds them.
        head = tree.add_node(&tree.root(), {{"type", 0}, {"id", "U0"}, {"name", "head"}});
        north = tree.add_node(head, {{"type", 0}, {"id", "U1"}, {"pid", "U0"}, {"name", "north"}});
        pier = tree.add_node(north, {{"type", 0}, {"id", "U2"}, {"pid", "U1"}, {"name", "pier"}});
        gate = tree.add_node(north, {{"type", 1}, {"id", "G1"}, {"name", "gate"}, {"id_unit", "U1"}});
        yard = tree.add_node(north, {{"type", 1}, {"id", "G2"}, {"name", "yard"}, {"id_unit", "U1"}});
        main = tree.add_node(head, {{"type", 1}, {"id", "G0"}, {"name", "main"}, {"id_unit", "U0"}});
        for (const char* id : {"D1", "D2"}) tree.add_node(gate, {{"type", 2}, {"id", id}, {"id_unit", "U1"}});
        tree.add_node(main, {{"type", 2}, {"id", "D3"}, {"id_unit", "U0"}});
    }
    // Reads the local file back, and gives an empty string when there is no file, which the
    // refusal test relies on.
    std::string on_disk() const {
        auto t = read_text_file(dir.filePath("local.dev"));
        return t ? t->toStdString() : std::string();
    }
};

}  // namespace

// Length is counted in code-page bytes after trimming blanks: 7 Chinese characters are 14 bytes,
// 10 are 20 and pass, and 11 are 22 and fail, as 21 ASCII letters do, so 20 is the most allowed.
TEST(TreeEditCheck, UnitNames) {
    struct Case { const char* name; const char* key; };
    const Case cases[] = {
        {"东南西北中发白", ""},                // 14 bytes in the code page
        {"一二三四五六七八九十", ""},          // 20
        {"一二三四五六七八九十百", "too_long_name_unit"},
        {"  abcdefghijklmnopqrst  ", ""},       // blanks do not count
        {"abcdefghijklmnopqrstu", "too_long_name_unit"},
        {"   ", "empty_name_unit"},
    };
    for (const Case& c : cases) EXPECT_EQ(key_of(check_param_unit(zh(c.name))), c.key) << c.name;
    auto lang = sdtest::shipped_language("chinese.xml");
    // The failing key resolves through the language file to the message shown to the user.
    EXPECT_EQ(check_text(*lang, check_param_unit(zh("一二三四五六七八九十百"))), zh("单位名长度过长"));
    // An empty name gives a result of kind "error", not only a key.
    EXPECT_STREQ(check_param_unit("").kind, "error");
}

// Adding needs a password. Editing without reset keeps the stored one, so an empty password passes
// there, and with reset it is required again. A blank password counts as empty.
TEST(TreeEditCheck, Users) {
    struct Case { const char* name; const char* pwd; bool adding, reset; const char* key; };
    const Case cases[] = {
        {"ann", "pw", true, false, ""},           {"ann", " ", true, false, "empty_pwd"},
        {" ", "pw", true, false, "empty_user"},   {"ann", "", false, false, ""},  // the stored password stays
        {"ann", "", false, true, "empty_pwd"},    {"ann", "new", false, true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(key_of(check_param_user(c.name, c.pwd, c.adding, c.reset)), c.key) << c.name << "/" << c.pwd;
    // For login types 0 and 2 the lowest type is login + 1 whatever own is; for type 1 it is 2
    // with own and 1 without.
    struct Types { int login; bool own; int lowest; };
    const Types types[] = {{0, true, 1}, {0, false, 1}, {1, false, 1}, {1, true, 2}, {2, true, 3}, {2, false, 3}};
    for (const Types& t : types) EXPECT_EQ(lowest_user_type(t.login, t.own), t.lowest) << t.login << t.own;
}

TEST(TreeEditCheck, BatchOfDeviceNumbers) {
    // suffix is the text appended to the message, and stored is the prefix after the check rewrote
    // it in place, with blanks removed and upper-cased when upper is set.
    struct Case { const char* prefix; int64_t from, to; bool generation, upper; const char* key; const char* suffix, *stored; };
    // The expected largest ends fit prefix and number sharing ten characters: a four-character
    // prefix allows 999999 and a nine-character one allows 9. The span is to minus from, so
    // 1..10001 passes and 1..10002 exceeds 10000.
    const Case cases[] = {
        {"ab 12", 990000, 999999, true, true, "", "", "AB12"},
        {"ab 12", 1, 1000000, true, true, "max_end_number", "999999", "AB12"},
        {"ab12", 1, 5, true, false, "", "", "ab12"},
        {"A", 1, 10001, true, true, "", "", "A"},  // a span of 10000
        {"A", 1, 10002, true, true, "max_batch", "10000", "A"},
        {"A", 5, 4, true, true, "number_start_more_then_end", "", "A"},
        {" \t ", 1, 1, true, true, "empty_prefix_dev", "", ""},
        {"A", 1, 1, false, true, "empty_ver", "", "A"},
        {"123456789", 1, 10, true, true, "max_end_number", "9", "123456789"},
    };
    for (const Case& c : cases) {
        QString prefix = zh(c.prefix);
        // prefix is passed as a modifiable QString, and the third expectation reads back what the
        // check left in it.
        const TEditCheck r = check_batch_dev(prefix, c.from, c.to, c.generation, c.upper);
        EXPECT_EQ(key_of(r), c.key) << c.prefix << " " << c.to;
        EXPECT_EQ(r.suffix, zh(c.suffix)) << c.prefix;
        EXPECT_EQ(prefix, zh(c.stored));
    }
    auto lang = sdtest::shipped_language("chinese.xml");
    QString prefix = "A";
    // The span limit 10000 is appended to the language's message text.
    EXPECT_EQ(check_text(*lang, check_batch_dev(prefix, 1, 10002, true, true)), zh("批量添加最大跨度为: 10000"));
    EXPECT_EQ(default_prefix_dev(QDate(2026, 12, 5)), "126C05");
    EXPECT_EQ(default_prefix_dev(QDate(2031, 1, 31)), "131131");
    // Zero prefix characters leave ten digits, and twelve leave none, so the bound is 0 rather
    // than negative.
    EXPECT_EQ(max_end_number(0), 9999999999LL);
    EXPECT_EQ(max_end_number(12), 0);
}

// The case table is filled when the array is initialised, so every check runs against the
// untouched Relay tree.
TEST(TreeEditCheck, DeletesAndMoves) {
    Relay r;
    const TNode* d1 = r.tree.get_dev_by_id("D1");
    struct Case { const char* what; TEditCheck got; const char* key; };
    // Moving a node to where it already is (a unit into its parent, a group into its unit, a
    // device into its group) is refused, as is a unit into itself, its child or a group. A null
    // target group gives select_group.
    const Case cases[] = {
        {"delete top unit", check_del_unit(*r.head), "unable_del_unit"},
        {"delete unit holding devices", check_del_unit(*r.north), "remove_dev_first"},
        {"delete empty unit", check_del_unit(*r.pier), ""},
        {"delete group holding devices", check_del_group(*r.gate), "remove_dev_first"},
        {"delete empty group", check_del_group(*r.yard), ""},
        {"unit into its child", check_move_unit(*r.north, r.pier), "select_unit"},
        {"unit into its parent", check_move_unit(*r.pier, r.north), "select_unit"},
        {"unit into itself", check_move_unit(*r.north, r.north), "select_unit"},
        {"unit into a group", check_move_unit(*r.pier, r.gate), "select_unit"},
        {"unit up", check_move_unit(*r.pier, r.head), ""},
        {"group into its unit", check_move_group(*r.yard, r.north), "select_unit"},
        {"group elsewhere", check_move_group(*r.yard, r.pier), ""},
        {"device into its group", check_move_dev(r.gate, {d1}), "exist_dev_in_group"},
        {"device elsewhere", check_move_dev(r.yard, {d1}), ""},
        {"no group", check_move_dev(nullptr, {d1}), "select_group"},
    };
    for (const Case& c : cases) EXPECT_EQ(key_of(c.got), c.key) << c.what;
    // With D3 gone, main is empty but is still head's only group, so it may not be deleted.
    r.tree.remove_node(r.tree.get_dev_by_id("D3"));
    EXPECT_EQ(key_of(check_del_group(*r.main)), "must_have_one_group");
}

TEST(TreeEditLocal, EditsGoToTheFileAndRefusalsChangeNothing) {
    Relay r;
    // A snapshot of the tree, used to prove the refusals below change nothing.
    const std::string before = r.tree.to_text();
    // Refused: nothing changes, nothing is written.
    EXPECT_FALSE(edit_unit_local(r.tree, r.north, {{"name", "  "}}));
    EXPECT_FALSE(del_unit_local(r.tree, r.north));
    EXPECT_FALSE(del_group_local(r.tree, r.gate));
    EXPECT_FALSE(move_unit_local(r.tree, r.north, r.pier));
    EXPECT_FALSE(rename_node_local(r.tree, r.gate, " "));
    // A node that was never added to the tree: editing it is refused although the name is valid.
    TNode stray;
    stray.attrs = {{"type", 0}, {"id", "U9"}};
    EXPECT_FALSE(edit_unit_local(r.tree, &stray, {{"name", "x"}}));
    EXPECT_EQ(r.tree.to_text(), before);
    // No refusal wrote the file at all.
    EXPECT_EQ(r.on_disk(), "");

    // The id entry in the edit is not applied, and the successful edit is written to the file.
    ASSERT_TRUE(edit_unit_local(r.tree, r.north, {{"name", "north 2"}, {"tel", "55"}, {"id", "hijack"}}));
    EXPECT_EQ(js_str(r.north->attrs, "name"), "north 2");
    EXPECT_EQ(r.north->id(), "U1");  // only the unit's own fields change
    EXPECT_NE(r.on_disk().find("north 2"), std::string::npos);
    // Moving a group rewrites its own id_unit and those of its devices to the new unit, here from
    // U1 to U2.
    ASSERT_TRUE(move_group_local(r.tree, r.gate, r.pier));
    EXPECT_EQ(js_str(r.gate->attrs, "id_unit"), "U2");
    EXPECT_EQ(js_str(r.tree.get_dev_by_id("D2")->attrs, "id_unit"), "U2");
    // Moving a unit rewrites its pid, and the id lookup still finds the same node.
    ASSERT_TRUE(move_unit_local(r.tree, r.pier, r.head));
    EXPECT_EQ(js_str(r.pier->attrs, "pid"), "U0");
    EXPECT_EQ(r.tree.get_unit_by_id("U2"), r.pier);
    ASSERT_TRUE(edit_dev_local(r.tree, r.tree.get_dev_by_id("D1"), {{"name", "lobby"}, {"no_dev", "X"}}));
    EXPECT_EQ(js_str(r.tree.get_dev_by_id("D1")->attrs, "name"), "lobby");
    // With gate gone, yard is north's last group.
    EXPECT_FALSE(del_group_local(r.tree, r.yard));
    // This gives north a second group, so yard is no longer its last one and may be deleted.
    r.tree.add_group_local("U1", "dock");
    ASSERT_TRUE(del_group_local(r.tree, r.yard));
    EXPECT_FALSE(r.tree.get_group_dev_by_id("G2"));
    // The file holds the tree as it is now.
    TOrgTree again(r.lang.get(), nullptr, TTreeMode::relay);
    again.set_local_file(r.dir.filePath("local.dev"));
    EXPECT_EQ(again.load_data_dev_local(), TLocalDevLoad::loaded);
    EXPECT_EQ(again.get_group_dev_by_id("G1")->parent, again.get_unit_by_id("U2"));
    EXPECT_FALSE(again.get_group_dev_by_id("G2"));
}

TEST(TreeEditMark, MarkingAddsTheUnitsAboveOnce) {
    auto lang = sdtest::shipped_language("chinese.xml");
    TRecordingDialog dlg;
    TUnitMark m(lang.get(), &dlg);
    // The mark starts as the own unit U0 with no children.
    m.load_mark({{"childs", json::array()}, {"id", "U0"}, {"type", 0}});
    // A search found a unit three levels below the own unit.
    m.search().build_data_unit(json::array({{{"id", "U1"}, {"pid", "U0"}, {"unitname", "a"}},
                                            {{"id", "U2"}, {"pid", "U1"}, {"unitname", "b"}},
                                            {{"id", "U3"}, {"pid", "U2"}, {"unitname", "c"}},
                                            {{"id", "U4"}, {"pid", "U0"}, {"unitname", "d"}}}));
    // Ids carry a u_ prefix. Marking U3 also adds U1 and U2 between it and U0, giving the path U0
    // > U1 > U2 > U3.
    ASSERT_TRUE(m.mark_unit("u_U3", true));
    const json mark = m.mark_json();
    EXPECT_EQ(js_str(mark, "id"), "U0");
    EXPECT_EQ(js_str(mark["childs"][0], "id"), "U1");
    EXPECT_EQ(js_str(mark["childs"][0]["childs"][0]["childs"][0], "name"), "c");
    // Marking again fails, and with the flag true it shows one info message. With the flag false,
    // as for U2 below, it returns true without a message.
    EXPECT_FALSE(m.mark_unit("u_U3", true));
    EXPECT_EQ(dlg.texts("info"), QStringList{zh("单位已标记")});
    EXPECT_TRUE(m.mark_unit("u_U2", false));  // already marked, quietly
    // A unit that the search did not find cannot be marked.
    EXPECT_FALSE(m.mark_unit("u_nowhere", true));
    EXPECT_TRUE(m.mark_unit("u_U4", true));
    // Unmarking takes the subtree; the own unit stays.
    EXPECT_TRUE(m.unmark("u_U2"));
    EXPECT_FALSE(m.mark().find("u_U3"));
    // U0 cannot be unmarked, and U1 and U4 remain under it.
    EXPECT_FALSE(m.unmark("u_U0"));
    EXPECT_EQ(m.mark_json()["childs"].size(), 2u);
    // The stored form loads back as it was; a broken one gives an empty mark.
    TUnitMark again;
    again.load_mark(m.mark_json());
    EXPECT_EQ(again.mark_json(), m.mark_json());
    again.load_mark(json("not an object"));
    EXPECT_TRUE(again.mark_json()["childs"].empty());
}
