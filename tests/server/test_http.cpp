// The HTTP helper against a loopback peer: form bytes, Basic authentication,
// deadlines, caps, compressed replies and the wait that does not nest.

#include "base/blob.h"
#include "server/http/event_wait.h"
#include "server/http/http_client.h"
#include "tests/server/loopback_http.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace sd::test {
namespace {

// Copies a TBytes buffer into a QByteArray so compressed payloads can be served by the loopback
// peer and compared with reply bodies.
QByteArray qbytes(const TBytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())); }

// Each case pins the exact wire form: a space becomes '+', the marks !$'()*-.@_ pass through
// unchanged while '~' is escaped, and every escape uses lowercase hex, so '&' gives %26 and each
// byte of a multibyte UTF-8 character gets its own escape.
TEST(HttpForm, AwkwardValuesToExactBytes) {
    struct Case {
        std::string value, wire;
    };
    // The NUL case builds its std::string with an explicit length of 5, so the zero byte is part
    // of the value instead of ending it and must come out as %00.
    const Case cases[] = {
        {"", ""},
        {"a b", "a+b"},
        {"a+b&c=d", "a%2bb%26c%3dd"},
        {"!$'()*-.@_~", "!$'()*-.@_%7e"},
        {"分区", "%e5%88%86%e5%8c%ba"},
        {"100%", "100%25"},
        {"line\r\nnext", "line%0d%0anext"},
        {std::string("nul\0x", 5), "nul%00x"},
        {"[]{}\"\\/", "%5b%5d%7b%7d%22%5c%2f"},
    };
    for (const Case& c : cases) EXPECT_EQ(form_encode_text(c.value), c.wire) << c.value;
    // Field names are escaped like values, so the brackets in the second name become %5b and %5d;
    // pairs are joined with '&' in the order given.
    const TFormFields fields = {{"url", "cmd/send/"}, {"data[ids_dev][]", "12"}, {"v", "x&y"}};
    EXPECT_EQ(form_encode(fields), "url=cmd%2fsend%2f&data%5bids_dev%5d%5b%5d=12&v=x%26y");
}

TEST(Http, FormPostWithBasicAuthentication) {
    // The peer answers every request with the same JSON body and records each request it receives
    // in peer.seen, in arrival order.
    TLoopbackHttp peer([](const TSeenRequest&) { return http_answer("{\"status\":1}"); });
    THttp http;
    THttpRequest req = THttpRequest::form(QUrl(peer.url("/trans_https")), {{"url", "user/quit/"}, {"token", "t 1"}});
    req.user = QStringLiteral("reader");
    // The password holds its own colon and a non-ASCII character; the expected header is the
    // Base64 of the UTF-8 bytes of user, one colon and password, with the password's colon kept as
    // it is.
    req.pwd = QStringLiteral("pa:ss分");
    const THttpReply r = http.exec(req);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"status\":1}");
    ASSERT_EQ(peer.seen.size(), 1u);
    const TSeenRequest& seen = peer.seen[0];
    EXPECT_TRUE(seen.head.startsWith("POST /trans_https HTTP/1.1"));
    EXPECT_EQ(seen.body, "url=user%2fquit%2f&token=t+1");
    EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(seen.header("Authorization"), "Basic " + QByteArray("reader:pa:ss分").toBase64());
    // accept_gzip is not set here, so the request is expected to ask for identity encoding only.
    EXPECT_EQ(seen.header("Accept-Encoding"), "identity");

    // Without a user no credentials go out.
    http.exec(THttpRequest::form(QUrl(peer.url()), {}));
    ASSERT_EQ(peer.seen.size(), 2u);
    EXPECT_TRUE(peer.seen[1].header("Authorization").isEmpty());
}

