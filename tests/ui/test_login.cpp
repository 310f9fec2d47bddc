// The login dialog and what belongs to it: the fields of each mode, server
// logins against signdesk-server (the window keeps running meanwhile and
// cannot log in twice), remembered logins that never hold a password, the
// settings pages, the clearing and password dialogs, the language switch and
// the push-link state in the main window's status pane.

#include "tests/support/pty_pair.h"
#include "tests/support/relay_process.h"
#include "tests/support/server_process.h"

#include "base/dialog.h"
#include "base/md5.h"
#include "base/settings.h"
#include "base/textfile.h"
#include "core/config/config.h"
#include "core/dm/dm.h"
#include "core/language/language.h"
#include "core/org_load/org_load.h"
#include "core/push/push_link.h"
#include "ui/frm_login.h"
#include "ui/frm_main.h"
#include "ui/login/frm_del_log_user.h"
#include "ui/login/frm_modify_pwd.h"
#include "ui/login/frm_set_login.h"
#include "ui/login/remembered_logins.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace sd;

namespace {

// Fixture that builds one TDM on a fresh temporary data directory, or on a given one when a test
// needs a second start over the same files, with a recording dialog so every message box text can
// be read back instead of shown.
struct Core {
    QTemporaryDir dir;
    TRecordingDialog dlg;
    std::unique_ptr<TDM> dm;
    // An empty web_endpoint is passed on as it is; the server tests give the endpoint URL here.
    // ensure_language_files is called on the core's language path and pointed at the source tree's
    // share/language directory, before any form asks for texts.
    explicit Core(const QString& web_endpoint = {}, const QString& data_dir = {}) {
        TDMOptions o;
        o.data_dir = data_dir.isEmpty() ? dir.path() : data_dir;
        o.dialog = &dlg;
        o.web_endpoint = web_endpoint;
        dm = std::make_unique<TDM>(o);
        ensure_language_files(dm->FPath_language, {QStringLiteral(SIGNDESK_SOURCE_DIR "/share/language")});
    }
    TSettings& settings() { return dm->config().settings(); }
    // Text of the most recent recorded message box, or an empty string when none was shown. The
    // tests compare it against an empty expectation to prove that no box appeared.
    QString last_box() const { return dlg.calls.empty() ? QString() : dlg.calls.back().text; }
};

// Looks up a named descendant widget. On a miss it logs a warning naming the widget and returns
// null, so a renamed widget shows up by name in the test log.
template <typename T>
T* child(QObject& parent, const char* name) {
    T* w = parent.findChild<T*>(QString::fromLatin1(name));
    if (!w) qWarning("no child %s", name);
    return w;
}

// A missing or unreadable file gives an empty array, so a comparison against that file fails
// instead of throwing.
QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The remembered logins' file as text.
QString key_text(const QString& path) {
    QByteArray text;
    // A file that TRememberedLogins::unpack rejects gives a marker text that no expected value
    // equals, so such a test fails with a visible value.
    if (!TRememberedLogins::unpack(file_bytes(path), text)) return QStringLiteral("<unreadable>");
    return QString::fromUtf8(text);
}

// The probe listens on an ephemeral loopback port and closes when the function returns, so the URL
// points at a port with nothing listening. The "server down" row uses it to provoke a network
// failure.
QString free_url() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort());
}

}  // namespace

// QtTest runs each private slot as a test. A slot ending in _data supplies the rows that the slot
// of the same name reads with QFETCH, and each slot builds its own Core, forms and server or relay
// processes, so no state carries over between tests.
class TestLogin : public QObject {
    Q_OBJECT
private slots:
    void modesShowTheirFields_data();
    void modesShowTheirFields();
    void offeredModesFollowTheSetting();
    void serverLoginAnswers_data();
    void serverLoginAnswers();
    void serverLoginKeepsTheWindowRunning();
    void rememberedServerLoginKeepsOnlyTheDigest();
    void rememberedRelayLoginRoundTrip();
    void rememberedFileFromAnOlderVersion();
    void settingsRefuseBadValues_data();
    void settingsRefuseBadValues();
    void settingsWriteEveryPage();
    void modifyPasswordChecks_data();
    void modifyPasswordChecks();
    void changePasswordOnTheServer();
    void languageSwitchChangesTheTexts();
    void pushStateInTheStatusPane();
};

