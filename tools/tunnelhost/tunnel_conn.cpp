/*
 * Serves one accepted client socket as a small HTTP/1.1 server whose only work is relaying form
 * requests to the upstream web API. on_ready peeks the head and then reads exactly the body.
 * handle checks Host, Origin, path and the url field, builds the upstream URL and starts a request
 * on the server's shared network manager. on_upstream_done or fail turn the outcome into one
 * response through answer. A single timer, deadline_, acts as the read limit, idle limit or close
 * grace depending on state_, and a websocket upgrade leaves this object, handing its socket to the
 * server.
 */
#include "tools/tunnelhost/tunnel_conn.h"

#include "base/json.h"
#include "tools/tunnelhost/tunnel_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>

namespace sd::tunnel {

namespace {

constexpr qint64 kReadBuffer = 1024 * 1024;
// After a closing answer, the peer has 5 s to hang up before on_deadline aborts the socket.
constexpr int kCloseGraceMs = 5000;

// Any code not listed, such as a 201 passed on from the server, goes out as "201 Status".
const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 426: return "Upgrade Required";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

// "127.0.0.1" or "localhost", with or without a port: a page of another site
// reaching this proxy through a name of its own is refused.
bool local_host(QByteArrayView host, QByteArrayView scheme_prefix = {}) {
    // The prefix must open the value and is cut off before the name check, so an empty origin
    // never passes.
    if (!scheme_prefix.isEmpty()) {
        if (!host.startsWith(scheme_prefix)) return false;
        host = host.sliced(scheme_prefix.size());
    }
    for (QByteArrayView name : {QByteArrayView("127.0.0.1"), QByteArrayView("localhost")}) {
        if (!host.startsWith(name)) continue;
        QByteArrayView rest = host.sliced(name.size());
        if (rest.isEmpty()) return true;
        // Only a colon plus one to five digits may follow: "localhost:8080" passes, while
        // "localhost:" and "127.0.0.1.example" fail; the digits' value is not checked.
        if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) continue;
        bool digits = true;
        for (char c : rest.sliced(1)) digits = digits && c >= '0' && c <= '9';
        if (digits) return true;
    }
    return false;
}

bool local_origin(QByteArrayView origin) { return local_host(origin, "http://"); }

// Error body with status -1, the message and null data.
QByteArray fail_body(const QString& msg) {
    json j = json::object();
    j["status"] = -1;
    j["msg"] = msg.toStdString();
    j["data"] = nullptr;
    return QByteArray::fromStdString(js_dump(j));
}

}  // namespace

// The socket is reparented so it dies with the connection. The deadline starts at once to bound a
// client that sends nothing, and on_ready runs now because bytes may be buffered before readyRead
// was connected.
TTunnelConn::TTunnelConn(QTcpSocket* socket, TTunnelServer& server) : QObject(&server), socket_(socket), server_(server) {
    socket_->setParent(this);
    // Nothing more is taken in while a request is being answered.
    socket_->setReadBufferSize(kReadBuffer);
    connect(socket_, &QTcpSocket::readyRead, this, &TTunnelConn::on_ready);
    connect(socket_, &QTcpSocket::disconnected, this, &TTunnelConn::close_now);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &TTunnelConn::on_deadline);
    deadline_.start(server_.config().read_timeout_ms);
    on_ready();
}

TTunnelConn::~TTunnelConn() {
    // Disconnecting first keeps the finished signal raised by abort from reaching on_upstream_done
    // on an object being destroyed; the QPointer is null if the reply is already gone.
    if (upstream_) {
        upstream_->disconnect(this);
        upstream_->abort();
        upstream_->deleteLater();
    }
    server_.connection_closed();
}

void TTunnelConn::close_now() {
    // Repeat calls after the socket is gone do nothing, so disconnected and the deadline cannot
    // schedule deletion twice.
    if (state_ == TState::closing && !socket_) return;
    state_ = TState::closing;
    deadline_.stop();
    if (socket_) {
        // Done before abort, so the disconnected signal that abort raises does not re-enter
        // close_now.
        socket_->disconnect(this);
        socket_->abort();
    }
    socket_ = nullptr;
    // Deferred because close_now is usually reached from a signal of the socket or timer.
    deleteLater();
}

void TTunnelConn::on_deadline() {
    if (!socket_) return;
    switch (state_) {
    case TState::head:
        // No byte of a new request came within the idle limit, so the connection closes without an
        // answer.
        if (!reading_) {
            close_now();  // idle between requests
            return;
        }
        [[fallthrough]];
    case TState::body:
        fail(408, QStringLiteral("the request did not arrive in time"), true);
        return;
    case TState::busy: return;  // the server's own deadline runs
    // The close grace ran out without the peer hanging up.
    case TState::closing: close_now(); return;
    }
}

