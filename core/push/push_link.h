#pragma once
// The push link: a websocket client to the local proxy (127.0.0.1, path
// "/ws", origin "http://127.0.0.1"). A timer drives it: not connected ->
// connect; just connected -> send the login text; logged in -> send the
// heartbeat, or drop the connection when nothing arrived for a while (the
// next tick connects again). Every text that arrives is handed to the
// message callback on this object's thread.
//
// The login carries the caller's web API token, which the server checks;
// it is never logged.

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sd {

enum TPushState : int { kPushNone = 0, kPushConnected = 1, kPushLoggedIn = 2, kPushError = 255 };

struct TPushTimings {
    int tick_ms = 30000;     // the timer while logged in or not connected
    int login_ms = 1000;     // from connecting to sending the login
    int silence_ms = 60000;  // nothing received for longer: reconnect
};

class TPushLink : public QObject {
    Q_OBJECT
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<int64_t()>;
    // The port of the local proxy, asked before each connect (0: none yet).
    using PortFn = std::function<int()>;
    using MessageFn = std::function<void(const std::string& text)>;
    // Where to connect, asked before each connect; an empty URL falls back
    // to the proxy's port.
    using UrlFn = std::function<QUrl()>;

    explicit TPushLink(TPushTimings timings = {}, QObject* parent = nullptr);
    ~TPushLink() override;

    void set_port(PortFn fn) { port_ = std::move(fn); }
    void set_url(UrlFn fn) { url_ = std::move(fn); }
    void set_clock(Clock fn) { clock_ = std::move(fn); }
    void set_on_message(MessageFn fn) { on_message_ = std::move(fn); }
    // The core's user name and the web API token of its login.
    void set_login(const std::string& user, const std::string& token);

    // Starts the timer and runs one tick at once; stop() closes the link.
    void start();
    void stop();
    // One timer tick (the timer calls it; tests may too).
    void tick();

    int state() const { return state_; }
    int interval() const { return timer_.interval(); }
    bool running() const { return running_; }
    // {"Type":"login","user":…,"token":…} and {"Type":"ping",…}.
    std::string login_text() const;
    std::string heartbeat_text() const;

signals:
    void state_changed(int state);

private:
    void set_state(int s);
    void on_connected();
    void on_disconnected();
    void on_error(QAbstractSocket::SocketError e);
    void on_text(const QString& text);
    int64_t now() const { return clock_(); }

    TPushTimings timings_;
    QWebSocket ws_;
    QTimer timer_;
    PortFn port_;
    UrlFn url_;
    Clock clock_;
    MessageFn on_message_;
    std::string user_, token_;
    int state_ = kPushNone;
    int64_t last_rx_ = 0;
    bool running_ = false;
};

}  // namespace sd