void TestLogin::modesShowTheirFields_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
    // The six mode-dependent widgets. Each row's hidden list is built as this list minus its shown
    // names, so every widget is checked in every mode.
    const QStringList all = {"edServer", "sePort", "cboUser", "edtPwd", "cbKey_save", "cbProtocol"};
    auto rest = [&](const QStringList& shown) {
        QStringList h;
        for (const QString& n : all)
            if (!shown.contains(n)) h << n;
        return h;
    };
    // Server mode takes no port and no protocol. Relay adds the port, and LAN and serial show only
    // the protocol choice.
    const QStringList server = {"edServer", "cboUser", "edtPwd", "cbKey_save"};
    const QStringList relay = {"edServer", "sePort", "cboUser", "edtPwd", "cbKey_save"};
    const QStringList local = {"cbProtocol"};
    QTest::newRow("server") << int(kTransServer) << server << rest(server);
    QTest::newRow("relay") << int(kTransRelay) << relay << rest(relay);
    QTest::newRow("lan") << int(kTransLan) << local << rest(local);
    QTest::newRow("serial") << int(kTransSerial) << local << rest(local);
}

void TestLogin::modesShowTheirFields() {
    QFETCH(int, mode);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    Core c;
    // With this show_type_login value the test expects all four modes in the combo, so every row's
    // mode can be selected.
    c.settings().write_int("config", "show_type_login", 15);
    TfrmLogin login(*c.dm);
    auto* cb = child<QComboBox>(login, "cbMode");
    QCOMPARE(cb->count(), 4);
    // The mode is chosen by item data rather than by position, because the order of the offered
    // items depends on the show_type_login mask.
    cb->setCurrentIndex(cb->findData(mode));
    QCOMPARE(login.mode(), mode);
    for (const QString& n : shown) QVERIFY2(!login.findChild<QWidget*>(n)->isHidden(), qPrintable(n));
    for (const QString& n : hidden) QVERIFY2(login.findChild<QWidget*>(n)->isHidden(), qPrintable(n));
}

void TestLogin::offeredModesFollowTheSetting() {
    // Each case holds a show_type_login mask, the saved type_login, the modes the combo should
    // offer in order, and the mode that should end up selected.
    struct Case {
        int mask;
        int last;
        QList<int> offered;
        int selected;
    } cases[] = {
        {253, kTransServer, {kTransServer, kTransLan, kTransSerial}, kTransServer},
        {5, kTransSerial, {kTransServer, kTransLan}, kTransServer},  // the last mode is not offered: the first
        {12, kTransSerial, {kTransLan, kTransSerial}, kTransSerial},
    };
    // A fresh Core per case keeps one case's settings from leaking into the next.
    for (const Case& k : cases) {
        Core c;
        c.settings().write_int("config", "show_type_login", k.mask);
        c.settings().write_int("config", "type_login", k.last);
        TfrmLogin login(*c.dm);
        auto* cb = child<QComboBox>(login, "cbMode");
        QList<int> got;
        for (int i = 0; i < cb->count(); ++i) got << cb->itemData(i).toInt();
        QCOMPARE(got, k.offered);
        QCOMPARE(login.mode(), k.selected);
        // Item labels come from the language section "setting/login", keyed by the mode value. The
        // first item is checked against the first offered mode.
        QCOMPARE(cb->itemText(0), c.dm->language().text("setting/login", k.offered[0]));
    }
}

void TestLogin::serverLoginAnswers_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pwd");
    QTest::addColumn<bool>("down");
    QTest::addColumn<QString>("box");
    // The wrong password and the unknown user expect the same message, so the box does not reveal
    // which of the two failed.
    QTest::newRow("wrong password") << "admin" << "wrong" << false << QString::fromUtf8("用户名或密码错误");
    QTest::newRow("unknown user") << "nobody" << "x" << false << QString::fromUtf8("用户名或密码错误");
    QTest::newRow("disabled user") << "off" << "pw off" << false << QString::fromUtf8("用户被禁用");
    // The empty-password row expects its own message, which comes from a check made in the dialog
    // before any request is sent.
    QTest::newRow("empty password") << "admin" << "" << false << QString::fromUtf8("用户名或密码不能为空!");
    QTest::newRow("server down") << "admin" << "pw" << true << QString::fromUtf8("登录失败 请检查网络!");
}

