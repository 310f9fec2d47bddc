// The core object: start-up in each local mode on a temporary data folder,
// one instance per folder, the checked updater launch, the relay login and
// tree, and what is saved at exit and read back at the next start.

#include "core/dm/dm.h"
#include "core/dm/relay_session.h"
#include "core/dm/single_instance.h"
#include "core/dm/updater.h"

#include "base/codepage.h"
#include "base/dialog.h"
#include "base/json_stream.h"
#include "base/log.h"
#include "base/md5.h"
#include "base/settings.h"
#include "base/textfile.h"
#include "core/config/config.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "device/transport/link_setup.h"
#include "tests/support/pty_pair.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace sd;

namespace {

using sdtest::Pty;

// Runs the event loop until pred holds or ms pass.
template <class P>
bool spin_until(P pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    // Between checks, the event loop runs for up to 20 ms so queued calls, timers and socket reads
    // progress. The function returns false once ms have passed without pred holding.
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each entry is a {section, key, value} triple written through TSettings into signdesk.ini, the
// file TDM reads when it is built. Values are taken as UTF-8.
void write_ini(const QString& dir, std::initializer_list<std::array<const char*, 3>> keys) {
    TSettings s(QDir(dir).filePath("signdesk.ini"));
    for (const auto& k : keys) s.write_string(k[0], k[1], QString::fromUtf8(k[2]));
}

// extra_serial_ports lists ports that the core treats as present, such as the pseudo-terminal in
// the serial test.
std::unique_ptr<TDM> make_dm(const QString& dir, IDialog& dlg, std::vector<std::string> ports = {}) {
    TDMOptions o;
    o.data_dir = dir;
    o.dialog = &dlg;
    o.extra_serial_ports = std::move(ports);
    return std::make_unique<TDM>(std::move(o));
}

// Logs in and waits for the result; -1 when no result came.
int login(TDM& dm, int mode, int protocol = 1) {
    int result = -1;
    // A result of -2 means login_local refused to start, and -1 means the callback did not come
    // within 10 seconds.
    if (!dm.login_local(mode, protocol, [&](bool ok) { result = ok ? 1 : 0; })) return -2;
    spin_until([&] { return result >= 0; }, 10000);
    return result;
}

// A relay server in the test: answers the login with a fixed key, checks the
// password digest, and lists two devices. silent: answers nothing.
class FakeRelay : public QObject {
public:
    std::string key = "0123456789abcdef0123456789abcdef";
    std::string user = "ops", password = "s3cret 密码";
    bool silent = false;
    std::vector<std::string> received;

    FakeRelay() {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                // Each connection gets its own splitter, so a text that arrives in pieces is
                // joined before answer sees it.
                auto split = std::make_shared<TJsonStreamSplitter>(1 << 20);
                connect(s, &QTcpSocket::readyRead, this, [this, s, split] {
                    const QByteArray b = s->readAll();
                    split->feed(std::string_view(b.constData(), size_t(b.size())));
                    while (auto t = split->next()) answer(s, *t);
                });
            }
        });
    }
    int port() const { return server_.serverPort(); }

private:
    void answer(QTcpSocket* s, const std::string& text) {
        // Every text is recorded, even in silent mode, so tests can search all requests for the
        // password.
        received.push_back(text);
        if (silent) return;
        const json d = js_parse(text).value_or(json());
        json out = json::object();
        // Requests are told apart by their keys: a key request, a login with user and digest, and
        // a device list request. Anything else gets an error answer.
        if (js_int(d, "login.get_key") == 1) {
            out["login"]["key"] = key;
        } else if (js_has(d, "login.user")) {
            // The expected digest is md5 over the hex md5 of the converted password with the key
            // appended. State 0 accepts the login and 1 refuses it.
            const std::string want = md5_hex(md5_hex(to_codepage_utf8(password)) + key);
            out["login"]["state"] = js_str(d, "login.user") == user && js_str(d, "login.pwd") == want ? 0 : 1;
        } else if (d.contains("get_dev_info")) {
            out = *js_parse(R"({"dev_info":{"devs":[
                {"id_dev":"9000000001","param":"127.0.0.5","model":"m5","version":"1.2","expend":"","bOnline":1},
                {"id_dev":"9000000002","param":"127.0.0.6","model":"m5","version":"1.2","expend":"","bOnline":0}]}})");
            // The answer echoes the requested list type.
            out["dev_info"]["type"] = js_int(d, "get_dev_info");
        } else {
            out["error"]["msg"] = "unknown request";
        }
        // Each answer is one JSON text followed by a newline.
        s->write(QByteArray::fromStdString(js_dump(out) + "\n"));
    }
    QTcpServer server_;
};

