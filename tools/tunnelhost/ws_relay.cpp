/*
 * Pairs one local websocket from the program with an outgoing websocket to the push URL, which the
 * constructor opens at once using the host URL's origin. While the outgoing side is not yet
 * connected, the local side's text and binary messages wait in pending_, and on_upstream_connected
 * flushes them in arrival order. Messages from the push server go straight to the local socket. A
 * disconnect on either side, or an error on the outgoing one, calls end, which runs only once,
 * closes both sockets and deletes the relay later.
 */
#include "tools/tunnelhost/ws_relay.h"

#include "tools/tunnelhost/tunnel_server.h"

#include <cstdio>

namespace sd::tunnel {

namespace {

// The push server sees the server's own host as the origin.
QString origin_of(const QUrl& u) {
    return u.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded);
}

}  // namespace

TWsRelay::TWsRelay(std::unique_ptr<QWebSocket> local, const TTunnelConfig& cfg, QObject* parent)
    : QObject(parent), local_(std::move(local)), upstream_(origin_of(cfg.host_url)), queue_cap_(cfg.ws_queue_cap) {
    // The websocket server would delete it too when it goes; this relay owns it.
    local_->setParent(nullptr);
    // Both directions get the same incoming message size cap.
    local_->setMaxAllowedIncomingMessageSize(quint64(cfg.ws_message_cap));
    upstream_.setMaxAllowedIncomingMessageSize(quint64(cfg.ws_message_cap));

    connect(local_.get(), &QWebSocket::textMessageReceived, this, [this](const QString& m) {
        // Messages go straight through only in the connected state; in every other state,
        // including while connecting, they are queued.
        if (upstream_.state() == QAbstractSocket::ConnectedState) upstream_.sendTextMessage(m);
        else hold(false, m.toUtf8());
    });
    connect(local_.get(), &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& m) {
        if (upstream_.state() == QAbstractSocket::ConnectedState) upstream_.sendBinaryMessage(m);
        else hold(true, m);
    });
    // Nothing is queued in this direction, because the local socket is already open when the relay
    // is built.
    connect(&upstream_, &QWebSocket::textMessageReceived, this, [this](const QString& m) { local_->sendTextMessage(m); });
    connect(&upstream_, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& m) { local_->sendBinaryMessage(m); });
    connect(&upstream_, &QWebSocket::connected, this, &TWsRelay::on_upstream_connected);
    connect(&upstream_, &QWebSocket::disconnected, this, [this] {
        end(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("the push server closed"));
    });
    // The error text goes to stderr before both sides are closed with an abnormal-disconnection
    // code.
    connect(&upstream_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError) {
        std::fprintf(stderr, "tunnelhost: push server: %s\n", qPrintable(upstream_.errorString()));
        end(QWebSocketProtocol::CloseCodeAbnormalDisconnection, QStringLiteral("the push server cannot be reached"));
    });
    connect(local_.get(), &QWebSocket::disconnected, this, [this] { end(QWebSocketProtocol::CloseCodeNormal, QString()); });
    // The connection is opened only after every signal is connected, so an early error or connect
    // is not missed.
    upstream_.open(cfg.push_url);
}

TWsRelay::~TWsRelay() = default;

// With a cap of 1000, the 1001st message while connecting ends the whole relay instead of being
// dropped on its own.
void TWsRelay::hold(bool binary, QByteArray data) {
    if (pending_.size() >= queue_cap_) {
        end(QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("too many messages while the push server connects"));
        return;
    }
    // Text is held as UTF-8 bytes and decoded again when it is flushed, so each entry records its
    // kind.
    pending_.enqueue({binary, std::move(data)});
}

void TWsRelay::on_upstream_connected() {
    // The whole queue is sent inside the connected slot before any later local message can arrive,
    // which keeps the program's message order.
    while (!pending_.isEmpty()) {
        const TPending p = pending_.dequeue();
        if (p.binary) upstream_.sendBinaryMessage(p.data);
        else upstream_.sendTextMessage(QString::fromUtf8(p.data));
    }
}

void TWsRelay::end(QWebSocketProtocol::CloseCode code, const QString& why) {
    // Closing a socket below emits disconnected, which calls end again; the flag turns those calls
    // into no-ops.
    if (ending_) return;
    ending_ = true;
    pending_.clear();
    if (local_->state() != QAbstractSocket::UnconnectedState) local_->close(code, why);
    if (upstream_.state() != QAbstractSocket::UnconnectedState) upstream_.close();
    // The relay is deleted later because end runs inside signals of the sockets it owns.
    deleteLater();
}

}  // namespace sd::tunnel
