// The core object's sendings in server mode against signdesk-server behind
// the local proxy the core starts: a command and a program to a hundred
// devices, three of them simulated signs whose entries reach their end by
// push while the others keep waiting; refused requests recorded as failed;
// the push link dropped and back with the unfinished tasks asked again; a
// sign going offline and online in the tree; the server's records as the
// histories; and signdesk-cli send-program in server mode.

#include "tests/support/cli_run.h"
#include "tests/support/server_process.h"
#include "tests/support/tunnel_process.h"

#include "base/dialog.h"
#include "core/dm/dm.h"
#include "core/org_load/org_load.h"
#include "core/push/push_link.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "server/web/interface_web.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

using namespace sd;
using sdtest::DevSim;
using sdtest::ServerProcess;
using sdtest::wait_events;

namespace {

// 100 demo devices, of which only the first kSigns have a simulator behind them.
constexpr int kDevices = 100;
constexpr int kSigns = 3;

std::string dev_id(int i) { return std::to_string(9000000001LL + i); }
std::string sign_ip(int i) { return "127.0.46." + std::to_string(i + 1); }

// Entries of a task document by device, for one parent.
std::map<std::string, int64_t> states(const TNodeDoc* doc, const std::string& id_task) {
    // Maps each child's no_dev to its state. The map is empty when the document is null or has no
    // such parent.
    std::map<std::string, int64_t> out;
    const TNode* p = doc ? doc->find(id_task) : nullptr;
    if (p)
        for (const auto& e : p->childs) out[js_str(e->attrs, "no_dev")] = js_int(e->attrs, "state");
    return out;
}

// True only when each of the three signed devices is present with kTaskOk. Devices without a sign
// are ignored.
bool signs_done(const TNodeDoc* doc, const std::string& id_task) {
    const auto s = states(doc, id_task);
    for (int i = 0; i < kSigns; ++i) {
        auto it = s.find(dev_id(i));
        if (it == s.end() || it->second != kTaskOk) return false;
    }
    return true;
}

class ServerSend : public ::testing::Test {
protected:
    // The order matters: simulators first, for their ports; then the server, for its ports; then
    // the core with its proxy, the login, the device load, and the push link logged in.
    void SetUp() override {
        for (int i = 0; i < kSigns; ++i) {
            ASSERT_TRUE(QDir().mkpath(save_dir(i)));
            start_sign(i, 0);
            ASSERT_GT(ports_[i], 0) << "sign " << i;
        }
        std::vector<std::string> args = {"--init-demo", std::to_string(kDevices), "--poll-ms", "300"};
        for (int i = 0; i < kSigns; ++i)
            args.insert(args.end(), {"--demo-sign", dev_id(i) + "=" + sign_ip(i) + ":" + std::to_string(ports_[i])});
        srv_ = std::make_unique<ServerProcess>(srv_dir_.path().toStdString(), args);
        ASSERT_GT(srv_->port("push"), 0);
        pwd_ = sdtest::demo_password(*srv_);

        TDMOptions o;
        o.data_dir = data_.path();
        o.dialog = &dlg_;
        // The proxy from the build, relaying to the server's push port.
        o.app_dir = QFileInfo(QString::fromUtf8(sdtest::tunnelhost_program())).absolutePath();
        o.push_url = push_url();
        o.push_timings = TPushTimings{200, 50, 5000};
        dm_ = std::make_unique<TDM>(o);
        dm_->seturl_web(web_base(), false);
        dm_->Furl_db = QStringLiteral("http://127.0.0.1:%1/api/dbsqlquery").arg(srv_->port("gateway"));
        bool ok = false;
        // Both the return value and the callback's result must be true. On failure, the last
        // dialog text is printed.
        ASSERT_TRUE(dm_->login_svr(QStringLiteral("admin"), QString::fromStdString(pwd_), [&](bool r) { ok = r; }));
        ASSERT_TRUE(ok) << last_box().toStdString();
        ASSERT_TRUE(dm_->org().load_data_dev());
        ASSERT_NE(dm_->push_link(), nullptr);
        // Tests begin only once the link has reached kPushLoggedIn, within 10 s.
        ASSERT_TRUE(wait_events([&] { return dm_->push_link()->state() == kPushLoggedIn; }, 10000));
    }
    // TearDown runs before the fixture's members are destroyed, so the core shuts down while the
    // server and simulators still run.
    void TearDown() override { dm_.reset(); }

