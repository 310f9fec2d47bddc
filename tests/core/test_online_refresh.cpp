// Online states from the server in pieces, with the server's answers faked:
// what one answer element sets, answers older than the tree, pieces that get
// no answer, and a device that a push message changed while a piece waited.

#include "core/push/online_refresh.h"
#include "core/tree/org_tree.h"
#include "device/protocol/model_codec.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace sd;

namespace {

std::string dev_id(int i) { return std::to_string(9000000001LL + i); }

std::string local_text(int64_t unix_s) {
    return QDateTime::fromSecsSinceEpoch(unix_s).toLocalTime().toString("yyyy-MM-dd hh:mm:ss").toStdString();
}

// n devices in one group; device 0 is online since 10:00 with a stamp from the push link.
struct OnlineTree {
    TOrgTree tree{nullptr, nullptr, TTreeMode::server};
    explicit OnlineTree(int n) {
        TNode* g = tree.add_node(tree.add_node(&tree.root(), {{"type", 0}, {"id", "1"}}), {{"type", 1}, {"id", "1"}});
        for (int i = 0; i < n; ++i) tree.add_node(g, {{"type", 2}, {"id", dev_id(i)}, {"bOnline", 0}, {"model_ex", 5}});
    }
    json& dev(int i) { return tree.get_dev_by_id(dev_id(i))->attrs; }
};

// A server whose reports service and web API call every device in online_ids online.
struct FakeServer {
    std::set<std::string> online_ids;
    std::vector<size_t> cur_sizes, online_sizes;
    int fail_piece = -1;  // this piece (0-based) gets no answer from either
    std::function<void()> while_web_waits;

    TOnlineQueries queries() {
        TOnlineQueries q;
        q.dev_cur = [this](const std::string& ids) -> std::optional<json> {
            const size_t piece = cur_sizes.size();
            cur_sizes.push_back(std::count(ids.begin(), ids.end(), ',') + 1);
            if (int(piece) == fail_piece) return std::nullopt;
            json a = json::array();
            size_t at = 0;
            while (at <= ids.size()) {
                const size_t comma = std::min(ids.find(',', at), ids.size());
                const std::string id = ids.substr(at, comma - at);
                const bool on = online_ids.count(id) > 0;
                a.push_back({{"devid", id}, {"state", on ? "online" : "offline"}, {"on_ts", 1780000000}, {"ts", 1780003600},
                             {"type", "T5"}, {"ver", "2.1"}});
                at = comma + 1;
            }
            return a;
        };
        q.dev_online = [this](const std::string& ids) -> std::optional<json> {
            const size_t piece = online_sizes.size();
            online_sizes.push_back(std::count(ids.begin(), ids.end(), ',') + 1);
            if (while_web_waits) while_web_waits();
            if (int(piece) == fail_piece) return std::nullopt;
            json a = json::array();
            for (const std::string& id : online_ids)
                if (("," + ids + ",").find("," + id + ",") != std::string::npos) a.push_back(id);
            return a;
        };
        return q;
    }
};

}  // namespace

