// The core object's server login against signdesk-server on loopback: the
// right and the wrong password, a disabled user, a server that is not there;
// the staged load of a demonstration organisation, every node reachable
// through the map; an edit and a move that come back from the database; and
// signdesk-cli devices in server mode.

#include "tests/support/cli_run.h"
#include "tests/support/server_process.h"

#include "base/dialog.h"
#include "core/dm/dm.h"
#include "core/org_load/org_load.h"
#include "core/tree/org_tree.h"
#include "server/web/interface_web.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

using namespace sd;
using sdtest::ServerProcess;

namespace {

// Boxes recorded; a hook runs while a box is up (that is, inside a login).
class HookDialog : public TRecordingDialog {
public:
    std::function<void()> on_box;
    void show_info(const QString& text) override {
        TRecordingDialog::show_info(text);
        if (on_box) on_box();
    }
};

class ServerLogin : public ::testing::Test {
protected:
    QTemporaryDir srv_dir;
    std::unique_ptr<ServerProcess> srv;
    std::string admin_pwd;

    void start_server(int devices) {
        srv = std::make_unique<ServerProcess>(srv_dir.path().toStdString(),
                                              std::vector<std::string>{"--init-demo", std::to_string(devices)});
        admin_pwd = sdtest::demo_password(*srv);
        ASSERT_GT(srv->port("web"), 0);
        ASSERT_EQ(admin_pwd.size(), 12u);
    }
    QString web_url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(srv->port("web")); }
    QString gateway_url() const {
        return QStringLiteral("http://127.0.0.1:%1/api/dbsqlquery").arg(srv->port("gateway"));
    }

    // A core object in its own data folder speaking to the server directly.
    struct Core {
        QTemporaryDir data;
        HookDialog dlg;
        std::unique_ptr<TDM> dm;
        Core(const QString& web, const QString& gateway) {
            TDMOptions o;
            o.data_dir = data.path();
            o.dialog = &dlg;
            o.web_endpoint = web + QStringLiteral("trans_https");
            dm = std::make_unique<TDM>(o);
            dm->Furl_db = gateway;
        }
        bool login(const std::string& user, const std::string& pwd) {
            bool ok = false;
            EXPECT_TRUE(
                dm->login_svr(QString::fromStdString(user), QString::fromStdString(pwd), [&](bool r) { ok = r; }));
            return ok;
        }
        QString last_box() const { return dlg.calls.empty() ? QString() : dlg.calls.back().text; }
    };
    std::unique_ptr<Core> core() { return std::make_unique<Core>(web_url(), gateway_url()); }
};

// Every node of the tree is the one its key finds.
size_t reachable(const TOrgTree& tree) {
    size_t n = 0;
    std::function<void(const TNode&)> walk = [&](const TNode& node) {
        for (const auto& c : node.childs) {
            EXPECT_EQ(tree.find(tree_key(*c)), c.get()) << tree_key(*c);
            ++n;
            walk(*c);
        }
    };
    walk(tree.root());
    return n;
}

TEST_F(ServerLogin, RightPasswordLoadsTheWholeOrganisationInStages) {
    start_server(2000);
    auto c = core();
    ASSERT_TRUE(c->login("admin", admin_pwd)) << c->last_box().toStdString();
    EXPECT_FALSE(c->dm->web().token().isEmpty());
    EXPECT_EQ(c->dm->FState_load_data, 0);
    TOrgLoad& org = c->dm->org();
    EXPECT_EQ(org.FType_user, kUserSuper);
    EXPECT_EQ(org.FShow_sub, 3);  // 199 + 160 + 2000 rows stay below the limit
    EXPECT_EQ(reachable(c->dm->tree()), 1u);

    ASSERT_TRUE(org.load_data_dev());
    EXPECT_EQ(reachable(c->dm->tree()), 200u + 160u + 2000u);
    EXPECT_EQ(c->dm->tree().size(), 200u + 160u + 2000u);
    EXPECT_EQ(js_int(c->dm->tree().root().attrs, "count_dev"), 2000);
    // Loading again never duplicates.
    ASSERT_TRUE(org.load_data_dev());
    EXPECT_EQ(c->dm->tree().size(), 200u + 160u + 2000u);
    EXPECT_TRUE(c->dm->chek_upgrade());
}

