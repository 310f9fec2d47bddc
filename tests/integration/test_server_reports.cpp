// The reports service of signdesk-server driven by the program's reports
// client: device states recorded, the online log of a day and the current
// states read back, Basic authentication required, awkward device numbers
// kept apart, and the records kept across a restart.

#include "tests/support/server_process.h"

#include "server/reports/interface_reports.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using sd::json;
using sdtest::ServerDbTest;
using sdtest::ServerProcess;
using ServerReportsDb = ServerDbTest;

// The reports client is given this prefix. The raw posts below use full paths instead.
QString base_url(int port) { return QStringLiteral("http://127.0.0.1:%1/api/get/data/").arg(port); }

// The header is added only when auth is non-empty, so the "none" case sends no Authorization
// header at all.
sdtest::HttpResult post(int port, const QString& path, const json& body, const QByteArray& auth) {
    QList<QPair<QByteArray, QByteArray>> h;
    if (!auth.isEmpty()) h.append(qMakePair(QByteArray("Authorization"), auth));
    return sdtest::http_post(QStringLiteral("http://127.0.0.1:%1").arg(port) + path,
                             QByteArray::fromStdString(sd::js_dump(body)), h);
}

const QByteArray kAuth = sdtest::basic_auth("admin", sdtest::kReportsPwd);

json state(const std::string& devid, const char* st, qint64 ts) {
    return json{{"devid", devid}, {"state", st}, {"ip", "10.0.0.7"}, {"ts", ts}};
}

// Times today in epoch seconds, so the records fall in "today" whatever day the test runs.
qint64 today_at(int h, int m) { return QDateTime(QDate::currentDate(), QTime(h, m)).toSecsSinceEpoch(); }

TEST_P(ServerReportsDb, TheClientReadsTheLogAndTheCurrentStatesAcrossARestart) {
    QTemporaryDir dir;
    // options() comes from the parameterised ServerDbTest. It is kept so both runs use the same
    // database and the second server reads what the first stored.
    const auto opts = options();  // the same database for both runs
    const json records = json::array({state("9000000001", "online", today_at(8, 0)), state("9000000001", "offline", today_at(10, 0)),
                                      state("9000000001", "online", today_at(10, 20)), state("9000000002", "online", today_at(9, 0))});
    {
        // This server is destroyed at the end of the scope, before the second one starts.
        ServerProcess srv(dir.path().toStdString(), opts);
        ASSERT_GT(srv.port("reports"), 0);
        auto r = post(srv.port("reports"), QStringLiteral("/api/put/data/state"), records, kAuth);
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
    }
    ServerProcess srv(dir.path().toStdString(), opts);
    sd::TInterface_reports rep;
    rep.set_param_http(base_url(srv.port("reports")), QStringLiteral("admin"), QString::fromLatin1(sdtest::kReportsPwd));

    // Three ids are asked, but only two have records, so two entries come back.
    auto cur = rep.query_dev_cur(QStringLiteral("9000000001,9000000002,9000000003"));
    ASSERT_TRUE(cur && cur->is_array()) << (cur ? sd::js_dump(*cur) : "nothing");
    ASSERT_EQ(cur->size(), 2u);
    EXPECT_EQ(sd::js_str((*cur)[0], "devid"), "9000000001");
    EXPECT_EQ(sd::js_str((*cur)[0], "state"), "online");
    // Device 9000000001 went online at 8:00, offline at 10:00 and online at 10:20. The expected
    // on_ts is 10:20, while ts holds the 10:00 offline time.
    EXPECT_EQ(sd::js_int((*cur)[0], "on_ts"), today_at(10, 20));
    EXPECT_EQ(sd::js_int((*cur)[0], "ts"), today_at(10, 0));

    const QDate today = QDate::currentDate();
    auto log = rep.query_reports(0, QStringLiteral("9000000001"), today, today);
    ASSERT_TRUE(log && log->is_array() && log->size() == 1u) << (log ? sd::js_dump(*log) : "nothing");
    const std::string key = sd::js_str((*log)[0], "key");
    // The key must end with the device number.
    EXPECT_EQ(key.substr(key.size() - 10), "9000000001");
    const json& gps = (*log)[0]["gpsdata"];
    // One gpsdata entry for each of the device's three records.
    ASSERT_EQ(gps.size(), 3u);
    // The offline record says when the session it ends began.
    auto off = sd::js_parse(gps[std::to_string(today_at(10, 0) * 1000)].get<std::string>());
    ASSERT_TRUE(off);
    EXPECT_EQ(sd::js_str(*off, "state"), "offline");
    // The offline record's ts is the 8:00 start of the session, and offline_at is 10:00.
    EXPECT_EQ(sd::js_int(*off, "ts"), today_at(8, 0));
    EXPECT_EQ(sd::js_int(*off, "offline_at"), today_at(10, 0));
    EXPECT_EQ(sd::js_str(*off, "ip"), "10.0.0.7");

    // Another day holds nothing; the position log is empty.
    auto other = rep.query_reports(0, QStringLiteral("9000000001"), today.addDays(-3), today.addDays(-2));
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->empty());
    auto gpslog = rep.query_reports(1, QStringLiteral("9000000001"), today, today);
    ASSERT_TRUE(gpslog);
    EXPECT_TRUE(gpslog->empty());
}