TEST(OnlineRefresh, StampsTexts) {
    EXPECT_EQ(online_stamp_text(0), "");
    EXPECT_EQ(online_stamp_text(-5), "");
    EXPECT_EQ(online_stamp_text(INT64_MAX), "");
    EXPECT_EQ(online_stamp_text(1780000000), local_text(1780000000));
    struct Case {
        int online;
        const char *ts_on, *ts_off, *stamp;
        bool newer;
    } cases[] = {
        {1, "2026-03-01 10:00:00", "", "2026-03-01 09:59:59", true},
        {1, "2026-03-01 10:00:00", "", "2026-03-01 10:00:00", false},
        {0, "2026-03-01 08:00:00", "2026-03-01 09:00:00", "2026-03-01 08:30:00", true},
        {0, "", "", "", false},  // an empty stamp always yields
        {1, "2026-03-01 10:00:00", "", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(state_held_newer(json{{"bOnline", c.online}, {"ts_on", c.ts_on}, {"ts_off", c.ts_off}}, c.stamp), c.newer)
            << c.ts_on << " " << c.ts_off << " vs " << c.stamp;
}

TEST(OnlineRefresh, AnswerElements) {
    uint32_t vsn = 0;
    {
        const std::string packed = TModelCodec::instance().encode("PA", "1.2.3");
        vsn = packed.empty() ? 0x01020300u : uint32_t(std::stoul(packed));
    }
    std::string old_model, old_ver;
    TModelCodec::instance().decode(vsn, old_model, old_ver);
    struct Case {
        const char* what;
        json element;
        int online;
        int64_t model_ex;
        std::string model, ver, ts_on, ts_off;
        bool stale;
    } cases[] = {
        {"current card online",
         {{"devid", dev_id(1)}, {"state", "online"}, {"on_ts", 1780000000}, {"ts", 1770000000}, {"type", "T5"}, {"ver", "2.1"}},
         1, 5, "T5", "2.1", local_text(1780000000), "", false},
        {"current card offline",
         {{"devid", dev_id(1)}, {"state", "offline"}, {"on_ts", 1780000000}, {"ts", 1780003600}, {"type", "T5"}, {"ver", "2.1"}},
         0, 5, "T5", "2.1", local_text(1780000000), local_text(1780003600), false},
        {"older card: packed number, other stamp keys",
         {{"devid", dev_id(1)}, {"state", "online"}, {"vsn", vsn}, {"ts", 1780000000}, {"off_ts", 1770000000}},
         1, 4, old_model, old_ver, local_text(1780000000), "", false},
        {"an offline answer older than the push link's online stamp",
         {{"devid", dev_id(0)}, {"state", "offline"}, {"on_ts", 1}, {"ts", 2}},
         1, 5, "", "", "2099-01-01 10:00:00", "", true},
    };
    for (const Case& c : cases) {
        OnlineTree t(2);
        t.dev(0)["bOnline"] = 1;
        t.dev(0)["ts_on"] = "2099-01-01 10:00:00";
        t.dev(0)["ts_off"] = "";
        std::set<std::string> stale;
        // Elements that are no device of the tree or no object are passed over.
        apply_dev_cur(t.tree, json::array({c.element, 5, json{{"devid", "0000000000"}, {"state", "online"}}}), stale);
        const json& d = c.stale ? t.dev(0) : t.dev(1);
        EXPECT_EQ(stale.size(), c.stale ? 1u : 0u) << c.what;
        EXPECT_EQ(js_int(d, "bOnline"), c.online) << c.what;
        EXPECT_EQ(js_int(d, "model_ex"), c.model_ex) << c.what;
        EXPECT_EQ(js_str(d, "model"), c.model) << c.what;
        EXPECT_EQ(js_str(d, "ver"), c.ver) << c.what;
        EXPECT_EQ(js_str(d, "ts_on"), c.ts_on) << c.what;
        EXPECT_EQ(js_str(d, "ts_off"), c.ts_off) << c.what;
        if (!c.stale) {
            EXPECT_FALSE(js_str(d, "show_ver").empty()) << c.what;
        }
    }
}

TEST(OnlineRefresh, PiecesAFailedPieceAndTheCount) {
    OnlineTree t(2500);
    FakeServer srv;
    for (int i : {0, 999, 1000, 2499}) srv.online_ids.insert(dev_id(i));
    // Device 1000 was online before; its piece will get no answer.
    t.dev(1001)["bOnline"] = 1;
    srv.fail_piece = 1;
    const TOnlineResult r = refresh_online_from_svr_dev(t.tree, "", srv.queries(), 1000);
    EXPECT_EQ(r.pieces, 3);
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(srv.cur_sizes, (std::vector<size_t>{1000, 1000, 500}));
    EXPECT_EQ(srv.online_sizes, (std::vector<size_t>{1000, 1000, 500}));
    EXPECT_EQ(r.online, 3);
    for (int i : {0, 999, 2499}) EXPECT_EQ(js_int(t.dev(i), "bOnline"), 1) << i;
    // The failed piece kept its states: 1000 stays offline, 1001 online.
    EXPECT_EQ(js_int(t.dev(1000), "bOnline"), 0);
    EXPECT_EQ(js_int(t.dev(1001), "bOnline"), 1);
    EXPECT_EQ(js_int(t.dev(1), "bOnline"), 0);
    // Counted from the tree, the failed piece's device included.
    EXPECT_EQ(js_int(t.tree.root().attrs, "count_online"), 4);

    // A list that fits goes in one request, as given.
    FakeServer one;
    const TOnlineResult r1 = refresh_online_from_svr_dev(t.tree, dev_id(5) + "," + dev_id(6), one.queries(), 1000);
    EXPECT_EQ(r1.pieces, 1);
    EXPECT_EQ(one.cur_sizes, std::vector<size_t>{2});
    // Nothing to ask: no request.
    OnlineTree empty(0);
    FakeServer none;
    EXPECT_EQ(refresh_online_from_svr_dev(empty.tree, "", none.queries()).pieces, 0);
    EXPECT_TRUE(none.cur_sizes.empty());
}

TEST(OnlineRefresh, APushWhileThePieceWaitsWins) {
    OnlineTree t(3);
    FakeServer srv;
    srv.online_ids = {dev_id(0), dev_id(1)};
    // Device 1 went offline on the push link while the web API was asked.
    srv.while_web_waits = [&] {
        t.dev(1)["bOnline"] = 0;
        t.dev(1)["ts_off"] = "2099-01-01 00:00:00";
    };
    refresh_online_from_svr_dev(t.tree, "", srv.queries());
    EXPECT_EQ(js_int(t.dev(0), "bOnline"), 1);
    EXPECT_EQ(js_int(t.dev(1), "bOnline"), 0);
    EXPECT_EQ(js_str(t.dev(1), "ts_off"), "2099-01-01 00:00:00");
    EXPECT_EQ(js_int(t.dev(2), "bOnline"), 0);
    EXPECT_EQ(js_int(t.tree.root().attrs, "count_online"), 1);
}
