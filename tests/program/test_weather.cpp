// Weather items: the fields of an answer, the text template and the fetch.

#include "base/log.h"
#include "program/weather.h"
#include "program/weather_fetch.h"
#include "program_test_util.h"

#include <QGuiApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace sd::test {
namespace {

// An event loop for the fetcher. A GUI application, because other tests of
// this program need fonts and only one application object can exist.
void ensure_app() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_program";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

const char* const kAnswer =
    R"w({"status":"success","results":[{"currentCity":"北京","pm25":"80",)w"
    R"w("index":[{"title":"紫外线强度","zs":"弱","des":"无需防护"},{"title":"洗车","zs":"适宜","des":"可洗车"}],)w"
    R"w("weather_data":[{"date":"周三 03月06日 (实时：5℃)","weather":"晴","wind":"北风3级","temperature":"10 ~ -2℃"},)w"
    R"w({"date":"周四","weather":"阴","wind":"无","temperature":"8 ~ 0℃"}]}]})w";

TEST(WeatherText, FieldsOfAnAnswer) {
    const json f = weather_fields(kAnswer);
    EXPECT_EQ(f["city"], "北京");
    EXPECT_EQ(f["pm"], "80");
    EXPECT_EQ(f["rays"], "弱");
    EXPECT_EQ(f["rays_des"], "无需防护");
    EXPECT_EQ(f["carwash"], "适宜");
    EXPECT_EQ(f["clothes"], "failed.");
    EXPECT_EQ(f["week"], "周三");
    EXPECT_EQ(f["date"], "03月06日");
    EXPECT_EQ(f["temperature"], "10/-2℃");
    EXPECT_EQ(f["weather1"], "阴");
    EXPECT_EQ(f["week1"], "周四");
    EXPECT_EQ(f["wind3"], "failed.");
    for (const char* broken : {kWeatherFailed, "{", R"({"results":7})", R"({"results":[1]})"}) {
        const json g = weather_fields(broken);
        for (auto it = g.begin(); it != g.end(); ++it) EXPECT_EQ(it.value(), "failed.") << broken << " " << it.key();
    }
}

TEST(WeatherText, TemplateIsFilledIn) {
    json attr = parse(R"({"size":16,"text":"{city}:{weather} {nothing}","list_text":[{"text":"{pm}","color":1},{"text":"x{wind}"}]})");
    const json f = weather_format(attr, kAnswer);
    EXPECT_EQ(f["text"], "北京:晴 {nothing}");
    EXPECT_EQ(f["list_text"][0]["text"], "80");
    EXPECT_EQ(f["list_text"][1]["text"], "x北风3级");
    EXPECT_EQ(weather_format(attr, ""), attr);
}

TEST(WeatherText, ItemSettingsAndReading) {
    TLEDProgram p;
    TLEDRegion* r = p.AddNewRegion();
    TLEDText_weather w(r);
    w.apply_weather_json(parse(R"({"formatStr":"{city} {weather}","url":"http://x/w?location=%E4%B8%8A%E6%B5%B7&k=1"})"));
    EXPECT_EQ(w.FCityName, QStringLiteral("上海"));
    EXPECT_EQ(w.FAddr, QStringLiteral("上海"));
    EXPECT_EQ(w.simple_text(), QStringLiteral("{city} {weather}"));
    w.set_weather_data(QString::fromUtf8(kAnswer));
    ASSERT_TRUE(w.FjsFormat);
    EXPECT_EQ((*w.FjsFormat)["text"], "北京 晴");

    // An empty address becomes the city; the settings may come as text.
    Loaded doc(parse(R"({"property_pro":{"width":64,"height":16},"list_region":[{"list_item":[
        {"type_item":"text_weather","text":"t","weather":{"id_city":"1","city":"广州","address":"",
         "json_weather":"{\"city\":\"成都\"}","day_inter":3}}]}]})"));
    ASSERT_TRUE(doc.ok);
    auto* item = dynamic_cast<TLEDText_weather*>(doc.program->FListRegion[0]->FListElement[0].get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->FCityName, QStringLiteral("成都"));
    EXPECT_EQ(item->FInterval, 3);
    EXPECT_EQ(item->FWeatherJson, parse(R"({"city":"成都"})"));
}

TEST(WeatherFetch, AddressAndLogForm) {
    TWeatherSettings s;
    s.url = QStringLiteral("http://127.0.0.1:8/");
    const QUrl url = weather_url(s, QStringLiteral("深圳&ak=evil"), QStringLiteral("KEY+1"));
    EXPECT_EQ(url.path(), QStringLiteral("/telematics/v3/weather"));
    const QUrlQuery q(url);
    EXPECT_EQ(q.allQueryItemValues(QStringLiteral("ak"), QUrl::FullyDecoded), QStringList{QStringLiteral("KEY+1")});
    EXPECT_EQ(q.queryItemValue(QStringLiteral("location"), QUrl::FullyDecoded), QStringLiteral("深圳&ak=evil"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("output")), QStringLiteral("json"));
    EXPECT_FALSE(weather_url_for_log(url).contains(QStringLiteral("KEY")));
}

