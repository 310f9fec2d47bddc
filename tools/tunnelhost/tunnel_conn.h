#pragma once
// One client connection of the proxy: requests read one at a time (the head
// peeked until it is whole, so an upgrade can go to the websocket side with
// its bytes unread), each answered before the next is read.

#include "server/http/http_request.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QNetworkReply;
class QTcpSocket;

namespace sd::tunnel {

class TTunnelServer;

class TTunnelConn : public QObject {
    Q_OBJECT
public:
    TTunnelConn(QTcpSocket* socket, TTunnelServer& server);
    ~TTunnelConn() override;

private:
    enum class TState { head, body, busy, closing };

    void on_ready();
    void on_deadline();
    void handle();
    // Answers and then reads the next request, or closes when asked or when
    // the request did not keep the connection alive.
    void answer(int status, const QByteArray& content_type, const QByteArray& body, bool close = false);
    void fail(int status, const QString& msg, bool close = false);
    void forward(const QByteArray& path, const std::vector<TRawField>& fields);
    void on_upstream_done(QNetworkReply* reply);
    void close_now();

    QTcpSocket* socket_;
    TTunnelServer& server_;
    TState state_ = TState::head;
    THttpHead head_;
    QByteArray body_;
    QTimer deadline_;
    QPointer<QNetworkReply> upstream_;
    bool upstream_too_large_ = false;
    bool reading_ = false;  // bytes of the next request have come
};

}  // namespace sd::tunnel
