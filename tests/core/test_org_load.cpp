// Server mode's organisation through a stand-in gateway: the staged loads
// and their resets, how deep a user may load, searches against the limit,
// and edits that change the tree only when the gateway accepted them.

#include "core/org_load/org_load.h"

#include "base/dialog.h"
#include "core/org_load/org_gateway.h"
#include "core/tree/org_tree.h"

#include <gtest/gtest.h>
#include <functional>
#include <map>

using namespace sd;

namespace {

// Answers from fixed texts and records each call as "name(args)".
class FakeGateway : public IOrgGateway {
public:
    // Login reply: user admin with id_group_power 0 and own unit "1". Tests replace id_group_power
    // to try each user type, which the loader then shows as type_user.
    std::string info_user = R"({"username":"admin","id_group_power":0,"id_unit":"1","pid":"0","unitname":"Top"})";
    // Counts reply, read after login by user types 0 and 1; these small numbers give FShow_sub 3,
    // so every stage may load.
    std::string counts = R"({"count_unit":2,"count_group_dev":2,"count_dev":3})";
    // Unit 2 hangs under 1 and unit 3 under 2, so the loaded units form the chain u_1, u_2, u_3.
    std::string units = R"([{"id":"2","pid":"1","unitname":"A"},{"id":"3","pid":"2","unitname":"B"}])";
    // G10 belongs to unit 2 and G11 to unit 3; their keys come out as g_10 and g_11.
    std::string groups = R"([{"id":"10","id_unit":"2","name":"G10"},{"id":"11","id_unit":"3","name":"G11"}])";
    // D1 and D2 sit in groups; D3 has an empty spid and is placed directly under unit 1, which is
    // why it is the last key of the full tree.
    std::string devs = R"([{"id":"D1","spid":"10","id_unit":"2"},{"id":"D2","spid":"11","id_unit":"3"},
                           {"id":"D3","spid":"","id_unit":"1"}])";
    // Reply to query_count_dev; its count is checked against the search limit before any rows are
    // asked for.
    std::string count_search = R"({"count":1})";
    // Reply to every edit; its info "99" becomes the id of the node that an accepted add creates.
    std::string edit = R"({"status":"ok","info":"99"})";
    std::vector<std::string> calls;

    // Counts logged calls that start with prefix (rfind at position 0), so "get_list_unit" would
    // also count get_list_unit_by_ids, and a trailing parenthesis narrows a name.
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }
    // Records the call and hands back the given reply, so each override stays one expression;
    // unnamed arguments are left out of the record and so are never checked.
    std::string log(std::string c, const std::string& reply) {
        calls.push_back(std::move(c));
        return reply;
    }
    static std::string i(int v) { return std::to_string(v); }

    // Org::login below goes through the loader's get_info_user, not through this override.
    std::string login(const std::string& u, const std::string&) override { return log("login(" + u + ")", edit); }
    std::string get_info_user(int t, const std::string& u) override {
        return log("get_info_user(" + i(t) + "," + u + ")", info_user);
    }
    std::string get_info_manager(int t, const std::string& u) override {
        return log("get_info_manager(" + i(t) + "," + u + ")", counts);
    }
    std::string get_list_unit(int t, const std::string& p) override {
        return log("get_list_unit(" + i(t) + "," + p + ")", units);
    }
    std::string get_list_unit_by_ids(int t, const std::string& p, const std::string& ids) override {
        return log("get_list_unit_by_ids(" + i(t) + "," + p + "," + ids + ")", units);
    }
    std::string get_list_group_dev(int t, const std::string& p) override {
        return log("get_list_group_dev(" + i(t) + "," + p + ")", groups);
    }
    std::string get_list_group_dev_by_ids(const std::string& ids) override {
        return log("get_list_group_dev_by_ids(" + ids + ")", groups);
    }
    std::string get_list_dev(int t, const std::string& p) override {
        return log("get_list_dev(" + i(t) + "," + p + ")", devs);
    }
    std::string query_count_dev(int k, const std::string& v, const std::string& u) override {
        return log("query_count_dev(" + i(k) + "," + v + "," + u + ")", count_search);
    }
    std::string query_dev(int k, const std::string& v, const std::string& u) override {
        return log("query_dev(" + i(k) + "," + v + "," + u + ")", devs);
    }
    std::string addorset_unit(int t, const std::string& id, const std::string& name, const std::string&,
                              const std::string&, const std::string&, const std::string&, const std::string&) override {
        return log("addorset_unit(" + i(t) + "," + id + "," + name + ")", edit);
    }
    std::string del_unit(const std::string& id, bool) override { return log("del_unit(" + id + ")", edit); }
    std::string addorset_group_dev(int t, const std::string& name, const std::string&, const std::string& target,
                                   const std::string& user) override {
        return log("addorset_group_dev(" + i(t) + "," + name + "," + target + "," + user + ")", edit);
    }
    std::string del_group_dev(const std::string& id) override { return log("del_group_dev(" + id + ")", edit); }
    // The md5 argument is recorded so the password test can see what was sent in place of the
    // plain text.
    std::string addorset_user(int t, const std::string& u, const std::string& md5, const std::string&,
                              const std::string&, const std::string&, const std::string&, const std::string&,
                              const std::string&, bool) override {
        return log("addorset_user(" + i(t) + "," + u + "," + md5 + ")", edit);
    }
    std::string del_user(const std::string& u) override { return log("del_user(" + u + ")", edit); }
    std::string move_unit(const std::string& p, const std::string& u) override {
        return log("move_unit(" + p + "," + u + ")", edit);
    }
    std::string move_user(const std::string& p, const std::string& u) override {
        return log("move_user(" + p + "," + u + ")", edit);
    }
    std::string move_group_dev(const std::string& p, const std::string& g) override {
        return log("move_group_dev(" + p + "," + g + ")", edit);
    }
    std::string move_dev(const std::string& ids, const std::string& g, const std::string& u,
                         const std::string&) override {
        return log("move_dev(" + ids + "," + g + "," + u + ")", edit);
    }
    std::string update_dev_ex(const std::string& id, const std::string&, const std::string&, const std::string&,
                              const std::string&) override {
        return log("update_dev_ex(" + id + ")", edit);
    }
    std::string update_devs_model_ex(const std::string& ids, const std::string&, const std::string& m) override {
        return log("update_devs_model_ex(" + ids + "," + m + ")", edit);
    }
    std::string batch_add_dev(const std::string& prefix, int from, int to, const std::string& g, const std::string&,
                              int, int, int, const std::string&, const std::string&, int) override {
        return log("batch_add_dev(" + prefix + "," + i(from) + "," + i(to) + "," + g + ")", edit);
    }
};

