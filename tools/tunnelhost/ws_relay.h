#pragma once
// One websocket of the program relayed to the push server: text and binary
// messages both ways, the program's messages held (up to a cap) while the
// push server connects; when either side goes, the other is closed.

#include <QObject>
#include <QQueue>
#include <QUrl>
#include <QWebSocket>
#include <memory>

namespace sd::tunnel {

struct TTunnelConfig;

class TWsRelay : public QObject {
    Q_OBJECT
public:
    // Takes the program's socket; deletes itself when both sides are closed.
    TWsRelay(std::unique_ptr<QWebSocket> local, const TTunnelConfig& cfg, QObject* parent = nullptr);
    ~TWsRelay() override;

private:
    struct TPending {
        bool binary = false;
        QByteArray data;
    };
    void hold(bool binary, QByteArray data);
    void on_upstream_connected();
    void end(QWebSocketProtocol::CloseCode code, const QString& why);

    std::unique_ptr<QWebSocket> local_;
    QWebSocket upstream_;
    QQueue<TPending> pending_;
    int queue_cap_ = 1000;
    bool ending_ = false;
};

}  // namespace sd::tunnel