void TestLogin::serverLoginAnswers() {
    QFETCH(QString, user);
    QFETCH(QString, pwd);
    QFETCH(bool, down);
    QFETCH(QString, box);
    QTemporaryDir srv_dir;
    std::unique_ptr<sdtest::ServerProcess> srv;
    // These defaults are only kept in the down case. Both the web endpoint and the gateway then
    // point at a port with no listener.
    QString web = free_url();
    QString gateway = web + "api/dbsqlquery";
    if (!down) {
        srv = std::make_unique<sdtest::ServerProcess>(srv_dir.path().toStdString(), std::vector<std::string>{"--init-demo", "5"});
        QVERIFY(srv->port("web") > 0);
        web = QStringLiteral("http://127.0.0.1:%1/").arg(srv->port("web"));
        gateway = QStringLiteral("http://127.0.0.1:%1/api/dbsqlquery").arg(srv->port("gateway"));
        // The disabled user must exist before the test client tries it, so an administrator
        // session creates it through the org interface with isEnable 0.
        if (user == "off") {
            // A user the administrator disabled.
            Core admin(web + "trans_https");
            admin.dm->Furl_db = gateway;
            // login_svr with a null callback is used here as a blocking call that returns success.
            QVERIFY(admin.dm->login_svr("admin", QString::fromStdString(sdtest::demo_password(*srv)), nullptr));
            QVERIFY(admin.dm->org().addorset_user(
                0, json{{"name", "off"}, {"pwd", "pw off"}, {"type_user", "3"}, {"id_unit", "1"}, {"isEnable", 0}}));
        }
    }
    Core c(web + "trans_https");
    c.dm->Furl_db = gateway;
    TfrmLogin login(*c.dm);
    auto* cb = child<QComboBox>(login, "cbMode");
    cb->setCurrentIndex(cb->findData(int(kTransServer)));
    child<QComboBox>(login, "cboUser")->setEditText(user);
    child<QLineEdit>(login, "edtPwd")->setText(pwd);
    // After a failed login the dialog stays open and usable: it is not accepted, the button is
    // enabled again, the busy label is hidden, and the typed name remains.
    child<QPushButton>(login, "btnLogin")->click();
    QCOMPARE(c.last_box(), box);
    QCOMPARE(login.result(), int(QDialog::Rejected));
    QVERIFY(child<QPushButton>(login, "btnLogin")->isEnabled());
    QVERIFY(child<QLabel>(login, "lbBusy")->isHidden());
    // The values stay for the next try.
    QCOMPARE(child<QComboBox>(login, "cboUser")->currentText(), user);
    // No remembered-logins file is written when the login failed.
    QVERIFY(!QFile::exists(login.key_file()));
}

void TestLogin::serverLoginKeepsTheWindowRunning() {
    QTemporaryDir srv_dir;
    sdtest::ServerProcess srv(srv_dir.path().toStdString(), {"--init-demo", "20"});
    const QString pwd = QString::fromStdString(sdtest::demo_password(srv));
    QVERIFY(!pwd.isEmpty());
    Core c(QStringLiteral("http://127.0.0.1:%1/trans_https").arg(srv.port("web")));
    c.dm->Furl_db = QStringLiteral("http://127.0.0.1:%1/api/dbsqlquery").arg(srv.port("gateway"));
    TfrmLogin login(*c.dm);
    login.show();
    child<QComboBox>(login, "cboUser")->setEditText("admin");
    child<QLineEdit>(login, "edtPwd")->setText(pwd);
    auto* button = child<QPushButton>(login, "btnLogin");
    // ticks counts timer callbacks seen while a login runs, and second records whether a second
    // login() call made during that time was accepted (1) or refused (0). The two flags stay true
    // only if every tick saw the button disabled and the busy label visible.
    int ticks = 0, second = -1;
    bool disabled = true, busy_shown = true;
    QTimer timer;
    timer.setInterval(1);
    // The one-millisecond timer samples the dialog while the login is in flight. The callback
    // returns early whenever no login is running, so ticks before or after the request do not
    // count.
    connect(&timer, &QTimer::timeout, this, [&] {
        if (!c.dm->login_running()) return;
        ++ticks;
        disabled = disabled && !button->isEnabled();
        busy_shown = busy_shown && child<QLabel>(login, "lbBusy")->isVisible();
        if (second < 0) second = login.login() ? 1 : 0;
    });
    timer.start();
    // The checks below need this click to keep dispatching events until the login has ended. The
    // timer fires while the click is still running, which is how a responsive window is proven.
    button->click();
    timer.stop();
    QVERIFY2(c.dlg.calls.empty(), qPrintable(c.last_box()));
    QCOMPARE(login.result(), int(QDialog::Accepted));
    QVERIFY(ticks > 0);
    QVERIFY(disabled);
    QVERIFY(busy_shown);
    // A second login attempt while the first runs must be refused.
    QCOMPARE(second, 0);
    QCOMPARE(c.dm->FUser, QStringLiteral("admin"));
    // A successful login stores the user name and the chosen mode in the settings for the next
    // start.
    QCOMPARE(c.settings().read_string("svr", "user"), QStringLiteral("admin"));
    QCOMPARE(c.settings().read_int("config", "type_login"), int(kTransServer));
}