void TTunnelConn::on_ready() {
    if (!socket_) return;
    const TTunnelConfig& cfg = server_.config();
    // Both states run in one call, so a body that already arrived, or Content-Length 0, goes
    // straight to handle.
    if (state_ == TState::head) {
        const qint64 avail = socket_->bytesAvailable();
        if (avail == 0) return;
        if (!reading_) {
            // The whole request has this long from its first byte.
            reading_ = true;
            deadline_.start(cfg.read_timeout_ms);
        }
        // Peeked, not read: an incomplete head stays in the socket and is parsed again from its
        // start on the next readyRead.
        head_ = parse_http_head(socket_->peek(std::min<qint64>(avail, cfg.limits.head_cap)), cfg.limits);
        if (head_.parse == THttpHead::Parse::incomplete) return;
        if (head_.parse == THttpHead::Parse::bad) {
            fail(head_.status, head_.error, true);
            return;
        }
        if (head_.path() == "/ws" && head_.websocket_upgrade()) {
            const QByteArray host = head_.header("Host");
            // A missing Origin is refused here, while an absent Host is let through.
            if (!local_origin(head_.header("Origin")) || (!host.isEmpty() && !local_host(host))) {
                socket_->read(head_.head_size);
                fail(403, QStringLiteral("the websocket takes origin http://127.0.0.1 only"), true);
                return;
            }
            // Its bytes stay unread: the websocket side reads the handshake itself.
            deadline_.stop();
            socket_->disconnect(this);
            QTcpSocket* s = socket_;
            socket_ = nullptr;
            state_ = TState::closing;
            server_.take_websocket(s);
            deleteLater();
            return;
        }
        // Only now is the head consumed, leaving the body and any following request in the socket.
        socket_->read(head_.head_size);
        body_.clear();
        state_ = TState::body;
        // Clients that ask before sending a body get their go-ahead.
        if (head_.content_length > 0 && head_.header("Expect").toLower() == "100-continue")
            socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    if (state_ == TState::body) {
        // Reads only the missing part, so a next request's bytes stay unread: with Content-Length
        // 10 and 4 bytes arrived, 4 are read now and the other 6 on later calls.
        const qint64 need = head_.content_length - body_.size();
        if (need > 0) body_ += socket_->read(need);
        if (body_.size() < head_.content_length) return;
        // From here on_deadline ignores the connection and the upstream transfer timeout governs.
        state_ = TState::busy;
        deadline_.stop();
        handle();
    }
}

void TTunnelConn::handle() {
    const QByteArray host = head_.header("Host");
    // An empty Host is let through; Origin is checked only when sent.
    if (!host.isEmpty() && !local_host(host)) return fail(403, QStringLiteral("this proxy answers local requests only"), true);
    if (head_.has_header("Origin") && !local_origin(head_.header("Origin")))
        return fail(403, QStringLiteral("requests from other origins are refused"), true);
    const QByteArray path = head_.path();
    if (path == "/ws") return fail(426, QStringLiteral("/ws is a websocket"));
    if (path != "/trans_https" && path != "/trans_https_download") return fail(404, QStringLiteral("unknown path"));
    std::vector<TRawField> fields;
    if (head_.method == "POST") fields = split_form(body_);
    else if (head_.method == "GET") fields = split_form(head_.query());
    else return fail(405, QStringLiteral("POST or GET"));
    body_.clear();

    // The first field named url picks the target and is removed, so the remaining fields are
    // forwarded as the request's data.
    auto url_field = std::find_if(fields.begin(), fields.end(), [](const TRawField& f) { return f.name() == QLatin1String("url"); });
    if (url_field == fields.end()) return fail(400, QStringLiteral("no url field"));
    const QString url = url_field->value();
    fields.erase(url_field);
    // An empty t.origin means the path is relative to base_url; otherwise it lies on one of the
    // server's own origins.
    const TApiTarget t = check_api_target(url, [this](const QString& o) { return server_.own_origin(o); });
    if (!t.ok) return fail(400, QStringLiteral("refused url: ") + t.error);

    const TTunnelConfig& cfg = server_.config();
    QUrl target = t.origin.isEmpty() ? cfg.base_url : QUrl(t.origin + QLatin1Char('/'));
    const QString below = t.origin.isEmpty() ? cfg.base_url.path() : QStringLiteral("/");
    // Base path /api/ and t.path v1/list give /api/v1/list; on an own origin the prefix is just /.
    target.setPath(below + t.path, QUrl::DecodedMode);
    QString query = t.query;
    if (head_.method == "GET" && !fields.empty())
        query += (query.isEmpty() ? QString() : QStringLiteral("&")) + QString::fromLatin1(join_form(fields));
    if (!query.isEmpty()) target.setQuery(query, QUrl::StrictMode);
    else target.setQuery(QString());
    // The joined URL must still be below the server's base (or on its own origin).
    const QUrl& home = t.origin.isEmpty() ? cfg.base_url : QUrl(t.origin);
    // Compared after QUrl parsed the joined string, so a target that ended up on another scheme,
    // host or port, or outside the base path, is refused.
    if (!target.isValid() || target.scheme() != home.scheme() || target.host() != home.host() || target.port() != home.port() ||
        !target.path().startsWith(below))
        return fail(400, QStringLiteral("refused url: it leaves the server"));

    QNetworkRequest req(target);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // Set by hand so Qt passes the body on as it came.
    req.setRawHeader("Accept-Encoding", "identity");
    req.setTransferTimeout(cfg.upstream_timeout_ms);
    QNetworkReply* reply = nullptr;
    if (head_.method == "POST") {
        QByteArray type = head_.header("Content-Type");
        // The upstream POST body is the fields rejoined without url.
        if (type.isEmpty()) type = "application/x-www-form-urlencoded; charset=UTF-8";
        req.setHeader(QNetworkRequest::ContentTypeHeader, type);
        reply = server_.network().post(req, join_form(fields));
    } else {
        reply = server_.network().get(req);
    }
    upstream_ = reply;
    upstream_too_large_ = false;
    const qint64 cap = cfg.reply_cap;
    // The flag is set before abort because abort makes the reply finish, and on_upstream_done
    // reads it to answer 502.
    auto too_large = [this, reply] {
        upstream_too_large_ = true;
        reply->abort();
    };
    // A declared length over the cap aborts before the body comes; downloadProgress catches
    // replies without that header.
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, cap, too_large] {
        const QVariant len = reply->header(QNetworkRequest::ContentLengthHeader);
        if (len.isValid() && len.toLongLong() > cap) too_large();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [cap, too_large](qint64 got, qint64) {
        if (got > cap) too_large();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { on_upstream_done(reply); });
}

void TTunnelConn::on_upstream_done(QNetworkReply* reply) {
    reply->deleteLater();
    upstream_ = nullptr;
    const TTunnelConfig& cfg = server_.config();
    if (upstream_too_large_) return fail(502, QStringLiteral("the server's reply is larger than %1 bytes").arg(cfg.reply_cap));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        const auto e = reply->error();
        // Cancellation and timeouts become 504, and other network failures become 502.
        if (e == QNetworkReply::OperationCanceledError || e == QNetworkReply::TimeoutError)
            return fail(504, QStringLiteral("the server did not answer within %1 s").arg(cfg.upstream_timeout_ms / 1000.0));
        return fail(502, QStringLiteral("the server cannot be reached: ") + reply->errorString());
    }
    const QByteArray body = reply->readAll();
    // Only the server's status, Content-Type and body pass through; its other headers are dropped.
    answer(status.toInt(), reply->rawHeader("Content-Type"), body);
}

void TTunnelConn::fail(int status, const QString& msg, bool close) {
    answer(status, "application/json; charset=utf-8", fail_body(msg), close);
}

void TTunnelConn::answer(int status, const QByteArray& content_type, const QByteArray& body, bool close) {
    if (!socket_) return;
    // Bad or unparsed heads always close, as does any request that did not ask to be kept alive.
    const bool keep = !close && head_.parse == THttpHead::Parse::complete && head_.keep_alive();
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    if (!content_type.isEmpty()) out += "Content-Type: " + content_type + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    out += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    socket_->write(out);
    socket_->write(body);
    body_.clear();
    if (!keep) {
        state_ = TState::closing;
        deadline_.start(kCloseGraceMs);
        // The connection closes once pending data is sent; the grace timer aborts if that never
        // finishes.
        socket_->disconnectFromHost();
        return;
    }
    state_ = TState::head;
    reading_ = false;
    head_ = THttpHead();
    deadline_.start(server_.config().idle_timeout_ms);
    // Queued so it runs after the current call stack unwinds, picking up pipelined bytes already
    // buffered, for which readyRead does not fire again.
    QMetaObject::invokeMethod(this, &TTunnelConn::on_ready, Qt::QueuedConnection);
}

}  // namespace sd::tunnel
