#include "core/send/task_sender.h"

#include "base/dialog.h"
#include "base/textfile.h"
#include "core/store/program_store.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "device/transport/link_setup.h"
#include "tests/core/lang_fixture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using namespace sd;

namespace {

const char* const kDevs[] = {"AB00000001", "AB00000002", "AB00000003"};

std::string read_sample(const char* name) {
    auto t = read_text_file(QStringLiteral(SIGNDESK_SOURCE_DIR "/tests/data/program/") + QLatin1String(name));
    return t ? t->toStdString() : std::string();
}

// Three LAN devices, the documents over them and a sender whose engine runs
// with a link that is never opened: frames go nowhere and nothing times out,
// so only the results a test queues arrive.
struct Sender {
    QTemporaryDir dir;
    std::unique_ptr<TLanguage> lang = sdtest::shipped_language("chinese.xml");
    TRecordingDialog dlg;
    TOrgTree tree{lang.get(), &dlg, TTreeMode::lan};
    TTasks tasks{lang.get(), &tree, TTreeMode::lan};
    TProgramStore store{dir.path(), lang.get(), &dlg, nullptr};
    TTransSetup setup;
    std::unique_ptr<TTaskSender> sender;
    int64_t now_ms = 1'700'000'000'000;

    explicit Sender(TSendSettings s = {}, bool engine = true) {
        TNode* u = tree.add_node(&tree.root(), {{"type", 0}, {"id", "1"}});
        TNode* g = tree.add_node(u, {{"type", 1}, {"id", "1"}, {"id_unit", "1"}});
        int i = 0;
        for (const char* no : kDevs)
            tree.add_node(g, {{"type", 2}, {"id", no}, {"no_dev", no}, {"name", std::string("dev ") + no},
                              {"param", "127.0.9." + std::to_string(++i)}, {"bOnline", 1}});
        s.wait_step_ms = 5;
        sender = std::make_unique<TTaskSender>(tasks, tree, store, *lang, dlg, s);
        sender->set_clock([this] { return now_ms; });
        sender->attach(&setup);
        if (!engine) return;
        TTransConfig cfg;
        cfg.type_trans = 2;
        cfg.ip_local = "127.0.0.1";
        cfg.port_local = 0;
        cfg.time_out_ms = 600000;
        cfg.auto_scan = false;
        EXPECT_TRUE(setup.init_trans(cfg));
    }
    // Queues results from another thread, as the engine's workers do, and
    // waits until the core's thread applied them.
    void deliver(std::vector<TEngineResult> rs) {
        size_t seen = 0;
        sender->set_on_result([&](const TEngineResult&) { ++seen; });
        std::thread t([&] {
            for (auto& r : rs) setup.results().push(r);
        });
        t.join();
        TWaitOptions o{5, 5000};
        EXPECT_EQ(pump_wait([&] { return seen == rs.size(); }, {}, o), TWaitEnd::done);
        sender->set_on_result({});
    }
    std::string reply(const std::string& sno, const std::string& id, const std::string& ack = R"({"cmd":"ok"})") {
        return R"({"ack":)" + ack + R"(,"sno":)" + sno + R"(,"id_dev":")" + id + "\"}";
    }
    const json& entry(const std::string& id) { return tasks.task_cur()->find(id)->attrs; }
    const json& listed(const std::string& id) { return tasks.task_list().find(id)->attrs; }
};