void TestLogin::rememberedServerLoginKeepsOnlyTheDigest() {
    QTemporaryDir srv_dir;
    sdtest::ServerProcess srv(srv_dir.path().toStdString(), {"--init-demo", "5"});
    const QString pwd = QString::fromStdString(sdtest::demo_password(srv));
    const QString web = QStringLiteral("http://127.0.0.1:%1/trans_https").arg(srv.port("web"));
    const QString gateway = QStringLiteral("http://127.0.0.1:%1/api/dbsqlquery").arg(srv.port("gateway"));
    // The hex MD5 of the demo password, the only form of the password that may be stored on disk.
    const QString md5 = QString::fromStdString(md5_hex(pwd.toStdString()));
    QTemporaryDir data;
    QStringList digests;  // what the digest login was given
    auto digest_login = [&](const QString& user, const QString& d, std::function<void(bool)> done) {
        digests << user + "=" + d;
        done(d == md5);
        return true;
    };
    {
        Core c(web, data.path());
        c.dm->Furl_db = gateway;
        TfrmLogin login(*c.dm);
        login.set_digest_login(digest_login);
        child<QComboBox>(login, "cboUser")->setEditText("admin");
        child<QLineEdit>(login, "edtPwd")->setText(pwd);
        child<QCheckBox>(login, "cbKey_save")->setChecked(true);
        child<QPushButton>(login, "btnLogin")->click();
        QCOMPARE(login.result(), int(QDialog::Accepted));
        // A typed password goes through the normal login path, so the hook is not called. The
        // password field is emptied after the login.
        QVERIFY(digests.isEmpty());  // a typed password logs in as usual
        QVERIFY(child<QLineEdit>(login, "edtPwd")->text().isEmpty());
    }
    const QString key = data.path() + "/Temp.key";
    // The remembered entry has the form name=md5:<hex digest> followed by CRLF.
    QCOMPARE(key_text(key), "admin=md5:" + md5 + "\r\n");
    // Neither the key file's raw bytes, its unpacked text nor the ini file may contain the clear
    // password.
    for (const QString& f : {key, data.path() + "/signdesk.ini"})
        QVERIFY2(!file_bytes(f).contains(pwd.toUtf8()) && !key_text(key).contains(pwd), qPrintable(f));
    {
        // The next start: the remembered user with the digest behind the mask.
        Core c(web, data.path());
        // Data directory reused: the dialog preloads the remembered user, ticks remember, and
        // fills the password field with a mask that holds no part of the real password.
        TfrmLogin login(*c.dm);
        login.set_digest_login(digest_login);
        QCOMPARE(child<QComboBox>(login, "cboUser")->currentText(), QStringLiteral("admin"));
        QVERIFY(child<QCheckBox>(login, "cbKey_save")->isChecked());
        QVERIFY(!child<QLineEdit>(login, "edtPwd")->text().isEmpty());
        QVERIFY(!child<QLineEdit>(login, "edtPwd")->text().contains(pwd));
        // Another name typed: the remembered password is not theirs.
        child<QComboBox>(login, "cboUser")->setEditText("guest");
        QVERIFY(child<QLineEdit>(login, "edtPwd")->text().isEmpty());
        // Going through index -1 first makes the selection of row 0 an actual index change,
        // because setting the index a combo already has emits no signal. The dialog therefore
        // restores the mask for the remembered user.
        child<QComboBox>(login, "cboUser")->setCurrentIndex(-1);
        child<QComboBox>(login, "cboUser")->setCurrentIndex(0);
        QVERIFY(!child<QLineEdit>(login, "edtPwd")->text().isEmpty());
        child<QPushButton>(login, "btnLogin")->click();
        // The hook received admin's stored digest and never the password.
        QCOMPARE(digests, QStringList{"admin=" + md5});
        QCOMPARE(login.result(), int(QDialog::Accepted));
    }
    {
        // The core's own digest login: the remembered digest signs in at the server.
        Core c(web, data.path());
        c.dm->Furl_db = gateway;
        // No hook is installed here, so the dialog falls back to the core's own digest login,
        // which must be accepted by the real server.
        TfrmLogin login(*c.dm);
        QVERIFY(!child<QLineEdit>(login, "edtPwd")->text().isEmpty());
        child<QPushButton>(login, "btnLogin")->click();
        QCOMPARE(login.result(), int(QDialog::Accepted));
        QCOMPARE(c.dm->FUser, QStringLiteral("admin"));
    }
    {
        // Without a digest login only the name is remembered.
        Core c(web, data.path());
        c.dm->Furl_db = gateway;
        TfrmLogin login(*c.dm);
        // A null hook turns off digest logins. The mask is not filled, and a successful login then
        // remembers only the name, with an empty value after '='.
        login.set_digest_login(nullptr);
        QVERIFY(child<QLineEdit>(login, "edtPwd")->text().isEmpty());
        child<QLineEdit>(login, "edtPwd")->setText(pwd);
        child<QPushButton>(login, "btnLogin")->click();
        QCOMPARE(login.result(), int(QDialog::Accepted));
        QCOMPARE(key_text(key), QStringLiteral("admin=\r\n"));
    }
    {
        // Clearing forgets it; nothing checked is refused.
        Core c(web, data.path());
        TfrmDel_log_user del(*c.dm, key);
        QCOMPARE(del.list().count(), 1);
        // Clearing with nothing checked returns false and shows the "select a user" message. After
        // one checked entry is cleared, the list and the file's text are empty.
        QVERIFY(!del.btnDelClick());
        QCOMPARE(c.last_box(), QString::fromUtf8("请选择用户!"));
        del.list().item(0)->setCheckState(Qt::Checked);
        QVERIFY(del.btnDelClick());
        QCOMPARE(c.last_box(), QString::fromUtf8("清理成功"));
        QCOMPARE(del.list().count(), 0);
        QCOMPARE(key_text(key), QString());
    }
}

