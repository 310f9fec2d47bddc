// The weather fetcher: keys in turn, deadlines, the log form, real HTTP on loopback.

#include "program/model/weather.h"
#include "server/weather_fetch.h"
#include "tests/program/program_test_util.h"
#include "tests/program/weather_answer.h"
#include "tests/support/log_file.h"

#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace sd::test {
namespace {

TEST(WeatherFetch, AddressAndLogForm) {
    TWeatherSettings s;
    s.url = QStringLiteral("http://127.0.0.1:8/");
    // The location holds '&' and "ak=", yet must stay a single location item, and the key's '+'
    // must decode as '+', with exactly one ak item.
    const QUrl url = weather_url(s, QStringLiteral("深圳&ak=evil"), QStringLiteral("KEY+1"));
    EXPECT_EQ(url.path(), QStringLiteral("/telematics/v3/weather"));
    const QUrlQuery q(url);
    EXPECT_EQ(q.allQueryItemValues(QStringLiteral("ak"), QUrl::FullyDecoded), QStringList{QStringLiteral("KEY+1")});
    EXPECT_EQ(q.queryItemValue(QStringLiteral("location"), QUrl::FullyDecoded), QStringLiteral("深圳&ak=evil"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("output")), QStringLiteral("json"));
    // The log form of the address must leave out the key.
    EXPECT_FALSE(weather_url_for_log(url).contains(QStringLiteral("KEY")));
}

// Answers each request from a list (or never, when the list runs out).
struct FakeHttp : IWeatherHttp {
    std::vector<std::pair<bool, QByteArray>> answers;
    std::vector<QUrl> asked;
    std::vector<std::function<void(bool, const QByteArray&)>> pending;
    // The nth request gets the nth answer inside get itself; once the list runs out, the callback
    // is kept in pending and the request never completes unless the test calls it.
    void get(const QUrl& url, int, std::function<void(bool, const QByteArray&)> done) override {
        asked.push_back(url);
        if (asked.size() <= answers.size()) {
            const auto& a = answers[asked.size() - 1];
            done(a.first, a.second);
        } else {
            pending.push_back(std::move(done));
        }
    }
};

struct Result {
    int count = 0;
    QString city, data;
};

// Counts weather_ready signals; when the fetch finished inside fetch (as FakeHttp answers at
// once), no loop runs, otherwise it waits for the signal.
Result run(TWeatherFetcher& f, const QString& city, bool expect_start = true) {
    Result r;
    QObject::connect(&f, &TWeatherFetcher::weather_ready, [&](const QString& c, const QString& d) {
        ++r.count;
        r.city = c;
        r.data = d;
    });
    // With expect_start false, fetch must refuse to start and no wait happens.
    EXPECT_EQ(f.fetch(city), expect_start);
    if (r.count == 0 && expect_start) {
        QEventLoop loop;
        QObject::connect(&f, &TWeatherFetcher::weather_ready, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // a guard, never the expected path
        loop.exec();
    }
    return r;
}

TWeatherSettings keys_settings() {
    TWeatherSettings s;
    s.url = QStringLiteral("http://127.0.0.1:9");
    // Two keys with distinct prefixes, so the log checks can search for each of them.
    s.keys = QStringList{QStringLiteral("FIRSTKEY0123456789abcdef"), QStringLiteral("SECONDKEY0123456789abcdef0123456")};
    return s;
}

TEST(WeatherFetch, OffWithoutKeys) {
    FakeHttp http;
    TWeatherSettings s = keys_settings();
    s.keys.clear();
    TWeatherFetcher f(s, &http);
    EXPECT_FALSE(f.enabled());
    run(f, QStringLiteral("深圳"), false);
    EXPECT_TRUE(http.asked.empty());
}

TEST(WeatherFetch, KeysInTurnAndNeverInTheLog) {
    sdtest::TLogFile log;
    ASSERT_TRUE(log.opened);

    FakeHttp http;
    // The first answer is a failure whose message quotes the first key; the fetcher is expected to
    // go on with the second key, and neither key may reach the log, not even through that message.
    http.answers = {{true, R"({"status":"fail","msg":"bad ak FIRSTKEY0123456789abcdef"})"}, {true, kWeatherAnswer}};
    TWeatherFetcher f(keys_settings(), &http);
    const Result r = run(f, QStringLiteral("深圳"));
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.city, QStringLiteral("深圳"));
    EXPECT_EQ(r.data, QString::fromUtf8(kWeatherAnswer));
    ASSERT_EQ(http.asked.size(), 2u);
    EXPECT_EQ(QUrlQuery(http.asked[1]).queryItemValue(QStringLiteral("ak")), keys_settings().keys[1]);

    const QByteArray text = log.text();
    EXPECT_TRUE(text.contains("get_url:"));
    EXPECT_FALSE(text.contains("FIRSTKEY"));
    EXPECT_FALSE(text.contains("SECONDKEY"));
}

TEST(WeatherFetch, AllKeysFail) {
    FakeHttp http;
    // A transport failure for the first key and an unparsable body for the second: the result is
    // kWeatherFailed and the fetcher is idle afterwards.
    http.answers = {{false, {}}, {true, "not json"}};
    TWeatherFetcher f(keys_settings(), &http);
    const Result r = run(f, QStringLiteral("x"));
    EXPECT_EQ(r.data, QString::fromLatin1(kWeatherFailed));
    EXPECT_FALSE(f.busy());
}

TEST(WeatherFetch, DeadlineEndsASilentFetch) {
    FakeHttp http;
    TWeatherSettings s = keys_settings();
    // No answers are listed, so the first request stays pending and only the 50 ms deadline can
    // end the fetch.
    s.deadline_ms = 50;
    TWeatherFetcher f(s, &http);
    const Result r = run(f, QStringLiteral("x"));
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.data, QString::fromLatin1(kWeatherFailed));
    // A late answer is dropped.
    int late = 0;
    QObject::connect(&f, &TWeatherFetcher::weather_ready, [&] { ++late; });
    // A single pending request shows no second key was tried after the deadline.
    ASSERT_EQ(http.pending.size(), 1u);
    // Calling the stored callback after the deadline must not emit weather_ready again.
    http.pending[0](true, kWeatherAnswer);
    EXPECT_EQ(late, 0);
}

TEST(WeatherFetch, OverQtNetworkOnLoopback) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    bool answer = true;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* sock = server.nextPendingConnection()) {
            QObject::connect(sock, &QTcpSocket::readyRead, sock, [sock, &answer] {
                sock->readAll();
                if (!answer) return;  // keeps the request hanging
                const QByteArray body(kWeatherAnswer);
                sock->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                            QByteArray::number(body.size()) + "\r\n\r\n" + body);
                sock->disconnectFromHost();
            });
        }
    });
    TWeatherSettings s = keys_settings();
    s.url = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    {
        // Built without an IWeatherHttp object, so the fetcher's own HTTP path runs against a real
        // socket; the block ends this fetcher before the second is made.
        TWeatherFetcher f(s);
        const Result r = run(f, QStringLiteral("深圳"));
        EXPECT_EQ(r.data, QString::fromUtf8(kWeatherAnswer));
    }
    // From here the peer reads requests and never replies, so only the 200 ms deadline ends the
    // fetch.
    answer = false;
    s.deadline_ms = 200;
    TWeatherFetcher f(s);
    const Result r = run(f, QStringLiteral("深圳"));
    EXPECT_EQ(r.data, QString::fromLatin1(kWeatherFailed));
}

}  // namespace
}  // namespace sd::test
