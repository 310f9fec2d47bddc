#pragma once
// The local web proxy of server mode ("tunnelhost"): it relays the web API
// and the push link between this program and the organisation server. This
// program starts it from its own folder with an argument list (never through
// a shell) on the configured port, or on a free one between 10000 and 19999
// when that port is taken, and keeps the port it chose ([lpc] port_ws of the
// settings). A restart ends only the proxy this object started, by its
// process, never other processes of that name.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace sd {

class TSettings;

// The port to use: `first` when it is free, else 10000 + random() % 10000
// until one is free; 0 when none was found within `attempts` tries.
int choose_lpc_port(int first, const std::function<bool(int)>& is_free, const std::function<int()>& random,
                    int attempts = 64);

// Whether a TCP listener could bind to the port on all addresses now.
bool tcp_port_free(int port);

class TLocalProxy {
public:
    // program: the proxy's executable; settings: where the port is kept.
    TLocalProxy(QString program, TSettings* settings);
    ~TLocalProxy();
    TLocalProxy(const TLocalProxy&) = delete;
    TLocalProxy& operator=(const TLocalProxy&) = delete;

    // Makes sure the proxy runs (a new one when bRestart) and returns its
    // port; 0 when it cannot start or does not listen within the wait.
    // url_ws, host_ws, url_web: the push URL, the host URL and the server's
    // base URL it relays to.
    int start_lpc(bool bRestart, int first_port, const QString& url_ws, const QString& host_ws, const QString& url_web);
    // Ends the proxy this object started (if it still runs).
    void stop();
    bool running() const;
    int port() const { return port_; }
    qint64 pid() const;
    // The arguments of a start: port, push URL, host URL, base URL.
    static QStringList arguments(int port, const QString& url_ws, const QString& host_ws, const QString& url_web);

    // For tests: where ports come from and how long a start may take.
    void set_random(std::function<int()> random) { random_ = std::move(random); }
    void set_start_wait_ms(int ms) { wait_ms_ = ms; }
    // Why the last start failed ("" after a success).
    const QString& error() const { return error_; }

private:
    bool wait_listening(int port);

    QString program_;
    TSettings* settings_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    std::function<int()> random_;
    int wait_ms_ = 5000;
    QString error_;
};

}  // namespace sd
