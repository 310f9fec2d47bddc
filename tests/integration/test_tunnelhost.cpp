// tunnelhost in front of signdesk-server, both on loopback: the program's web
// client logs in, runs operations by POST and GET and downloads resources
// through it; awkward form values arrive unchanged; URLs that would leave the
// server, foreign origins and hosts, and broken requests are refused with a
// clear answer; a server that is down or silent gives a -1 failure; the push
// websocket is relayed both ways to a stand-in push server.

#include "tests/support/server_process.h"
#include "tests/support/tunnel_process.h"

#include "base/settings.h"
#include "server/web/interface_web.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>
#include <gtest/gtest.h>

namespace {

using sd::json;
using sdtest::ServerProcess;
using sdtest::TunnelProcess;
using sdtest::wait_events;

// With the default path "/", this gives the root of a loopback port, used as the upstream base.
std::string local_url(int port, const char* path = "/") { return "http://127.0.0.1:" + std::to_string(port) + path; }

// signdesk-server with a demonstration organisation and tunnelhost in front of it.
struct Stack {
    // The server starts first so its web port is known. tunnelhost then starts with a push URL on
    // port 1, where nothing listens, and the server's web root as both HTTP bases. dir is declared
    // before srv and th, so it is destroyed after both processes.
    explicit Stack(std::vector<std::string> tunnel_extra = {}) {
        srv = std::make_unique<ServerProcess>(dir.path().toStdString(), std::vector<std::string>{"--init-demo", "5"});
        pwd = sdtest::demo_password(*srv);
        const std::string base = local_url(srv->port("web"));
        th = std::make_unique<TunnelProcess>("ws://127.0.0.1:1/kxwebsocket", base, base, std::move(tunnel_extra));
    }
    QTemporaryDir dir;
    std::unique_ptr<ServerProcess> srv;
    std::unique_ptr<TunnelProcess> th;
    std::string pwd;
};

// status stays 0 when there was no connection, or when the answer did not start with HTTP/1.1 or
// had no end of head.
struct RawAnswer {
    int status = 0;
    QByteArray head, body;
    json doc;  // the body parsed, null when it is not JSON
};

// The bytes written on a fresh connection; the answer read until it is whole or the peer closes.
RawAnswer raw_exchange(int port, const QByteArray& request) {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    RawAnswer a;
    if (!s.waitForConnected(5000)) return a;
    s.write(request);
    s.waitForBytesWritten(5000);
    QByteArray got;
    // Whole once its Content-Length has come (a server may keep the connection).
    auto whole = [&got] {
        const qsizetype end = got.indexOf("\r\n\r\n");
        const qsizetype at = got.toLower().indexOf("content-length:");
        return end >= 0 && at >= 0 && at < end &&
               got.size() >= end + 4 + got.mid(at + 15, got.indexOf('\r', at) - at - 15).trimmed().toLongLong();
    };
    while (!whole() && s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(10000)) got += s.readAll();
    // Collects bytes that arrived together with the close.
    got += s.readAll();
    const qsizetype end = got.indexOf("\r\n\r\n");
    if (!got.startsWith("HTTP/1.1 ") || end < 0) return a;
    // The status code is the three characters after "HTTP/1.1 ".
    a.status = got.mid(9, 3).toInt();
    a.head = got.left(end);
    a.body = got.mid(end + 4);
    if (auto j = sd::js_parse(a.body.toStdString())) a.doc = *j;
    return a;
}

// Connection: close makes the peer end the exchange. Each extra header must end in CRLF, since it
// is placed before Content-Type.
QByteArray form_post(const QByteArray& path, const QByteArray& body, const QByteArray& extra_headers = {}) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra_headers +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
           body;
}

// Form-encodes one value for request bodies built by hand.
QByteArray enc(const std::string& s) { return QByteArray::fromStdString(sd::form_encode_text(s)); }

