// The push channel of signdesk-server and the tasks it carries out on
// simulated signs: a login needs the user's current web token, heartbeats
// are answered; a command, a read and a program sent through the web API
// reach the signs, with progress and each sign's end pushed and stored;
// a sign that stops answering goes offline and comes back; a user of
// another unit hears nothing of these devices.

#include "tests/support/server_process.h"

#include "base/md5.h"
#include "server/push/push_codec.h"
#include "server/web/interface_web.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <deque>
#include <gtest/gtest.h>

namespace {

using sd::json;
using sdtest::demo_password;
using sdtest::DevSim;
using sdtest::ServerProcess;

// A push-link client: every text received is kept in order.
class PushClient {
public:
    // Connects at construction and blocks up to 5 s, pumping the event loop, until the socket is
    // either connected or closed. A refused handshake does not throw, so callers assert on
    // connected() before using the link.
    PushClient(int port, const QString& path = QStringLiteral("/kxwebsocket")) {
        // Each text frame is parsed as a push message. Parsed ones are kept as {cmd, msg} so
        // take_cmd can match on "cmd" and "msg.ids_dev". Anything unparsable is kept under "raw",
        // so news() still reports it.
        QObject::connect(&ws_, &QWebSocket::textMessageReceived, [this](const QString& t) {
            if (auto m = sd::parse_push_message(t.toStdString())) got_.push_back(json{{"cmd", m->cmd}, {"msg", m->msg}});
            else got_.push_back(json{{"raw", t.toStdString()}});
        });
        // closed() polls this flag rather than the socket state, so a disconnect that happened
        // before the call still counts.
        QObject::connect(&ws_, &QWebSocket::disconnected, [this] { closed_ = true; });
        ws_.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path)));
        wait_until([this] { return ws_.state() == QAbstractSocket::ConnectedState || closed_; }, 5000);
    }
    bool connected() const { return ws_.state() == QAbstractSocket::ConnectedState; }
    void send(const std::string& text) { ws_.sendTextMessage(QString::fromStdString(text)); }
    // Returns false if no disconnect came within wait_ms. A short wait, as 300 ms, is used to
    // check that the server kept the link open.
    bool closed(int wait_ms = 5000) {
        return wait_until([this] { return closed_; }, wait_ms);
    }
    // The first message (kept ones included) for which pred holds, taken out.
    std::optional<json> take(const std::function<bool(const json&)>& pred, int wait_ms = 15000) {
        std::optional<json> out;
        // The predicate is checked against the whole queue on every poll, so a match is found
        // whatever its arrival position. The erase is followed at once by return, so the iterator
        // is never advanced after it. On a timeout, out stays empty.
        wait_until([&] {
            for (auto it = got_.begin(); it != got_.end(); ++it)
                if (pred(*it)) {
                    out = *it;
                    got_.erase(it);
                    return true;
                }
            return false;
        }, wait_ms);
        return out;
    }
    std::optional<json> take_cmd(const std::string& cmd, const std::string& dev = "", int wait_ms = 15000) {
        // An empty dev matches any device. For example, take_cmd("login") finds the login answer
        // whatever its msg holds.
        return take([&](const json& m) { return sd::js_str(m, "cmd") == cmd && (dev.empty() || sd::js_str(m, "msg.ids_dev") == dev); },
                    wait_ms);
    }
    // Everything received so far that is not a login or heartbeat answer.
    std::vector<json> news() {
        // The 200 ms pump lets pushes still in flight arrive before the queue is read. Nothing is
        // removed from the queue here.
        pump(200);
        std::vector<json> out;
        for (const json& m : got_)
            if (sd::js_str(m, "cmd") != "ping" && sd::js_str(m, "cmd") != "login") out.push_back(m);
        return out;
    }

    // Socket signals fire only from the event loop, so this polls done about every 20 ms while
    // processing events. done is tested at least once; false is returned once more than wait_ms
    // has passed.
    static bool wait_until(const std::function<bool()>& done, int wait_ms) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > wait_ms) return false;
            pump(20);
        }
        return true;
    }
    static void pump(int ms) {
        // A nested event loop quit by a single-shot timer, so queued socket events are delivered
        // on this thread meanwhile.
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

private:
    QWebSocket ws_;
    // Every received message in arrival order. take() removes what it returns; news() only reads.
    std::deque<json> got_;
    bool closed_ = false;
};