    QString web_base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(srv_->port("web")); }
    QString push_url() const { return QStringLiteral("ws://127.0.0.1:%1/kxwebsocket").arg(srv_->port("push")); }
    QString save_dir(int i) const { return srv_dir_.path() + QStringLiteral("/sign%1").arg(i); }
    void start_sign(int i, int port) {
        sims_[i] = std::make_unique<DevSim>(std::vector<std::string>{"--base-ip", sign_ip(i), "--port", std::to_string(port),
                                                                     "--id-base", dev_id(i), "--save-dir",
                                                                     save_dir(i).toStdString(), "--duration", "100"});
        ports_[i] = sims_[i]->port();
    }
    QString last_box() const { return dlg_.calls.empty() ? QString() : dlg_.calls.back().text; }
    // Joins the ids with commas; for example, {"9000000001","9000000002"} becomes
    // "9000000001,9000000002". An empty list gives "", which checks no device.
    void check(const std::vector<std::string>& ids) {
        std::string text;
        for (const auto& id : ids) text += (text.empty() ? "" : ",") + id;
        dm_->tree().set_ids_dev_checked_text(text);
    }
    void check_all() {
        std::vector<std::string> ids;
        for (int i = 0; i < kDevices; ++i) ids.push_back(dev_id(i));
        check(ids);
    }
    // The core's own web client: a second login of the same user would
    // take the core's token (the server keeps one per user).
    TInterface_web& web() { return dm_->web(); }
    // The server's status of one task of one device (-100 when not there).
    int64_t server_status(const std::string& sno, const std::string& dev, bool program) {
        // Any missing reply, missing data or empty data gives -100, the same value as a record
        // without a status.
        auto r = web().get_task_by_ids(json::array({{{"sno", sno}, {"no_dev", dev}}}), program);
        if (!r || !js_get(*r, "data") || (*r)["data"].empty()) return -100;
        return js_int((*r)["data"][0], "status", -100);
    }
    // A program of one text item stored on the server; its id.
    std::string upload_program(const std::string& name) {
        const std::string group = js_str(*web().addorset_group_pgm(QStringLiteral("组"), {}), "data.id");
        const json pro = {{"program_name", name}, {"program_group", group}, {"program_no", 1}, {"width", 64},
                          {"height", 32}, {"type_color", 1}, {"program_type", 0}};
        const json data = json::array({{{"info_pos", {{"x", 0}, {"y", 0}, {"w", 64}, {"h", 32}}},
                                        {"list_item", json::array({{{"type", "text"}, {"value", "<div>欢迎光临</div>"}, {"fontSize", 16}}})}}});
        auto up = web().upload_data_pgm(js_dump(pro), js_dump(data), {}, {});
        // An empty id means the upload failed.
        return up ? js_str(*up, "data.program_id") : std::string();
    }
    // Takes the first child of the task list's root as the newest sending.
    std::string newest_task() const { return dm_->tasks().task_list().root().childs.front()->id(); }

    QTemporaryDir srv_dir_, data_;
    std::unique_ptr<DevSim> sims_[kSigns];
    int ports_[kSigns] = {};
    std::unique_ptr<ServerProcess> srv_;
    std::string pwd_;
    TRecordingDialog dlg_;
    std::unique_ptr<TDM> dm_;
};

const std::string kLight = R"({"cmd":{"light":{"type":0,"value_fix":7}}})";