TEST(ServerReports, RequiresBasicAuthentication) {
    QTemporaryDir dir;
    ServerProcess srv(dir.path().toStdString());
    const int port = srv.port("reports");
    const json q = json{{"cids", json::array({"9000000001"})}};
    // Every case posts the same body to currdevids. Only the right credentials may get 200.
    struct Case {
        const char* what;
        QByteArray auth;
        int status;
    } cases[] = {
        {"none", {}, 401},
        {"wrong password", sdtest::basic_auth("admin", "123456"), 401},
        {"wrong user", sdtest::basic_auth("root", sdtest::kReportsPwd), 401},
        {"not base64", "Basic %%%", 401},
        {"right", kAuth, 200},
    };
    for (const Case& c : cases) EXPECT_EQ(post(port, QStringLiteral("/api/get/data/currdevids"), q, c.auth).status, c.status) << c.what;
    // The write endpoint also rejects a request without credentials.
    EXPECT_EQ(post(port, QStringLiteral("/api/put/data/state"), state("9000000001", "online", 1), {}).status, 401);

    // The client with a wrong password gets nothing.
    sd::TInterface_reports rep;
    rep.set_param_http(base_url(port), QStringLiteral("admin"), QStringLiteral("wrong"));
    // The client returns an empty optional when refused.
    EXPECT_FALSE(rep.query_dev_cur(QStringLiteral("9000000001")));
}

TEST(ServerReports, AwkwardNumbersAndBadBodiesAreKeptApart) {
    QTemporaryDir dir;
    ServerProcess srv(dir.path().toStdString());
    const int port = srv.port("reports");
    // The device number mixes quotes, SQL text and a non-ASCII character. It must be stored and
    // returned unchanged.
    const std::string odd = "9'); DROP TABLE dev_state; --\"名";
    ASSERT_EQ(post(port, QStringLiteral("/api/put/data/state"), state(odd, "online", 100), kAuth).status, 200);
    auto r = post(port, QStringLiteral("/api/get/data/currdevids"), json{{"cids", json::array({odd, "9000000001"})}}, kAuth);
    ASSERT_EQ(r.status, 200);
    auto doc = sd::js_parse(r.body.toStdString());
    // Only the odd number comes back, since 9000000001 has no record on this fresh server.
    ASSERT_TRUE(doc && doc->size() == 1u) << r.body.toStdString();
    EXPECT_EQ(sd::js_str((*doc)[0], "devid"), odd);

    struct Case {
        const char* what;
        QString path;
        QByteArray body;
    } cases[] = {
        {"not JSON", QStringLiteral("/api/get/data/dev"), "{"},
        {"cids not an array", QStringLiteral("/api/get/data/currdevids"), "{\"cids\":\"9000000001\"}"},
        {"bad day", QStringLiteral("/api/get/data/dev"), "{\"date\":[\"2026-1\"],\"cids\":[\"1\"]}"},
        {"no device", QStringLiteral("/api/put/data/state"), "{\"state\":\"online\"}"},
    };
    // Each bad body is sent with valid credentials, so the 400 comes from the body and not from
    // authentication.
    for (const Case& c : cases) {
        QList<QPair<QByteArray, QByteArray>> h{qMakePair(QByteArray("Authorization"), kAuth)};
        EXPECT_EQ(sdtest::http_post(QStringLiteral("http://127.0.0.1:%1").arg(port) + c.path, c.body, h).status, 400) << c.what;
    }
}

// Every ServerReportsDb test runs once with "sqlite" and once with "postgres".
INSTANTIATE_TEST_SUITE_P(Db, ServerReportsDb, ::testing::Values("sqlite", "postgres"));

}  // namespace