TEST(TaskSender, CommandStatesAndUnknownDeviceSkipped) {
    Sender s;
    s.tree.set_ids_dev_checked_text(std::string(kDevs[0]) + ",ZZ00000009," + kDevs[1]);
    ASSERT_TRUE(s.sender->send_task("timing", R"({"cmd":{"timing":"2024-03-05 08:09:10:123"}})", 0, ""));
    const TNode* parent = s.tasks.task_cur()->find("1");
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->childs.size(), 2u);  // no entry for the unknown number
    const std::string a = std::string("1_") + kDevs[0], b = std::string("1_") + kDevs[1];
    EXPECT_EQ(js_int(s.entry(a), "state"), kTaskSending);

    s.deliver({{kDevs[0], s.reply("1", kDevs[0], R"({"process":40})"), 40}});
    EXPECT_EQ(js_int(s.entry(a), "state"), 40);
    EXPECT_EQ(js_str(s.entry(a), "show_state"), "40%");
    EXPECT_FALSE(s.tasks.task_cur_finish());
    // Results in arrival order: the final one wins; a malformed reply and one
    // for another task change nothing.
    s.deliver({{kDevs[0], s.reply("1", kDevs[0]), 0},
               {kDevs[1], "{not json", 0},
               {kDevs[1], s.reply("7", kDevs[1]), 0},
               {kDevs[1], s.reply("1", kDevs[1], R"({"cmd":"timeout"})"), -4}});
    EXPECT_EQ(js_int(s.entry(a), "state"), kTaskOk);
    EXPECT_EQ(js_int(s.listed(a), "state"), kTaskOk);
    EXPECT_EQ(js_int(s.entry(b), "state"), kTaskTimeout);
    EXPECT_TRUE(s.tasks.task_cur_finish());
    EXPECT_EQ(s.sender->get_ret(), R"({"cmd":"ok"})");

    // The unknown number is refused before its frame goes out, with one warning.
    std::string dest;
    EXPECT_EQ(s.sender->set_param_before_send("ZZ00000009", dest), -255);
    EXPECT_EQ(s.sender->set_param_before_send("ZZ00000009", dest), -255);
    EXPECT_EQ(s.sender->set_param_before_send(kDevs[2], dest), 0);
    EXPECT_EQ(dest, R"({"ip_dev":"127.0.9.3"})");
    pump_wait({}, {}, TWaitOptions{5, 50});
    EXPECT_EQ(s.dlg.texts("warning"), QStringList{QStringLiteral("未知设备!ZZ00000009")});
}

// get_ret keeps the results coming while it waits, and stops at the operator's cancel.
TEST(TaskSender, GetRetWaitsForTheResult) {
    Sender s;
    s.tree.set_ids_dev_checked_text(kDevs[0]);
    ASSERT_TRUE(s.sender->send_task("baudrate", R"({"cmd":{"get":"baudrate"}})", 0x80, ""));
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.setup.results().push({kDevs[0], s.reply("1", kDevs[0], R"({"baudrate":9600})"), 0});
    });
    EXPECT_EQ(s.sender->get_ret(), "9600");
    late.join();

    ASSERT_TRUE(s.sender->send_task("baudrate", R"({"cmd":{"get":"baudrate"}})", 0x80, ""));
    int asked = 0;
    s.sender->set_keep_waiting([&] { return ++asked < 3; });
    EXPECT_EQ(s.sender->get_ret(), "");
    EXPECT_EQ(asked, 3);
}