TEST_F(ServerSend, ACommandAndAProgramToAHundredDevicesEndByPushOnTheSigns) {
    check_all();
    ASSERT_TRUE(dm_->send_task("light", kLight, 0, "7")) << last_box().toStdString();
    TTasks& tasks = dm_->tasks();
    const std::string sno = newest_task();
    // A positive sno is a number given by the server. The refused sendings below get ids starting
    // with '-'.
    EXPECT_GT(std::stoll(sno), 0) << "the server's task number";
    EXPECT_EQ(states(tasks.task_cur(), sno).size(), size_t(kDevices));
    // Both the current tasks and the task list must show the signs done. On failure, device 0's
    // entry, its server status and the link state are printed.
    ASSERT_TRUE(wait_events([&] { return signs_done(tasks.task_cur(), sno) && signs_done(&tasks.task_list(), sno); }, 30000))
        << tasks.task_list().find(sno + "_" + dev_id(0))->attrs.dump() << " server: " << server_status(sno, dev_id(0), false)
        << " link " << dm_->push_link()->state();
    // The others have no sign behind them: the server keeps them waiting.
    for (const auto& [dev, state] : states(&tasks.task_list(), sno)) {
        // The ids all have the same width, so text order is numeric order; for example,
        // "9000000004" > "9000000003" picks exactly the devices without a sign.
        if (dev > dev_id(kSigns - 1)) {
            EXPECT_EQ(state, kTaskSending) << dev;
        }
    }
    // The first device without a sign, "9000000004", is still at status 2 on the server.
    EXPECT_EQ(server_status(sno, dev_id(kSigns), false), 2);

    const std::string id_pgm = upload_program("欢迎");
    ASSERT_FALSE(id_pgm.empty());
    json pgms = {{"childs", json::array({{{"type", 1}, {"id", id_pgm}, {"name", "欢迎"}}})}};
    ASSERT_TRUE(dm_->send_task_multi(pgms)) << last_box().toStdString();
    const std::string psno = newest_task();
    const TNode* parent = tasks.task_list().find(psno);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(js_str(parent->attrs, "id_pgm"), id_pgm);
    EXPECT_EQ(js_str(parent->attrs, "name"), "欢迎");
    // The program sending has one child per checked device, 100 in all.
    EXPECT_EQ(parent->childs.size(), size_t(kDevices));
    ASSERT_TRUE(wait_events([&] { return signs_done(&tasks.task_list(), psno); }, 30000))
        << tasks.task_list().find(psno + "_" + dev_id(0))->attrs.dump() << " server: " << server_status(psno, dev_id(0), true)
        << " " << server_status(psno, dev_id(1), true) << " " << server_status(psno, dev_id(2), true);
    for (int i = 0; i < kSigns; ++i) EXPECT_FALSE(QDir(save_dir(i)).entryList(QDir::Files).isEmpty()) << "sign " << i;
    // The last device, "9000000100", has no sign and stays sending.
    EXPECT_EQ(states(&tasks.task_list(), psno)[dev_id(kDevices - 1)], kTaskSending);
}

TEST_F(ServerSend, RefusedSendingsAreFailedTasksNeverSuccesses) {
    TTasks& tasks = dm_->tasks();
    // Nothing checked: a message and nothing sent.
    check({});
    // With nothing checked, send_task must fail, show the message, and add no task.
    const size_t before = tasks.task_list().root().childs.size();
    EXPECT_FALSE(dm_->send_task("light", kLight, 0, "7"));
    EXPECT_EQ(last_box(), QString::fromUtf8("请先选择设备"));
    EXPECT_EQ(tasks.task_list().root().childs.size(), before);

    check({dev_id(0), dev_id(1)});
    // box "" means the server's own message is shown, so only its presence is checked.
    struct Case {
        const char* what;
        std::function<bool()> send;
        const char* box;  // "" = the server's own message
    } cases[] = {
        {"a command the web API does not take",
         [&] { return dm_->send_task("param_car", R"({"cmd":{"expend":{"param_car":{"a":1}}}})", 0, ""); }, "提交指令失败!"},
        {"a command document that is not JSON", [&] { return dm_->send_task("light", "{cmd", 0, ""); }, "提交指令失败!"},
        {"a program the server does not hold",
         [&] { return dm_->send_task_multi({{"childs", json::array({{{"type", 1}, {"id", "no-such"}, {"name", "x"}}})}}); }, ""},
    };
    for (const Case& c : cases) {
        dlg_.calls.clear();
        EXPECT_FALSE(c.send()) << c.what;
        ASSERT_FALSE(dlg_.calls.empty()) << c.what;
        EXPECT_EQ(dlg_.calls.back().kind, "error") << c.what;
        if (*c.box) {
            EXPECT_EQ(last_box(), QString::fromUtf8(c.box)) << c.what;
        } else {
            EXPECT_FALSE(last_box().isEmpty()) << c.what;
        }
        const std::string id = newest_task();
        // A refused sending still gets a local task, whose id starts with '-' instead of a server
        // number.
        EXPECT_EQ(id.front(), '-') << c.what << ": a number of our own";
        const auto s = states(&tasks.task_list(), id);
        // One failed entry per checked device, two here, and the current task counts as finished.
        ASSERT_EQ(s.size(), 2u) << c.what;
        for (const auto& [dev, state] : s) EXPECT_EQ(state, kTaskFailed) << c.what << " " << dev;
        EXPECT_TRUE(tasks.task_cur_finish()) << c.what;
    }
}