// Logs in as the program does, with the web token; true when accepted.
bool push_login(PushClient& c, const std::string& user, const std::string& token) {
    c.send(sd::push_login_text(user, token));
    // The server's "login" reply counts as acceptance. A refused login closes the socket instead,
    // so no reply comes and this returns false after 5 s.
    return c.take_cmd("login", "", 5000).has_value();
}

// Device numbers start at 9000000001; for example, dev_id(2) is "9000000003". The server's demo
// signs are given the same numbers.
std::string dev_id(int i) { return std::to_string(9000000001LL + i); }

TEST(ServerPush, LoginNeedsTheUsersCurrentWebTokenAndPingsAreAnswered) {
    QTemporaryDir dir;
    // "--token-ttl 3" is paired with the 3500 ms sleep at the end, after which the same token must
    // no longer open the link.
    ServerProcess srv(dir.path().toStdString(), {"--init-demo", "5", "--token-ttl", "3"});
    ASSERT_GT(srv.port("push"), 0);
    sd::TInterface_web web;
    web.set_port(srv.port("web"));
    // token_get returns 0 on success. The web token it obtains is what the push login must carry.
    ASSERT_EQ(web.token_get(QStringLiteral("admin"), QString::fromStdString(demo_password(srv)), 2), 0);
    const std::string token = web.token().toStdString();

    {
        PushClient good(srv.port("push"));
        ASSERT_TRUE(good.connected());
        ASSERT_TRUE(push_login(good, "admin", token));
        // Two heartbeats in a row, each answered, show that the session stays usable after the
        // first. closed(300) then checks that the server did not drop it.
        good.send(sd::push_ping_text("admin", token));
        EXPECT_TRUE(good.take_cmd("ping", "", 5000));
        good.send(sd::push_ping_text("admin", token));
        EXPECT_TRUE(good.take_cmd("ping", "", 5000));
        EXPECT_FALSE(good.closed(300));
    }
    struct Case {
        const char* what;
        std::string text;
    } refused[] = {
        {"a random token", sd::push_login_text("admin", "1a2b3c4d")},
        {"a good token under another name", sd::push_login_text("nobody", token)},
        {"a heartbeat before any login", sd::push_ping_text("admin", token)},
        {"not JSON", "login admin"},
    };
    // Each refused text goes on a fresh connection, since the server is expected to close the
    // socket after refusing. news() being empty shows nothing other than login or heartbeat
    // answers reached the client before the close.
    for (const Case& c : refused) {
        PushClient bad(srv.port("push"));
        ASSERT_TRUE(bad.connected()) << c.what;
        bad.send(c.text);
        EXPECT_TRUE(bad.closed()) << c.what;
        EXPECT_TRUE(bad.news().empty()) << c.what;
    }
    {
        // The same port under a different path must be closed by the server.
        PushClient elsewhere(srv.port("push"), QStringLiteral("/other"));
        EXPECT_TRUE(elsewhere.closed()) << "a path other than the push path";
    }
    // Once the token has expired it opens nothing.
    QThread::msleep(3500);
    // A new connection after the sleep. The token was accepted earlier in this test, so only its
    // age can explain the refusal.
    PushClient late(srv.port("push"));
    ASSERT_TRUE(late.connected());
    late.send(sd::push_login_text("admin", token));
    EXPECT_TRUE(late.closed());
}

