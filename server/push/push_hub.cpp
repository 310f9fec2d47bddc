/*
 * Runs the push server. A QTcpServer accepts sockets and hands them to a QWebSocketServer.
 * on_connection enters each websocket in sessions_ with a login timer, and on_text either moves a
 * session to logged in or closes it. publish sends a message to logged-in sessions by unit.
 * sessions_ holds each connection's state, and a socket is deleted only once it leaves the map,
 * through drop on disconnect or through close.
 */
#include "server/push/push_hub.h"

#include "server/push/push_codec.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cstdio>
#include <set>

namespace sd {

namespace {

void note(const QString& line) { std::fprintf(stderr, "push: %s\n", qPrintable(line)); }

}  // namespace

TPushHub::TPushHub(TAuth auth, TAudience audience, TPushConfig cfg, QObject* parent)
    : QObject(parent),
      auth_(std::move(auth)),
      audience_(std::move(audience)),
      cfg_(std::move(cfg)),
      tcp_(std::make_unique<QTcpServer>()),
      server_(std::make_unique<QWebSocketServer>(QStringLiteral("signdesk-push"), QWebSocketServer::NonSecureMode)) {
    connect(server_.get(), &QWebSocketServer::newConnection, this, &TPushHub::on_connection);
    // Small messages go out at once rather than waiting for the peer's acknowledgement.
    connect(tcp_.get(), &QTcpServer::newConnection, this, [this] {
        // Drains every pending socket, since one signal may stand for several connections.
        while (QTcpSocket* s = tcp_->nextPendingConnection()) {
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            server_->handleConnection(s);
        }
    });
}

TPushHub::~TPushHub() { close(); }

bool TPushHub::listen(const QHostAddress& addr, quint16 port, QString& error) {
    if (tcp_->listen(addr, port)) return true;
    error = QStringLiteral("push: cannot listen on %1:%2: %3").arg(addr.toString()).arg(port).arg(tcp_->errorString());
    return false;
}

quint16 TPushHub::port() const { return tcp_->serverPort(); }

void TPushHub::close() {
    tcp_->close();
    server_->close();
    // sessions_ is emptied before any socket is aborted, and each socket's connections to the hub
    // are cut first, so aborting runs neither drop nor on_text on the entries being walked.
    auto sessions = std::move(sessions_);
    sessions_.clear();
    for (auto& [s, ses] : sessions) {
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
}

void TPushHub::on_connection() {
    while (QWebSocket* s = server_->nextPendingConnection()) {
        s->setParent(this);
        s->setMaxAllowedIncomingMessageSize(quint64(cfg_.max_message));
        s->setMaxAllowedIncomingFrameSize(quint64(cfg_.max_message));
        connect(s, &QWebSocket::disconnected, this, [this, s] { drop(s); });
        // A wrong path is closed at once but still entered in sessions_, with no user or timer, so
        // drop finds it on disconnect and deletes the socket.
        if (s->requestUrl().path() != cfg_.path) {
            s->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown path"));
            sessions_[s];
            continue;
        }
        Session& ses = sessions_[s];
        // The timer belongs to the session; resetting it on login or erasing the session stops it.
        ses.login_timer = std::make_unique<QTimer>();
        ses.login_timer->setSingleShot(true);
        // The timer only closes the socket; the disconnected signal then removes the session.
        connect(ses.login_timer.get(), &QTimer::timeout, this, [s] {
            s->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("log in first"));
        });
        ses.login_timer->start(cfg_.login_wait_ms);
        connect(s, &QWebSocket::textMessageReceived, this, [this, s](const QString& t) { on_text(s, t); });
        connect(s, &QWebSocket::binaryMessageReceived, this, [s](const QByteArray&) {
            s->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("text only"));
        });
    }
}

void TPushHub::on_text(QWebSocket* s, const QString& text) {
    auto it = sessions_.find(s);
    // Texts from a socket no longer in sessions_ are ignored.
    if (it == sessions_.end()) return;
    Session& ses = it->second;
    const QByteArray utf8 = text.toUtf8();
    const TPushRequest r = parse_push_request(std::string_view(utf8.constData(), size_t(utf8.size())));
    // A second login on a logged-in session is not handled here and falls through to the close.
    if (r.kind == TPushKind::login && !ses.user) {
        const QString user = QString::fromStdString(r.user);
        // A missing auth function counts as a refusal.
        std::optional<TPushUser> who = auth_ ? auth_(user, QString::fromStdString(r.token)) : std::nullopt;
        if (!who) {
            // Neither the token nor a hint why: the connection just ends.
            note(QStringLiteral("login refused for a user"));
            emit login_refused();
            s->close(QWebSocketProtocol::CloseCodePolicyViolated, QString());
            return;
        }
        ses.user = std::move(who);
        // The name the login gave is kept, and a heartbeat naming anyone else closes the
        // connection.
        ses.token_user = user;
        ses.login_timer.reset();
        note(QStringLiteral("login of %1").arg(user));
        json ok = json::object();
        ok["status"] = "ok";
        s->sendTextMessage(QString::fromStdString(push_message_text("login", ok)));
        emit login_accepted(user);
        return;
    }
    if (r.kind == TPushKind::ping && ses.user && QString::fromStdString(r.user) == ses.token_user) {
        s->sendTextMessage(QStringLiteral("{\"cmd\":\"ping\"}"));
        return;
    }
    // Reached for an invalid text, another Type, a ping before login or with another name, and a
    // repeated login.
    s->close(QWebSocketProtocol::CloseCodePolicyViolated, QString());
}

void TPushHub::drop(QWebSocket* s) {
    // Deleting only when an entry was erased keeps one socket from being scheduled for deletion
    // twice.
    if (sessions_.erase(s)) s->deleteLater();
}

int TPushHub::publish(const std::string& cmd, const json& msg) {
    if (sessions_.empty()) return 0;
    // With no device id or audience function, nothing is sent. If the audience gives {"u1","u2"},
    // a logged-in session of unit "u2" receives the text and a session not yet logged in is
    // skipped.
    const QString devid = QString::fromStdString(js_str(msg, "ids_dev"));
    if (devid.isEmpty() || !audience_) return 0;
    const QStringList units = audience_(devid);
    if (units.isEmpty()) return 0;
    const std::set<QString> seeing(units.begin(), units.end());
    const QString text = QString::fromStdString(push_message_text(cmd, msg));
    int n = 0;
    for (auto& [s, ses] : sessions_) {
        if (!ses.user || !seeing.count(ses.user->id_unit)) continue;
        s->sendTextMessage(text);
        ++n;
    }
    return n;
}

int TPushHub::logged_in() const {
    int n = 0;
    for (const auto& [s, ses] : sessions_) n += ses.user ? 1 : 0;
    return n;
}

}  // namespace sd