// Members are built in declaration order: the gateway and the recording dialog exist before the
// tree and loader that point at them. Tree and loader share the one dialog, so last_box sees
// messages from either.
struct Org {
    FakeGateway gw;
    TRecordingDialog dlg;
    TOrgTree tree{nullptr, &dlg, TTreeMode::server};
    TOrgLoad org{tree, nullptr, &dlg};
    Org() { org.set_gateway(&gw); }
    // The type is passed to the loader as the user type; the fake answers every type with the same
    // info_user text.
    bool login(int type = 0, const std::string& user = "admin") { return org.get_info_user(user, type); }
    // Lists tree_key of every node below the root in depth-first pre-order and checks that the
    // tree's key lookup finds that very node, so a wrong structure and a stale index both fail.
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        std::function<void(const TNode&)> walk = [&](const TNode& n) {
            for (const auto& c : n.childs) {
                out.push_back(tree_key(*c));
                EXPECT_EQ(tree.find(out.back()), c.get()) << out.back();
                walk(*c);
            }
        };
        walk(tree.root());
        return out;
    }
    // Text of the last dialog call, or empty when none was shown.
    QString last_box() const { return dlg.calls.empty() ? QString() : dlg.calls.back().text; }
};

using Keys = std::vector<std::string>;

// Right after login the state is 0 and only the own unit exists; the root's count_dev comes from
// the counts reply.
TEST(OrgLoad, StagesLoadEveryNodeOnceAndReloadsFromTheStoredStage) {
    Org o;
    ASSERT_TRUE(o.login());
    EXPECT_EQ(o.org.FShow_sub, 3);
    EXPECT_EQ(o.org.state(), 0);
    EXPECT_EQ(o.keys(), Keys({"u_1"}));
    EXPECT_EQ(js_int(o.tree.root().attrs, "count_dev"), 3);

    // Calls 0 and 1 belong to the login (get_info_user, get_info_manager). The stages then ask
    // units by user name, groups by the joined unit ids, and devices with 254 and the same ids.
    ASSERT_TRUE(o.org.load_data_dev());
    const Keys all = {"u_1", "u_2", "u_3", "g_11", "D2", "g_10", "D1", "D3"};
    EXPECT_EQ(o.keys(), all);
    EXPECT_EQ(o.tree.size(), all.size());
    EXPECT_EQ(o.org.state(), 3);
    EXPECT_EQ(o.org.FIds_unit, "1,2,3");
    EXPECT_EQ(o.org.FIds_group_dev, "10,11");
    EXPECT_EQ(o.gw.calls[2], "get_list_unit(0,admin)");
    EXPECT_EQ(o.gw.calls[3], "get_list_group_dev(0,1,2,3)");
    EXPECT_EQ(o.gw.calls[4], "get_list_dev(254,1,2,3)");

    // Again: back to the stored groups stage, only the devices asked again.
    ASSERT_TRUE(o.org.load_data_dev());
    EXPECT_EQ(o.keys(), all);
    EXPECT_EQ(o.gw.count("get_list_unit"), 1);
    EXPECT_EQ(o.gw.count("get_list_group_dev"), 1);
    EXPECT_EQ(o.gw.count("get_list_dev"), 2);

    // The groups again: the devices go, the units come from their stored text.
    ASSERT_TRUE(o.org.load_data_group());
    EXPECT_EQ(o.keys(), Keys({"u_1", "u_2", "u_3", "g_11", "g_10"}));
    EXPECT_EQ(o.org.state(), 2);
    // Reset back to the own unit alone; the unchanged get_list_unit count shows nothing was
    // fetched for it.
    ASSERT_TRUE(o.org.reset_data_root());
    EXPECT_EQ(o.keys(), Keys({"u_1"}));
    EXPECT_EQ(o.gw.count("get_list_unit"), 1);
}