TEST(ServerPush, ADatabaseFileFromBeforeReadResultsKeepsItsTasks) {
    QTemporaryDir dir;
    {
        // The task table as the first version of the server made it, with one task.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        // The server started on this directory below must open this file with its older layout,
        // lacking the get_param column the reads now return.
        db.setDatabaseName(dir.path() + QStringLiteral("/signdesk-server.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral(
            "CREATE TABLE tasks (sno TEXT NOT NULL, devid TEXT NOT NULL, kind INTEGER NOT NULL, operate TEXT NOT NULL,"
            " value TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT '', program_name TEXT NOT NULL DEFAULT '',"
            " sproh_key TEXT NOT NULL DEFAULT '', aid TEXT NOT NULL, id_unit TEXT NOT NULL, ctime BIGINT NOT NULL,"
            " etime BIGINT NOT NULL DEFAULT 0, status INTEGER NOT NULL DEFAULT 2, code INTEGER NOT NULL DEFAULT 0,"
            " PRIMARY KEY (sno, devid))")));
        // Only the NOT NULL columns without defaults are given. The row takes status 2 and empty
        // texts from the table defaults.
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO tasks (sno, devid, kind, operate, aid, id_unit, ctime) "
                                          "VALUES ('900', '9000000001', 1, 'timing', 'admin', '1', 1000)")));
        db.close();
    }
    // Called after the scope has destroyed db and q, since Qt warns when a connection still in use
    // is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
    ServerProcess srv(dir.path().toStdString(), {"--init-demo", "5"});
    ASSERT_GT(srv.port("web"), 0) << "the server did not start on the older file";
    sd::TInterface_web web;
    web.set_port(srv.port("web"));
    ASSERT_EQ(web.token_get(QStringLiteral("admin"), QString::fromStdString(demo_password(srv)), 2), 0);
    auto old = web.get_task_by_ids(json::array({{{"sno", "900"}, {"no_dev", "9000000001"}}}), false);
    ASSERT_TRUE(old);
    ASSERT_EQ((*old)["data"].size(), 1u) << sd::js_dump(*old);
    EXPECT_EQ(sd::js_str((*old)["data"][0], "operate"), "timing");
    // The row read from the old table must not gain a get_param field.
    EXPECT_FALSE(sd::js_has((*old)["data"][0], "get_param"));
}

TEST(ServerPush, ASignThatRefusesACommandEndsItFailedWithItsErrorCode) {
    QTemporaryDir dir;
    // The simulator is started with an error status so that it refuses commands. Port 0 is passed,
    // and the port actually used is read back through port().
    DevSim sim({"--base-ip", "127.0.44.1", "--port", "0", "--error-status", "5", "--duration", "60"});
    ASSERT_GT(sim.port(), 0) << sim.ready();
    ServerProcess srv(dir.path().toStdString(),
                      {"--init-demo", "5", "--poll-ms", "300", "--demo-sign", "9000000001=127.0.44.1:" + std::to_string(sim.port())});
    sd::TInterface_web web;
    web.set_port(srv.port("web"));
    ASSERT_EQ(web.token_get(QStringLiteral("admin"), QString::fromStdString(demo_password(srv)), 2), 0);
    PushClient admin(srv.port("push"));
    ASSERT_TRUE(push_login(admin, "admin", web.token().toStdString()));
    auto sent = web.send_cmd({QStringLiteral("9000000001")}, json{{"cmd", "light"}, {"instruct", "light"}, {"light_type", 0}, {"light", 3}});
    ASSERT_TRUE(sent);
    // The "operate" push for the device is the task's end. Status 4 is expected here for a
    // refusal, against 3 for the successes in the later tests.
    auto end = admin.take_cmd("operate", "9000000001");
    ASSERT_TRUE(end);
    EXPECT_EQ(sd::js_int((*end)["msg"], "status"), 4);
    auto rec = web.get_task_by_ids(json::array({{{"sno", sd::js_str(*sent, "data.sno")}, {"no_dev", "9000000001"}}}), false);
    ASSERT_TRUE(rec);
    ASSERT_EQ((*rec)["data"].size(), 1u);
    EXPECT_EQ(sd::js_int((*rec)["data"][0], "status"), 4);
    // The stored record must carry the same code the push did, and it must be positive.
    EXPECT_EQ(sd::js_int((*rec)["data"][0], "code"), sd::js_int((*end)["msg"], "code"));
    EXPECT_GT(sd::js_int((*rec)["data"][0], "code"), 0) << "the sign's own error code";
}

// Three signs, each its own simulator so one can stop and start again.
class ServerSigns : public ::testing::Test {
protected:
    // Three signs out of the twenty demo devices, so dev_id(kSigns) and beyond have no address
    // behind them.
    static constexpr int kSigns = 3;