int count_devices(const TNode& n) {
    int c = 0;
    // Each child adds one if its type is kNodeDev, plus the count for its own subtree, so devices
    // at every depth are counted.
    for (const auto& ch : n.childs) c += (js_int(ch->attrs, "type", -1) == kNodeDev) + count_devices(*ch);
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------
// Start-up

TEST(DataModule, FreshFolderGetsItsFoldersDefaultsAndLanguage) {
    QTemporaryDir dir;
    TRecordingDialog dlg;
    auto dm = make_dm(dir.path(), dlg);
    // Building the core creates these folders in a fresh data folder.
    for (const char* sub : {"program_ex", "templet", "logs_local", "language"})
        EXPECT_TRUE(QDir(dir.filePath(sub)).exists()) << sub;
    EXPECT_EQ(dm->FPath, dir.path() + "/");
    EXPECT_EQ(dm->FType_trans, kTransNone);
    EXPECT_EQ(dm->FType_protocal, 1);
    EXPECT_EQ(dm->Furl_ws, "wss://localhost/kxwebsocket");
    EXPECT_EQ(dm->FjsSet_export["childs"].size(), 10u);
    EXPECT_TRUE(dm->tasks().task_list().root().childs.empty());
    EXPECT_EQ(dm->get_section(), "local");
    EXPECT_TRUE(dlg.calls.empty());
    // Nothing to save: no task list file appears.
    dm.reset();
    EXPECT_TRUE(QDir(dir.filePath("logs_local")).entryList(QDir::Files).isEmpty());
}

TEST(DataModule, ExistingConfigIsReadAndAStoredPasswordBecomesItsDigest) {
    QTemporaryDir dir;
    write_ini(dir.path(), {{"config", "type_protocal", "0"},
                           {"config", "broadcast", "1"},
                           {"svr_simple", "user", "ops"},
                           {"svr_simple", "pwd", "plain-secret"},
                           {"svr_simple", "type_data_svr_simple", "2"}});
    TRecordingDialog dlg;
    auto dm = make_dm(dir.path(), dlg);
    EXPECT_EQ(dm->FType_protocal, 0);
    EXPECT_TRUE(dm->FBroadcast);
    EXPECT_EQ(dm->FUser_svr_simple, "ops");
    EXPECT_EQ(dm->FType_data_svr_simple, 2);
    // When the core starts, the plain password in the file is replaced by its md5 hex digest.
    const QByteArray ini = file_bytes(dir.filePath("signdesk.ini"));
    EXPECT_FALSE(ini.contains("plain-secret"));
    EXPECT_TRUE(ini.contains(QByteArray::fromStdString(md5_hex(std::string("plain-secret")))));
}

TEST(DataModule, ServerAddressesComeFromHostsOrWholeUrls) {
    QTemporaryDir dir;
    write_ini(dir.path(), {{"dbapi", "url", "10.1.2.3"}});
    TRecordingDialog dlg;
    auto dm = make_dm(dir.path(), dlg);
    // A bare host is given a scheme, a port and a path.
    EXPECT_EQ(dm->Furl_db, "http://10.1.2.3:8088/api/dbsqlquery");
    struct Case {
        const char* given;
        const char* url;
    } cases[] = {
        {"db.example", "http://db.example:8080/api/get/data/"},
        {" https://r.example:9/x ", "https://r.example:9/x"},
    };
    // A whole URL is kept as given, apart from the surrounding spaces, which are trimmed.
    for (const Case& c : cases)
        EXPECT_EQ(TDM::service_url(QString::fromUtf8(c.given), 8080, QStringLiteral("api/get/data/")), c.url);
    // Only server mode looks for updates; [config] upgrade_soft switches it off.
    EXPECT_FALSE(dm->chek_upgrade());
    // Switching to server mode turns the update check on.
    dm->set_mode(kTransServer, 1);
    EXPECT_TRUE(dm->chek_upgrade());
    dm->config().settings().write_bool(QStringLiteral("config"), QStringLiteral("upgrade_soft"), false);
    EXPECT_FALSE(dm->chek_upgrade());
}

TEST(DataModule, LanModeStartsOnLoopbackAndMarksTheCaption) {
    QTemporaryDir dir;
    // Port 0 lets the system choose a free port, and a long scan interval keeps periodic scans out
    // of the test.
    write_ini(dir.path(), {{"local", "ip_local", "127.0.0.1"}, {"local", "port_local", "0"}, {"local", "interval_scan_dev", "3600"}, {"config", "broadcast", "1"}});
    TRecordingDialog dlg;
    auto dm = make_dm(dir.path(), dlg);
    // On failure this shows the first dialog text, which carries the reason.
    ASSERT_EQ(login(*dm, kTransLan, 1), 1) << (dlg.calls.empty() ? "" : dlg.calls[0].text.toStdString());
    EXPECT_EQ(dm->get_section(), "local");
    ASSERT_EQ(dm->tree().root().childs.size(), 1u);
    EXPECT_EQ(dm->tree().root().childs[0]->id(), "all device");
    EXPECT_NE(dm->trans().engine(), nullptr);
    // The caption joins the name and version with the mode's suffix, and here with the broadcast
    // mark because broadcast is on.
    EXPECT_EQ(dm->caption("signdesk", "1.2.3"), "signdesk1.2.3_TLV    广播模式");
    // A LAN login records login type 2 in the settings file.
    EXPECT_EQ(TSettings(dir.filePath("signdesk.ini")).read_int("config", "type_login"), 2);
}

TEST(DataModule, ScanTargetsAreAddressesOnly) {
    const struct {
        const char* text;
        std::vector<std::string> want;
    } cases[] = {
        {"", {}},
        {"127.0.7.1", {"127.0.7.1"}},
        {" 127.0.7.1, 127.0.7.2;127.0.7.3 ", {"127.0.7.1", "127.0.7.2", "127.0.7.3"}},
        {"127.0.7.1,127.0.7.1", {"127.0.7.1"}},
        {"sign.example, 300.1.1.1, ::1, 10.0.0.9", {"10.0.0.9"}},
    };
    // Only dotted IPv4 addresses are kept. Host names, an out-of-range octet and an IPv6 address
    // are dropped, and repeats are removed. Commas, semicolons and spaces all separate entries.
    for (const auto& c : cases) EXPECT_EQ(parse_scan_targets(QString::fromUtf8(c.text)), c.want) << c.text;
}

TEST(DataModule, LanScanGoesToEachConfiguredTarget) {
    // Two listeners on one port of two loopback addresses stand for two signs.
    QUdpSocket a, b;
    // Both sockets share one port on two loopback addresses, so a single port_dev setting reaches
    // either of them.
    ASSERT_TRUE(a.bind(QHostAddress(QStringLiteral("127.0.7.1")), 0));
    ASSERT_TRUE(b.bind(QHostAddress(QStringLiteral("127.0.7.2")), a.localPort()));
    const std::string port = std::to_string(a.localPort());
    QTemporaryDir dir;
    write_ini(dir.path(), {{"local", "ip_local", "127.0.0.1"},
                           {"local", "port_local", "0"},
                           {"local", "port_dev", port.c_str()},
                           {"local", "interval_scan_dev", "3600"},
                           {"local", "scan_targets", "127.0.7.1, 127.0.7.2, nowhere"}});
    TRecordingDialog dlg;
    auto dm = make_dm(dir.path(), dlg);
    ASSERT_EQ(login(*dm, kTransLan, 1), 1);
    ASSERT_TRUE(dm->trans().scan_now());
    QElapsedTimer t;
    t.start();
    // The loop waits up to 5 seconds for a datagram at both listeners, running the core's events
    // and polling each socket in turn.
    while ((!a.hasPendingDatagrams() || !b.hasPendingDatagrams()) && t.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        a.waitForReadyRead(10);
        b.waitForReadyRead(10);
    }
    EXPECT_TRUE(a.hasPendingDatagrams());
    EXPECT_TRUE(b.hasPendingDatagrams());
}

TEST(DataModule, SerialModeStartsOnAPseudoTerminalAndSavesTheReconciledPorts) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    QTemporaryDir dir;
    // A configured port that is gone is dropped, the present one kept.
    const std::string ports = R"([{"comm":"/dev/gone-port","baudrate":9600},{"comm":")" + pty.path + R"(","baudrate":115200}])";
    write_ini(dir.path(), {{"local", "param_comm", ports.c_str()}});
    TRecordingDialog dlg;
    // The pseudo-terminal is passed as an extra port so the core counts it as present.
    auto dm = make_dm(dir.path(), dlg, {pty.path});
    ASSERT_EQ(login(*dm, kTransSerial, 0), 1);
    // Serial mode adds its own suffix to the caption.
    EXPECT_EQ(dm->caption("signdesk", "1.0.0"), "signdesk1.0.0_GPRS");
    const QString saved = TSettings(dir.filePath("signdesk.ini")).read_string("local", "param_comm");
    EXPECT_TRUE(saved.contains(QString::fromStdString(pty.path))) << saved.toStdString();
    // The saved list keeps the present port and drops the missing one.
    EXPECT_FALSE(saved.contains("gone-port"));
}