void TestLogin::rememberedRelayLoginRoundTrip() {
    QTemporaryDir relay_dir;
    // The relay gets a user "op" with the password "relay secret".
    sdtest::add_relay_user(relay_dir.path().toStdString(), "op", "relay secret");
    QFile::remove(relay_dir.path() + "/pw.txt");
    sdtest::RelayProcess relay(relay_dir.path().toStdString(), 9, {});
    QVERIFY(relay.port() > 0);
    QTemporaryDir data;
    // Opens a dialog in relay mode against the local relay. A null pwd leaves the password field
    // as the dialog filled it, which the second start uses to log in from the remembered digest.
    // The relay answers asynchronously, so the lambda waits up to ten seconds for acceptance.
    auto log_in = [&](Core& c, const QString& pwd, bool remember) {
        c.settings().write_int("config", "show_type_login", 15);
        TfrmLogin login(*c.dm);
        auto* cb = child<QComboBox>(login, "cbMode");
        cb->setCurrentIndex(cb->findData(int(kTransRelay)));
        child<QLineEdit>(login, "edServer")->setText("127.0.0.1");
        child<QSpinBox>(login, "sePort")->setValue(relay.port());
        child<QComboBox>(login, "cboUser")->setEditText("op");
        if (!pwd.isNull()) child<QLineEdit>(login, "edtPwd")->setText(pwd);
        child<QCheckBox>(login, "cbKey_save")->setChecked(remember);
        child<QPushButton>(login, "btnLogin")->click();
        return QTest::qWaitFor([&] { return login.result() == QDialog::Accepted; }, 10000);
    };
    {
        Core c({}, data.path());
        QVERIFY(log_in(c, "relay secret", true));
        // The transport is freed before the Core is destroyed, and before the next start connects
        // again.
        c.dm->free_trans();
    }
    const QString ini = data.path() + "/signdesk.ini";
    QVERIFY(!file_bytes(ini).contains("relay secret"));
    {
        // The next start logs in with the remembered digest.
        Core c({}, data.path());
        // A remembered relay login stores only the MD5 of the password, under svr_simple/pwd_md5.
        QCOMPARE(c.settings().read_string("svr_simple", "pwd_md5"),
                 QString::fromStdString(md5_hex(std::string_view("relay secret"))));
        // This logs in from the stored digest with remember unchecked. Afterwards the digest is
        // removed from the ini file and only user=op stays.
        QVERIFY(log_in(c, QString(), false));
        c.dm->free_trans();
    }
    // Not remembered any more: only the name stays.
    QVERIFY(!file_bytes(ini).contains("pwd_md5"));
    QVERIFY(file_bytes(ini).contains("user=op"));
}

void TestLogin::rememberedFileFromAnOlderVersion() {
    QTemporaryDir data;
    const QString key = data.path() + "/Temp.key";
    // Clear passwords, the old marker entry, a broken line.
    const QByteArray old = "ann=plain pw\r\nRememberLogin=1\r\nbroken line\r\nbob=\r\n";
    QVERIFY(write_file_atomic(key, TRememberedLogins::pack(old)));
    Core c({}, data.path());
    // Opening the dialog rewrites the file. Each clear value becomes md5: plus its digest (the
    // marker's value "1" too), the broken line is dropped, and the empty entry stays empty.
    TfrmLogin login(*c.dm);
    const QString ann = "ann=md5:" + QString::fromStdString(md5_hex(std::string_view("plain pw")));
    QCOMPARE(key_text(key), ann + "\r\nRememberLogin=md5:" + QString::fromStdString(md5_hex(std::string_view("1"))) +
                                "\r\nbob=\r\n");
    // Only ann and bob appear as users.
    QCOMPARE(child<QComboBox>(login, "cboUser")->count(), 2);  // the marker is no user
    // An unreadable file: an empty list and a working dialog.
    QVERIFY(write_file_atomic(key, "\xff\xff\xff\x7f garbage"));
    TfrmLogin again(*c.dm);
    // The dialog still opens on content that cannot be unpacked, with no users, and a direct
    // load() reports false.
    QCOMPARE(child<QComboBox>(again, "cboUser")->count(), 0);
    TRememberedLogins bomb(key);
    QVERIFY(!bomb.load());
}