    // The simulators start first because the server's arguments need their ports. A failed ASSERT
    // inside the loop returns from SetUp before the server is made.
    void SetUp() override {
        for (int i = 0; i < kSigns; ++i) {
            ASSERT_TRUE(QDir().mkpath(save_dir(i)));
            // Port 0 on the first start. The port obtained is kept in ports_ so a restart can
            // reuse it, as the offline test does.
            start_sign(i, 0);
            ASSERT_GT(ports_[i], 0) << "sign " << i;
        }
        std::vector<std::string> args = {"--init-demo", "20", "--poll-ms", "300"};
        for (int i = 0; i < kSigns; ++i) args.insert(args.end(), {"--demo-sign", dev_id(i) + "=" + ip(i) + ":" + std::to_string(ports_[i])});
        srv_ = std::make_unique<ServerProcess>(dir_.path().toStdString(), args);
        ASSERT_GT(srv_->port("push"), 0);
        web_.set_port(srv_->port("web"));
        ASSERT_EQ(web_.token_get(QStringLiteral("admin"), QString::fromStdString(demo_password(*srv_)), 2), 0);
    }

    static std::string ip(int i) { return "127.0.43." + std::to_string(i + 1); }
    QString save_dir(int i) const { return dir_.path() + QStringLiteral("/sign%1").arg(i); }
    void start_sign(int i, int port) {
        sims_[i] = std::make_unique<DevSim>(std::vector<std::string>{"--base-ip", ip(i), "--port", std::to_string(port), "--id-base",
                                                                     dev_id(i), "--save-dir", save_dir(i).toStdString(), "--duration", "100"});
        ports_[i] = sims_[i]->port();
    }
    QStringList all_devices() const {
        QStringList out;
        for (int i = 0; i < kSigns; ++i) out << QString::fromStdString(dev_id(i));
        return out;
    }
    // The records of a sending, by device.
    std::map<std::string, json> records(const std::string& sno, bool program) {
        // One {sno, no_dev} pair per sign, sent in a single request. The result is keyed by each
        // record's "device" field; a failed request gives an empty map.
        json list = json::array();
        for (int i = 0; i < kSigns; ++i) list.push_back({{"sno", sno}, {"no_dev", dev_id(i)}});
        std::map<std::string, json> out;
        if (auto r = web_.get_task_by_ids(list, program))
            for (const json& e : (*r)["data"]) out[sd::js_str(e, "device")] = e;
        return out;
    }

    // Declared first, so it is destroyed last, after the server and simulators that write into it.
    QTemporaryDir dir_;
    std::unique_ptr<DevSim> sims_[kSigns];
    int ports_[kSigns] = {};
    std::unique_ptr<ServerProcess> srv_;
    sd::TInterface_web web_;
};