// A link that cannot start shows the mode's warning and the login fails.
TEST(DataModule, FailedStartShowsTheWarningOfTheMode) {
    struct Case {
        int mode;
        const char* key;
        const char* value;
        const char* warning;
    };
    const Case cases[] = {
        {kTransLan, "ip_local", "192.0.2.77", "请检查网卡和端口是否被占用!"},  // not an address of this machine
        {kTransSerial, "param_comm", "[]", "请检查串口是否存在或被占用!"},
        {kTransRelay, "port", "1", "请检查服务器参数或联系服务器管理员!"},   // nobody listens there
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        // Relay cases set the svr_simple port and the other cases set a local key. Every case
        // points the relay at loopback.
        write_ini(dir.path(), {{c.mode == kTransRelay ? "svr_simple" : "local", c.key, c.value},
                               {"svr_simple", "ip_svr", "127.0.0.1"}});
        TRecordingDialog dlg;
        // Serial: no port is named, and a machine may have none of its own.
        TDMOptions o;
        o.data_dir = dir.path();
        o.dialog = &dlg;
        TDM dm(o);
        // The serial case is skipped when the machine has ports of its own, since the core may
        // then start on them.
        if (c.mode == kTransSerial && !dm.check_param_comm().empty() && dm.check_param_comm() != "[]") continue;
        EXPECT_EQ(login(dm, c.mode), 0) << c.mode;
        // Exactly one warning is shown, and it carries the mode's text.
        EXPECT_EQ(dlg.texts("warning"), QStringList{QString::fromUtf8(c.warning)}) << c.mode;
    }
}