// Rows trace the depth choice: 2 units, 2 groups and 3 devices keep 3; 5000, 4000, 2000 give 2;
// 6000, 5000, 0 give 1; 10240 units give 0. Types 2 and 3 never ask for the counts and always get
// 3.
TEST(OrgLoad, HowDeepTheLoadGoesFollowsTheUserAndTheCounts) {
    struct Case {
        const char* what;
        int type;
        const char* counts;
        int show_sub;
        bool asks_counts;
    } cases[] = {
        {"small organisation", 0, R"({"count_unit":2,"count_group_dev":2,"count_dev":3})", 3, true},
        {"devices on demand", 0, R"({"count_unit":5000,"count_group_dev":4000,"count_dev":2000})", 2, true},
        {"groups on demand", 1, R"({"count_unit":6000,"count_group_dev":5000,"count_dev":0})", 1, true},
        {"own unit only", 0, R"({"count_unit":10240,"count_group_dev":0,"count_dev":0})", 0, true},
        {"enterprise administrator", 2, R"({"count_unit":99999})", 3, false},
        {"normal user", 3, R"({"count_unit":99999})", 3, false},
    };
    for (const Case& c : cases) {
        Org o;
        o.gw.counts = c.counts;
        ASSERT_TRUE(o.login(c.type)) << c.what;
        EXPECT_EQ(o.org.FShow_sub, c.show_sub) << c.what;
        EXPECT_EQ(o.gw.count("get_info_manager"), c.asks_counts ? 1 : 0) << c.what;
        // Nothing deeper than allowed is asked for.
        ASSERT_TRUE(o.org.load_data_dev()) << c.what;
        ASSERT_TRUE(o.org.load_data_group()) << c.what;
        // Only depth 3 lets the stage loads fetch devices.
        EXPECT_EQ(o.gw.count("get_list_dev"), c.show_sub == 3 ? 1 : 0) << c.what;
        ASSERT_TRUE(o.org.load_data_unit()) << c.what;
        // At depth 0 even load_data_unit leaves only the own unit.
        if (c.show_sub == 0) {
            EXPECT_EQ(o.keys(), Keys({"u_1"})) << c.what;
        }
    }
}

