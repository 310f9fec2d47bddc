// The push link against a websocket server in the test (login text, heartbeat
// cadence, reconnection after silence, refused connections), the meaning of
// pushed messages for tasks and device states, and the program-count batches.

#include "base/dialog.h"
#include "core/dm/dm.h"
#include "core/push/count_pro.h"
#include "core/push/push_link.h"
#include "core/push/push_messages.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "tests/core/lang_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>
#include <gtest/gtest.h>

using namespace sd;

namespace {

// Polls done while pumping the Qt event loop for up to 10 ms per turn, and returns false once more
// than ms milliseconds have passed. With a predicate that never holds, it serves as a pause that
// still lets sockets and timers run.
bool wait_until(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A push server stand-in: records each connection's origin and path and the
// texts it receives; answers nothing unless told to.
struct TPushServer {
    QWebSocketServer server{QStringLiteral("push"), QWebSocketServer::NonSecureMode};
    std::vector<std::unique_ptr<QWebSocket>> peers;
    std::vector<QString> origins, paths;
    std::vector<std::string> texts;

    TPushServer() {
        // Port 0 lets the system pick a free local port, read back through port(), so tests never
        // depend on a fixed one.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            // One newConnection signal may stand for several pending sockets, so the loop takes
            // them until none is left, keeping each one's origin and request path for the login
            // checks.
            while (QWebSocket* s = server.nextPendingConnection()) {
                origins.push_back(s->origin());
                paths.push_back(s->requestUrl().path());
                QObject::connect(s, &QWebSocket::textMessageReceived,
                                 [this](const QString& t) { texts.push_back(t.toStdString()); });
                peers.emplace_back(s);
            }
        });
    }
    int port() const { return server.serverPort(); }
    size_t count(const char* type) const {
        size_t n = 0;
        for (const auto& t : texts) n += js_str(*js_parse(t), "Type") == type;
        return n;
    }
};

// Short timings for the tests. The first value is what interval() reports and the third is the
// silence the link allows, 400 here, so the silence test sees a reconnect soon.
TPushTimings quick() { return TPushTimings{60, 20, 400}; }

}  // namespace

TEST(PushLink, LogsInThenKeepsTheLinkAliveWithHeartbeats) {
    TPushServer srv;
    // Silence allowed well above the server's cadence, so a busy machine does not reconnect.
    TPushLink link(TPushTimings{60, 20, 3000});
    link.set_port([&] { return srv.port(); });
    // The quote in the user name checks that the login text escapes it as JSON, as the expected
    // text shows.
    link.set_login("op\"1", "tok-123");
    std::vector<std::string> got;
    link.set_on_message([&](const std::string& t) { got.push_back(t); });
    link.start();
    ASSERT_TRUE(wait_until([&] { return link.state() == kPushLoggedIn; }));
    ASSERT_TRUE(wait_until([&] { return !srv.texts.empty(); }));
    EXPECT_EQ(srv.texts[0], R"({"Type":"login","user":"op\"1","token":"tok-123"})");
    ASSERT_EQ(srv.origins.size(), 1u);
    EXPECT_EQ(srv.origins[0], QStringLiteral("http://127.0.0.1"));
    EXPECT_EQ(srv.paths[0], QStringLiteral("/ws"));
    EXPECT_EQ(link.interval(), 60);
    // The server talks now and then: the link stays, one connection, pings on each tick.
    QElapsedTimer t;
    t.start();
    // For 700 ms the server sends a ping about every 50 ms, well inside the 3000 ms silence limit,
    // so the link must keep its single connection. Its own ticks at 60 must still send at least
    // three pings, which leaves a margin on a slow machine.
    while (t.elapsed() < 700) {
        srv.peers.back()->sendTextMessage(QStringLiteral(R"({"cmd":"ping"})"));
        wait_until([] { return false; }, 50);
    }
    EXPECT_EQ(srv.peers.size(), 1u);
    EXPECT_GE(srv.count("ping"), 3u);
    EXPECT_EQ(srv.texts.back(), R"({"Type":"ping","user":"op\"1","token":"tok-123"})");
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(got.front(), R"({"cmd":"ping"})");
    link.stop();
    EXPECT_EQ(link.state(), kPushNone);
}

