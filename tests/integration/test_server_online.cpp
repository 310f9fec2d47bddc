// The core's online refresh in server mode against signdesk-server on
// loopback: a demonstration organisation of a few hundred devices, two of
// them simulated signs the server polls. The refresh asks in several pieces,
// marks exactly the polled signs online, fills the program counts, keeps the
// states when the server does not answer, and joins a second refresh asked
// for while one runs.

#include "tests/support/cli_run.h"
#include "tests/support/server_process.h"

#include "base/dialog.h"
#include "core/dm/dm.h"
#include "core/org_load/org_load.h"
#include "core/tree/org_tree.h"
#include "server/reports/interface_reports.h"
#include "server/web/interface_web.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <sstream>

using namespace sd;
using sdtest::DevSim;
using sdtest::ServerProcess;

namespace {

constexpr int kDevices = 300;
constexpr int kSigns = 2;

std::string dev_id(int i) { return std::to_string(9000000001LL + i); }

int dead_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

class ServerOnline : public ::testing::Test {
protected:
    QTemporaryDir srv_dir, data;
    std::unique_ptr<DevSim> sims[kSigns];
    std::unique_ptr<ServerProcess> srv;
    TRecordingDialog dlg;
    std::unique_ptr<TDM> dm;

    void SetUp() override {
        std::vector<std::string> args = {"--init-demo", std::to_string(kDevices), "--poll-ms", "300"};
        for (int i = 0; i < kSigns; ++i) {
            const std::string ip = "127.0.45." + std::to_string(i + 1);
            sims[i] = std::make_unique<DevSim>(
                std::vector<std::string>{"--base-ip", ip, "--port", "0", "--id-base", dev_id(i), "--duration", "100"});
            ASSERT_GT(sims[i]->port(), 0) << sims[i]->ready();
            args.insert(args.end(), {"--demo-sign", dev_id(i) + "=" + ip + ":" + std::to_string(sims[i]->port())});
        }
        srv = std::make_unique<ServerProcess>(srv_dir.path().toStdString(), args);
        ASSERT_GT(srv->port("web"), 0);
        TDMOptions o;
        o.data_dir = data.path();
        o.dialog = &dlg;
        o.web_endpoint = QStringLiteral("http://127.0.0.1:%1/trans_https").arg(srv->port("web"));
        dm = std::make_unique<TDM>(o);
        dm->Furl_db = QStringLiteral("http://127.0.0.1:%1/api/dbsqlquery").arg(srv->port("gateway"));
        bool ok = false;
        dm->login_svr(QStringLiteral("admin"), QString::fromStdString(sdtest::demo_password(*srv)), [&](bool r) { ok = r; });
        ASSERT_TRUE(ok);
        ASSERT_TRUE(dm->org().load_data_dev());
        ASSERT_NE(dm->reports(), nullptr);
        set_reports(srv->port("reports"));
        // Several pieces, as tens of thousands of devices would give.
        dm->FOnline_piece = 70;
        // The server has polled both signs.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 15000) {
            const auto on = dm->web().query_dev_online(QString::fromStdString(dev_id(0) + "," + dev_id(1)));
            if (on && on->is_array() && on->size() == size_t(kSigns)) break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        }
    }
    void set_reports(int port) {
        dm->reports()->set_param_http(QStringLiteral("http://127.0.0.1:%1/api/get/data/").arg(port),
                                      QStringLiteral("admin"), QString::fromLatin1(sdtest::kReportsPwd));
    }
    json& dev(int i) { return dm->tree().get_dev_by_id(dev_id(i))->attrs; }
    int online_in_tree() {
        int n = 0;
        for (int i = 0; i < kDevices; ++i) n += js_int(dev(i), "bOnline") == 1;
        return n;
    }
};

TEST_F(ServerOnline, RefreshMarksThePolledSignsOnlineInPieces) {
    // Stale marks from before: a device that is not polled shown online.
    dev(7)["bOnline"] = 1;
    dev(kSigns)["count_pgm"] = 5;
    int changed = 0, count = -1;
    QObject::connect(dm.get(), &TDM::tree_changed, [&] { ++changed; });
    ASSERT_TRUE(dm->refresh_online([&](int n) { count = n; }));
    EXPECT_EQ(count, kSigns);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(dm->Fstate_refresh_online, 0);
    EXPECT_EQ(online_in_tree(), kSigns);
    for (int i = 0; i < kSigns; ++i) {
        EXPECT_EQ(js_int(dev(i), "bOnline"), 1) << i;
        EXPECT_FALSE(js_str(dev(i), "ts_on").empty()) << i;
        EXPECT_EQ(js_str(dev(i), "ts_off"), "") << i;
        EXPECT_EQ(js_int(dev(i), "model_ex"), 5) << i;
    }
    EXPECT_EQ(js_int(dev(7), "bOnline"), 0);
    EXPECT_EQ(js_int(dm->tree().root().attrs, "count_online"), kSigns);
    // The program counts came with it: the server knows no program on this device.
    EXPECT_EQ(js_int(dev(kSigns), "count_pgm"), 0);

    // A push newer than the refresh's answers wins over the next refresh's older one.
    dm->deal_data_rev_ws(json{{"cmd", "led_status"},
                              {"msg", {{"ids_dev", dev_id(0)}, {"status", "offline"}, {"on_date", "2098-01-01 00:00:00"},
                                       {"off_date", "2099-01-01 00:00:00"}}}}
                             .dump());
    ASSERT_EQ(js_int(dev(0), "bOnline"), 0);
    ASSERT_TRUE(dm->refresh_online(nullptr));
    EXPECT_EQ(js_int(dev(0), "bOnline"), 0);
    EXPECT_EQ(js_str(dev(0), "ts_off"), "2099-01-01 00:00:00");
    EXPECT_EQ(js_int(dev(1), "bOnline"), 1);
}