// Every case runs with a 200 ms timeout and a 1000-byte cap, and each must fail with a non-empty
// error that contains the case's expected phrase.
TEST(Http, FailuresSayWhy) {
    const QByteArray big(4096, 'x');
    TLoopbackHttp peer([&](const TSeenRequest& req) -> QByteArray {
        // An empty answer makes the peer send nothing at all, so this request can only end through
        // its 200 ms deadline.
        if (req.head.contains("/slow")) return {};
        if (req.head.contains("/announced")) return http_answer(big);
        // The 4096-byte body exceeds the cap in two ways: /announced is expected to fail with
        // "more than 1000", and /streamed, which has no length and ends when the connection
        // closes, with "larger than 1000" once the read outgrows the cap.
        if (req.head.contains("/streamed"))  // no length: the body ends with the connection
            return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big;
        if (req.head.contains("/missing")) return http_answer("gone", {}, 404);
        return http_answer("ok");
    });
    THttp http;
    struct Case {
        const char* path;
        const char* error_part;
    };
    // The /missing case has an empty phrase, which every error contains, so it only checks that a
    // 404 reply counts as a failure and carries some message.
    const Case cases[] = {{"/slow", "within 200 ms"},
                          {"/announced", "more than 1000"},
                          {"/streamed", "larger than 1000"},
                          {"/missing", ""}};
    for (const Case& c : cases) {
        THttpRequest req;
        req.url = QUrl(peer.url(QString::fromLatin1(c.path)));
        req.timeout_ms = 200;
        req.cap = 1000;
        const THttpReply r = http.exec(req);
        EXPECT_FALSE(r.ok) << c.path;
        EXPECT_FALSE(r.error.isEmpty()) << c.path;
        EXPECT_TRUE(r.error.contains(QString::fromLatin1(c.error_part))) << c.path << ": " << r.error.toStdString();
    }
    // Nobody listening.
    THttpRequest req;
    // Nothing listens on port 1 of loopback, so the connection is expected to be refused and exec
    // to return a failed reply.
    req.url = QUrl(QStringLiteral("http://127.0.0.1:1/"));
    EXPECT_FALSE(http.exec(req).ok);
}

TEST(Http, CompressedRepliesInflatedWithinCap) {
    const QByteArray json = "{\"keys\":[\"a\"],\"values\":[[\"分区\"]]}";
    const QByteArray gz = qbytes(gzip_compress(TBytes(json.begin(), json.end())));
    const QByteArray zl = qbytes(zlib_compress(TBytes(json.begin(), json.end())));
    // 8u << 20 is 8,388,608 spaces, which gzip shrinks to a small body but which inflates far past
    // the 1,048,576-byte inflated_cap set in ask, so inflating must stop with an error mentioning
    // inflate.
    const QByteArray bomb = qbytes(gzip_compress(TBytes(8u << 20, ' ')));
    TLoopbackHttp peer([&](const TSeenRequest& req) -> QByteArray {
        if (req.head.contains("/gzip")) return http_answer(gz, "Content-Encoding: gzip\r\n");
        if (req.head.contains("/bare-zlib")) return http_answer(zl);  // no header at all
        if (req.head.contains("/bomb")) return http_answer(bomb, "Content-Encoding: gzip\r\n");
        return http_answer("not packed");
    });
    THttp http;
    // With always set, always_compressed makes the reply be inflated even without a
    // Content-Encoding header; /bare-zlib passes that way, while /plain, whose body is not
    // compressed at all, must fail.
    auto ask = [&](const char* path, bool always) {
        THttpRequest req = THttpRequest::json_post(QUrl(peer.url(QString::fromLatin1(path))), "{}");
        req.accept_gzip = true;
        req.always_compressed = always;
        req.inflated_cap = 1 << 20;
        return http.exec(req);
    };
    THttpReply r = ask("/gzip", false);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.body, json);
    // Setting accept_gzip switches the advertised encoding from identity to gzip, and json_post
    // supplies the JSON content type.
    EXPECT_EQ(peer.seen.back().header("Accept-Encoding"), "gzip");
    EXPECT_EQ(peer.seen.back().header("Content-Type"), "application/json");
    r = ask("/bare-zlib", true);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.body, json);
    r = ask("/bomb", false);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QStringLiteral("inflate")));
    r = ask("/plain", true);
    EXPECT_FALSE(r.ok);
}

TEST(Http, WaitsDoNotNest) {
    TLoopbackHttp peer([](const TSeenRequest&) { return http_answer("late"); });
    THttp http;
    THttpRequest req;
    req.url = QUrl(peer.url());
    THttpReply inner;
    bool ran = false;
    // Started from an event while the outer wait runs: refused at once.
    QTimer::singleShot(0, [&] {
        ran = true;
        inner = http.exec(req);
    });
    TEventWait outer;
    // The outer wait is ended by quit after 100 ms, well inside its 5000 ms limit, so run is
    // expected to report done.
    QTimer::singleShot(100, [&] { outer.quit(); });
    EXPECT_EQ(outer.run(5000), TEventWait::done);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(inner.ok);
    EXPECT_TRUE(inner.error.contains(QStringLiteral("waiting")));
    // The same request succeeds once the outer wait has returned, so the refusal depends only on a
    // wait being in progress.
    EXPECT_TRUE(http.exec(req).ok);
}

}  // namespace
}  // namespace sd::test