TEST_F(ServerSend, UnfinishedTasksAreAskedAgainWhenThePushLinkComesBack) {
    TTasks& tasks = dm_->tasks();
    TPushLink* link = dm_->push_link();
    std::vector<int> seen;
    // Every push state change is recorded, so the later login can be found among them.
    QObject::connect(dm_.get(), &TDM::push_state_changed, [&](int s) { seen.push_back(s); });
    // The websocket goes: what the server pushes meanwhile is lost.
    link->stop();
    check({dev_id(0), dev_id(1), dev_id(kSigns)});
    ASSERT_TRUE(dm_->send_task("light", kLight, 0, "7"));
    const std::string sno = newest_task();
    // Waits until the server itself has ended both signed devices. The following pump of 300 ms
    // then shows that the local entries did not move.
    ASSERT_TRUE(wait_events([&] { return server_status(sno, dev_id(1), false) == 3 && server_status(sno, dev_id(0), false) == 3; }, 30000));
    wait_events([] { return false; }, 300);
    EXPECT_EQ(states(&tasks.task_list(), sno)[dev_id(0)], kTaskSending) << "no push reached us";

    link->start();
    // The wait ends on success, or when device 1's entry reads 0. That is also what operator[]
    // yields for a device missing from the map, and the checks below then report the case.
    ASSERT_TRUE(wait_events([&] { return signs_done(&tasks.task_list(), sno) || states(&tasks.task_list(), sno)[dev_id(1)] == 0; }, 10000));
    const auto s = states(&tasks.task_list(), sno);
    EXPECT_EQ(s.at(dev_id(0)), kTaskOk);
    EXPECT_EQ(s.at(dev_id(1)), kTaskOk);
    // dev_id(kSigns) has no sign, so its task is still waiting after the link came back.
    EXPECT_EQ(s.at(dev_id(kSigns)), kTaskSending) << "still waiting on the server";
    EXPECT_EQ(states(tasks.task_cur(), sno).at(dev_id(0)), kTaskOk) << "the current tasks follow";
    EXPECT_NE(std::find(seen.begin(), seen.end(), int(kPushLoggedIn)), seen.end());

    // The proxy restarted under the link: it comes back by itself.
    ASSERT_GT(dm_->start_lpc(true), 0);
    ASSERT_TRUE(wait_events([&] { return link->state() != kPushLoggedIn; }, 5000));
    ASSERT_TRUE(wait_events([&] { return link->state() == kPushLoggedIn; }, 10000));
    // A new sending to sign 2 shows the relogged link carries pushes again.
    check({dev_id(2)});
    ASSERT_TRUE(dm_->send_task("light", kLight, 0, "7"));
    const std::string again = newest_task();
    EXPECT_TRUE(wait_events([&] { return states(&tasks.task_list(), again)[dev_id(2)] == kTaskOk; }, 30000));
}