// Expected requests once the login calls are cleared: type 0 asks units by user name, type 1 by
// its unit id; type 2 skips units and asks by unit id 1 alone; type 3 asks groups and devices by
// user name with its own type instead of 254.
TEST(OrgLoad, EachUserTypeAsksForItsOwnPart) {
    struct Case {
        int type;
        std::vector<std::string> asked;
    } cases[] = {
        {0, {"get_list_unit(0,bob)", "get_list_group_dev(0,1,2,3)", "get_list_dev(254,1,2,3)"}},
        {1, {"get_list_unit(1,1)", "get_list_group_dev(1,1,2,3)", "get_list_dev(254,1,2,3)"}},
        {2, {"get_list_group_dev(2,1)", "get_list_dev(254,1)"}},
        {3, {"get_list_group_dev(3,bob)", "get_list_dev(3,bob)"}},
    };
    for (const Case& c : cases) {
        Org o;
        o.gw.info_user = R"({"username":"bob","id_group_power":)" + std::to_string(c.type) +
                         R"(,"id_unit":"1","unitname":"Top","phone":"555"})";
        ASSERT_TRUE(o.login(c.type, "bob"));
        o.gw.calls.clear();
        ASSERT_TRUE(o.org.load_data_dev());
        EXPECT_EQ(o.gw.calls, c.asked) << c.type;
        EXPECT_EQ(js_int(o.org.FjsInfo_user, "type_user"), c.type);
        // The own node is the root's first child, named after the unit, or after the user for type
        // 3, and it keeps bChild 0.
        const json& own = o.tree.root().childs.front()->attrs;
        EXPECT_EQ(js_str(own, "name"), c.type == 3 ? "bob" : "Top");
        EXPECT_EQ(js_int(own, "bChild"), 0);
    }
}

// Counts that give depth 2 and a device list of D1 alone, so devices arrive only through per-group
// or per-unit requests.
TEST(OrgLoad, LargeOrganisationsLoadDevicesPerGroupOrUnitOnDemand) {
    Org o;
    o.gw.counts = R"({"count_unit":5000,"count_group_dev":4000,"count_dev":2000})";
    o.gw.devs = R"([{"id":"D1","spid":"10","id_unit":"2"}])";
    ASSERT_TRUE(o.login());
    ASSERT_EQ(o.org.FShow_sub, 2);
    ASSERT_TRUE(o.org.load_data_group());
    // Two rounds of the same group request: the devices are replaced, not added again, so group 10
    // still holds only D1 and its count_dev stays 1.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(o.org.update_data_group("10"));
        // A single group's devices are asked with type 2 and the group id.
        EXPECT_EQ(o.gw.calls.back(), "get_list_dev(2,10)");
        EXPECT_EQ(TOrgTree::get_ids_by_type(*o.tree.get_group_dev_by_id("10"), kNodeDev), "D1");
        EXPECT_EQ(js_int(o.tree.get_group_dev_by_id("10")->attrs, "count_dev"), 1);
    }
    // The unit's groups and devices again; its child unit and that unit's group stay.
    ASSERT_TRUE(o.org.update_data_unit("2", true));
    EXPECT_EQ(o.keys(), Keys({"u_1", "u_2", "u_3", "g_11", "g_10", "D1"}));
    // A unit's devices are asked with 254 and the unit id, as in the stage loads.
    EXPECT_EQ(o.gw.calls.back(), "get_list_dev(254,2)");
    // Child units again: everything below them goes first.
    ASSERT_TRUE(o.org.load_child_unit("1"));
    EXPECT_EQ(o.keys(), Keys({"u_1", "u_2", "u_3"}));
    // An id with no group in the tree fails.
    EXPECT_FALSE(o.org.update_data_group("404"));
}