TEST(PushLink, SilenceReconnectsAndLogsInAgain) {
    TPushServer srv;
    TPushLink link(quick());
    link.set_port([&] { return srv.port(); });
    link.set_login("op", "t");
    link.start();
    // The server never speaks: after the silence the link drops and comes back.
    ASSERT_TRUE(wait_until([&] { return srv.peers.size() >= 2 && srv.count("login") >= 2; }, 8000));
    EXPECT_TRUE(wait_until([&] { return link.state() == kPushLoggedIn; }));
}

TEST(PushLink, RefusedOrMissingProxy) {
    // A server that listened and then closed at the end of this block leaves a port where
    // connections are refused.
    int port = 0;
    {
        TPushServer gone;
        port = gone.port();
    }
    int asked = 0;
    TPushLink link(quick());
    // asked counts how often the link reads its port; reaching three shows that it retries on
    // later ticks after the first refusal.
    link.set_port([&] {
        ++asked;
        return port;
    });
    std::vector<int> states;
    QObject::connect(&link, &TPushLink::state_changed, [&](int s) { states.push_back(s); });
    link.start();
    ASSERT_TRUE(wait_until([&] { return link.state() == kPushError; }));
    // Each tick tries again while nobody listens.
    EXPECT_TRUE(wait_until([&] { return asked >= 3; }));
    EXPECT_EQ(std::count(states.begin(), states.end(), int(kPushLoggedIn)), 0);

    // No proxy port yet: nothing is opened.
    TPushLink idle(quick());
    // A port of 0 stands for no proxy yet: after 200 ms of pumping, the link has not left
    // kPushNone.
    idle.set_port([] { return 0; });
    idle.start();
    wait_until([] { return false; }, 200);
    EXPECT_EQ(idle.state(), kPushNone);
    // Not started: a tick does nothing.
    TPushLink off(quick());
    off.tick();
    EXPECT_EQ(off.state(), kPushNone);
}

namespace {

// Two devices in one group, one online since 10:00, one offline; a server
// program task on both.
struct PushFixture {
    std::unique_ptr<TLanguage> lang = sdtest::shipped_language("chinese.xml");
    TOrgTree tree{lang.get(), nullptr, TTreeMode::server};
    TTasks tasks{lang.get(), &tree, TTreeMode::server};
    // count_online is set by hand to 1 to match the single online device, and the handler moves it
    // from there. Task entries are keyed as the task number and the device number joined by an
    // underscore, as entry() is called.
    PushFixture() {
        TNode* u = tree.add_node(&tree.root(), {{"type", 0}, {"id", "1"}});
        TNode* g = tree.add_node(u, {{"type", 1}, {"id", "1"}, {"id_unit", "1"}});
        tree.add_node(g, {{"type", 2}, {"id", "AB00000001"}, {"no_dev", "AB00000001"}, {"bOnline", 1},
                          {"ts_on", "2026-03-01 10:00:00"}, {"ts_off", ""}});
        tree.add_node(g, {{"type", 2}, {"id", "AB00000002"}, {"no_dev", "AB00000002"}, {"bOnline", 0},
                          {"ts_on", "2026-03-01 08:00:00"}, {"ts_off", "2026-03-01 09:00:00"}});
        tree.root().attrs["count_online"] = 1;
        tasks.build_task_pgm_svr(*js_parse(R"({"status":1,"extend_data":[
            {"sno":"900","device":"AB00000001","title":"a","program_name":"p","etime":0,"sproh_key":"k"},
            {"sno":"900","device":"AB00000002","title":"b","program_name":"p","etime":0,"sproh_key":"k"}]})"));
    }
    const json& dev(const char* id) { return tree.get_dev_by_id(id)->attrs; }
    const json& entry(const char* id) { return tasks.task_cur()->find(id)->attrs; }
};

}  // namespace

