// The server's task records as the command and program histories.

#include "core/tasks/tasks.h"

#include "core/tree/org_tree.h"
#include "tests/core/lang_fixture.h"

#include <gtest/gtest.h>

using namespace sd;

namespace {

// One device, 9000000001 named 门口, is in the tree; records may also name 9000000002, which is not.
// changes keeps each value passed to the on-changed callback.
struct RecordFixture {
    std::unique_ptr<TLanguage> lang = sdtest::shipped_language("chinese.xml");
    TOrgTree tree{lang.get(), nullptr, TTreeMode::server};
    TTasks tasks{lang.get(), &tree, TTreeMode::server};
    std::vector<int> changes;
    RecordFixture() {
        TNode* u = tree.add_node(&tree.root(), {{"type", 0}, {"id", "1"}});
        TNode* g = tree.add_node(u, {{"type", 1}, {"id", "1"}, {"id_unit", "1"}});
        tree.add_node(g, {{"type", 2}, {"id", "9000000001"}, {"no_dev", "9000000001"}, {"name", "门口"}});
        tasks.set_on_changed([this](int w) { changes.push_back(w); });
    }
};

// Builds a full server record with empty texts, user admin and code 0; each member of extra
// replaces or adds its key.
json rec(const std::string& sno, const std::string& dev, int type, const std::string& operate, int status,
         json extra = json::object()) {
    json r = {{"sno", sno},          {"device", dev},     {"type", type},       {"operate", operate},
              {"value", ""},         {"title", ""},       {"program_name", ""}, {"sproh_key", ""},
              {"aid", "admin"},      {"ctime", "2026-12-01 10:00:00"},           {"etime", "2026-12-01 10:00:05"},
              {"status", status},    {"code", 0}};
    for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
    return r;
}

}  // namespace

// Six records give 4 entries, because the repeated 10/9000000002 record and the one with an empty
// task number add nothing. The command history reports change 2, while the program history reports
// 3.
TEST(TaskRecords, CommandsAndReadsOneParentPerTaskNumber) {
    RecordFixture f;
    const json records = json::array({
        rec("10", "9000000001", 1, "light", 3),
        rec("10", "9000000002", 1, "light", 2, {{"title", "后门"}}),
        rec("10", "9000000002", 1, "light", 2),  // listed twice: kept once
        rec("11", "9000000001", 2, "get_light", 3,
            {{"get_param", R"({"instruct":"get_light","type":0,"value_fix":7})"}}),
        rec("", "9000000001", 1, "light", 3),     // no task number: skipped
        rec("12", "9000000001", 1, "timing", 4, {{"code", 5}}),
    });
    EXPECT_EQ(f.tasks.record_web_to_local(records, false), 4);
    EXPECT_EQ(f.changes.back(), 2);
    const TNodeDoc& h = f.tasks.history_cmd();
    ASSERT_EQ(h.root().childs.size(), 3u);

    // The cases show the mapping. Type 1 gives type_task 6 and a read of type 2 adds 128 to it,
    // while timing gives 2. Status 3 gives state 0, status 2 gives -1 with no ts_deal, and status
    // 4 gives -3. A device missing from the tree takes the record's title as its name.
    struct Case {
        const char* id;
        int64_t type_task, state;
        const char* name;
        bool dealt;
    } cases[] = {
        {"10_9000000001", 6, 0, "门口", true},          // the tree names a device without a title
        {"10_9000000002", 6, -1, "后门", false},        // still sending: no time of the result
        {"11_9000000001", 6 + 128, 0, "门口", true},    // a read: code of what it reads, read mark
        {"12_9000000001", 2, -3, "门口", true},
    };
    for (const Case& c : cases) {
        const TNode* e = h.find(c.id);
        ASSERT_NE(e, nullptr) << c.id;
        EXPECT_EQ(js_int(e->attrs, "type_task"), c.type_task) << c.id;
        EXPECT_EQ(js_int(e->attrs, "state"), c.state) << c.id;
        EXPECT_EQ(js_str(e->attrs, "name"), c.name) << c.id;
        EXPECT_EQ(js_has(e->attrs, "ts_deal"), c.dealt) << c.id;
        EXPECT_FALSE(js_str(e->attrs, "show_state").empty()) << c.id;
    }
    // The parent's user comes from the aid member, and parent 10 holds the entries of both
    // devices.
    EXPECT_EQ(js_str(h.find("10")->attrs, "user"), "admin");
    EXPECT_EQ(h.find("10")->childs.size(), 2u);
    EXPECT_EQ(js_int(h.find("12_9000000001")->attrs, "err_code"), 5);
    const json& read = h.find("11_9000000001")->attrs;
    EXPECT_NE(js_str(read, "ret").find("7"), std::string::npos) << read.dump();
    EXPECT_FALSE(js_str(read, "show_ret").empty()) << read.dump();

    // A push about a history entry reaches it.
    f.tasks.update_task("10_9000000002", 0, "");
    EXPECT_EQ(js_int(h.find("10_9000000002")->attrs, "state"), 0);

    // The next page replaces the history; anything but an array leaves it empty.
    EXPECT_EQ(f.tasks.record_web_to_local(json::array({rec("20", "9000000001", 1, "sync", 3)}), false), 1);
    EXPECT_EQ(h.find("10"), nullptr);
    EXPECT_NE(h.find("20_9000000001"), nullptr);
    // Each call replaces the whole page, so an object instead of an array returns 0 and leaves the
    // history empty.
    EXPECT_EQ(f.tasks.record_web_to_local(json::object(), false), 0);
    EXPECT_TRUE(h.root().childs.empty());
}

// With the program flag set, the records go to the program history. The parent takes program_name
// as name, sproh_key as id_pgm and no as no_pgm, type_task is 0, and status 5 becomes state -8.
// The command history stays empty.
TEST(TaskRecords, ProgramsKeepTheirProgram) {
    RecordFixture f;
    const json records = json::array({
        rec("30", "9000000001", 0, "program", 3, {{"program_name", "欢迎"}, {"sproh_key", "p7"}, {"no", 2}}),
        rec("30", "9000000002", 0, "program", 5, {{"title", "后门"}}),
    });
    EXPECT_EQ(f.tasks.record_web_to_local(records, true), 2);
    EXPECT_EQ(f.changes.back(), 3);
    const TNodeDoc& h = f.tasks.history_pgm();
    const TNode* p = h.find("30");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(js_str(p->attrs, "name"), "欢迎");
    EXPECT_EQ(js_str(p->attrs, "id_pgm"), "p7");
    EXPECT_EQ(js_int(p->attrs, "no_pgm"), 2);
    EXPECT_EQ(js_int(p->attrs, "type_task"), 0);
    EXPECT_EQ(js_int(h.find("30_9000000002")->attrs, "state"), -8);
    EXPECT_TRUE(f.tasks.history_cmd().root().childs.empty());
}