TEST(Tunnelhost, LogsInAndRunsOperationsThroughTheProxy) {
    QTemporaryDir state_dir;
    const QString state = state_dir.filePath(QStringLiteral("state.ini"));
    // Given a state file, tunnelhost records the port it listens on under lpc/port_ws, which must
    // match the port it reports.
    Stack st({"--state-file", state.toStdString()});
    ASSERT_GT(st.th->port(), 0) << st.th->ready();
    sd::TSettings saved(state);
    EXPECT_EQ(saved.read_int(QStringLiteral("lpc"), QStringLiteral("port_ws")), st.th->port());

    sd::TInterface_web web;
    // The client is pointed at tunnelhost instead of the server, so every call below passes
    // through the proxy.
    web.set_port(st.th->port());
    auto base = web.get_config(true);
    ASSERT_TRUE(base && base->is_object());
    EXPECT_EQ(sd::js_str(*base, "server"), "signdesk-server");
    EXPECT_NE(web.token_get(QStringLiteral("admin"), QStringLiteral("wrong"), 2), 0);
    ASSERT_EQ(web.token_get(QStringLiteral("admin"), QString::fromStdString(st.pwd), 2), 0);

    // Values that a re-encoding proxy would change: quotes, &, =, %, +, escapes, CJK.
    const QString odd = QStringLiteral("节目 \"组\" & a=b; 100% +1 %41 'q' *~ \\u5206 <i>");
    auto made = web.addorset_group_pgm(odd, QString());
    ASSERT_TRUE(made);
    ASSERT_EQ(sd::js_int(*made, "status"), 1) << sd::js_dump(*made);
    auto groups = web.get_list_group_pgm();
    ASSERT_TRUE(groups);
    ASSERT_EQ((*groups)["data"].size(), 1u);
    EXPECT_EQ(sd::js_str((*groups)["data"][0], "title"), odd.toStdString());

    const std::string gid = sd::js_str(*made, "data.id");
    const std::string name = "节目 \"1\" & 100% = a+b";
    const json pro = {{"program_name", name}, {"program_group", gid}, {"program_no", 3}, {"width", 64}, {"height", 32}};
    auto up = web.upload_data_pgm(sd::js_dump(pro), "[]", {}, {});
    ASSERT_TRUE(up);
    ASSERT_EQ(sd::js_int(*up, "status"), 1) << sd::js_dump(*up);
    auto info = web.get_data_pgm(QString::fromStdString(sd::js_str(*up, "data.program_id")), false, 30);
    ASSERT_TRUE(info);
    EXPECT_EQ(sd::js_str(*info, "data.pro.program_name"), name);

    // The same operation by GET, its other fields passed on in the query.
    auto plain = web.get_data("config/get/");
    ASSERT_TRUE(plain);
    EXPECT_EQ(sd::js_str(sd::js_parse(*plain).value_or(json()), "data.server"), "signdesk-server");
    // A GET with url and token in the query. The slashes of the operation are sent as %2F.
    const RawAnswer by_get = raw_exchange(
        st.th->port(), "GET /trans_https?url=program%2Fgroup%2F&token=" + web.token().toLatin1() +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(by_get.status, 200) << by_get.body.toStdString();
    ASSERT_TRUE(by_get.doc.contains("data") && by_get.doc["data"].size() == 1) << by_get.body.toStdString();
    EXPECT_EQ(sd::js_str(by_get.doc["data"][0], "title"), odd.toStdString());

    // Fields as sent, byte for byte: an unencoded '*' and '~' and "%20" for a blank.
    const RawAnswer raw = raw_exchange(st.th->port(), form_post("/trans_https", "url=program%2Fcreate_group%2F&token=" + web.token().toLatin1() +
                                                                                     "&title=*~%20x%2B%26y"));
    ASSERT_EQ(raw.status, 200);
    EXPECT_EQ(sd::js_str(raw.doc, "data.title"), "*~ x+&y");
}

TEST(Tunnelhost, DownloadsReturnTheExactBytes) {
    Stack st;
    ASSERT_GT(st.th->port(), 0);
    QByteArray bytes;
    // 4096 bytes of i*7 mod 256; since 7 and 256 share no factor, every byte value appears. The
    // blank-line sequence, the "%00" and the form-like tail that follow would show any parsing of
    // the body.
    for (int i = 0; i < 4096; ++i) bytes += char(i * 7 % 256);
    bytes += "\r\n\r\n%00&url=x";
    // The resource is stored straight into the server's key-value store on its "kv" port, under a
    // key with a space and CJK. A good reply begins "2\nok\n".
    const QByteArray set = sdtest::ssdb_raw(st.srv->port("kv"), sdtest::ssdb_request({"set", "pic 图.bmp", bytes}));
    ASSERT_TRUE(set.startsWith("2\nok\n")) << set.toStdString();

    sd::TInterface_web web;
    web.set_port(st.th->port());
    // Fetched through the proxy by its res/ path, the bytes must match exactly. A missing key and
    // a path starting with "../" give no value.
    auto got = web.http_get_file_by_lpc("res/pic 图.bmp");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, bytes);
    EXPECT_FALSE(web.get_src_zip_graphic("res/pic 图.bmp").empty());
    EXPECT_FALSE(web.http_get_file_by_lpc("res/none.bmp"));
    EXPECT_FALSE(web.http_get_file_by_lpc("../res/pic.bmp"));
}