// The cases run in order on one fixture, so each sees what the earlier ones left. 09:59:59 lies
// before ts_on 10:00:00, so that message is stale. The second case takes count_online from 1 to 0,
// and the repeat keeps it at 0. The fourth case brings AB00000002 online and count_online back to
// 1. The rest must leave AB00000002 as the fourth case did.
TEST(PushMessages, DeviceStates) {
    struct Case {
        const char* text;
        TPushDealt dealt;
        const char* dev;
        int online, count_online;
        const char* ts_off;
    };
    const Case cases[] = {
        // Offline older than the time it came online: ignored.
        {R"({"cmd":"led_status","msg":{"ids_dev":"AB00000001","status":"offline","off_date":"2026-03-01 09:59:59"}})",
         TPushDealt::stale, "AB00000001", 1, 1, ""},
        // Newer: offline, the off time kept, one fewer online.
        {R"({"cmd":"led_status","msg":{"ids_dev":"AB00000001","status":"offline","type":"T5","ver":"2.1",
             "on_date":"2026-03-01 10:00:00","off_date":"2026-03-01 10:30:00"}})",
         TPushDealt::state, "AB00000001", 0, 0, "2026-03-01 10:30:00"},
        // The same again changes no count.
        {R"({"cmd":"led_status","msg":{"ids_dev":"AB00000001","status":"offline","type":"T5","ver":"2.1",
             "off_date":"2026-03-01 10:30:00"}})",
         TPushDealt::state, "AB00000001", 0, 0, "2026-03-01 10:30:00"},
        // Online again later: one more online, no off time.
        {R"({"cmd":"led_status","msg":{"ids_dev":"AB00000002","status":"online","on_date":"2026-03-01 11:00:00"}})",
         TPushDealt::state, "AB00000002", 1, 1, ""},
        // Unknown devices, units and malformed texts change nothing.
        {R"({"cmd":"led_status","msg":{"ids_dev":"ZZ00000009","status":"online","on_date":"2027"}})",
         TPushDealt::dropped, "AB00000002", 1, 1, ""},
        {R"({"cmd":"led_status","msg":{"ids_dev":"u_1","status":"offline","off_date":"2027"}})",
         TPushDealt::dropped, "AB00000002", 1, 1, ""},
        {R"({"cmd":"led_status"})", TPushDealt::dropped, "AB00000002", 1, 1, ""},
        {R"({"cmd":"led_status","msg":"AB00000002"})", TPushDealt::dropped, "AB00000002", 1, 1, ""},
        {R"({"cmd":"ping","msg":{"ids_dev":"AB00000002","status":"offline","off_date":"2027"}})",
         TPushDealt::dropped, "AB00000002", 1, 1, ""},
        {"not json {", TPushDealt::dropped, "AB00000002", 1, 1, ""},
        {"[1,2]", TPushDealt::dropped, "AB00000002", 1, 1, ""},
    };
    PushFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(deal_data_rev_ws(f.tree, f.tasks, c.text), c.dealt);
        EXPECT_EQ(js_int(f.dev(c.dev), "bOnline"), c.online);
        EXPECT_EQ(js_str(f.dev(c.dev), "ts_off"), c.ts_off);
        EXPECT_EQ(js_int(f.tree.root().attrs, "count_online"), c.count_online);
    }
    // The model and ver members come from the type and ver fields of the offline messages.
    EXPECT_EQ(js_str(f.dev("AB00000001"), "model"), "T5");
    EXPECT_EQ(js_str(f.dev("AB00000001"), "ver"), "2.1");
}