// Rows are placed in reply order: unit 5 comes before its parent 4 and is dropped, unit 6 names an
// unknown parent, group 10 an unknown unit, D1 an unknown group and unit. The second rows for
// group 11 and D2 are duplicates and move nothing. The root's count_dev ends at 1, the one placed
// device, not the 3 of the counts reply.
TEST(OrgLoad, RowsNamingAnUnknownParentChangeNothing) {
    Org o;
    o.gw.units = R"([{"id":"5","pid":"4","unitname":"before its parent"},{"id":"4","pid":"1"},{"id":"6","pid":"77"}])";
    o.gw.groups = R"([{"id":"10","id_unit":"88"},{"id":"11","id_unit":"4"},{"id":"11","id_unit":"1"}])";
    o.gw.devs = R"([{"id":"D1","spid":"99","id_unit":"98"},{"id":"D2","spid":"11","id_unit":"4"},
                    {"id":"D2","spid":"","id_unit":"1"}])";
    ASSERT_TRUE(o.login());
    ASSERT_TRUE(o.org.load_data_dev());
    EXPECT_EQ(o.keys(), Keys({"u_1", "u_4", "g_11", "D2"}));
    EXPECT_EQ(js_int(o.tree.root().attrs, "count_dev"), 1);
}

// A member pointer picks which list reply is turned into an error object; that stage ends
// load_data_dev with false and a message starting with the stage's own prefix text.
TEST(OrgLoad, UnreadableListsEndTheLoadWithItsMessage) {
    struct Case {
        std::string FakeGateway::*reply;
        const char* text;
    } cases[] = {
        {&FakeGateway::groups, "获取设备分组失败:"},
        {&FakeGateway::devs, "获取设备列表失败:"},
    };
    for (const Case& c : cases) {
        Org o;
        o.gw.*c.reply = R"({"status":"err","errCode":255})";
        ASSERT_TRUE(o.login());
        EXPECT_FALSE(o.org.load_data_dev());
        EXPECT_TRUE(o.last_box().startsWith(QString::fromUtf8(c.text))) << o.last_box().toStdString();
    }
    Org o;
    // An empty login reply fails the login and shows its own message.
    o.gw.info_user = "";
    EXPECT_FALSE(o.login());
    EXPECT_EQ(o.last_box(), QString::fromUtf8("获取用户信息失败!"));
    EXPECT_FALSE(o.org.load_data_unit());  // never logged in
}

// 10240 units set depth 0, where devices are reached by search. The search count is compared with
// the limit: 10241 stops with a message, 0 with another, and exactly 10240 passes, returns an
// empty string and sends one query_dev.
TEST(OrgLoad, SearchesStopAtTheLimitBeforeAskingForRows) {
    struct Case {
        const char* count;
        const char* result;
        int rows_asked;
    } cases[] = {
        {R"({"count":10241})", "查询异常超出!", 0},
        {R"({"count":0})", "未找到目标!", 0},
        {R"({"count":10240})", "", 1},
    };
    for (const Case& c : cases) {
        Org o;
        o.gw.counts = R"({"count_unit":10240})";
        o.gw.count_search = c.count;
        ASSERT_TRUE(o.login());
        ASSERT_EQ(o.org.FShow_sub, 0);
        EXPECT_EQ(o.org.load_data_dev_by_kv(1, "D", false), QString::fromUtf8(c.result)) << c.count;
        EXPECT_EQ(o.gw.count("query_dev("), c.rows_asked);
        if (c.rows_asked) {
            // The devices' units and groups came with them.
            EXPECT_TRUE(o.tree.get_dev_by_id("D2") && o.tree.get_group_dev_by_id("11") && o.tree.get_unit_by_id("3"));
            // count_dev_search is 3, the number of rows in the devs reply.
            EXPECT_EQ(js_int(o.tree.root().attrs, "count_dev_search"), 3);
        }
    }
}