TEST_F(ServerSend, PushesChangeTheTreeAndUnknownOnesChangeNothing) {
    TOrgTree& tree = dm_->tree();
    int changed = 0;
    // Counts tree_changed signals, which must fire at least once for the offline change.
    QObject::connect(dm_.get(), &TDM::tree_changed, [&] { ++changed; });
    const std::string last = dev_id(kSigns - 1);
    TNode* dev = tree.get_dev_by_id(last);
    ASSERT_NE(dev, nullptr);
    sims_[kSigns - 1]->stop();
    // The wait needs both bOnline at 0 and a ts_off value, within 25 s.
    ASSERT_TRUE(wait_events([&] { return js_int(dev->attrs, "bOnline") == 0 && !js_str(dev->attrs, "ts_off").empty(); }, 25000))
        << dev->attrs.dump();
    EXPECT_GT(changed, 0);
    start_sign(kSigns - 1, ports_[kSigns - 1]);
    ASSERT_TRUE(wait_events([&] { return js_int(dev->attrs, "bOnline") == 1; }, 25000)) << dev->attrs.dump();
    // ts_off is cleared once the sign is back online.
    EXPECT_EQ(js_str(dev->attrs, "ts_off"), "");

    // Pushes about devices or tasks that are not ours, and an older state, change nothing.
    const std::string before = tree.to_text();
    const std::string list_before = dm_->tasks().task_list().to_json().dump();
    const std::string on = js_str(dev->attrs, "ts_on");
    for (const std::string& text :
         {std::string(R"({"cmd":"operate","msg":{"ids_dev":"0000000000","sno":"1","status":3}})"),
          std::string(R"({"cmd":"operate","msg":{"ids_dev":")") + last + R"(","sno":"999999","status":3}})",
          std::string(R"({"cmd":"led_status","msg":{"ids_dev":")") + last +
              R"(","status":"offline","off_date":"2000-01-01 00:00:00"}})",
          std::string("not json")}) {
        dm_->deal_data_rev_ws(text);
        EXPECT_EQ(tree.to_text(), before) << text;
        EXPECT_EQ(dm_->tasks().task_list().to_json().dump(), list_before) << text;
    }
    // ts_on is also untouched, so the older offline state did not overwrite the current session.
    EXPECT_EQ(js_str(dev->attrs, "ts_on"), on);
}

TEST_F(ServerSend, TheServersRecordsBecomeTheHistories) {
    check({dev_id(0), dev_id(1)});
    ASSERT_TRUE(dm_->send_task("light", kLight, 0, "7"));
    const std::string sno = newest_task();
    // Flag 0x80 marks a read. The history must show it as type 6 + 0x80, that is 134.
    ASSERT_TRUE(dm_->send_task("light", R"({"cmd":{"get":"light"}})", 0x80, ""));
    const std::string read = newest_task();
    const std::string id_pgm = upload_program("历史");
    ASSERT_TRUE(dm_->send_task_multi({{"childs", json::array({{{"type", 1}, {"id", id_pgm}, {"name", "历史"}}})}}));
    const std::string psno = newest_task();
    TTasks& tasks = dm_->tasks();
    // Only device 1's read and program results are awaited on the server before the histories are
    // loaded.
    ASSERT_TRUE(wait_events([&] { return server_status(read, dev_id(1), false) == 3 && server_status(psno, dev_id(1), true) == 3; }, 30000));

    ASSERT_TRUE(dm_->update_history_cmd({{"page", 1}}));
    const TNode* cmd = tasks.history_cmd().find(sno);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(js_int(cmd->attrs, "type_task"), 6);
    EXPECT_EQ(js_str(cmd->attrs, "user"), "admin");
    // The command history holds one child per checked device.
    ASSERT_EQ(cmd->childs.size(), 2u);
    const TNode* r = tasks.history_cmd().find(read + "_" + dev_id(0));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(js_int(r->attrs, "type_task"), 6 + 0x80);
    EXPECT_EQ(js_int(r->attrs, "state"), kTaskOk);
    EXPECT_FALSE(js_str(r->attrs, "ret").empty()) << r->attrs.dump();
    EXPECT_FALSE(js_str(r->attrs, "show_ret").empty()) << r->attrs.dump();

    ASSERT_TRUE(dm_->update_history_pgm({{"page", 1}}));
    const TNode* p = tasks.history_pgm().find(psno);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(js_str(p->attrs, "name"), "历史");
    EXPECT_EQ(js_str(p->attrs, "id_pgm"), id_pgm);
    EXPECT_EQ(js_int(tasks.history_pgm().find(psno + "_" + dev_id(1))->attrs, "state"), kTaskOk);
    // The program's sno must not appear in the command history.
    EXPECT_EQ(tasks.history_cmd().find(psno), nullptr) << "programs stay out of the command history";
}