// Also applied in order on one fixture. Progress 40 becomes state 40 and progress 0 becomes -1.
// Program status 4 maps to -3 and operate status 3 to 0, and get_instruct stores its data object
// as text in ret.
TEST(PushMessages, TaskProgressAndResults) {
    struct Case {
        const char* text;
        const char* entry;
        int64_t state;
        const char* ret;
    };
    const Case cases[] = {
        {R"({"cmd":"adSendProgress","msg":{"ids_dev":"AB00000001","sno":"900","progress":40}})", "900_AB00000001", 40, ""},
        {R"({"cmd":"adSendProgress","msg":{"ids_dev":"AB00000002","sno":"900","progress":0}})", "900_AB00000002", -1, ""},
        {R"({"cmd":"program","msg":{"ids_dev":"AB00000001","sno":"900","status":4}})", "900_AB00000001", -3, ""},
        {R"({"cmd":"operate","msg":{"ids_dev":"AB00000001","sno":"900","status":3}})", "900_AB00000001", 0, ""},
        {R"({"cmd":"get_instruct","msg":{"ids_dev":"AB00000002","sno":"900","data":{"brightness":7}}})", "900_AB00000002",
         0, R"({"brightness":7})"},
    };
    PushFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(deal_data_rev_ws(f.tree, f.tasks, c.text), TPushDealt::task);
        EXPECT_EQ(js_int(f.entry(c.entry), "state"), c.state);
        EXPECT_EQ(js_str(f.entry(c.entry), "ret"), c.ret);
    }
    // A task number the documents do not hold is dropped and changes nothing.
    const std::string before = f.tasks.task_list().to_json().dump();
    EXPECT_EQ(deal_data_rev_ws(f.tree, f.tasks, R"({"cmd":"operate","msg":{"ids_dev":"AB00000001","sno":"77","status":3}})"),
              TPushDealt::dropped);
    EXPECT_EQ(f.tasks.task_list().to_json().dump(), before);
}

TEST(PushMessages, TheLinkHandsTextsToTheHandler) {
    TPushServer srv;
    PushFixture f;
    TPushLink link(quick());
    link.set_port([&] { return srv.port(); });
    // The handler is hooked straight to the link, so a text sent by the server reaches the task
    // entry; state 55 proves the path end to end.
    link.set_on_message([&](const std::string& t) { deal_data_rev_ws(f.tree, f.tasks, t); });
    link.start();
    ASSERT_TRUE(wait_until([&] { return !srv.peers.empty(); }));
    srv.peers[0]->sendTextMessage(
        QStringLiteral(R"({"cmd":"adSendProgress","msg":{"ids_dev":"AB00000001","sno":"900","progress":55}})"));
    EXPECT_TRUE(wait_until([&] { return js_int(f.entry("900_AB00000001"), "state") == 55; }));
}

// The device starts offline and the root has no count_online. A progress report for a task number
// that is not held and a text that is not JSON must not emit tree_changed. The online message
// emits it once and makes the count 1.
TEST(PushMessages, TheCoreRepaintsTheTreeOnStateChangesOnly) {
    QTemporaryDir dir;
    TRecordingDialog dlg;
    TDMOptions o;
    o.data_dir = dir.path();
    o.dialog = &dlg;
    TDM dm(std::move(o));
    TNode* g = dm.tree().add_node(dm.tree().add_node(&dm.tree().root(), {{"type", 0}, {"id", "1"}}), {{"type", 1}, {"id", "1"}});
    dm.tree().add_node(g, {{"type", 2}, {"id", "AB00000001"}, {"bOnline", 0}});
    int repaints = 0;
    QObject::connect(&dm, &TDM::tree_changed, [&] { ++repaints; });
    dm.deal_data_rev_ws(R"({"cmd":"adSendProgress","msg":{"ids_dev":"AB00000001","sno":"1","progress":5}})");
    dm.deal_data_rev_ws("garbage");
    EXPECT_EQ(repaints, 0);
    dm.deal_data_rev_ws(R"({"cmd":"led_status","msg":{"ids_dev":"AB00000001","status":"online","on_date":"2026-03-01 11:00:00"}})");
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(js_int(dm.tree().root().attrs, "count_online"), 1);
}