// Results drained in one batch: a progress report overtaken by a later answer
// of the same device and task is skipped, every other result is applied in
// arrival order, and a time-out does not hide that the device answered.
TEST(TaskSender, ResultsOfOneBatch) {
    Sender s;
    s.tree.set_ids_dev_checked_text(std::string(kDevs[0]) + "," + kDevs[1] + "," + kDevs[2]);
    ASSERT_TRUE(s.sender->send_task("timing", R"({"cmd":{"timing":"2024-03-05 08:09:10:123"}})", 0, ""));
    for (const char* no : kDevs) s.tree.get_dev_by_id(no)->attrs["bOnline"] = 0;
    std::vector<std::string> seen;
    s.sender->set_on_result([&](const TEngineResult& r) { seen.push_back(r.id_dev + ":" + std::to_string(r.code)); });
    const std::vector<TEngineResult> batch = {
        {kDevs[0], s.reply("1", kDevs[0], R"({"process":30})"), 30},
        {kDevs[1], s.reply("1", kDevs[1], R"({"process":30})"), 30},
        {kDevs[0], s.reply("1", kDevs[0], R"({"process":60})"), 60},
        {kDevs[2], s.reply("1", kDevs[2], R"({"process":50})"), 50},
        {kDevs[0], s.reply("1", kDevs[0]), 0},
        {kDevs[2], s.reply("1", kDevs[2], R"({"cmd":"timeout"})"), -4},
    };
    for (const auto& r : batch) s.setup.results().push(r);
    EXPECT_EQ(s.sender->drain_results(), batch.size());
    EXPECT_EQ(seen, (std::vector<std::string>{std::string(kDevs[0]) + ":30", std::string(kDevs[1]) + ":30",
                                              std::string(kDevs[0]) + ":60", std::string(kDevs[2]) + ":50",
                                              std::string(kDevs[0]) + ":0", std::string(kDevs[2]) + ":-4"}));
    EXPECT_EQ(js_int(s.entry(std::string("1_") + kDevs[0]), "state"), kTaskOk);
    EXPECT_EQ(js_int(s.entry(std::string("1_") + kDevs[1]), "state"), 30);
    EXPECT_EQ(js_int(s.entry(std::string("1_") + kDevs[2]), "state"), kTaskTimeout);
    for (const char* no : kDevs) EXPECT_EQ(js_int(s.tree.get_dev_by_id(no)->attrs, "bOnline"), 1) << no;
}

TEST(TaskSender, FailedSendingsMarkTheirEntries) {
    struct Case {
        const char* what;
        bool engine;
        std::string data;
        int warnings;
    };
    const Case cases[] = {
        {"document that does not encode", true, R"({"cmd":{"no_such_command":1}})", 1},
        {"not JSON", true, "{", 1},
        {"no engine", false, R"({"cmd":{"timing":"2024-03-05 08:09:10:123"}})", 0},
    };
    for (const auto& c : cases) {
        Sender s({}, c.engine);
        s.tree.set_ids_dev_checked_text(std::string(kDevs[0]) + "," + kDevs[1]);
        EXPECT_FALSE(s.sender->send_task("x", c.data, 0, "")) << c.what;
        for (const char* no : {kDevs[0], kDevs[1]}) {
            EXPECT_EQ(js_int(s.entry(std::string("1_") + no), "state"), kTaskFailed) << c.what;
            EXPECT_EQ(js_int(s.listed(std::string("1_") + no), "state"), kTaskFailed) << c.what;
        }
        EXPECT_EQ(s.dlg.texts("warning").size(), size_t(c.warnings)) << c.what;
    }
}

TEST(TaskSender, ProgramsFromTheStore) {
    Sender s;
    s.store.get_list_pgm();
    TNode* g = s.store.root_summary().childs[0].get();
    const std::string good = s.store.add_pgm_data(g, read_sample("text.edit.json"), read_sample("text.send.json"));
    ASSERT_FALSE(good.empty());
    s.tree.set_ids_dev_checked_text(kDevs[2]);
    json pgms = {{"childs", json::array({{{"type", 1}, {"id", good}, {"name", "p1"}},
                                         {{"type", 1}, {"id", "missing"}, {"name", "p2"}}})}};
    // The last sending's result: the missing program fails its entry.
    EXPECT_FALSE(s.sender->send_task_multi(pgms));
    EXPECT_EQ(js_int(s.entry(std::string("1_") + kDevs[2]), "state"), kTaskSending);
    EXPECT_EQ(js_int(s.entry(std::string("2_") + kDevs[2]), "state"), kTaskFailed);
    EXPECT_EQ(js_str(s.entry(std::string("2_") + kDevs[2]), "ret"), "节目数据异常");
    EXPECT_EQ(s.setup.engine()->task_count(), 1u);
}