// Every edit against a gateway that refuses, does not answer or answers
// nonsense leaves the tree and its stored stages as they were.
TEST(OrgLoad, AFailedEditLeavesTheTreeUnchanged) {
    // The edits cover adding (type 0, with pid) and changing (type 1, with id) units and groups,
    // deletes, single and batch device moves, a model change and a batch add.
    const std::vector<std::function<bool(TOrgLoad&)>> edits = {
        [](TOrgLoad& l) {
            return l.addorset_unit(0, json{{"pid", "1"}, {"name", "N"}});
        },
        [](TOrgLoad& l) {
            return l.addorset_unit(1, json{{"id", "2"}, {"name", "N"}});
        },
        [](TOrgLoad& l) {
            return l.addorset_group_dev(0, "G", json{{"type", 0}, {"id", "2"}});
        },
        [](TOrgLoad& l) {
            return l.addorset_group_dev(1, "G", json{{"type", 1}, {"id", "10"}});
        },
        [](TOrgLoad& l) { return l.del_unit("3"); },
        [](TOrgLoad& l) { return l.del_group_dev("11"); },
        [](TOrgLoad& l) {
            return l.move_dev(json{{"id", "11"}, {"id_unit", "3"}}, json{{"id", "D1"}});
        },
        [](TOrgLoad& l) {
            return l.move_dev_batch(json{{"id", "11"}, {"id_unit", "3"}});
        },
        [](TOrgLoad& l) { return l.update_dev_model_ex(4, "8"); },
        [](TOrgLoad& l) {
            return l.batch_add_dev(json{{"id_group", "10"}, {"prefix", "AB"}, {"nfrom", 1}, {"nto", 3}});
        },
    };
    // Four bad replies: a refusal status, an empty text, text that is not JSON, and an error
    // object.
    const char* replies[] = {R"({"status":"failed","info":"nope"})", "", "not json",
                             R"({"status":"err","errCode":255})"};
    for (const char* reply : replies) {
        for (size_t i = 0; i < edits.size(); ++i) {
            Org o;
            ASSERT_TRUE(o.login());
            ASSERT_TRUE(o.org.load_data_dev());
            o.tree.set_ids_dev_checked_text("D1,D3");
            // The whole tree text and the stored stage 1 text are kept to compare after the failed
            // edit; the state must stay 3 and no device reload may be flagged.
            const std::string before = o.tree.to_text();
            const std::string stage1 = o.tree.stage_text(1);
            o.gw.edit = reply;
            EXPECT_FALSE(edits[i](o.org)) << i << " " << reply;
            EXPECT_EQ(o.tree.to_text(), before) << i << " " << reply;
            EXPECT_EQ(o.tree.stage_text(1), stage1) << i;
            EXPECT_EQ(o.org.state(), 3) << i;
            EXPECT_FALSE(o.tree.reload_dev()) << i;
            // Each failure also shows a dialog whose text contains the failure word checked here.
            EXPECT_TRUE(o.last_box().contains(QString::fromUtf8("失败"))) << i << " " << o.last_box().toStdString();
        }
    }
}