TEST_F(ServerLogin, ALargeOrganisationLoadsWithEveryNodeInTheMap) {
    start_server(50000);
    auto c = core();
    ASSERT_TRUE(c->login("admin", admin_pwd)) << c->last_box().toStdString();
    TOrgLoad& org = c->dm->org();
    EXPECT_LT(org.FShow_sub, 3);  // too many rows to load every device at login
    org.FShow_sub = 3;
    ASSERT_TRUE(org.load_data_dev());
    EXPECT_EQ(reachable(c->dm->tree()), 5000u + 4000u + 50000u);
    EXPECT_EQ(js_int(c->dm->tree().root().attrs, "count_dev"), 50000);
}

TEST_F(ServerLogin, RefusedLoginsSayWhy) {
    start_server(20);
    {
        // A disabled user made through the gateway by the administrator.
        auto admin = core();
        ASSERT_TRUE(admin->login("admin", admin_pwd));
        ASSERT_TRUE(admin->dm->org().addorset_user(
            0, json{{"name", "off"}, {"pwd", "pw off"}, {"type_user", "3"}, {"id_unit", "1"}, {"isEnable", 0}}));
        ASSERT_TRUE(admin->dm->org().addorset_user(
            0, json{{"name", "on"}, {"pwd", "pw on"}, {"type_user", "3"}, {"id_unit", "1"}, {"isEnable", 1}}));
    }
    struct Case {
        const char* user;
        std::string pwd;
        const char* box;
    } cases[] = {
        {"admin", "wrong", "用户名或密码错误"},
        {"nobody", "x", "用户名或密码错误"},
        {"off", "pw off", "用户被禁用"},
        {"admin", "", "用户名或密码不能为空!"},
    };
    for (const Case& k : cases) {
        auto c = core();
        EXPECT_FALSE(c->login(k.user, k.pwd)) << k.user;
        EXPECT_EQ(c->last_box(), QString::fromUtf8(k.box)) << k.user;
        EXPECT_TRUE(c->dm->web().token().isEmpty());
        EXPECT_EQ(c->dm->FState_load_data, 255);
    }
    // A normal user sees the own unit and only the groups and devices given to them.
    auto on = core();
    ASSERT_TRUE(on->login("on", "pw on")) << on->last_box().toStdString();
    EXPECT_EQ(on->dm->org().FType_user, kUserNormal);
    EXPECT_EQ(js_str(on->dm->tree().root().childs.front()->attrs, "name"), "on");
    ASSERT_TRUE(on->dm->org().load_data_dev());
    EXPECT_EQ(on->dm->tree().size(), 1u);
}

TEST_F(ServerLogin, NoServerAndASecondLoginWhileOneRuns) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int port = probe.serverPort();
    probe.close();
    const QString gone = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    Core c(gone, gone + QStringLiteral("api/dbsqlquery"));
    int nested = -1;
    // The box of the failed login comes up while it still runs: a second login is refused.
    c.dlg.on_box = [&] { nested = c.dm->login_svr(QStringLiteral("a"), QStringLiteral("b"), nullptr) ? 1 : 0; };
    EXPECT_FALSE(c.login("admin", "pw"));
    EXPECT_EQ(c.last_box(), QString::fromUtf8("登录失败 请检查网络!"));
    EXPECT_EQ(nested, 0);
    EXPECT_FALSE(c.dm->login_running());

    // The web API answers but the gateway is not there.
    start_server(20);
    Core g(web_url(), gone + QStringLiteral("api/dbsqlquery"));
    EXPECT_FALSE(g.login("admin", admin_pwd));
    EXPECT_EQ(g.last_box(), QString::fromUtf8("登录失败 请检查网络!"));
}