// ---------------------------------------------------------------------------
// Relay mode

TEST(DataModule, RelayLoginSendsTheKeyedDigestAndTheTreeComesFromTheRelay) {
    FakeRelay relay;
    QTemporaryDir dir;
    write_ini(dir.path(), {{"svr_simple", "ip_svr", "127.0.0.1"},
                           {"svr_simple", "port", std::to_string(relay.port()).c_str()},
                           {"svr_simple", "type_data_svr_simple", "2"},
                           {"setting", "debug", "1"}});
    TRecordingDialog dlg;
    {
        auto dm = make_dm(dir.path(), dlg);
        dm->set_relay_login("ops", QString::fromStdString(relay.password));
        // Only a digest of the password may reach the settings file, as the checks after the block
        // confirm.
        EXPECT_TRUE(dm->save_relay_login());
        int result = -1;
        ASSERT_TRUE(dm->login_local(kTransRelay, 1, [&](bool ok) { result = ok; }));
        // A second press of Login while the first runs is refused.
        EXPECT_FALSE(dm->login_local(kTransRelay, 1, [](bool) {}));
        ASSERT_TRUE(spin_until([&] { return result >= 0; }));
        EXPECT_EQ(result, 1);
        // Login state 0 is the relay's acceptance.
        EXPECT_EQ(dm->relay().login_state(), 0);
        EXPECT_EQ(dm->get_section(), "svr_simple");
        // Both devices listed by the relay appear in the tree.
        EXPECT_EQ(count_devices(dm->tree().root()), 2);
        ASSERT_NE(dm->tree().get_dev_by_id("9000000001"), nullptr);
        EXPECT_EQ(js_int(dm->tree().get_dev_by_id("9000000001")->attrs, "bOnline"), 1);
        EXPECT_EQ(js_str(dm->tree().get_dev_by_id("9000000002")->attrs, "param"), "127.0.0.6");

        int online = -1;
        // refresh_online reports how many devices are online, and the relay marks one of its two
        // as online.
        ASSERT_TRUE(dm->relay().refresh_online([&](int n) { online = n; }));
        ASSERT_TRUE(spin_until([&] { return online >= 0; }));
        EXPECT_EQ(online, 1);
    }
    // The password is in no request, setting or log line; a tree from the
    // relay is not written to local.dev.
    for (const std::string& r : relay.received) EXPECT_EQ(r.find("s3cret"), std::string::npos) << r;
    EXPECT_FALSE(file_bytes(dir.filePath("signdesk.ini")).contains("s3cret"));
    for (const QString& f : QDir(dir.filePath("log")).entryList(QDir::Files))
        EXPECT_FALSE(file_bytes(dir.filePath("log/" + f)).contains("s3cret")) << f.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("local.dev")));
    // The shared log is closed and disabled so later tests start without it.
    TLog::instance().close();
    TLog::instance().set_enabled(false);
}

TEST(DataModule, RelayLoginFailsWhenNoKeyComesOrThePasswordIsWrong) {
    // In the silent case no key arrives; in the other case the relay answers but the password is
    // wrong.
    for (const bool silent : {true, false}) {
        FakeRelay relay;
        relay.silent = silent;
        QTemporaryDir dir;
        write_ini(dir.path(), {{"svr_simple", "ip_svr", "127.0.0.1"},
                               {"svr_simple", "port", std::to_string(relay.port()).c_str()},
                               {"svr_simple", "type_data_svr_simple", "2"}});
        TRecordingDialog dlg;
        auto dm = make_dm(dir.path(), dlg);
        // A short wait keeps the silent case from lasting long.
        dm->relay().set_wait_ms(300);
        dm->set_relay_login("ops", "wrong");
        EXPECT_EQ(login(*dm, kTransRelay), 0) << silent;
        // State 255 marks a login that got no answer, and 1 is the relay's refusal.
        EXPECT_EQ(dm->relay().login_state(), silent ? 255 : 1);
        // No message: the login dialog stays open.
        EXPECT_TRUE(dlg.calls.empty());
    }
}