TEST(OrgLoad, AcceptedEditsReachTheTree) {
    Org o;
    ASSERT_TRUE(o.login());
    // Own unit stage: the new unit goes under its parent.
    ASSERT_TRUE(o.org.addorset_unit(0, json{{"pid", "1"}, {"name", "New"}}));
    EXPECT_EQ(o.gw.calls.back(), "addorset_unit(0,1,New)");
    ASSERT_NE(o.tree.get_unit_by_id("99"), nullptr);
    EXPECT_EQ(js_str(o.tree.get_unit_by_id("99")->attrs, "pid"), "1");
    EXPECT_EQ(o.last_box(), QString::fromUtf8("添加单位成功"));

    // A renamed unit keeps its name after a reload from the stored stage.
    ASSERT_TRUE(o.org.load_data_dev());
    // The rename also has to reach the stored stage text, because load_data_group rebuilds the
    // units from it and the new name must still be there afterwards.
    ASSERT_TRUE(o.org.addorset_unit(1, json{{"id", "2"}, {"name", "Renamed"}}));
    EXPECT_EQ(js_str(o.tree.get_unit_by_id("2")->attrs, "name"), "Renamed");
    ASSERT_TRUE(o.org.load_data_group());
    EXPECT_EQ(js_str(o.tree.get_unit_by_id("2")->attrs, "name"), "Renamed");

    // A device moved while every device is loaded: the devices are asked again.
    ASSERT_TRUE(o.org.load_data_dev());
    // A move at state 3 drops the state to 2 and flags reload_dev; the call carries the device
    // ids, the target group and its unit.
    ASSERT_TRUE(o.org.move_dev(json{{"id", "11"}, {"id_unit", "3"}}, json{{"id", "D1"}}));
    EXPECT_EQ(o.gw.calls.back(), "move_dev(D1,11,3)");
    EXPECT_EQ(o.org.state(), 2);
    EXPECT_TRUE(o.tree.reload_dev());

    // Groups: added under the unit while the groups are not loaded.
    Org g;
    ASSERT_TRUE(g.login());
    ASSERT_TRUE(g.org.load_data_unit());
    // After load_data_unit the group goes under the existing unit 3, gets id 99 from the reply and
    // bChild 1.
    ASSERT_TRUE(g.org.addorset_group_dev(0, "New group", json{{"type", 0}, {"id", "3"}}));
    TNode* group = g.tree.get_group_dev_by_id("99");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->parent, g.tree.get_unit_by_id("3"));
    EXPECT_EQ(js_int(group->attrs, "bChild"), 1);
}

// Numbers 1 to 3 become the prefix plus the number zero-padded to ten characters in all: AB plus
// eight digits, as in AB00000001. The new devices take the group's unit id 2.
TEST(OrgLoad, BatchAddNamesTenCharacterNumbersInTheGroup) {
    Org o;
    ASSERT_TRUE(o.login());
    ASSERT_TRUE(o.org.load_data_group());
    ASSERT_TRUE(
        o.org.batch_add_dev(json{{"id_group", "10"}, {"prefix", "AB"}, {"nfrom", 1}, {"nto", 3}, {"model", "M"}}));
    EXPECT_EQ(o.gw.calls.back(), "batch_add_dev(AB,1,3,10)");
    EXPECT_EQ(TOrgTree::get_ids_by_type(*o.tree.get_group_dev_by_id("10"), kNodeDev),
              "AB00000001,AB00000002,AB00000003");
    EXPECT_EQ(js_str(o.tree.get_dev_by_id("AB00000002")->attrs, "id_unit"), "2");

    // An unknown group sends nothing.
    o.gw.calls.clear();
    // An unknown group, or an unknown parent unit below, is rejected before any gateway call, as
    // the empty call log shows.
    EXPECT_FALSE(o.org.batch_add_dev(json{{"id_group", "404"}, {"prefix", "AB"}, {"nfrom", 1}, {"nto", 3}}));
    EXPECT_TRUE(o.gw.calls.empty());
    EXPECT_FALSE(o.org.addorset_unit(0, json{{"pid", "404"}, {"name", "x"}}));
    EXPECT_TRUE(o.gw.calls.empty());
}

TEST(OrgLoad, UserPasswordsGoAsDigests) {
    Org o;
    ASSERT_TRUE(o.login());
    ASSERT_TRUE(o.org.addorset_user(0, json{{"name", "eve"}, {"pwd", "secret"}}));
    // The logged md5 argument holds a 32-character digest, not the plain password.
    EXPECT_EQ(o.gw.calls.back(), "addorset_user(0,eve,5ebe2294ecd0e0f08eab7690d2a6ee69)");
}

}  // namespace