// Answers each request from a list (or never, when the list runs out).
struct FakeHttp : IWeatherHttp {
    std::vector<std::pair<bool, QByteArray>> answers;
    std::vector<QUrl> asked;
    std::vector<std::function<void(bool, const QByteArray&)>> pending;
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

Result run(TWeatherFetcher& f, const QString& city, bool expect_start = true) {
    Result r;
    QObject::connect(&f, &TWeatherFetcher::weather_ready, [&](const QString& c, const QString& d) {
        ++r.count;
        r.city = c;
        r.data = d;
    });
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
    s.keys = QStringList{QStringLiteral("FIRSTKEY0123456789abcdef"), QStringLiteral("SECONDKEY0123456789abcdef0123456")};
    return s;
}

TEST(WeatherFetch, OffWithoutKeys) {
    ensure_app();
    FakeHttp http;
    TWeatherSettings s = keys_settings();
    s.keys.clear();
    TWeatherFetcher f(s, &http);
    EXPECT_FALSE(f.enabled());
    run(f, QStringLiteral("深圳"), false);
    EXPECT_TRUE(http.asked.empty());
}

TEST(WeatherFetch, KeysInTurnAndNeverInTheLog) {
    ensure_app();
    QTemporaryDir dir;
    TLog& log = TLog::instance();
    log.set_enabled(true);
    log.set_console(false);
    ASSERT_TRUE(log.open(dir.path().toStdString(), "clt"));

    FakeHttp http;
    http.answers = {{true, R"({"status":"fail","msg":"bad ak FIRSTKEY0123456789abcdef"})"}, {true, kAnswer}};
    TWeatherFetcher f(keys_settings(), &http);
    const Result r = run(f, QStringLiteral("深圳"));
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.city, QStringLiteral("深圳"));
    EXPECT_EQ(r.data, QString::fromUtf8(kAnswer));
    ASSERT_EQ(http.asked.size(), 2u);
    EXPECT_EQ(QUrlQuery(http.asked[1]).queryItemValue(QStringLiteral("ak")), keys_settings().keys[1]);

    const std::string path = log.file_path();
    log.close();
    log.set_enabled(false);
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("get_url:"));
    EXPECT_FALSE(text.contains("FIRSTKEY"));
    EXPECT_FALSE(text.contains("SECONDKEY"));
}

TEST(WeatherFetch, AllKeysFail) {
    ensure_app();
    FakeHttp http;
    http.answers = {{false, {}}, {true, "not json"}};
    TWeatherFetcher f(keys_settings(), &http);
    const Result r = run(f, QStringLiteral("x"));
    EXPECT_EQ(r.data, QString::fromLatin1(kWeatherFailed));
    EXPECT_FALSE(f.busy());
}

TEST(WeatherFetch, DeadlineEndsASilentFetch) {
    ensure_app();
    FakeHttp http;
    TWeatherSettings s = keys_settings();
    s.deadline_ms = 50;
    TWeatherFetcher f(s, &http);
    const Result r = run(f, QStringLiteral("x"));
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.data, QString::fromLatin1(kWeatherFailed));
    // A late answer is dropped.
    int late = 0;
    QObject::connect(&f, &TWeatherFetcher::weather_ready, [&] { ++late; });
    ASSERT_EQ(http.pending.size(), 1u);
    http.pending[0](true, kAnswer);
    EXPECT_EQ(late, 0);
}

TEST(WeatherFetch, OverQtNetworkOnLoopback) {
    ensure_app();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    bool answer = true;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* sock = server.nextPendingConnection()) {
            QObject::connect(sock, &QTcpSocket::readyRead, sock, [sock, &answer] {
                sock->readAll();
                if (!answer) return;  // keeps the request hanging
                const QByteArray body(kAnswer);
                sock->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                            QByteArray::number(body.size()) + "\r\n\r\n" + body);
                sock->disconnectFromHost();
            });
        }
    });
    TWeatherSettings s = keys_settings();
    s.url = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    {
        TWeatherFetcher f(s);
        const Result r = run(f, QStringLiteral("深圳"));
        EXPECT_EQ(r.data, QString::fromUtf8(kAnswer));
    }
    answer = false;
    s.deadline_ms = 200;
    TWeatherFetcher f(s);
    const Result r = run(f, QStringLiteral("深圳"));
    EXPECT_EQ(r.data, QString::fromLatin1(kWeatherFailed));
}

}  // namespace
}  // namespace sd::test