TEST(DataModule, RelayModeLocalTreeDefaultsSavesAtExitAndLoadsAgain) {
    FakeRelay relay;
    QTemporaryDir dir;
    write_ini(dir.path(), {{"svr_simple", "ip_svr", "127.0.0.1"},
                           {"svr_simple", "port", std::to_string(relay.port()).c_str()}});
    TRecordingDialog dlg;
    std::string unit_id, group_id;
    {
        auto dm = make_dm(dir.path(), dlg);
        ASSERT_EQ(login(*dm, kTransRelay), 1);
        // No user configured: no login asked; the tree is the default one.
        EXPECT_TRUE(relay.received.empty());
        EXPECT_EQ(dm->relay().state_data(), 2);
        ASSERT_EQ(dm->tree().root().childs.size(), 1u);
        const TNode& unit = *dm->tree().root().childs[0];
        EXPECT_EQ(js_str(unit.attrs, "name"), "默认单位");
        ASSERT_EQ(unit.childs.size(), 1u);
        EXPECT_EQ(js_str(unit.childs[0]->attrs, "name"), "默认分组");
        // The default group refers to the default unit by that unit's id.
        EXPECT_EQ(js_str(unit.childs[0]->attrs, "id_unit"), unit.id());
        unit_id = unit.id();
        group_id = unit.childs[0]->id();
        // local.dev is not written until the core is destroyed.
        EXPECT_FALSE(QFile::exists(dir.filePath("local.dev")));
    }
    // Written at exit as UTF-16 with its mark.
    EXPECT_TRUE(file_bytes(dir.filePath("local.dev")).startsWith("\xFF\xFE"));
    // A second core reads local.dev back, so the unit keeps its id and the group is found again.
    auto dm = make_dm(dir.path(), dlg);
    ASSERT_EQ(login(*dm, kTransRelay), 1);
    ASSERT_EQ(dm->tree().root().childs.size(), 1u);
    EXPECT_EQ(dm->tree().root().childs[0]->id(), unit_id);
    EXPECT_NE(dm->tree().get_group_dev_by_id(group_id), nullptr);
}

TEST(DataModule, RelayModeLocalTreeIsLoadedWithEveryDeviceOffline) {
    FakeRelay relay;
    QTemporaryDir dir;
    write_ini(dir.path(), {{"svr_simple", "ip_svr", "127.0.0.1"},
                           {"svr_simple", "port", std::to_string(relay.port()).c_str()}});
    // The saved device is marked online, so the check below shows that loading resets it.
    ASSERT_TRUE(write_text_file(dir.filePath("local.dev"), QString::fromUtf8(R"({"childs":[{"type":0,"id":"U","name":"u",
        "childs":[{"type":1,"id":"G","name":"g","id_unit":"U","childs":[
        {"type":2,"id":"9000000002","name":"front","no_dev":"9000000002","bOnline":1}]}]}]})")));
    TRecordingDialog dlg;
    auto dm = make_dm(dir.path(), dlg);
    ASSERT_EQ(login(*dm, kTransRelay), 1);
    const TNode* dev = dm->tree().get_dev_by_id("9000000002");
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(js_int(dev->attrs, "bOnline"), 0);
    // The relay's list updates known devices only: the operator's tree stays.
    EXPECT_EQ(dm->relay().apply_dev_info(*js_parse(R"([{"id_dev":"9000000002","bOnline":1,"param":"p"},
                                                       {"id_dev":"9000000001","bOnline":1}])"),
                                         false),
              1);
    // Only the known device was updated, as the return value of 1 shows. The unknown device is not
    // added, and the name the operator gave is kept.
    EXPECT_EQ(count_devices(dm->tree().root()), 1);
    EXPECT_EQ(js_str(dev->attrs, "name"), "front");
}

// ---------------------------------------------------------------------------
// Saving at exit