TEST_F(ServerOnline, ASignThatStopsGoesOfflineWithItsOffTime) {
    ASSERT_TRUE(dm->refresh_online(nullptr));
    ASSERT_EQ(js_int(dev(1), "bOnline"), 1);
    const std::string on_since = js_str(dev(1), "ts_on");
    sims[1]->stop();
    // The server's own silence rule takes a few polls.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        const auto on = dm->web().query_dev_online(QString::fromStdString(dev_id(1)));
        if (on && on->is_array() && on->empty()) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    }
    int count = -1;
    ASSERT_TRUE(dm->refresh_online([&](int n) { count = n; }));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(js_int(dev(1), "bOnline"), 0);
    EXPECT_EQ(js_str(dev(1), "ts_on"), on_since);
    EXPECT_GE(js_str(dev(1), "ts_off"), on_since);
    EXPECT_EQ(js_int(dev(0), "bOnline"), 1);
}

TEST_F(ServerOnline, NoAnswerKeepsTheStatesAndAReportsFailureStillGetsTheFlags) {
    ASSERT_TRUE(dm->refresh_online(nullptr));
    ASSERT_EQ(online_in_tree(), kSigns);
    dev(9)["bOnline"] = 1;  // what the tree shows when the server goes quiet

    // Neither the reports service nor the web API answer: nothing changes.
    set_reports(dead_port());
    const QString web = dm->web().url();
    dm->web().set_url(QStringLiteral("http://127.0.0.1:%1/trans_https").arg(dead_port()));
    int count = -1;
    ASSERT_TRUE(dm->refresh_online([&](int n) { count = n; }));
    EXPECT_EQ(count, kSigns + 1);
    EXPECT_EQ(online_in_tree(), kSigns + 1);
    EXPECT_EQ(js_int(dev(9), "bOnline"), 1);

    // Only the reports service is away: the web API's flags still count.
    dm->web().set_url(web);
    ASSERT_TRUE(dm->refresh_online([&](int n) { count = n; }));
    EXPECT_EQ(count, kSigns);
    EXPECT_EQ(js_int(dev(9), "bOnline"), 0);
    EXPECT_EQ(js_int(dev(0), "bOnline"), 1);
}

TEST_F(ServerOnline, ASecondRefreshWhileOneRunsJoinsIt) {
    int changed = 0;
    QObject::connect(dm.get(), &TDM::tree_changed, [&] { ++changed; });
    std::vector<int> got;
    bool joined = false;
    // Fires inside the first refresh's first wait.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(dm->online_refresh_running());
        joined = dm->refresh_online([&](int n) { got.push_back(n); });
        EXPECT_TRUE(got.empty()) << "a joined refresh ends with the running one";
    });
    ASSERT_TRUE(dm->refresh_online([&](int n) { got.push_back(n); }));
    EXPECT_TRUE(joined);
    EXPECT_EQ(got, (std::vector<int>{kSigns, kSigns}));
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(dm->online_refresh_running());
    // Nothing left behind: the next one runs on its own.
    ASSERT_TRUE(dm->refresh_online([&](int n) { got.push_back(n); }));
    EXPECT_EQ(got.size(), 3u);
}

TEST_F(ServerOnline, CliPrintsEachDevicesOnlineState) {
    const QString pw_file = data.filePath("pw");
    {
        QFile f(pw_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(sdtest::demo_password(*srv) + "\n"));
    }
    QTemporaryDir cli_data;
    auto r = sdtest::cli({"devices", "--mode", "server", "--server", QStringLiteral("http://127.0.0.1:%1/").arg(srv->port("web")),
                          "--no-proxy", "--gateway", QStringLiteral("http://127.0.0.1:%1/api/dbsqlquery").arg(srv->port("gateway")),
                          "--reports", QStringLiteral("http://127.0.0.1:%1/api/get/data/").arg(srv->port("reports")),
                          "--data-dir", cli_data.path(), "--user", "admin", "--password-file", pw_file});
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int n = 0, online = 0;
    while (std::getline(lines, line)) {
        ++n;
        std::istringstream f(line);
        std::string id, on;
        f >> id >> on;
        online += on == "1";
        if (id == dev_id(0) || id == dev_id(1)) {
            EXPECT_EQ(on, "1") << line;
        }
    }
    EXPECT_EQ(n, kDevices);
    EXPECT_EQ(online, kSigns) << r.out;
}

}  // namespace
