// The web API client against a loopback proxy: the fields of a request in
// order, the token and its renewal, error replies, escapes and failures; and
// the reports client with its Basic authentication.

#include "base/blob.h"
#include "base/md5.h"
#include "server/reports/interface_reports.h"
#include "server/web/interface_web.h"
#include "server/web/web_commands.h"
#include "tests/server/loopback_http.h"
#include "tests/support/log_file.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace sd::test {
namespace {

// The fields of a form body, decoded, in order.
std::vector<std::pair<QString, QString>> form_fields(const QByteArray& body) {
    // Splits the body at each '&' and each part at its first '=', then decodes key and value;
    // order and repeated keys are kept, so two "data[ids_dev][]" fields stay two entries.
    std::vector<std::pair<QString, QString>> out;
    for (const QByteArray& part : body.split('&')) {
        const int eq = part.indexOf('=');
        // '+' becomes a space before percent-decoding, so an escaped plus survives: "a+b%2Bc"
        // decodes to "a b+c", not "a  bc".
        auto dec = [](QByteArray b) { return QUrl::fromPercentEncoding(b.replace('+', ' ')); };
        out.emplace_back(dec(part.left(eq)), dec(part.mid(eq + 1)));
    }
    return out;
}

// Returns the value of the first field with that name, or an empty string when none is present, so
// a missing field and an empty one compare the same.
QString field(const TSeenRequest& r, const char* name) {
    for (const auto& [k, v] : form_fields(r.body))
        if (k == QLatin1String(name)) return v;
    return {};
}

// Captures the log file of a test.
// A proxy that hands out tokens "tok1", "tok2", ... and answers the other
// paths from a table; a request with a stale token gets status 404.
struct TFakeProxy {
    // Counts the tokens handed out; the next login gets "tok" followed by this count plus one.
    int tokens = 0;
    // The only token the proxy accepts; a test can set it to something else to make the client's
    // token stale.
    QString valid;
    // Replies keyed by the "url" field of a request; paths not listed get a status 1 reply with
    // empty data.
    std::map<QString, QByteArray> answers;
    // The handler captures this, so a TFakeProxy must stay where it was built; a copy would still
    // answer into the old object.
    TLoopbackHttp http{[this](const TSeenRequest& r) -> QByteArray {
        const QString url = field(r, "url");
        // Both login paths issue a fresh token, so a second login turns "tok1" into "tok2". The
        // power list mixes a string and a number, and the client must accept both forms.
        if (url == QLatin1String("user/user_auth/") || url == QLatin1String("user/create_token/")) {
            valid = QStringLiteral("tok%1").arg(++tokens);
            return http_answer(R"({"status":1,"data":{"token":")" + valid.toUtf8() + R"(","power":["1007",12]}})");
        }
        // Any other request with a token other than the current one gets status 404, which the
        // client must treat as an expired token.
        if (field(r, "token") != valid) return http_answer(R"({"status":404})");
        const auto it = answers.find(url);
        return http_answer(it != answers.end() ? it->second : QByteArray(R"({"status":1,"data":{}})"));
    }};
};

TEST(WebClient, TokenFieldsAndRenewal) {
    sdtest::TLogFile log;
    TFakeProxy proxy;
    TInterface_web web;
    web.set_url(proxy.http.url(QStringLiteral("/trans_https")).replace(QLatin1Char('/'), QLatin1Char('\\')));
    EXPECT_TRUE(web.url().startsWith(QLatin1String("http://127.0.0.1:")));

    // A user type of 2 logs in through "user/user_auth/"; the second test shows type 0 going
    // through "user/create_token/". 0 means success.
    ASSERT_EQ(web.token_get(QStringLiteral("op"), QStringLiteral("secret pw"), 2), 0);
    EXPECT_EQ(web.token(), QStringLiteral("tok1"));
    EXPECT_TRUE(web.exist_power(QStringLiteral("1007")));
    EXPECT_TRUE(web.exist_power(QStringLiteral("12")));
    // The login form carries the MD5 hex digest of the password, never the password itself.
    const auto login = form_fields(proxy.http.seen.back().body);
    const std::vector<std::pair<QString, QString>> expected = {
        {"url", "user/user_auth/"},
        {"user", "op"},
        {"pwd", QString::fromStdString(md5_hex(std::string_view("secret pw")))},
        {"source", "clients"}};
    EXPECT_EQ(login, expected);

    // The fields of an operation: url, token, then its own, in order.
    EXPECT_TRUE(web.send_cmd({QStringLiteral("7"), QStringLiteral("8")}, *cmd_local_to_web(*js_parse(R"({"sync":1})"))));
    const auto sent = form_fields(proxy.http.seen.back().body);
    const std::vector<std::pair<QString, QString>> sent_expected = {
        {"url", "cmd/send/"},       {"token", "tok1"},          {"source", "client"}, {"data[ids_dev][]", "7"},
        {"data[ids_dev][]", "8"},   {"data[instruct]", "sync"}, {"data[type]", "1"}};
    EXPECT_EQ(sent, sent_expected);

    // The token expires: one token request and one repeat with the new one.
    proxy.valid = QStringLiteral("expired");
    // With tok1 now stale, the list request is sent, refused with 404, followed by a fresh login,
    // and then repeated, which makes three requests.
    const size_t before = proxy.http.seen.size();
    ASSERT_TRUE(web.get_list_pgm());
    ASSERT_EQ(proxy.http.seen.size(), before + 3);
    EXPECT_EQ(field(proxy.http.seen[before + 1], "url"), QStringLiteral("user/user_auth/"));
    // The renewed login sends the same digest as the first one, so the client keeps the hashed
    // password for renewals.
    EXPECT_EQ(field(proxy.http.seen[before + 1], "pwd"), login[2].second);
    EXPECT_EQ(field(proxy.http.seen[before + 2], "url"), QStringLiteral("program/program_list/"));
    EXPECT_EQ(field(proxy.http.seen[before + 2], "token"), QStringLiteral("tok2"));
    EXPECT_EQ(web.token(), QStringLiteral("tok2"));

    // A command the server does not take sends nothing.
    const size_t n = proxy.http.seen.size();
    // The command converts to a server form, but send_cmd finds no form fields for it and returns
    // false without any request.
    EXPECT_FALSE(web.send_cmd({QStringLiteral("7")}, *cmd_local_to_web(*js_parse(R"({"expend":{"param_car":{}}})"))));
    EXPECT_EQ(proxy.http.seen.size(), n);

    const QByteArray text = log.text();
    // The refusal is logged, while neither the token nor the plain password may appear anywhere in
    // the log.
    EXPECT_TRUE(text.contains("该指令接口暂不支持:"));
    EXPECT_FALSE(text.contains("tok1"));
    EXPECT_FALSE(text.contains("secret pw"));
}

TEST(WebClient, RepliesErrorsAndEscapes) {
    TFakeProxy proxy;
    proxy.answers[QStringLiteral("schedule/get_list")] = R"({"status":1,"data":"\u5206\u533a \u0022q\u0022"})";
    // A status of -1 with a message must reach the error handler as code -1 with the decoded
    // message, and the call returns nothing.
    proxy.answers[QStringLiteral("program/show/")] = R"({"status":-1,"msg":"\u65e0\u6743"})";
    // A reply that is not JSON must make get_dev_online fail.
    proxy.answers[QStringLiteral("led/online_device/")] = "<html>proxy error</html>";
    // The trend reply gives a relative URL, and the client then fetches that URL itself through
    // the proxy.
    proxy.answers[QStringLiteral("cmd/trend/")] = R"({"status":1,"data":{"url":"trend/list.json"}})";
    TInterface_web web;
    web.set_url(proxy.http.url(QStringLiteral("/trans_https")));
    int errors = 0;
    QString err_msg;
    web.set_on_deal_err([&](int code, const QString& msg) {
        ++errors;
        err_msg = msg;
        EXPECT_EQ(code, -1);
    });
    ASSERT_EQ(web.token_get(QStringLiteral("op"), QStringLiteral("pw"), 0), 0);
    EXPECT_EQ(field(proxy.http.seen.back(), "url"), QStringLiteral("user/create_token/"));
    EXPECT_EQ(field(proxy.http.seen.back(), "usertype"), QStringLiteral("0"));

    const auto plans = web.get_list_plan();
    ASSERT_TRUE(plans);
    EXPECT_EQ(js_as_str(*plans), "分区 \"q\"");
    EXPECT_FALSE(web.get_list_pgm_show(QStringLiteral("3")));
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(err_msg, QStringLiteral("无权"));
    EXPECT_FALSE(web.get_dev_online());

    // The template list is fetched by GET through the proxy.
    web.get_list_trend();
    // The fetched path travels percent-encoded in the query of a GET, so "/" appears as "%2F".
    EXPECT_TRUE(proxy.http.seen.back().head.startsWith("GET /trans_https?url=trend%2Flist.json "));

    // Two points of the upload wait: 300000 gives 302 seconds and 10 gives 30.
    EXPECT_EQ(TInterface_web::upload_wait_s(300000), 302);
    EXPECT_EQ(TInterface_web::upload_wait_s(10), 30);

    // A proxy that does not answer in time, one that is not there.
    TLoopbackHttp silent([](const TSeenRequest&) { return QByteArray(); });
    TInterface_web slow;
    slow.set_url(silent.url(QStringLiteral("/trans_https")));
    // A one-unit timeout against a proxy that never replies must make token_get return 255 rather
    // than hang.
    slow.FTimeout_http_async = 1;
    EXPECT_EQ(slow.token_get(QStringLiteral("op"), QStringLiteral("pw"), 2), 255);
    TInterface_web none;
    none.set_port(1);
    EXPECT_FALSE(none.token_sync());
}

TEST(Reports, QueryTextsAndDecoding) {
    const QDate d1(2024, 1, 31), d2(2024, 2, 2);
    // Dates go out as quoted yyMMdd texts; a one-day range gives a single one.
    EXPECT_EQ(TInterface_reports::build_date(d1, d1), "\"240131\"");
    // The range includes both ends and crosses the month end, so Jan 31 to Feb 2 lists three days;
    // the ids are split at commas.
    EXPECT_EQ(TInterface_reports::build_qry_http(QStringLiteral("123,45"), d1, d2),
              R"({"date":["240131","240201","240202"],"cids":["123","45"]})");
    // A reversed range or an empty id list gives an empty query.
    EXPECT_EQ(TInterface_reports::build_qry_http(QStringLiteral("1"), d2, d1), "");
    EXPECT_EQ(TInterface_reports::build_qry_http(QString(), d1, d1), "");
    // A JSON string holding JSON is parsed twice into the inner value; a plain object passes
    // through. Empty text, broken JSON and a string with no JSON inside all fail.
    EXPECT_EQ(js_dump(*TInterface_reports::deal_quot_json(R"("[{\"key\":\"a\"}]")")), R"([{"key":"a"}])");
    EXPECT_EQ(js_dump(*TInterface_reports::deal_quot_json(R"({"a":1})")), R"({"a":1})");
    EXPECT_FALSE(TInterface_reports::deal_quot_json(""));
    EXPECT_FALSE(TInterface_reports::deal_quot_json("{oops"));
    EXPECT_FALSE(TInterface_reports::deal_quot_json(R"("not json inside")"));
}

TEST(Reports, CurrentDevicesWithBasicAuthentication) {
    sdtest::TLogFile log;
    TLoopbackHttp service([](const TSeenRequest& r) -> QByteArray {
        // Only the current-devices path answers, and it answers with JSON wrapped in a string;
        // every other path gets status 500.
        if (r.head.contains("/currdevids")) return http_answer(R"("{\"online\":[\"123\"]}")");
        return http_answer("", {}, 500);
    });
    TInterface_reports rep;
    rep.set_param_http(service.url(QStringLiteral("/api/get/data/")), QStringLiteral("viewer"),
                       QStringLiteral("hunter2"));
    const auto cur = rep.query_dev_cur(QStringLiteral("123,456"));
    ASSERT_TRUE(cur);
    EXPECT_EQ(js_dump(*cur), R"({"online":["123"]})");
    // The request body lists the ids as a JSON array, and the Authorization header is "Basic "
    // plus the Base64 of "user:password".
    EXPECT_EQ(service.seen.back().body, R"({"cids":["123","456"]})");
    EXPECT_EQ(service.seen.back().header("Authorization"), "Basic " + QByteArray("viewer:hunter2").toBase64());
    // Report kind 1 posts to the "gps" path under the base URL; the 500 reply makes it fail and
    // logs an exception line without the password.
    EXPECT_FALSE(rep.query_reports(1, QStringLiteral("123"), QDate(2024, 1, 1), QDate(2024, 1, 1)));
    EXPECT_TRUE(service.seen.back().head.startsWith("POST /api/get/data/gps "));
    const QByteArray text = log.text();
    EXPECT_TRUE(text.contains("---except gethttp_basic:"));
    EXPECT_FALSE(text.contains("hunter2"));
}

}  // namespace
}  // namespace sd::test

namespace sd::test {
namespace {

// Encodes a w-by-2 image of one colour as BMP bytes in memory; different widths give different
// files, so the two pictures below can be told apart.
QByteArray bmp_bytes(int w, QRgb colour) {
    QImage img(w, 2, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "BMP");
    return out;
}

TEST(WebClient, PictureResources) {
    // The download is two BMP files laid end to end, and the client must split them again.
    const QByteArray two = bmp_bytes(3, 0xFF0000) + bmp_bytes(5, 0x00FF00);
    TLoopbackHttp proxy([&](const TSeenRequest& r) -> QByteArray {
        // Downloads go to "/trans_https_download" rather than the "/trans_https" path set on the
        // client, and only this one resource returns bytes.
        if (r.head.startsWith("POST /trans_https_download ") && field(r, "url") == QLatin1String("res/a.bmp"))
            return http_answer(two);
        return http_answer("");
    });
    TInterface_web web;
    web.set_url(proxy.url(QStringLiteral("/trans_https")));
    const std::string packed = web.get_src_zip_graphic("res/a.bmp");
    ASSERT_FALSE(packed.empty());
    // The packed result must unpack to exactly the downloaded bytes.
    const auto raw = unpack_blob(packed);
    ASSERT_TRUE(raw);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(raw->data()), qsizetype(raw->size())), two);
    QStringList pictures;
    // The multi-picture split must find two pictures and turn each into a BMP data URL; the second
    // one must be the 5-pixel-wide image.
    TInterface_web::get_base64_from_base64_zip_multi(packed, pictures);
    ASSERT_EQ(pictures.size(), 2);
    EXPECT_EQ(pictures[1], QStringLiteral("data:image/bmp;base64,") + QString::fromLatin1(bmp_bytes(5, 0x00FF00).toBase64()));
    // An empty download is a failure.
    EXPECT_EQ(web.get_src_zip_graphic("res/none.bmp"), "");
}

}  // namespace
}  // namespace sd::test