TEST(DataModule, TaskListIsSavedAtExitAndReadBackAtTheNextStart) {
    QTemporaryDir dir;
    write_ini(dir.path(), {{"local", "ip_local", "127.0.0.1"}, {"local", "port_local", "0"}, {"local", "interval_scan_dev", "3600"}});
    TRecordingDialog dlg;
    // The task list is saved under logs_local, with today's date as the file name.
    const QString today = dir.filePath("logs_local/" + QDate::currentDate().toString("yyyy-MM-dd") + ".txt");
    {
        auto dm = make_dm(dir.path(), dlg);
        ASSERT_EQ(login(*dm, kTransLan), 1);
        TNodeDoc& list = dm->tasks().task_list();
        // The task's params hold a password, and the child entry's id joins the task id and the
        // device number.
        TNode* p = list.add(nullptr, *js_parse(R"({"type":0,"id":"41","name":"sync","ts":"1",
                                                  "params":"{\"pwd\":\"hunter2\"}"})"));
        list.add(p, *js_parse(R"({"type":1,"id":"41_9000000001","state":0})"));
        // A named device is added under the LAN root so the exit save records its name.
        TNode* dev = dm->tree().add_node(&*dm->tree().root().childs[0],
                                         *js_parse(R"({"type":2,"id":"9000000001","name":"door"})"));
        ASSERT_NE(dev, nullptr);
    }
    const QByteArray saved = file_bytes(today);
    ASSERT_TRUE(saved.startsWith("\xFF\xFE"));
    // The password inside params does not reach the saved file.
    EXPECT_FALSE(decode_text_bytes(saved).contains("hunter2"));
    // Written whole: no temporary file is left beside it.
    EXPECT_EQ(QDir(dir.filePath("logs_local")).entryList(QDir::Files).size(), 1);
    // The [dev_name] section maps the device number to the name the operator gave.
    EXPECT_EQ(TSettings(dir.filePath("signdesk.ini")).read_string("dev_name", "9000000001"), "door");

    auto dm = make_dm(dir.path(), dlg);
    // The task list is read back when the core is built, before any login.
    ASSERT_NE(dm->tasks().task_list().find("41_9000000001"), nullptr);
    // The name comes back when discovery finds the device again.
    ASSERT_EQ(login(*dm, kTransLan), 1);
    TNode* found = dm->tree().add_node(&*dm->tree().root().childs[0],
                                       *js_parse(R"({"type":2,"id":"9000000001","name":"9000000001"})"));
    ASSERT_NE(found, nullptr);
    // apply_dev_name replaces the discovered name with the saved one.
    EXPECT_TRUE(dm->apply_dev_name(*found));
    EXPECT_EQ(js_str(found->attrs, "name"), "door");
    // New tasks continue after the saved ids.
    EXPECT_EQ(dm->tasks().next_task_id(), "42");
}

TEST(DataModule, AnUnreadableSavedListIsKeptAsideNotOverwritten) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("logs_local"));
    const QString today = dir.filePath("logs_local/" + QDate::currentDate().toString("yyyy-MM-dd") + ".txt");
    // An unreadable file is placed at today's name before the core starts.
    ASSERT_TRUE(write_file_atomic(today, "not a task list"));
    TRecordingDialog dlg;
    {
        auto dm = make_dm(dir.path(), dlg);
        // The unreadable file leaves the core with an empty list.
        EXPECT_TRUE(dm->tasks().task_list().root().childs.empty());
        dm->tasks().task_list().add(nullptr, *js_parse(R"({"type":0,"id":"7","name":"n","ts":"1"})"));
    }
    const QStringList files = QDir(dir.filePath("logs_local")).entryList(QDir::Files);
    // Two files remain: one still holds the unreadable text unchanged, and the other holds the new
    // list.
    ASSERT_EQ(files.size(), 2) << files.join(",").toStdString();
    bool kept = false;
    for (const QString& f : files) kept |= file_bytes(dir.filePath("logs_local/" + f)) == "not a task list";
    EXPECT_TRUE(kept);
}

// ---------------------------------------------------------------------------
// Single instance

TEST(SingleInstance, ASecondStartIsRefusedAndTheFirstIsAskedToRaise) {
    QTemporaryDir dir;
    TSingleInstance first(dir.path(), "signdesk");
    int raised = 0;
    // Each request to raise the first instance is counted.
    QObject::connect(&first, &TSingleInstance::raise_requested, [&] { ++raised; });
    ASSERT_EQ(first.acquire(true), TSingleInstance::kFirst);
    EXPECT_EQ(first.instance_name(), "Mutex_SIGNDESK");
    {
        TSingleInstance second(dir.path(), "signdesk");
        // The second start is refused, and its request to raise reaches the first instance through
        // the event loop.
        EXPECT_EQ(second.acquire(true), TSingleInstance::kSecond);
    }
    EXPECT_TRUE(spin_until([&] { return raised == 1; }));
    // keepOne off: every start runs.
    TSingleInstance third(dir.path(), "signdesk");
    EXPECT_EQ(third.acquire(false), TSingleInstance::kFirst);
    // Another folder is another instance.
    QTemporaryDir other;
    TSingleInstance fourth(other.path(), "signdesk");
    EXPECT_EQ(fourth.acquire(true), TSingleInstance::kFirst);
}