TEST(Tunnelhost, RefusesUrlsThatLeaveTheServer) {
    Stack st;
    ASSERT_GT(st.th->port(), 0);
    const std::string web = std::to_string(st.srv->port("web"));
    // Each url must be refused on both endpoints: dot segments, plain or percent-encoded; doubled
    // slashes; other schemes, hosts, ports or user info; backslashes; an encoded slash; a bad
    // escape; a fragment; and control or blank characters. The empty url is refused too.
    const std::vector<std::string> refused = {
        "",
        "../config/get/",
        "config/../../x",
        "./config/get/",
        "//evil.example/config/get/",
        "config//get/",
        "http://evil.example/config/get/",
        "https://127.0.0.1:" + web + "/config/get/",  // another scheme is another origin
        "http://127.0.0.1:1/config/get/",
        "http://user@127.0.0.1:" + web + "/config/get/",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "config\\get\\",
        "%2e%2e/config/get/",
        "config%2Fget/",
        "config%zz/",
        "config/get/#x",
        "config/get/\n",
        "config\t/get/",
        "config/get/?a b",
    };
    for (const std::string& url : refused) {
        SCOPED_TRACE(url);
        for (const QByteArray& path : {QByteArray("/trans_https"), QByteArray("/trans_https_download")}) {
            // enc form-encodes the url, so tunnelhost sees it exactly as listed. The token is a
            // placeholder because only the url is judged.
            const RawAnswer a = raw_exchange(st.th->port(), form_post(path, "url=" + enc(url) + "&token=x"));
            EXPECT_EQ(a.status, 400);
            EXPECT_EQ(sd::js_int(a.doc, "status"), -1);
            // rfind with start 0 returns 0 only when msg begins with "refused url".
            EXPECT_EQ(sd::js_str(a.doc, "msg").rfind("refused url", 0), 0u) << a.body.toStdString();
        }
    }
    // The server's own origin, and a leading '/', stay below it.
    for (const std::string& url : {"http://127.0.0.1:" + web + "/config/get/", std::string("/config/get/"), std::string("config/get")}) {
        SCOPED_TRACE(url);
        const RawAnswer a = raw_exchange(st.th->port(), form_post("/trans_https", "url=" + enc(url)));
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(sd::js_int(a.doc, "status"), 1) << a.body.toStdString();
    }
}