TEST(TaskSender, OfflineBySilence) {
    // Scan interval 30 s and engine time-out 3 s: the cutoff is 93 s back.
    struct Case {
        int64_t age_s;
        int online;
        int expect;
    };
    const Case cases[] = {{94, 1, 0}, {93, 1, 1}, {92, 1, 1}, {0, 1, 1}, {500, 0, 0}};
    for (const auto& c : cases) {
        Sender s;
        s.setup.engine()->set_scan_interval(30000);
        s.setup.engine()->set_time_out(3000);
        TNode* dev = s.tree.get_dev_by_id(kDevs[0]);
        dev->attrs["bOnline"] = c.online;
        dev->attrs["ts"] = s.now_ms / 1000 - c.age_s;
        for (const char* no : {kDevs[1], kDevs[2]}) s.tree.get_dev_by_id(no)->attrs["ts"] = s.now_ms / 1000;
        int changed = 0;
        s.sender->set_on_dev_changed([&] { ++changed; });
        // The tick arrives on a worker; the change lands on this thread.
        std::thread([&] { s.sender->scan_dev_auto(); }).join();
        pump_wait({}, {}, TWaitOptions{5, 30});
        EXPECT_EQ(js_int(dev->attrs, "bOnline"), c.expect) << c.age_s;
        EXPECT_EQ(changed, c.online && !c.expect ? 1 : 0) << c.age_s;
        EXPECT_EQ(js_int(s.tree.get_dev_by_id(kDevs[1])->attrs, "bOnline"), 1);
    }
}

TEST(TaskSender, SnapshotFollowsTheTree) {
    Sender s;
    std::string dest;
    EXPECT_EQ(s.sender->set_param_before_send("CD00000001", dest), -255);
    // A scan answer adds the device: the sender's lookups see it at once.
    s.deliver({{"", R"({"id_dev":"CD00000001","param":"127.0.9.9","version":"1"})", 0}});
    EXPECT_EQ(s.sender->set_param_before_send("CD00000001", dest), 0);
    EXPECT_EQ(dest, R"({"ip_dev":"127.0.9.9"})");
    // A device removed from the tree is refused after the core says so.
    s.tree.del_dev(s.tree.get_dev_by_id(kDevs[0]));
    s.sender->tree_changed();
    EXPECT_EQ(s.sender->set_param_before_send(kDevs[0], dest), -255);
}

TEST(TaskSender, WaitsDoNotNest) {
    Sender s;
    s.tree.set_ids_dev_checked_text(kDevs[0]);
    TWaitEnd inner = TWaitEnd::done;
    bool nested_send = true;
    bool once = false;
    pump_wait(
        [&] {
            if (!once) {
                once = true;
                inner = pump_wait([] { return false; }, {}, TWaitOptions{5, 10});
                nested_send = s.sender->send_task("timing", R"({"cmd":{"timing":"2024-03-05 08:09:10:123"}})", 0, "");
            }
            return true;
        },
        {});
    EXPECT_EQ(inner, TWaitEnd::refused);
    EXPECT_FALSE(nested_send);
    EXPECT_EQ(s.tasks.task_cur(), nullptr);
}

