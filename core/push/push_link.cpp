/*
 * Drives a websocket push link with a single tick() method, called by a repeating timer and once
 * by start(). The state goes None to Connected on the socket's connected signal, Connected to
 * LoggedIn when a tick sends the login text, and back to None on disconnect, a silence timeout or
 * stop(). A socket error sets 255, which a tick handles like None by connecting again. last_rx_ is
 * set on connect and on every received text, and ticks compare it against silence_ms using the
 * replaceable clock.
 */
#include "core/push/push_link.h"

#include "base/json.h"
#include "base/log.h"

#include <QUrl>
#include <chrono>

namespace sd {

namespace {

int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string push_text(const char* type, const std::string& user, const std::string& token) {
    json j = json::object();
    j["Type"] = type;
    j["user"] = user;
    j["token"] = token;
    return js_dump(j);
}

}  // namespace

TPushLink::TPushLink(TPushTimings timings, QObject* parent)
    : QObject(parent), timings_(timings), ws_(QStringLiteral("http://127.0.0.1")), clock_(steady_ms) {
    timer_.setSingleShot(false);
    timer_.setInterval(timings_.tick_ms);
    connect(&timer_, &QTimer::timeout, this, &TPushLink::tick);
    connect(&ws_, &QWebSocket::connected, this, &TPushLink::on_connected);
    connect(&ws_, &QWebSocket::disconnected, this, &TPushLink::on_disconnected);
    // QOverload picks the error signal, because QWebSocket::error is also a getter with the same
    // name.
    connect(&ws_, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, &TPushLink::on_error);
    connect(&ws_, &QWebSocket::textMessageReceived, this, &TPushLink::on_text);
}

TPushLink::~TPushLink() {
    // No callbacks into an owner that is going away.
    ws_.disconnect(this);
    ws_.abort();
}

void TPushLink::set_login(const std::string& user, const std::string& token) {
    user_ = user;
    token_ = token;
}

std::string TPushLink::login_text() const { return push_text("login", user_, token_); }
std::string TPushLink::heartbeat_text() const { return push_text("ping", user_, token_); }

void TPushLink::start() {
    running_ = true;
    // Restores the normal period in case a previous connect left login_ms on the timer.
    timer_.setInterval(timings_.tick_ms);
    tick();
}

void TPushLink::stop() {
    running_ = false;
    timer_.stop();
    ws_.abort();
    set_state(kPushNone);
}

void TPushLink::set_state(int s) {
    if (state_ == s) return;
    state_ = s;
    emit state_changed(s);
}

void TPushLink::tick() {
    if (!running_) return;
    // The timer stops here and restarts at the end, so an interval changed in a branch takes
    // effect and the next tick is a full period away.
    timer_.stop();
    if (state_ == kPushConnected) {
        ws_.sendTextMessage(QString::fromStdString(login_text()));
        set_state(kPushLoggedIn);
        timer_.setInterval(timings_.tick_ms);
    } else if (state_ == kPushLoggedIn) {
        if (now() - last_rx_ > timings_.silence_ms) {
            log_write("push link silent for", now() - last_rx_, "ms: reconnecting");
            // The disconnect event sets state 0; the next tick connects again.
            ws_.abort();
            set_state(kPushNone);
        } else {
            ws_.sendTextMessage(QString::fromStdString(heartbeat_text()));
        }
    } else if (ws_.state() != QAbstractSocket::ConnectingState) {
        // The URL callback comes first; only an empty URL falls back to the port callback.
        QUrl url = url_ ? url_() : QUrl();
        if (url.isEmpty()) {
            const int port = port_ ? port_() : 0;
            if (port > 0 && port < 65536) url = QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port));
        }
        // Without user info or query: those may carry credentials.
        log_write("go to connect ws!", url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toStdString());
        // Only ws or wss URLs are opened. Otherwise nothing happens and the next tick tries again.
        if (url.isValid() && (url.scheme() == QLatin1String("ws") || url.scheme() == QLatin1String("wss"))) {
            ws_.abort();
            ws_.open(url);
        }
    }
    timer_.start();
}

void TPushLink::on_connected() {
    log_write("WSClientConnect ok!");
    last_rx_ = now();
    set_state(kPushConnected);
    // The login goes out shortly after the connection, not a whole period later.
    if (running_) {
        timer_.stop();
        // A short interval, so the login tick comes soon; that tick sets tick_ms back.
        timer_.setInterval(timings_.login_ms);
        timer_.start();
    }
}

void TPushLink::on_disconnected() { set_state(kPushNone); }

void TPushLink::on_error(QAbstractSocket::SocketError) {
    log_write("WSClientError:", ws_.errorString().toStdString());
    set_state(kPushError);
}

void TPushLink::on_text(const QString& text) {
    // Every received text counts as activity for the silence check, even when no callback is set.
    last_rx_ = now();
    if (!on_message_) return;
    try {
        // Exceptions from the callback are logged here and kept out of the Qt event loop.
        on_message_(text.toStdString());
    } catch (const std::exception& e) {
        log_write("----except wmuser", e.what());
    }
}

}  // namespace sd