TEST(Tunnelhost, AnswersBrokenOrForeignRequestsClearly) {
    Stack st;
    ASSERT_GT(st.th->port(), 0);
    // This body is 19 bytes long, the length the hand-written requests below declare.
    const QByteArray ok = "url=config%2Fget%2F";
    struct Case {
        const char* what;
        QByteArray request;
        int status;
    };
    // A loopback Origin passes. A foreign or look-alike Origin, or a foreign Host, gets 403. A
    // missing url, a malformed request line, an absolute target, a folded header or two lengths
    // get 400. Other cases: an unknown path 404, plain GET at /ws 426, PUT 405, HTTP/2.0 505, a
    // chunked body 501, an oversized body 413 and an oversized head 431.
    const std::vector<Case> cases = {
        {"a local origin", form_post("/trans_https", ok, "Origin: http://127.0.0.1\r\n"), 200},
        {"another origin", form_post("/trans_https", ok, "Origin: http://evil.example\r\n"), 403},
        {"a look-alike origin", form_post("/trans_https", ok, "Origin: http://127.0.0.1.evil.example\r\n"), 403},
        {"another host name", "POST /trans_https HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\nContent-Length: 19\r\n\r\n" + ok, 403},
        {"no url field", form_post("/trans_https", "token=x&user=y"), 400},
        {"an unknown path", form_post("/other", ok), 404},
        {"plain HTTP at /ws", "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 426},
        {"another method", "PUT /trans_https HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", 405},
        {"a broken request line", "POST  /trans_https HTTP/1.1\r\n\r\n", 400},
        {"an absolute target", "GET http://127.0.0.1/trans_https HTTP/1.1\r\n\r\n", 400},
        {"HTTP/2 text", "GET /trans_https HTTP/2.0\r\n\r\n", 505},
        {"a folded header", "GET /trans_https HTTP/1.1\r\nA: b\r\n c\r\n\r\n", 400},
        {"a chunked body", "POST /trans_https HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
        {"two lengths", "POST /trans_https HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
        {"a body over the cap", "POST /trans_https HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", 413},
        {"a head over the cap", "GET /trans_https HTTP/1.1\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n", 431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawAnswer a = raw_exchange(st.th->port(), c.request);
        EXPECT_EQ(a.status, c.status) << a.head.toStdString();
        // Every refusal still carries a JSON body with status -1, so the client can parse it.
        if (c.status != 200) {
            EXPECT_EQ(sd::js_int(a.doc, "status"), -1) << a.body.toStdString();
        }
    }

    // Two requests on one kept-alive connection, the second sent before the first is answered.
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), quint16(st.th->port()));
    ASSERT_TRUE(s.waitForConnected(5000));
    const QByteArray one = "POST /trans_https HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 19\r\n\r\n" + ok;
    s.write(one + one);
    QByteArray got;
    while (got.count("\"signdesk-server\"") < 2 && s.waitForReadyRead(10000)) got += s.readAll();
    EXPECT_EQ(got.count("HTTP/1.1 200 OK"), 2) << got.toStdString();
}

TEST(Tunnelhost, ServerDownOrSilentGivesAClearFailure) {
    int closed_port = 0;
    {
        // A listener opened and closed at once leaves a loopback port with nothing behind it.
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
        closed_port = gone.serverPort();
    }
    {
        TunnelProcess th("ws://127.0.0.1:1/kx", local_url(closed_port), local_url(closed_port));
        ASSERT_GT(th.port(), 0);
        const RawAnswer a = raw_exchange(th.port(), form_post("/trans_https", "url=config%2Fget%2F"));
        // An upstream that refuses the connection gives 502 with "cannot be reached", and
        // token_get through the proxy returns 255.
        EXPECT_EQ(a.status, 502);
        EXPECT_EQ(sd::js_int(a.doc, "status"), -1);
        EXPECT_NE(sd::js_str(a.doc, "msg").find("cannot be reached"), std::string::npos) << a.body.toStdString();
        sd::TInterface_web web;
        web.set_port(th.port());
        EXPECT_EQ(web.token_get(QStringLiteral("admin"), QStringLiteral("x"), 2), 255);
    }
    // A server that takes the connection and never answers.
    QTcpServer silent;
    // The QTcpServer takes connections but never reads or answers. With --upstream-timeout 1,
    // tunnelhost gives up and answers 504 with "did not answer".
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    TunnelProcess th("ws://127.0.0.1:1/kx", local_url(silent.serverPort()), local_url(silent.serverPort()),
                     {"--upstream-timeout", "1"});
    ASSERT_GT(th.port(), 0);
    const RawAnswer a = raw_exchange(th.port(), form_post("/trans_https", "url=config%2Fget%2F"));
    EXPECT_EQ(a.status, 504);
    EXPECT_EQ(sd::js_int(a.doc, "status"), -1);
    EXPECT_NE(sd::js_str(a.doc, "msg").find("did not answer"), std::string::npos) << a.body.toStdString();
    EXPECT_EQ(th.stop(), 0);  // SIGTERM ends it cleanly
}

TEST(Tunnelhost, RefusesBadCommandLines) {
    // The arguments are a port, a push URL and two HTTP bases. Each bad line must make tunnelhost
    // exit with code 1: a missing field, a port beyond 65535, a push URL that is not ws, or an ftp
    // base.
    const std::vector<std::vector<std::string>> bad = {
        {"0", "ws://127.0.0.1:1/kx", "http://127.0.0.1/"},                          // three fields
        {"70000", "ws://127.0.0.1:1/kx", "http://127.0.0.1/", "http://127.0.0.1/"},  // no such port
        {"0", "http://127.0.0.1:1/kx", "http://127.0.0.1/", "http://127.0.0.1/"},    // push URL not a websocket
        {"0", "ws://127.0.0.1:1/kx", "http://127.0.0.1/", "ftp://127.0.0.1/"},
    };
    for (auto args : bad) {
        // The program path goes first as argv[0]. spawn_piped returns the process id and sets an
        // output descriptor, which is closed after the exit is collected.
        args.insert(args.begin(), sdtest::tunnelhost_program());
        int out = -1;
        const pid_t pid = sdtest::spawn_piped(args, out);
        ASSERT_GT(pid, 0);
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << args[1];
        if (out >= 0) close(out);
    }
}

// SIGNDESK_SOURCE_DIR is a string literal joined at compile time with the test data path.
const QString kTlsDir = QStringLiteral(SIGNDESK_SOURCE_DIR "/tests/data/tls/");

// A push server stand-in: records what it is sent and answers each text with "echo:" + text.
// With tls it speaks wss:// with the loopback test certificate.
struct PushStandIn {
    explicit PushStandIn(bool tls = false)
        : server(QStringLiteral("push"), tls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode) {
        if (tls) {
            QFile key(kTlsDir + QStringLiteral("loopback.key"));
            key.open(QIODevice::ReadOnly);
            QSslConfiguration c = QSslConfiguration::defaultConfiguration();
            c.setLocalCertificateChain(QSslCertificate::fromPath(kTlsDir + QStringLiteral("loopback.crt")));
            c.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
            server.setSslConfiguration(c);
        }
        server.listen(QHostAddress::LocalHost, 0);
        // For each connection the socket, its Origin and its path are kept. Texts are answered
        // with "echo:" + text and binaries with the bytes doubled, so each direction is visible to
        // the test.
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket* s = server.nextPendingConnection()) {
                peers.push_back(s);
                origins << s->origin();
                paths << s->requestUrl().path();
                QObject::connect(s, &QWebSocket::textMessageReceived, [this, s](const QString& m) {
                    texts << m;
                    s->sendTextMessage(QStringLiteral("echo:") + m);
                });
                QObject::connect(s, &QWebSocket::binaryMessageReceived, [this, s](const QByteArray& m) {
                    binaries << m;
                    s->sendBinaryMessage(m + m);
                });
            }
        });
    }
    // The server hands its sockets over: they are ours to delete.
    ~PushStandIn() { qDeleteAll(peers); }
    QWebSocketServer server;
    std::vector<QWebSocket*> peers;
    QStringList origins, paths, texts;
    QList<QByteArray> binaries;
};