TEST(SingleInstance, ALockLeftByAProcessThatIsGoneIsTakenOver) {
    QTemporaryDir dir;
    TSingleInstance probe(dir.path(), "signdesk");
    // A child takes the lock and ends without releasing it.
    const pid_t pid = fork();
    // The child locks the file and leaves with _exit, which skips destructors, so the lock file
    // stays behind while its owner is gone.
    if (pid == 0) {
        QLockFile l(probe.lock_path());
        l.tryLock(0);
        _exit(0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(QFile::exists(probe.lock_path()));
    TSingleInstance next(dir.path(), "signdesk");
    // The stale lock is taken over, and the next start runs as the first instance.
    EXPECT_EQ(next.acquire(true), TSingleInstance::kFirst);
}

// ---------------------------------------------------------------------------
// Updater

TEST(Updater, RunsOnlyAFileWhoseDigestMatches) {
    // The script writes its arguments into ran.txt beside itself, which shows whether it ran and
    // with what.
    const QByteArray script = "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/ran.txt\"\n";
    const QString good = QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex());
    const QString bad = QString(64, QLatin1Char('0'));
    struct Case {
        const char* name;
        bool present;
        QString setting;
        QString digest_file;
        TUpdaterCheck want;
    };
    // The digest file uses the "digest  name" form. When the setting and the file disagree, the
    // setting decides, so a good file does not rescue a bad setting.
    const Case cases[] = {
        {"missing", false, good, {}, TUpdaterCheck::missing},
        {"setting matches", true, good, {}, TUpdaterCheck::ok},
        {"digest file matches", true, {}, good + "  refresher\n", TUpdaterCheck::ok},
        {"setting differs", true, bad, good, TUpdaterCheck::mismatch},
        {"digest file differs", true, {}, bad, TUpdaterCheck::mismatch},
        {"no digest", true, {}, {}, TUpdaterCheck::no_digest},
        {"digest file not a digest", true, {}, "yes", TUpdaterCheck::no_digest},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString exe = dir.filePath("refresher");
        if (c.present) {
            ASSERT_TRUE(write_file_atomic(exe, script));
            QFile(exe).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        if (!c.digest_file.isEmpty()) {
            ASSERT_TRUE(write_file_atomic(exe + ".sha256", c.digest_file.toUtf8()));
        }
        TUpdater u(dir.path(), c.setting);
        // The arguments 3, 1 and 0 must come back in ran.txt as "3 1 0".
        EXPECT_EQ(u.launch(3, 1, 0, {}), c.want) << c.name;
        const QString ran = dir.filePath("ran.txt");
        if (c.want == TUpdaterCheck::ok) {
            ASSERT_TRUE(spin_until([&] { return file_bytes(ran).endsWith("\n"); })) << c.name;
            EXPECT_EQ(file_bytes(ran), "3 1 0\n") << c.name;
        } else {
            // Pending events run once before the check that no run left its file.
            QCoreApplication::processEvents();
            EXPECT_FALSE(QFile::exists(ran)) << c.name;
        }
    }
}

TEST(Updater, AStagedUpdaterReplacesTheCurrentOneOnlyWhenItPassesTheCheck) {
    const QByteArray v2 = "#!/bin/sh\nexit 0\n";
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(v2, QCryptographicHash::Sha256).toHex());
    for (const bool matches : {true, false}) {
        QTemporaryDir dir;
        ASSERT_TRUE(write_file_atomic(dir.filePath("refresher"), "old"));
        QDir().mkpath(dir.filePath("tempfile"));
        ASSERT_TRUE(write_file_atomic(dir.filePath("tempfile/refresher"), matches ? v2 : QByteArray("tampered")));
        // A staged copy under tempfile replaces the current updater only when its digest matches.
        // On a match the staging folder is removed; otherwise both the old file and the folder
        // stay.
        TUpdater(dir.path(), digest).take_staged({});
        EXPECT_EQ(file_bytes(dir.filePath("refresher")), matches ? v2 : QByteArray("old")) << matches;
        EXPECT_EQ(QDir(dir.filePath("tempfile")).exists(), !matches) << matches;
    }
    // A folder outside the program's is never looked at.
    QTemporaryDir dir;
    TUpdater(dir.path(), digest).take_staged("../..");
    SUCCEED();
}

TEST(Updater, TheCoreStartsTheUpdaterWithTheConfiguredDigest) {
    QTemporaryDir data, app;
    const QByteArray script = "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/ran.txt\"\n";
    ASSERT_TRUE(write_file_atomic(app.filePath("refresher"), script));
    QFile(app.filePath("refresher")).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    write_ini(data.path(), {{"config", "updater_sha256",
                             QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex().constData()},
                            {"Language", "LanguageFile", "english.xml"}});
    TRecordingDialog dlg;
    TDMOptions o;
    o.data_dir = data.path();
    o.dialog = &dlg;
    o.app_dir = app.path();
    TDM dm(o);
    // The core passes the two given arguments followed by a third of its own, which comes out as 1
    // here.
    EXPECT_EQ(dm.launch_updater(0, 77), int(TUpdaterCheck::ok));
    ASSERT_TRUE(spin_until([&] { return file_bytes(app.filePath("ran.txt")).endsWith("\n"); }));
    EXPECT_EQ(file_bytes(app.filePath("ran.txt")), "0 77 1\n");
}

// ---------------------------------------------------------------------------
// Relay session on its own: what was sent, answers fed by hand

namespace {

struct Session {
    TRecordingDialog dlg;
    TOrgTree tree{nullptr, &dlg, TTreeMode::relay};
    // The session has no transport and works on a relay-mode tree with a recording dialog.
    TRelaySession s{tree, nullptr, &dlg};
    std::vector<std::string> sent;
    bool send_ok = true;
    Session() {
        s.set_wait_ms(200);
        // The send function records each text and reports its result through a queued call, so
        // done never runs inside the send itself.
        s.set_send([this](const std::string& text, std::function<void(bool)> done) {
            sent.push_back(text);
            // send_ok is read when each send is made, so a test can set it before starting an
            // operation.
            QMetaObject::invokeMethod(&s, [done, ok = send_ok] { done(ok); }, Qt::QueuedConnection);
        });
    }
};

}  // namespace

TEST(RelaySession, OneOperationAtATimeAndEveryWaitEnds) {
    Session t;
    t.s.set_type_data(2);
    // The stored password is already an md5 digest, so the login request hashes it once more with
    // the key.
    t.s.set_login("ops", md5_hex(std::string("pw")));
    int login = -1;
    ASSERT_TRUE(t.s.login_svr_simple([&](bool ok) { login = ok; }));
    // Nothing else starts while the login waits: no nested wait, no re-entry.
    EXPECT_FALSE(t.s.load_data_dev_svr_simple([](bool) {}));
    EXPECT_FALSE(t.s.refresh_online([](int) {}));
    EXPECT_FALSE(t.s.login_svr_simple([](bool) {}));
    EXPECT_EQ(login, -1);  // never inside the call
    // The key arrives split in two, with a stray answer first.
    t.s.feed(R"({"ret":{"sno":1}}{"login":{"ke)");
    t.s.feed(R"(y":"k1"}})");
    ASSERT_TRUE(spin_until([&] { return t.sent.size() == 2; }));
    // The second text sent is the login itself, with md5 over the stored digest followed by k1.
    EXPECT_EQ(t.sent[1], R"({"login":{"user":"ops","pwd":")" + md5_hex(md5_hex(std::string("pw")) + "k1") + R"("}})");
    // No state answer: the wait ends by itself.
    ASSERT_TRUE(spin_until([&] { return login >= 0; }));
    EXPECT_EQ(login, 0);
    EXPECT_FALSE(t.s.busy());

    // The relay refuses the list: the load ends at once, with the default tree.
    bool loaded = true;
    ASSERT_TRUE(t.s.load_data_dev_svr_simple([&](bool ok) { loaded = ok; }));
    t.s.feed(R"({"error":{"msg":"log in first"}})");
    // A 100 ms limit, below the 200 ms wait, shows that the error answer ended the load rather
    // than the timeout.
    ASSERT_TRUE(spin_until([&] { return !t.s.busy(); }, 100));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(t.s.state_data(), 0);
    // After the refused load the tree holds one default entry at its root.
    EXPECT_EQ(t.tree.root().childs.size(), 1u);
}