void TestLogin::settingsRefuseBadValues_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("box");
    // Web URL and gateway errors show on page 0, relay address errors on page 1. url is the
    // message for a bad server URL and host the one for a bad address.
    const QString url = QString::fromUtf8("服务器地址格式错误!");
    const QString host = QString::fromUtf8("地址格式错误!");
    QTest::newRow("url without scheme") << "edtIp_svr" << "example.org/mb/" << 0 << url;
    QTest::newRow("url of another scheme") << "edtIp_svr" << "ftp://example.org/" << 0 << url;
    QTest::newRow("url without host") << "edtIp_svr" << "http://" << 0 << url;
    QTest::newRow("url with a blank") << "edtIp_svr" << "http://exa mple.org/" << 0 << url;
    QTest::newRow("gateway with a blank") << "edtDb" << "10.0.0.1 x" << 0 << host;
    QTest::newRow("relay empty") << "edtIp_relay" << "" << 1 << host;
    QTest::newRow("relay short address") << "edtIp_relay" << "10.1.2" << 1 << host;
    QTest::newRow("relay with a command") << "edtIp_relay" << "a;rm -rf" << 1 << host;
}

void TestLogin::settingsRefuseBadValues() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(int, page);
    QFETCH(QString, box);
    Core c;
    // The settings file's bytes before the attempt, compared at the end to prove that a refused
    // apply writes nothing.
    const QByteArray before = file_bytes(c.dm->config().settings().path());
    TfrmSet_login set(*c.dm);
    // Loaded on the serial page, so the page checks below prove that apply switches to the page
    // holding the bad field.
    set.load(kTransSerial);
    set.findChild<QLineEdit*>(field)->setText(value);
    QVERIFY(!set.apply());
    QCOMPARE(c.last_box(), box);
    QCOMPARE(child<QTabWidget>(set, "pcSet")->currentIndex(), page);
    QCOMPARE(file_bytes(c.dm->config().settings().path()), before);
}

