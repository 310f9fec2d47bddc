#pragma once
// The local web proxy: listens on 127.0.0.1 only and offers the program
//   /trans_https           form POST (or GET with ?url=) whose field "url" names an API
//                          path; the other fields go to the server's base URL joined with
//                          that path and the server's reply comes back as it is;
//   /trans_https_download  the same, for file bytes;
//   /ws                    a websocket (origin "http://127.0.0.1") relayed to the push URL.
// Requests are read with caps and deadlines; a server that cannot be reached
// or does not answer in time gives 502 / 504 with {"status":-1,"msg":…}.

#include "server/http/http_request.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <QWebSocketServer>
#include <memory>

class QNetworkAccessManager;

namespace sd::tunnel {

struct TTunnelConfig {
    QUrl push_url;  // ws:// or wss://
    QUrl host_url;  // http(s)://host/
    QUrl base_url;  // http(s)://host/path/ (a trailing '/' is added when missing)
    THttpHeadLimits limits;
    qint64 reply_cap = 64LL * 1024 * 1024;   // what the server may answer
    int read_timeout_ms = 30000;             // a whole request from its first byte
    int idle_timeout_ms = 120000;            // a kept-alive connection between requests
    int upstream_timeout_ms = 60000;         // the server silent for this long
    int max_connections = 256;
    qint64 ws_message_cap = 16LL * 1024 * 1024;
    int ws_queue_cap = 1000;                 // messages held while the push server connects
};

// The four fields of the command line checked; "" or why they are refused.
QString check_config(TTunnelConfig& cfg);

class TTunnelServer : public QObject {
    Q_OBJECT
public:
    explicit TTunnelServer(TTunnelConfig cfg, QObject* parent = nullptr);
    ~TTunnelServer() override;
    // Binds 127.0.0.1 only; port 0 takes a free one.
    bool listen(quint16 port, QString& error);
    quint16 port() const { return tcp_.serverPort(); }

    const TTunnelConfig& config() const { return cfg_; }
    QNetworkAccessManager& network() { return *nam_; }
    // Whether an absolute URL's "scheme://host:port" is the server's own.
    bool own_origin(const QString& origin) const;
    // Hands an upgrade request's socket (its bytes unread) to the websocket side.
    void take_websocket(class QTcpSocket* socket);
    void connection_closed() { --connections_; }

private:
    void on_connection();
    void on_websocket();

    TTunnelConfig cfg_;
    QTcpServer tcp_;
    QWebSocketServer ws_;
    std::unique_ptr<QNetworkAccessManager> nam_;
    QStringList origins_;
    int connections_ = 0;
};

}  // namespace sd::tunnel