struct WsClient {
    // The origin given to the QWebSocket constructor is sent with the handshake. A socket error
    // also sets closed, so waits end on failure as well as on disconnect.
    explicit WsClient(const QString& origin) : socket(origin) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& m) { texts << m; });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& m) { binaries << m; });
        QObject::connect(&socket, &QWebSocket::connected, [this] { connected = true; });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), [this](auto) { closed = true; });
    }
    QWebSocket socket;
    QStringList texts;
    QList<QByteArray> binaries;
    bool connected = false, closed = false;
};

TEST(Tunnelhost, RelaysTheWebsocketToThePushServer) {
    PushStandIn push;
    ASSERT_TRUE(push.server.isListening());
    const std::string push_url = "ws://127.0.0.1:" + std::to_string(push.server.serverPort()) + "/kxwebsocket";
    // The push server must see the first base as Origin, without its trailing slash, and
    // /kxwebsocket as the path.
    TunnelProcess th(push_url, "https://signs.example/", "http://127.0.0.1:1/mb/");
    ASSERT_GT(th.port(), 0);
    const QUrl ws(QStringLiteral("ws://127.0.0.1:%1/ws").arg(th.port()));

    WsClient c(QStringLiteral("http://127.0.0.1"));
    c.socket.open(ws);
    // Sent at once: held while the proxy reaches the push server.
    ASSERT_TRUE(wait_events([&] { return c.connected || c.closed; }));
    ASSERT_TRUE(c.connected);
    const QString login = QStringLiteral("{\"login\":{\"user\":\"管理员\",\"note\":\"a&b=c %41\"}}");
    // Both messages are sent right after the handshake. The text must come back prefixed and the
    // three binary bytes doubled to six.
    c.socket.sendTextMessage(login);
    c.socket.sendBinaryMessage(QByteArray("\x00\x01\xff", 3));
    ASSERT_TRUE(wait_events([&] { return c.texts.size() == 1 && c.binaries.size() == 1; })) << c.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(push.texts, QStringList{login});
    EXPECT_EQ(c.texts[0], QStringLiteral("echo:") + login);
    EXPECT_EQ(c.binaries[0], QByteArray("\x00\x01\xff\x00\x01\xff", 6));
    EXPECT_EQ(push.paths, QStringList{QStringLiteral("/kxwebsocket")});
    EXPECT_EQ(push.origins, QStringList{QStringLiteral("https://signs.example")});

    // What the push server sends on its own reaches the program.
    ASSERT_EQ(push.peers.size(), 1u);
    const QString online = QStringLiteral("{\"cmd\":\"online\",\"msg\":{\"id_dev\":\"9000000001\",\"name\":\"北门\"}}");
    // A message the push server starts on its own must also reach the client.
    push.peers[0]->sendTextMessage(online);
    ASSERT_TRUE(wait_events([&] { return c.texts.size() == 2; }));
    EXPECT_EQ(c.texts[1], online);

    // The push server going closes the program's socket.
    push.peers[0]->close();
    EXPECT_TRUE(wait_events([&] { return c.closed; }));

    // Another origin, or none, is refused before anything reaches the push server.
    for (const QString& origin : {QStringLiteral("http://evil.example"), QString()}) {
        SCOPED_TRACE(origin.toStdString());
        WsClient bad(origin);
        bad.socket.open(ws);
        ASSERT_TRUE(wait_events([&] { return bad.connected || bad.closed; }));
        EXPECT_FALSE(bad.connected);
    }
    EXPECT_EQ(push.peers.size(), 1u);
}