void TestLogin::settingsWriteEveryPage() {
    Core c;
    TSettings& s = c.settings();
    {
        // Pages neither shown nor changed keep what they hold: an empty
        // adapter choice stays empty (the first adapter at each start).
        s.write_string("local", "param_comm", "[]");
        TfrmSet_login set(*c.dm);
        // set_extra_ports adds names to the port list that ports() returns, beside whatever the
        // dialog finds on its own.
        set.set_extra_ports({"/tmp/sd-pty-a"});
        set.load(kTransRelay);
        QVERIFY(set.apply());
        QCOMPARE(s.read_string("local", "ip_local"), QString());
        QCOMPARE(s.read_string("local", "param_comm"), QStringLiteral("[]"));
    }
    // Two pseudo-terminal ports; the saved choice names only the second.
    s.write_string("local", "param_comm", R"([{"comm":"/tmp/sd-pty-b","baudrate":9600},{"comm":"/tmp/gone"}])");
    TfrmSet_login set(*c.dm);
    set.set_extra_ports({"/tmp/sd-pty-a", "/tmp/sd-pty-b"});
    set.load(kTransLan);
    // load() opens the tab whose index equals the mode.
    QCOMPARE(child<QTabWidget>(set, "pcSet")->currentIndex(), int(kTransLan));
    const QStringList ports = set.ports();
    // The rows are named cbComm<i> and cboBaud<i> by the port's index in ports(), so the indexes
    // are looked up rather than assumed.
    const int a = int(ports.indexOf("/tmp/sd-pty-a")), b = int(ports.indexOf("/tmp/sd-pty-b"));
    QVERIFY(a >= 0 && b >= 0);
    auto row = [&](int i) {
        return std::make_pair(set.findChild<QCheckBox*>(QStringLiteral("cbComm%1").arg(i)),
                              set.findChild<QComboBox*>(QStringLiteral("cboBaud%1").arg(i)));
    };
    QVERIFY(!row(a).first->isChecked());
    QCOMPARE(row(a).second->currentText(), QStringLiteral("115200"));
    QVERIFY(row(b).first->isChecked());
    QCOMPARE(row(b).second->currentText(), QStringLiteral("9600"));
    {
        // A configured pseudo-terminal is offered while it exists.
        sdtest::Pty pty;
        // A real pseudo-terminal that only appears in param_comm, and is not passed through
        // set_extra_ports, is still listed and loads checked with its saved baud rate.
        QVERIFY(!pty.path.empty());
        const QString path = QString::fromStdString(pty.path);
        s.write_string("local", "param_comm", QStringLiteral(R"([{"comm":"%1","baudrate":38400}])").arg(path));
        TfrmSet_login with_pty(*c.dm);
        with_pty.load(kTransSerial);
        const int i = int(with_pty.ports().indexOf(path));
        QVERIFY(i >= 0);
        QVERIFY(with_pty.findChild<QCheckBox*>(QStringLiteral("cbComm%1").arg(i))->isChecked());
        QCOMPARE(with_pty.findChild<QComboBox*>(QStringLiteral("cboBaud%1").arg(i))->currentText(), QStringLiteral("38400"));
    }
    // The adapters hold IPv4 addresses only, loopback among them.
    auto* nic = child<QComboBox>(set, "cboNIC_local");
    QVERIFY(nic->findText("127.0.0.1") >= 0);
    nic->setCurrentIndex(nic->findText("127.0.0.1"));

    // The surrounding blanks are expected to be trimmed. The trimmed URL is both stored in the
    // settings and copied into the core's FUrl_web.
    child<QLineEdit>(set, "edtIp_svr")->setText(" https://signs.example.org/mb/ ");
    child<QLineEdit>(set, "edtDb")->setText("10.0.0.9");
    child<QSpinBox>(set, "sePort_lpc")->setValue(18100);
    // The relay fields map to the svr_simple section: edtIp_relay to ip_svr and sePort_svr to
    // port.
    child<QLineEdit>(set, "edtIp_relay")->setText("relay.example.org");
    child<QSpinBox>(set, "sePort_svr")->setValue(9600);
    child<QSpinBox>(set, "sePort_local")->setValue(9100);
    row(a).first->setChecked(true);
    row(a).second->setCurrentText("57600");
    row(b).first->setChecked(false);
    QVERIFY(set.apply());
    QVERIFY(c.dlg.calls.empty());
    QCOMPARE(s.read_string("web", "url"), QStringLiteral("https://signs.example.org/mb/"));
    QCOMPARE(c.dm->FUrl_web, QStringLiteral("https://signs.example.org/mb/"));
    QCOMPARE(s.read_string("dbapi", "url"), QStringLiteral("10.0.0.9"));
    QCOMPARE(s.read_int("web", "port_lpc"), 18100);
    QCOMPARE(s.read_string("svr_simple", "ip_svr"), QStringLiteral("relay.example.org"));
    QCOMPARE(s.read_int("svr_simple", "port"), 9600);
    QCOMPARE(s.read_string("local", "ip_local"), QStringLiteral("127.0.0.1"));
    QCOMPARE(s.read_int("local", "port_local"), 9100);
    // Only the checked row is written, with the baud rate chosen in it. Unchecked pty-b and the
    // absent port are dropped.
    QCOMPARE(s.read_string("local", "param_comm"), QStringLiteral(R"([{"comm":"/tmp/sd-pty-a","baudrate":57600}])"));
    // No row checked: an empty choice.
    row(a).first->setChecked(false);
    QVERIFY(set.apply());
    // With no row checked the stored value is an empty string, not "[]".
    QCOMPARE(s.read_string("local", "param_comm"), QString());
}

void TestLogin::modifyPasswordChecks_data() {
    QTest::addColumn<QString>("old_pwd");
    QTest::addColumn<QString>("new_pwd");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QString>("box");
    // An empty old password is refused with the old-password message, before the new one is looked
    // at.
    QTest::newRow("no old") << "" << "n" << "n" << QString::fromUtf8("旧密码错误!");
    // A new password of blanks counts as empty.
    QTest::newRow("no new") << "o" << "  " << "n" << QString::fromUtf8("请输入新密码!");
    QTest::newRow("no repetition") << "o" << "n" << "" << QString::fromUtf8("请再次输入新密码!");
    QTest::newRow("different") << "o" << "n1" << "n2" << QString::fromUtf8("再次输入的新密码不一致!");
    // New passwords are compared after trimming: " n " matches "n", and new_password() returns the
    // trimmed value.
    QTest::newRow("good") << "o" << " n " << "n" << QString();
}

void TestLogin::modifyPasswordChecks() {
    QFETCH(QString, old_pwd);
    QFETCH(QString, new_pwd);
    QFETCH(QString, again);
    QFETCH(QString, box);
    Core c;
    TfrmModify_pwd d(*c.dm);
    child<QLineEdit>(d, "edtPwd_old")->setText(old_pwd);
    child<QLineEdit>(d, "edtPwd_new")->setText(new_pwd);
    child<QLineEdit>(d, "edtPwd_re")->setText(again);
    // check() succeeds exactly when no message is expected, and then no box is shown, so last_box
    // stays empty.
    QCOMPARE(d.check(), box.isEmpty());
    QCOMPARE(c.last_box(), box);
    if (box.isEmpty()) QCOMPARE(d.new_password(), QStringLiteral("n"));
    // Showing the dialog again must clear the fields, so no earlier input remains on screen.
    d.show();  // shown again: empty fields
    QVERIFY(child<QLineEdit>(d, "edtPwd_old")->text().isEmpty());
}