TEST_F(ServerSigns, CommandsReadsAndProgramsReachTheSignsAndTheirEndsArePushed) {
    PushClient admin(srv_->port("push"));
    ASSERT_TRUE(push_login(admin, "admin", web_.token().toStdString()));
    // A user of the second unit, below the one that holds every device.
    sdtest::Gateway g(srv_->port("gateway"));
    // The gateway gets the MD5 hex of the same plain text that the web login below sends.
    auto made = g.call("kx_addorset_user", json::array({0, "other", sd::md5_hex(std::string_view("pw-other")), 2, "", "", "", "", "2", 1}));
    ASSERT_EQ(made.status, 200);
    sd::TInterface_web web_other;
    web_other.set_port(srv_->port("web"));
    ASSERT_EQ(web_other.token_get(QStringLiteral("other"), QStringLiteral("pw-other"), 2), 0);
    PushClient other(srv_->port("push"));
    ASSERT_TRUE(push_login(other, "other", web_other.token().toStdString()));

    // A setting: brightness 7 on every sign.
    auto sent = web_.send_cmd(all_devices(), json{{"cmd", "light"}, {"instruct", "light"}, {"light_type", 0}, {"light", 7}});
    ASSERT_TRUE(sent);
    const std::string sno = sd::js_str(*sent, "data.sno");
    // One "operate" push per sign, each carrying this sending's sno and status 3.
    for (int i = 0; i < kSigns; ++i) {
        auto end = admin.take_cmd("operate", dev_id(i));
        ASSERT_TRUE(end) << "sign " << i;
        EXPECT_EQ(sd::js_str((*end)["msg"], "sno"), sno);
        EXPECT_EQ(sd::js_int((*end)["msg"], "status"), 3) << sd::js_dump(*end);
    }
    for (auto& [dev, r] : records(sno, false)) {
        EXPECT_EQ(sd::js_int(r, "status"), 3) << dev;
        // A finished record must also carry an end time.
        EXPECT_FALSE(sd::js_str(r, "etime").empty()) << dev;
    }

    // A device without an address keeps its task waiting; a command the
    // signs cannot be given from here ends failed at once.
    const std::string unplaced = dev_id(kSigns);
    auto waiting = web_.send_cmd({QString::fromStdString(unplaced), QString::fromStdString(dev_id(0))},
                                 json{{"cmd", "sync"}, {"instruct", "sync"}, {"type", 1}});
    ASSERT_TRUE(waiting);
    // The sign in the same sending still ends and is pushed, even though its partner waits.
    EXPECT_TRUE(admin.take_cmd("operate", dev_id(0)));
    auto upgrade = web_.send_cmd({QString::fromStdString(dev_id(1))},
                                 json{{"cmd", "upgrade"}, {"instruct", "upgrade"}, {"key", "k"}, {"checksum", "1"}, {"model", "m"}});
    ASSERT_TRUE(upgrade);
    auto failed = admin.take_cmd("operate", dev_id(1));
    ASSERT_TRUE(failed);
    EXPECT_EQ(sd::js_int((*failed)["msg"], "status"), 4);
    // No end is pushed for the unplaced device within 300 ms. Its server record keeps status 2.
    EXPECT_FALSE(admin.take_cmd("operate", unplaced, 300));
    auto kept = web_.get_task_by_ids(json::array({{{"sno", sd::js_str(*waiting, "data.sno")}, {"no_dev", unplaced}}}), false);
    ASSERT_TRUE(kept);
    ASSERT_EQ((*kept)["data"].size(), 1u);
    EXPECT_EQ(sd::js_int((*kept)["data"][0], "status"), 2);

    // A read gives back what the signs now hold.
    auto read = web_.send_cmd(all_devices(), json{{"cmd", "get"}, {"instruct", "get_light"}});
    ASSERT_TRUE(read);
    const std::string read_sno = sd::js_str(*read, "data.sno");
    for (int i = 0; i < kSigns; ++i) {
        // "get_instruct" pushes carry the values read back. The 7 is the brightness set earlier in
        // this test.
        auto got = admin.take_cmd("get_instruct", dev_id(i));
        ASSERT_TRUE(got) << "sign " << i;
        EXPECT_EQ(sd::js_int((*got)["msg"], "data.light.value_fix"), 7) << sd::js_dump(*got);
    }
    auto read_records = records(read_sno, false);
    ASSERT_EQ(read_records.size(), size_t(kSigns));
    for (auto& [dev, r] : read_records) {
        EXPECT_EQ(sd::js_int(r, "status"), 3) << dev;
        // get_param is stored as JSON text inside the record, so it is parsed before its fields
        // are checked.
        auto param = sd::js_parse(sd::js_str(r, "get_param"));
        ASSERT_TRUE(param) << dev;
        EXPECT_EQ(sd::js_str(*param, "instruct"), "get_light");
        EXPECT_EQ(sd::js_int(*param, "value_fix"), 7);
    }

    // A program of one text item, stored in the server's form and sent.
    const std::string group = sd::js_str(*web_.addorset_group_pgm(QStringLiteral("组"), {}), "data.id");
    const json pro = {{"program_name", "欢迎"}, {"program_group", group}, {"program_no", 1}, {"width", 64}, {"height", 32},
                      {"type_color", 1}, {"program_type", 0}};
    // Long enough for several frames.
    std::string text;
    // 300 repeats of a four-character phrase make 1200 characters, so the program spans several
    // frames.
    for (int i = 0; i < 300; ++i) text += "欢迎光临";
    const json data = json::array({{{"info_pos", {{"x", 0}, {"y", 0}, {"w", 64}, {"h", 32}}},
                                    {"list_item", json::array({{{"type", "text"}, {"value", "<div>" + text + "</div>"}, {"fontSize", 16}}})}}});
    auto up = web_.upload_data_pgm(sd::js_dump(pro), sd::js_dump(data), {}, {});
    ASSERT_TRUE(up);
    const std::string id = sd::js_str(*up, "data.program_id");
    auto pg = web_.send_pgm(all_devices(), {QString::fromStdString(id)}, true, true);
    ASSERT_TRUE(pg);
    // A status of 1 in the reply means the sending was taken. The sno comes from the first element
    // of extend_data.
    ASSERT_EQ(sd::js_int(*pg, "status"), 1) << sd::js_dump(*pg);
    const std::string pgm_sno = sd::js_str((*pg)["extend_data"][0], "sno");
    for (int i = 0; i < kSigns; ++i) {
        auto end = admin.take_cmd("program", dev_id(i));
        ASSERT_TRUE(end) << "sign " << i;
        EXPECT_EQ(sd::js_int((*end)["msg"], "status"), 3) << sd::js_dump(*end);
        EXPECT_EQ(sd::js_str((*end)["msg"], "sno"), pgm_sno);
        // The sign kept the text it was sent.
        EXPECT_FALSE(QDir(save_dir(i)).entryList(QDir::Files).isEmpty()) << "sign " << i;
    }
    for (auto& [dev, r] : records(pgm_sno, true)) EXPECT_EQ(sd::js_int(r, "status"), 3) << dev;
    // Each sign's progress through the frames came before its end.
    for (int i = 0; i < kSigns; ++i) {
        // Only 100 ms are allowed because the progress pushes must already be queued.
        // take_cmd("program") above removed only the ends, leaving earlier messages in place.
        // Progress must lie strictly between 0 and 100.
        auto p = admin.take_cmd("adSendProgress", dev_id(i), 100);
        ASSERT_TRUE(p) << "sign " << i;
        EXPECT_GT(sd::js_int((*p)["msg"], "progress"), 0);
        EXPECT_LT(sd::js_int((*p)["msg"], "progress"), 100);
        EXPECT_EQ(sd::js_str((*p)["msg"], "sno"), pgm_sno);
    }

    // The second unit's user must have received nothing but its login and heartbeat answers.
    EXPECT_TRUE(other.news().empty()) << sd::js_dump(other.news());
}