TEST_F(ServerLogin, AnEditAndAMoveComeBackFromTheDatabase) {
    start_server(200);
    auto c = core();
    ASSERT_TRUE(c->login("admin", admin_pwd));
    TOrgLoad& org = c->dm->org();
    ASSERT_TRUE(org.load_data_dev());
    TOrgTree& tree = c->dm->tree();
    TNode* dev = tree.get_dev_by_id("9000000001");
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(js_str(dev->attrs, "id_group"), "1");
    const json dest = tree.get_group_dev_by_id("2")->attrs;

    ASSERT_TRUE(org.addorset_unit(1, json{{"id", "2"}, {"name", "改名 \"2\""}, {"memo", "m"}}));
    ASSERT_TRUE(org.move_dev(dest, dev->attrs));
    ASSERT_TRUE(org.load_data_dev());
    EXPECT_EQ(tree.get_dev_by_id("9000000001")->parent, tree.get_group_dev_by_id("2"));

    // A failed move (a group of another unit) leaves the tree as it was.
    const std::string before = tree.to_text();
    json wrong = dest;
    wrong["id_unit"] = "3";
    EXPECT_FALSE(org.move_dev(wrong, tree.get_dev_by_id("9000000002")->attrs));
    EXPECT_EQ(tree.to_text(), before);

    auto again = core();
    ASSERT_TRUE(again->login("admin", admin_pwd));
    ASSERT_TRUE(again->dm->org().load_data_dev());
    TOrgTree& t2 = again->dm->tree();
    EXPECT_EQ(js_str(t2.get_unit_by_id("2")->attrs, "name"), "改名 \"2\"");
    EXPECT_EQ(js_str(t2.get_dev_by_id("9000000001")->attrs, "id_group"), "2");
    EXPECT_EQ(t2.get_dev_by_id("9000000001")->parent, t2.get_group_dev_by_id("2"));
}

TEST_F(ServerLogin, CliListsTheOrganisationsDevices) {
    start_server(50);
    QTemporaryDir data;
    const QString pw_file = data.filePath("pw");
    {
        QFile f(pw_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(admin_pwd + "\n"));
    }
    const QStringList base = {"devices",    "--mode",    "server",         "--server",   web_url(),
                              "--no-proxy", "--gateway", gateway_url(),    "--data-dir", data.path(),
                              "--user",     "admin",     "--password-file"};
    auto r = sdtest::cli(base + QStringList{pw_file});
    EXPECT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int n = 0;
    bool first = false;
    while (std::getline(lines, line)) {
        ++n;
        first |= line == "9000000001 0 1 1 9000000001";
    }
    EXPECT_EQ(n, 50);
    EXPECT_TRUE(first) << r.out;
    // The password never shows.
    EXPECT_EQ(r.err.find(admin_pwd), std::string::npos);

    // The same through the local proxy the command starts (and stops) itself.
    QStringList proxied = base;
    proxied.removeAll(QStringLiteral("--no-proxy"));
    auto via_proxy = sdtest::cli(proxied + QStringList{pw_file});
    EXPECT_EQ(via_proxy.code, 0) << via_proxy.err;
    EXPECT_EQ(via_proxy.out, r.out);

    QFile wrong(data.filePath("wrong"));
    ASSERT_TRUE(wrong.open(QIODevice::WriteOnly));
    wrong.write("guess\n");
    wrong.close();
    auto bad = sdtest::cli(base + QStringList{wrong.fileName()});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("用户名或密码错误"), std::string::npos) << bad.err;

    auto usage = sdtest::cli({"devices", "--mode", "server", "--server", web_url()});
    EXPECT_EQ(usage.code, 1);
}

}  // namespace
