// The DB procedure gateway of signdesk-server spoken to as the exchange is
// written: a signed JSON request, a compressed {"keys","values"} reply; the
// token and its age checked, unknown procedures refused, and awkward names
// stored and read back unchanged.

#include "tests/support/server_process.h"

#include "base/codepage.h"
#include "base/md5.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <set>

namespace {

using sd::json;
using sdtest::ServerDbTest;
using sdtest::ServerProcess;
using sdtest::demo_password;
using ServerGatewayDb = ServerDbTest;

using sdtest::Gateway;
using sdtest::kGatewayPwd;
using sdtest::local_ms;

// The user and password hash are arbitrary: a 200 only shows that the gateway accepted the signed
// request, whatever the procedure answers.
TEST(ServerGateway, ChecksTheTokenAndItsAge) {
    QTemporaryDir dir;
    ServerProcess srv(dir.path().toStdString());
    Gateway g(srv.port("gateway"));
    const json params = json::array({"nobody", sd::md5_hex(std::string("x"))});
    struct Case {
        const char* what;
        qint64 ts;
        std::string pwd;
        // status is the expected HTTP status; the third case's ts is local time minus 3,600,000
        // ms, one hour back, which the gateway must refuse as stale.
        int status;
    } cases[] = {
        {"fresh", 0, kGatewayPwd, 200},
        {"wrong password", 0, "123456", 403},
        {"an hour old", local_ms() - 3600 * 1000, kGatewayPwd, 403},
    };
    // Each case's label goes into the failure message, so a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(g.call("kx_login", params, true, c.ts, c.pwd).status, c.status) << c.what;
    // An unknown procedure name gives 404, apart from the 403 of a bad token or age.
    EXPECT_EQ(g.call("kx_drop_everything", json::array()).status, 404);
    // Parameters sent as an object instead of an array give 400.
    EXPECT_EQ(g.call("kx_login", json::object()).status, 400);
}

// A demo of 200 devices; the counts checked below are the 19 units and 16 groups the server builds
// for that size.
TEST_P(ServerGatewayDb, LogsInTheDemoAdministratorAndLoadsTheTree) {
    QTemporaryDir dir;
    ServerProcess srv(dir.path().toStdString(), options({"--init-demo", "200"}));
    const std::string pwd = demo_password(srv);
    ASSERT_EQ(pwd.size(), 12u);
    Gateway g(srv.port("gateway"));

    // The password is converted with to_codepage_utf8 before hashing, so the MD5 is taken over
    // those bytes and not the raw string.
    auto ok = g.call("kx_login", json::array({"admin", sd::md5_hex(sd::to_codepage_utf8(pwd))}));
    EXPECT_EQ(ok.encoding, "gzip");
    ASSERT_EQ(Gateway::rows(ok).size(), 1u);
    // A single row comes back, with type_user 0 for the demo administrator.
    EXPECT_EQ(Gateway::rows(ok)[0], json::parse(R"({"status":"ok","info":"","type_user":0})"));
    auto bad = g.call("kx_login", json::array({"admin", sd::md5_hex(std::string("guess"))}), false);
    EXPECT_EQ(bad.encoding, "deflate");  // always compressed, zlib when gzip is not accepted
    EXPECT_EQ(sd::js_str(Gateway::rows(bad)[0], "info"), "invalid_user_pwd");

    auto info = Gateway::rows(g.call("kx_get_info_user", json::array({0, "admin"})));
    ASSERT_EQ(info.size(), 1u);
    // Ids come back as strings, so they are compared as "1" and not 1.
    EXPECT_EQ(sd::js_str(info[0], "id_unit"), "1");
    EXPECT_EQ(sd::js_str(info[0], "unitname"), "示范单位");
    auto counts = Gateway::rows(g.call("kx_get_info_manager", json::array({0, "1"})));
    EXPECT_EQ(counts[0], json::parse(R"({"count_unit":19,"count_group_dev":16,"count_dev":200})"));

    // Parents come before children, so the program can hang each unit on one it has.
    auto units = Gateway::rows(g.call("kx_get_list_unit", json::array({0, "admin"})));
    ASSERT_EQ(units.size(), 19u);
    // Seeded with "1", the parent that the top-level units name; each unit's pid must already be
    // in the set when it comes up, which fails if a child precedes its parent.
    std::set<std::string> seen{"1"};
    for (const json& u : units) {
        EXPECT_TRUE(seen.count(sd::js_str(u, "pid"))) << u.dump();
        seen.insert(sd::js_str(u, "id"));
    }
    // Gives "1" followed by the 19 listed ids, 20 in all, comma separated.
    std::string unit_ids = "1";
    for (const json& u : units) unit_ids += "," + sd::js_str(u, "id");
    EXPECT_EQ(Gateway::rows(g.call("kx_get_list_group_dev", json::array({0, unit_ids}))).size(), 16u);
    auto devs = Gateway::rows(g.call("kx_get_list_dev", json::array({254, unit_ids})));
    ASSERT_EQ(devs.size(), 200u);
    // The demo numbers its devices from 9000000001.
    EXPECT_EQ(sd::js_str(devs[0], "id"), "9000000001");
}

TEST_P(ServerGatewayDb, AwkwardNamesRoundTripAndEditsAreChecked) {
    QTemporaryDir dir;
    ServerProcess srv(dir.path().toStdString(), options({"--init-demo", "10"}));
    Gateway g(srv.port("gateway"));
    // Holds quotes, a backslash, a comma, &, =, %, CJK text and a statement-ending tail, all of
    // which must come back byte for byte.
    const std::string awkward = R"(Unit "A" \ ',' & = % 中文 '); DROP TABLE units; --)";
    auto add = Gateway::rows(g.call("kx_addorset_unit", json::array({0, "1", awkward, "memo\nline", "", "", "", ""})));
    ASSERT_EQ(sd::js_str(add[0], "status"), "ok") << add[0].dump();
    // On success, info carries the new unit's id, which is then used to pick it out of the list.
    const std::string id = sd::js_str(add[0], "info");
    auto units = Gateway::rows(g.call("kx_get_list_unit", json::array({1, "1"})));
    auto it = std::find_if(units.begin(), units.end(), [&](const json& u) { return sd::js_str(u, "id") == id; });
    ASSERT_NE(it, units.end());
    EXPECT_EQ(sd::js_str(*it, "unitname"), awkward);
    EXPECT_EQ(sd::js_str(*it, "unitmemo"), "memo\nline");

    // A search value's wildcards are taken as they are.
    auto count = Gateway::rows(g.call("kx_query_count_dev_by_kv", json::array({0, "%", "1"})));
    EXPECT_EQ(sd::js_int(count[0], "count"), 0);
    // With ids 9000000001 to 9000000010, only the first nine contain "900000000"; 9000000010 does
    // not, so the count is 9.
    count = Gateway::rows(g.call("kx_query_count_dev_by_kv", json::array({0, "900000000", "1"})));
    EXPECT_EQ(sd::js_int(count[0], "count"), 9);

    // The cases run in order and build on each other: the second batch fails only because the
    // first made 7700000003, and the move uses 7700000001.
    struct Case {
        const char* proc;
        json params;
        std::string status;
    } cases[] = {
        {"kx_addorset_unit", json::array({0, "no-such-unit", "x", "", "", "", "", ""}), "failed"},
        {"kx_addorset_unit", json::array({0, "1", "  ", "", "", "", "", ""}), "failed"},
        {"kx_addorset_group_dev", json::array({0, "新分组", "", "1", ""}), "ok"},
        {"kx_batch_add_dev", json::array({"77", 1, 3, "1", "1", 128, 32, 1, "+8", "T", 5}), "ok"},
        {"kx_batch_add_dev", json::array({"77", 3, 4, "1", "1", 128, 32, 1, "+8", "T", 5}), "failed"},  // 7700000003 exists
        {"kx_batch_add_dev", json::array({"77", 1, 1000000, "1", "1", 128, 32, 1, "+8", "T", 5}), "failed"},  // too many
        {"kx_del_group_dev", json::array({"1"}), "failed"},  // still holds devices
        {"kx_move_dev", json::array({"7700000001", "1", "no-unit", ""}), "failed"},
        {"kx_del_unit", json::array({"1", 0}), "failed"},  // not empty
    };
    for (const Case& c : cases) {
        auto r = Gateway::rows(g.call(c.proc, c.params));
        // Every procedure here answers with exactly one status row.
        ASSERT_EQ(r.size(), 1u) << c.proc;
        EXPECT_EQ(sd::js_str(r[0], "status"), c.status) << c.proc << " " << c.params.dump() << " -> " << r[0].dump();
    }
    auto batch = Gateway::rows(g.call("kx_get_list_dev", json::array({2, "1"})));
    // rfind at position 0 is a prefix test; only the first batch's three devices start with "77",
    // since both refused batches must add none.
    EXPECT_EQ(std::count_if(batch.begin(), batch.end(), [](const json& d) { return sd::js_str(d, "id").rfind("77", 0) == 0; }), 3);
}

TEST_P(ServerGatewayDb, LongIdListsGiveWhatShortOnesGive) {
    QTemporaryDir dir;
    ServerProcess srv(dir.path().toStdString(), options({"--init-demo", "6000"}));
    Gateway g(srv.port("gateway"));
    auto units = Gateway::rows(g.call("kx_get_list_unit", json::array({0, "admin"})));
    ASSERT_GT(units.size(), 550u);  // past the length where the list is read another way
    std::vector<std::string> ids{"1"};
    for (const json& u : units) ids.push_back(sd::js_str(u, "id"));
    // Joins ids[from, to) with commas, clamping to to the list size; with 601 ids, joined(600,
    // 700) gives ids[600] alone.
    auto joined = [&](size_t from, size_t to) {
        std::string out;
        for (size_t i = from; i < std::min(to, ids.size()); ++i) out += (out.empty() ? "" : ",") + ids[i];
        return out;
    };
    for (const char* proc : {"kx_get_list_dev", "kx_get_list_group_dev"}) {
        const int kind = std::string(proc) == "kx_get_list_dev" ? 254 : 0;
        auto all = Gateway::rows(g.call(proc, json::array({kind, joined(0, ids.size())})));
        std::vector<json> pieces;
        // Each piece carries at most 100 ids, so every request stays short, while the rows from
        // all pieces must match the one long request.
        for (size_t at = 0; at < ids.size(); at += 100)
            for (json& r : Gateway::rows(g.call(proc, json::array({kind, joined(at, at + 100)})))) pieces.push_back(std::move(r));
        auto by_id = [](const json& a, const json& b) { return sd::js_str(a, "id") < sd::js_str(b, "id"); };
        // The long request's rows must already come sorted by id string; the pieces are sorted the
        // same way before comparing.
        EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), by_id)) << proc;
        std::sort(pieces.begin(), pieces.end(), by_id);
        ASSERT_EQ(all.size(), pieces.size()) << proc;
        EXPECT_EQ(json(all), json(pieces)) << proc;  // every column, with its type
    }
    // The full list covers every demo device: 6000.
    EXPECT_EQ(Gateway::rows(g.call("kx_get_list_dev", json::array({254, joined(0, ids.size())}))).size(), 6000u);
}

// Each TEST_P above runs twice, once with "sqlite" and once with "postgres" as its parameter.
INSTANTIATE_TEST_SUITE_P(Db, ServerGatewayDb, ::testing::Values("sqlite", "postgres"));

}  // namespace