void TestLogin::changePasswordOnTheServer() {
    QTemporaryDir srv_dir;
    sdtest::ServerProcess srv(srv_dir.path().toStdString(), {"--init-demo", "5"});
    const QString pwd = QString::fromStdString(sdtest::demo_password(srv));
    const QString web = QStringLiteral("http://127.0.0.1:%1/trans_https").arg(srv.port("web"));
    const QString gateway = QStringLiteral("http://127.0.0.1:%1/api/dbsqlquery").arg(srv.port("gateway"));
    Core c(web);
    c.dm->Furl_db = gateway;
    // A real login first, because change_password works on the logged-in user.
    QVERIFY(c.dm->login_svr("admin", pwd, nullptr));
    QCOMPARE(c.dm->FUser, QStringLiteral("admin"));
    TfrmMain w(*c.dm);
    // A wrong old password is refused by the server with the same message as a failed login.
    QVERIFY(!w.change_password("not it", "n3w pass"));
    QCOMPARE(c.last_box(), QString::fromUtf8("用户名或密码错误"));
    QVERIFY(w.change_password(pwd, "n3w pass"));
    QCOMPARE(c.last_box(), QString::fromUtf8("密码修改成功"));
    Core again(web);
    again.dm->Furl_db = gateway;
    bool ok = false;
    // The new password is checked through a separate core. ok is read right after the call, so the
    // callback runs before login_svr returns.
    again.dm->login_svr("admin", "n3w pass", [&](bool r) { ok = r; });
    QVERIFY2(ok, qPrintable(again.last_box()));
    // Other modes have no server to ask.
    Core lan;
    // With LAN mode set there is no server, and change_password refuses with the
    // frmMain/unavailable text.
    lan.dm->FType_trans = kTransLan;
    TfrmMain wl(*lan.dm);
    QVERIFY(!wl.change_password("a", "b"));
    QCOMPARE(lan.last_box(), lan.dm->language().text("frmMain/unavailable"));
}

void TestLogin::languageSwitchChangesTheTexts() {
    Core c;
    c.settings().write_int("config", "show_type_login", 15);
    TfrmLogin login(*c.dm);
    // Opening the settings creates their dialog; it is closed at once.
    QTimer::singleShot(0, &login, [&] { login.settings_dialog()->reject(); });
    QVERIFY(login.open_settings());
    auto* btn = child<QPushButton>(login, "btnLogin");
    QCOMPARE(btn->text(), QString::fromUtf8("登录"));
    QVERIFY(c.dm->language().load_language(kLanguageEnglish));
    // Loading a language only changes the texts after loadlanguage() is called. That call also
    // retitles the settings dialog created above.
    login.loadlanguage();
    QCOMPARE(btn->text(), QStringLiteral("Log in"));
    QCOMPARE(child<QCheckBox>(login, "cbKey_save")->text(), QStringLiteral("Remember password"));
    QCOMPARE(child<QComboBox>(login, "cbMode")->itemText(0), QStringLiteral("Server"));
    QCOMPARE(login.windowTitle(), QStringLiteral("Login"));
    QVERIFY(login.settings_dialog());
    QCOMPARE(login.settings_dialog()->windowTitle(), QStringLiteral("Login settings"));
    QVERIFY(c.dm->language().load_language(kLanguageChinese));
    login.loadlanguage();
    QCOMPARE(btn->text(), QString::fromUtf8("登录"));
}

void TestLogin::pushStateInTheStatusPane() {
    Core c;
    c.dm->FType_trans = kTransServer;
    TfrmMain w(*c.dm);
    auto* pane = child<QLabel>(w, "lbPush");
    // The unknown state 77 is expected to show the same text as kPushNone.
    struct Case {
        int state;
        const char* zh;
        const char* en;
    } cases[] = {
        {kPushNone, "推送未连接", "Push link not connected"},
        {kPushConnected, "推送已连接", "Push link connected"},
        {kPushLoggedIn, "服务器连接正常", "Connected to the server"},
        {kPushError, "推送连接异常", "Push link error"},
        {77, "推送未连接", "Push link not connected"},
    };
    // Each case first reloads Chinese so every state starts from the same language.
    // on_language_click then switches to English and must redraw the pane's text for the current
    // state without a new set_push_state.
    for (const Case& k : cases) {
        QVERIFY(c.dm->language().load_language(kLanguageChinese));
        w.loadlanguage();
        w.set_push_state(k.state);
        QCOMPARE(pane->text(), QString::fromUtf8(k.zh));
        // A language change shows the same state in the new language.
        QVERIFY(w.on_language_click(kLanguageEnglish));
        QCOMPARE(pane->text(), QString::fromUtf8(k.en));
    }
}

QTEST_MAIN(TestLogin)
#include "test_login.moc"