// Relay mode: documents go as text with "sno" and "ids_dev"; the wait after
// each program ends by its limit or by the operator.
TEST(TaskSender, RelaySending) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QByteArray got;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* c = server.nextPendingConnection();
        QObject::connect(c, &QTcpSocket::readyRead, [&got, c] { got += c->readAll(); });
    });
    TSendSettings rs;
    rs.mode = TTreeMode::relay;
    rs.relay_wait_ms = 300;
    Sender s(rs, false);
    TTransConfig cfg;
    cfg.type_trans = 1;
    cfg.ip_svr = "127.0.0.1";
    cfg.port_svr = server.serverPort();
    ASSERT_TRUE(s.setup.init_trans(cfg));
    int opened = -1;
    QObject ctx;
    s.setup.open_async(&ctx, [&](bool ok) { opened = ok; });
    ASSERT_EQ(pump_wait([&] { return opened >= 0; }, {}, TWaitOptions{5, 5000}), TWaitEnd::done);
    ASSERT_EQ(opened, 1);

    s.tree.set_ids_dev_checked_text(std::string(kDevs[0]) + "," + kDevs[1]);
    ASSERT_TRUE(s.sender->send_task("timing", R"({"cmd":{"timing":"2024-03-05 08:09:10:123"}})", 0, ""));
    pump_wait([&] { return got.contains('}'); }, {}, TWaitOptions{5, 3000});
    const auto doc = js_parse(got.toStdString());
    ASSERT_TRUE(doc) << got.toStdString();
    EXPECT_EQ(js_dump(*doc), R"({"cmd":{"timing":"2024-03-05 08:09:10:123"},"sno":1,"ids_dev":"AB00000001,AB00000002"})");

    s.store.get_list_pgm();
    TNode* g = s.store.root_summary().childs[0].get();
    const std::string id = s.store.add_pgm_data(g, read_sample("text.edit.json"), read_sample("text.send.json"));
    json pgms = {{"childs", json::array({{{"type", 1}, {"id", id}, {"name", "p"}}})}};
    got.clear();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(s.sender->send_task_multi(pgms));
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(300));  // the limit ended the wait
    pump_wait([&] { return got.endsWith('}'); }, {}, TWaitOptions{5, 3000});
    const auto pdoc = js_parse(got.toStdString());
    ASSERT_TRUE(pdoc);
    EXPECT_EQ(js_int(*pdoc, "sno"), 2);
    EXPECT_EQ(js_str(*pdoc, "ids_dev"), "AB00000001,AB00000002");
    EXPECT_TRUE(js_has(*pdoc, "pkts_program"));

    // The operator's cancel ends it too.
    int asked = 0;
    s.sender->set_keep_waiting([&] { return ++asked < 3; });
    TSendSettings longer = s.sender->settings();
    longer.relay_wait_ms = 60000;
    s.sender->set_settings(longer);
    EXPECT_TRUE(s.sender->send_task_multi(pgms));
    EXPECT_EQ(asked, 3);
    s.setup.free_trans();
}

}  // namespace

namespace {

// The relay's answers about a sending: a well-formed result applies to the
// entry it names, with our task number in place of the relay's own; anything
// else changes nothing.
TEST(TaskSender, RelayAnswersApplyOnlyWhenWellFormed) {
    Sender s({}, false);
    s.tree.set_ids_dev_checked_text(std::string(kDevs[0]) + "," + kDevs[1]);
    ASSERT_NE(s.tasks.build_task_send("sync", R"({"cmd":{"sync":1}})", 0, "", s.tasks.next_task_id()), nullptr);
    const std::string a = std::string("1_") + kDevs[0];
    const char* const refused[] = {
        R"({"done":{"sno":1,"total":2}})",
        R"({"ret":5})",
        R"({"ret":{"sno":1,"code":0}})",                            // no device
        R"({"ret":{"sno":0,"id_dev":"AB00000001","code":0}})",     // no task number
        R"({"ret":{"sno":1,"id_dev":"AB00000001","code":100}})",   // not a code the engine gives
        R"({"ret":{"sno":1,"id_dev":"AB00000001","code":-9}})",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(s.sender->deal_relay_answer(json::parse(text))) << text;
        EXPECT_EQ(js_int(s.entry(a), "state"), kTaskSending) << text;
    }
    // The device's reply carries the relay's own number (77): the task is ours (1).
    EXPECT_TRUE(s.sender->deal_relay_answer(json::parse(
        R"({"ret":{"sno":1,"id_dev":"AB00000001","code":0,"ret":{"ack":{"cmd":"ok"},"sno":77}}})")));
    EXPECT_EQ(js_int(s.entry(a), "state"), kTaskOk);
    EXPECT_EQ(js_int(s.listed(a), "state"), kTaskOk);
    // A reply that is text, not a document: the state still lands.
    EXPECT_TRUE(s.sender->deal_relay_answer(
        json::parse(R"({"ret":{"sno":1,"id_dev":"AB00000002","code":-4,"ret":"no answer"}})")));
    EXPECT_EQ(js_int(s.entry(std::string("1_") + kDevs[1]), "state"), kTaskTimeout);
}

}  // namespace