TEST(Tunnelhost, ClosesTheWebsocketWhenThePushServerCannotBeReached) {
    // Nothing listens on port 1, so the relay cannot be made and the client's socket must close.
    TunnelProcess th("ws://127.0.0.1:1/kxwebsocket", "https://signs.example/", "http://127.0.0.1:1/mb/");
    ASSERT_GT(th.port(), 0);
    WsClient c(QStringLiteral("http://127.0.0.1"));
    c.socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(th.port())));
    EXPECT_TRUE(wait_events([&] { return c.closed; }));
}

}  // namespace

namespace {

TEST(Tunnelhost, RelaysToASecurePushServerItIsToldToTrust) {
    PushStandIn push(true);
    ASSERT_TRUE(push.server.isListening());
    const std::string push_url = "wss://127.0.0.1:" + std::to_string(push.server.serverPort()) + "/kxwebsocket";
    for (bool trusted : {true, false}) {
        SCOPED_TRACE(trusted);
        std::vector<std::string> extra;
        if (trusted) extra = {"--ca-file", (kTlsDir + QStringLiteral("loopback.crt")).toStdString()};
        TunnelProcess th(push_url, "https://127.0.0.1/", "https://127.0.0.1/mb/", extra);
        ASSERT_GT(th.port(), 0);
        WsClient c(QStringLiteral("http://127.0.0.1"));
        c.socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(th.port())));
        ASSERT_TRUE(wait_events([&] { return c.connected || c.closed; }));
        // The ping is sent in both runs. In the untrusted run it must never be echoed, because the
        // relay is never made.
        c.socket.sendTextMessage(QStringLiteral("{\"ping\":1}"));
        if (trusted) {
            ASSERT_TRUE(wait_events([&] { return !c.texts.isEmpty(); }));
            EXPECT_EQ(c.texts[0], QStringLiteral("echo:{\"ping\":1}"));
        } else {
            // An unknown certificate is not taken: the program's socket is closed.
            EXPECT_TRUE(wait_events([&] { return c.closed; }));
            EXPECT_TRUE(c.texts.isEmpty());
        }
    }
}

}  // namespace