TEST(RelaySession, AFailedSendEndsTheWaitAndBadAnswersAreDropped) {
    Session t;
    t.send_ok = false;
    int online = -1;
    ASSERT_TRUE(t.s.refresh_online([&](int n) { online = n; }));
    // The failed send ends the wait before 150 ms and reports an error through the dialog.
    ASSERT_TRUE(spin_until([&] { return online >= 0; }, 150));
    EXPECT_EQ(t.dlg.texts("error"), QStringList{"提交数据失败 请检查网络或稍后发送"});
    // Garbage, then a good answer: the stream recovers and nothing crashes.
    t.s.feed("\x01\x02 not json ]]]");
    // Entries that are not objects or have an empty id_dev are among those fed, and nothing
    // crashes.
    t.s.feed(R"({"dev_info":{"type":1,"devs":[{"id_dev":"1","bOnline":1},7,{"id_dev":""}]}})");
    // Only one usable entry is counted, and the tree ends with one device in total.
    EXPECT_EQ(t.s.apply_dev_info(*js_parse(R"([{"id_dev":"1","bOnline":1},"x",{"bOnline":1}])"), true), 1);
    EXPECT_EQ(count_devices(t.tree.root()), 1);
}

TEST(DataModule, LastParametersKeepNoPasswordInTheSettingsFile) {
    QTemporaryDir dir;
    TRecordingDialog dlg;
    auto dm = make_dm(dir.path(), dlg);
    const QString wifi = R"({"cmd":{"param_wifi":{"ssid":"shop","pwd":"wifi-pass-1"}}})";
    // The last argument makes the save announce itself with an info message.
    dm->save_data("param_wifi", wifi, true);
    // The export of this run has the whole value; the file keeps the rest.
    EXPECT_EQ(js_str(dm->FData_save, "param_wifi.cmd.param_wifi.pwd"), "wifi-pass-1");
    EXPECT_EQ(dlg.texts("info"), QStringList{"数据保存成功 可用于数据导出到USB等"});
    const QString stored = dm->config().data_last("param_wifi");
    EXPECT_TRUE(stored.contains("shop")) << stored.toStdString();
    // The settings file keeps the SSID but not the Wi-Fi password.
    EXPECT_FALSE(file_bytes(dir.filePath("signdesk.ini")).contains("wifi-pass-1"));
}
