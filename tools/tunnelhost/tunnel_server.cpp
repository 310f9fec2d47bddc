/*
 * Runs the local proxy's listening side: a TCP server bound to the loopback address accepts
 * connections up to max_connections and makes a TTunnelConn for each, while connection_closed
 * lowers the count again. A connection that asks for a websocket upgrade comes back through
 * take_websocket into the QWebSocketServer, and each websocket it completes becomes a TWsRelay
 * parented to this server. check_config must run on the configuration first, because it refuses
 * malformed URLs and adds the trailing '/' to the base URL. The origins of the base and host URLs
 * are kept for own_origin.
 */
#include "tools/tunnelhost/tunnel_server.h"

#include "tools/tunnelhost/tunnel_conn.h"
#include "tools/tunnelhost/ws_relay.h"

#include <QNetworkAccessManager>
#include <QTcpSocket>
#include <cstdio>

namespace sd::tunnel {

namespace {

QString origin_text(const QUrl& u) {
    const QString scheme = u.scheme().toLower();
    const int port = u.port(scheme == QLatin1String("https") || scheme == QLatin1String("wss") ? 443 : 80);
    return QStringLiteral("%1://%2:%3").arg(scheme, u.host().toLower()).arg(port);
}

bool plain_url(const QUrl& u, std::initializer_list<const char*> schemes) {
    // Refuses invalid URLs, URLs without a host, URLs carrying user info, and URLs with a
    // fragment; the scheme is then compared without regard to case.
    if (!u.isValid() || u.host().isEmpty() || !u.userInfo().isEmpty() || u.hasFragment()) return false;
    for (const char* s : schemes)
        if (u.scheme().compare(QLatin1String(s), Qt::CaseInsensitive) == 0) return true;
    return false;
}

}  // namespace

// Returns an empty string on success, else the first refusal; cfg.base_url may be rewritten, which
// is why the config is taken by non-const reference.
QString check_config(TTunnelConfig& cfg) {
    if (!plain_url(cfg.push_url, {"ws", "wss"})) return QStringLiteral("the push URL must be a ws:// or wss:// URL");
    if (!plain_url(cfg.host_url, {"http", "https"})) return QStringLiteral("the host URL must be an http:// or https:// URL");
    // The base URL also may not carry a query, since request paths are appended below it.
    if (!plain_url(cfg.base_url, {"http", "https"}) || cfg.base_url.hasQuery())
        return QStringLiteral("the base URL must be an http:// or https:// URL without a query");
    // Paths are joined below the base URL's folder.
    if (!cfg.base_url.path().endsWith(QLatin1Char('/'))) cfg.base_url.setPath(cfg.base_url.path() + QLatin1Char('/'));
    return {};
}

TTunnelServer::TTunnelServer(TTunnelConfig cfg, QObject* parent)
    : QObject(parent),
      cfg_(std::move(cfg)),
      ws_(QStringLiteral("tunnelhost"), QWebSocketServer::NonSecureMode),
      nam_(std::make_unique<QNetworkAccessManager>()) {
    // Only these two exact strings count as the server's own origin, and the base URL's path plays
    // no part.
    origins_ << origin_text(cfg_.base_url) << origin_text(cfg_.host_url);
    connect(&tcp_, &QTcpServer::newConnection, this, &TTunnelServer::on_connection);
    connect(&ws_, &QWebSocketServer::newConnection, this, &TTunnelServer::on_websocket);
    // A websocket handshake gets the same deadline as a whole HTTP request.
    ws_.setHandshakeTimeout(std::chrono::milliseconds(cfg_.read_timeout_ms));
    ws_.setMaxPendingConnections(cfg_.max_connections);
}

TTunnelServer::~TTunnelServer() {
    // Connections and relays go while the network manager they use is still there.
    const QObjectList kids = children();
    // The list is copied first because deleting a child removes it from children() while
    // qDeleteAll walks the copy.
    qDeleteAll(kids);
}

bool TTunnelServer::listen(quint16 port, QString& error) {
    if (tcp_.listen(QHostAddress::LocalHost, port)) return true;
    error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(tcp_.errorString());
    return false;
}

bool TTunnelServer::own_origin(const QString& origin) const { return origins_.contains(origin); }

void TTunnelServer::on_connection() {
    // Drains every pending socket in one go; a socket over the cap is aborted at once and deleted
    // later rather than inside this slot.
    while (QTcpSocket* s = tcp_.nextPendingConnection()) {
        if (connections_ >= cfg_.max_connections) {
            s->abort();
            s->deleteLater();
            continue;
        }
        // The count rises here and falls only through connection_closed, so each TTunnelConn must
        // report its close exactly once or the cap drifts.
        ++connections_;
        new TTunnelConn(s, *this);
    }
}

void TTunnelServer::take_websocket(QTcpSocket* socket) {
    // The socket is detached from its current parent before the websocket server takes it over
    // with its unread upgrade bytes.
    socket->setParent(nullptr);
    ws_.handleConnection(socket);
}

// Each completed websocket is wrapped in a TWsRelay that owns it, and the relay's parent is this
// server so that the destructor removes any still open.
void TTunnelServer::on_websocket() {
    while (QWebSocket* s = ws_.nextPendingConnection()) new TWsRelay(std::unique_ptr<QWebSocket>(s), cfg_, this);
}

}  // namespace sd::tunnel