namespace {

using ServerForwardDb = sdtest::ServerDbTest;

// What the proxy sends on, spoken to the server directly: the operation as the
// path with the other fields, and resources as raw bytes by either way.
TEST_P(ServerForwardDb, TakesForwardedFormsAndServesResources) {
    QTemporaryDir dir;
    ServerProcess srv(dir.path().toStdString(), options({"--init-demo", "3"}));
    const int port = srv.port("web");
    ASSERT_GT(port, 0);
    // A form posted straight to the operation path, carrying the MD5 hex of the demo password,
    // logs in. The token comes from data.token.
    const RawAnswer login = raw_exchange(
        port, form_post("/user/user_auth/", "user=admin&pwd=" + QByteArray::fromStdString(sd::md5_hex(sdtest::demo_password(srv))) +
                                                "&source=clients"));
    ASSERT_EQ(sd::js_int(login.doc, "status"), 1) << login.body.toStdString();
    const QByteArray token = QByteArray::fromStdString(sd::js_str(login.doc, "data.token"));
    // The same token passed in a GET query is accepted and names admin.
    const RawAnswer cfg = raw_exchange(port, "GET /config/get/?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(sd::js_str(cfg.doc, "data.username"), "admin") << cfg.body.toStdString();
    // An operation path the server does not know gives status -1.
    EXPECT_EQ(sd::js_int(raw_exchange(port, form_post("/no/such/op/", "token=" + token)).doc, "status"), -1);

    // Sixteen bytes: four raw bytes, then text shaped like a JSON status reply. The body must come
    // back as raw bytes, not be read as JSON.
    const QByteArray bytes("\x00\x01\xfe\xff{\"status\":1}", 16);
    ASSERT_TRUE(sdtest::ssdb_raw(srv.port("kv"), sdtest::ssdb_request({"set", "k1", bytes})).startsWith("2\nok\n"));
    // Both /res/k1 and the download endpoint with url res/k1 return the stored bytes unchanged.
    for (const QByteArray& request : {form_post("/res/k1", ""), form_post("/trans_https_download", "url=res%2Fk1")}) {
        const RawAnswer a = raw_exchange(port, request);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, bytes);
    }
    // A missing key, and an operation asked for through the download endpoint, both get 404 with
    // an empty body.
    for (const QByteArray& request : {form_post("/res/k2", ""), form_post("/trans_https_download", "url=program%2Fgroup%2F")}) {
        const RawAnswer a = raw_exchange(port, request);
        EXPECT_EQ(a.status, 404);
        EXPECT_TRUE(a.body.isEmpty());
    }
}

// Every ServerForwardDb test runs once with "sqlite" and once with "postgres" as the test
// parameter.
INSTANTIATE_TEST_SUITE_P(Db, ServerForwardDb, ::testing::Values("sqlite", "postgres"));

}  // namespace