TEST_F(ServerSigns, ASignThatStopsAnsweringGoesOfflineAndComesBack) {
    PushClient admin(srv_->port("push"));
    ASSERT_TRUE(push_login(admin, "admin", web_.token().toStdString()));
    const std::string last = dev_id(kSigns - 1);
    // The last simulator is stopped. Up to 20 s is allowed for the server's polling to notice.
    sims_[kSigns - 1]->stop();
    auto off = admin.take_cmd("led_status", last, 20000);
    ASSERT_TRUE(off);
    EXPECT_EQ(sd::js_str((*off)["msg"], "status"), "offline");
    EXPECT_FALSE(sd::js_str((*off)["msg"], "off_date").empty());
    // rfind with position 0 matches only at the start, so this checks that "ver" begins with
    // "V1.0".
    EXPECT_EQ(sd::js_str((*off)["msg"], "ver").rfind("V1.0", 0), 0u) << sd::js_dump(*off);

    // Restarted on its old port, so the address the server was given still reaches it.
    start_sign(kSigns - 1, ports_[kSigns - 1]);
    auto on = admin.take_cmd("led_status", last, 20000);
    ASSERT_TRUE(on);
    EXPECT_EQ(sd::js_str((*on)["msg"], "status"), "online");
    EXPECT_EQ(sd::js_str((*on)["msg"], "type"), "SIM-T1");
    // The dates are compared as strings, so on_date must not sort before off_date.
    EXPECT_GE(sd::js_str((*on)["msg"], "on_date"), sd::js_str((*off)["msg"], "off_date"));
    // The other signs never changed.
    EXPECT_FALSE(admin.take_cmd("led_status", dev_id(0), 100));

    // Device ids are joined with commas. One entry per sign must come back.
    auto online = web_.query_dev_online(all_devices().join(QLatin1Char(',')));
    ASSERT_TRUE(online);
    EXPECT_EQ(online->size(), size_t(kSigns));
}

}  // namespace