TEST_F(ServerSend, CliSendsAStoredServerProgram) {
    const std::string id_pgm = upload_program("命令行");
    ASSERT_FALSE(id_pgm.empty());
    QTemporaryDir data;
    const QString pw_file = data.filePath("pw");
    {
        QFile f(pw_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The password file ends with a newline. The check below requires that the password itself
        // never appears on stderr.
        f.write(QByteArray::fromStdString(pwd_ + "\n"));
    }
    const QString gateway = QStringLiteral("http://127.0.0.1:%1/api/dbsqlquery").arg(srv_->port("gateway"));
    const QStringList base = {"send-program", QString::fromStdString(id_pgm), "--mode", "server", "--server", web_base(),
                              "--push", push_url(), "--gateway", gateway, "--data-dir", data.path(), "--user", "admin",
                              "--password-file", pw_file, "--timeout", "20000"};
    // Each device is given by its own "--to". A success line starts with the device and a 0.
    auto r = sdtest::cli(base + QStringList{"--to", QString::fromStdString(dev_id(0)), "--to", QString::fromStdString(dev_id(1))});
    EXPECT_EQ(r.code, 0) << r.err << r.out;
    EXPECT_NE(r.out.find(dev_id(0) + " 0 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(dev_id(1) + " 0 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("done 2/2"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(pwd_), std::string::npos);

    // A device without a sign never ends: counted as not succeeded when the wait is up.
    auto w = sdtest::cli(base.mid(0, base.size() - 2) +
                         QStringList{"--timeout", "1500", "--to", QString::fromStdString(dev_id(kSigns)), "--to", "1234567890"});
    EXPECT_EQ(w.code, 3) << w.err << w.out;
    EXPECT_NE(w.out.find("done 0/2"), std::string::npos) << w.out;

    // Without server options, the list is read from the local data directory, which must name the
    // sent program.
    auto list = sdtest::cli({"task", "list", "--data-dir", data.path()});
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find("命令行"), std::string::npos) << list.out;

    // The server's own records of it.
    const QStringList login = {"--mode", "server", "--server", web_base(), "--push", push_url(), "--gateway", gateway,
                               "--data-dir", data.path(), "--user", "admin", "--password-file", pw_file};
    auto records = sdtest::cli(QStringList{"task", "list", "--programs"} + login);
    ASSERT_EQ(records.code, 0) << records.err;
    std::istringstream lines(records.out);
    std::string line, sno;
    // The sno is the text before the first space of the first line naming the program.
    while (std::getline(lines, line))
        if (line.find("命令行") != std::string::npos && sno.empty()) sno = line.substr(0, line.find(' '));
    ASSERT_FALSE(sno.empty()) << records.out;
    auto shown = sdtest::cli(QStringList{"task", "show"} + login + QStringList{QString::fromStdString(sno)});
    EXPECT_EQ(shown.code, 0) << shown.err;
    // The device without a sign shows -1 in the server's record of the sending.
    EXPECT_NE(shown.out.find(dev_id(kSigns) + " -1 "), std::string::npos) << shown.out;
    auto none = sdtest::cli(QStringList{"task", "show", "--commands"} + login + QStringList{QString::fromStdString(sno)});
    // Asking the command records for a program's sno exits with 3.
    EXPECT_EQ(none.code, 3) << none.out;
    auto usage = sdtest::cli({"task", "list", "--page", "2"});
    // --page without server options exits with code 1.
    EXPECT_EQ(usage.code, 1);
}

}  // namespace