TEST(CountPro, Batches) {
    std::string ids;
    for (int i = 0; i < 2500; ++i) ids += (i ? "," : "") + std::to_string(9000000001LL + i);
    const auto b = count_pro_batches(ids);
    // The 2500 ids of ten digits each go into batches of 2000 by default. The 1999 and 499 commas
    // mean 2000 and 500 ids, split without breaking an id.
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(std::count(b[0].begin(), b[0].end(), ','), 1999);
    EXPECT_EQ(std::count(b[1].begin(), b[1].end(), ','), 499);
    EXPECT_EQ(b[0].substr(0, 11), "9000000001,");
    EXPECT_EQ(b[1].substr(0, 10), "9000002001");
    EXPECT_EQ(b[1].substr(b[1].size() - 10), "9000002500");
    // 2000 * 11 - 1 characters hold exactly the first 2000 ids with no trailing comma; they fit in
    // one batch, which comes back unchanged.
    const std::string two = std::string(ids, 0, 2000 * 11 - 1);
    EXPECT_EQ(count_pro_batches(two), std::vector<std::string>{two});
    EXPECT_TRUE(count_pro_batches("").empty());
    // Empty pieces are dropped, so input with no ids yields no batch; with a batch size of 1, the
    // empty piece between a and b is skipped.
    EXPECT_TRUE(count_pro_batches(",,").empty());
    EXPECT_EQ(count_pro_batches("a,,b", 1), (std::vector<std::string>{"a", "b"}));
}

TEST(CountPro, RefreshWritesTheCounts) {
    std::unique_ptr<TLanguage> lang = sdtest::shipped_language("chinese.xml");
    TOrgTree tree{lang.get(), nullptr, TTreeMode::server};
    TNode* g = tree.add_node(tree.add_node(&tree.root(), {{"type", 0}, {"id", "1"}}), {{"type", 1}, {"id", "1"}});
    for (int i = 0; i < 2500; ++i)
        tree.add_node(g, {{"type", 2}, {"id", std::to_string(9000000001LL + i)}, {"count_pgm", 9}});
    std::vector<size_t> sizes;
    // The fetcher gets each batch as text and returns nullopt for the second to stand for a failed
    // request; requests still counts both.
    const int requests = refresh_count_pro(tree, "", [&](const std::string& batch) -> std::optional<json> {
        sizes.push_back(size_t(std::count(batch.begin(), batch.end(), ',')) + 1);
        if (sizes.size() == 2) return std::nullopt;  // the second batch gets no answer
        return *js_parse(R"({"status":1,"data":[{"device":"9000000001","program_count":3},
                                               {"device":"u_1","program_count":4},
                                               {"device":"nope","program_count":5}, 7]})");
    });
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(sizes, (std::vector<size_t>{2000, 500}));
    EXPECT_EQ(js_int(tree.get_dev_by_id("9000000001")->attrs, "count_pgm"), 3);
    // Device 9000002500 sat in the unanswered batch and ends at 0, not its old 9. The u_1 entry
    // does not reach unit 1, and nope and the bare 7 are passed over.
    EXPECT_EQ(js_int(tree.get_dev_by_id("9000002500")->attrs, "count_pgm"), 0);
    EXPECT_FALSE(tree.get_unit_by_id("1")->attrs.contains("count_pgm"));
    // Only the devices named are cleared.
    tree.get_dev_by_id("9000000002")->attrs["count_pgm"] = 6;
    // Of the two names only 9000000001 is a device, so the count is 1, and 9000000002, which is
    // not named, keeps its 6.
    EXPECT_EQ(clear_count_pgm(tree, "9000000001,zz"), 1);
    EXPECT_EQ(js_int(tree.get_dev_by_id("9000000002")->attrs, "count_pgm"), 6);
}
