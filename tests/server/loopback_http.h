#pragma once
// A tiny HTTP peer on loopback for the client tests: it reads one request
// (headers and a Content-Length body) per connection and answers with what
// the test's handler returns; an empty answer keeps the request hanging.
// It stops with the object.

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <vector>

namespace sd::test {

struct TSeenRequest {
    QByteArray head;  // request line and headers
    QByteArray body;
    // Compares the name case-insensitively with each line of head split at '\n', and trimmed()
    // removes the trailing '\r'. Lines with no colon, or a colon in the first position, are
    // skipped, and the first match wins. A missing header gives an empty array, which toLongLong
    // turns into 0.
    QByteArray header(const QByteArray& name) const {
        for (const QByteArray& line : head.split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower()) return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// Content-Length comes from body.size(), and the reason phrase is always X. Each extra header must
// end in \r\n, because the blank line follows straight after. Example: http_answer("ok") gives
// status 200 and Content-Length: 2, then ok.
inline QByteArray http_answer(const QByteArray& body, const QByteArray& extra_headers = {}, int status = 200) {
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extra_headers + "\r\n" + body;
}

class TLoopbackHttp {
public:
    using Handler = std::function<QByteArray(const TSeenRequest&)>;
    explicit TLoopbackHttp(Handler h) : handler_(std::move(h)) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* sock = server_.nextPendingConnection()) {
                // Parenting ties each open socket to the server, so it closes when this object
                // goes.
                sock->setParent(&server_);
                auto* buf = new QByteArray;
                QObject::connect(sock, &QObject::destroyed, [buf] { delete buf; });
                QObject::connect(sock, &QTcpSocket::readyRead, sock, [this, sock, buf] {
                    buf->append(sock->readAll());
                    // Without the header terminator, the partial head stays in buf until more data
                    // arrives.
                    const int end = buf->indexOf("\r\n\r\n");
                    if (end < 0) return;
                    TSeenRequest req;
                    req.head = buf->left(end);
                    const qsizetype len = req.header("Content-Length").toLongLong();
                    // Example: with end=100 and Content-Length 5, the request is complete only
                    // once buf holds 109 bytes.
                    if (buf->size() < end + 4 + len) return;
                    req.body = buf->mid(end + 4, len);
                    // Clearing lets a later request on the same socket start fresh; bytes past the
                    // body are dropped as well.
                    buf->clear();
                    seen.push_back(req);
                    const QByteArray answer = handler_(req);
                    if (answer.isEmpty()) return;
                    sock->write(answer);
                    // Closing matches the Connection: close header that http_answer writes.
                    sock->disconnectFromHost();
                });
            }
        });
    }
    QString url(const QString& path = QStringLiteral("/")) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    // Complete requests in arrival order, recorded before the handler runs, so hanging requests
    // are included.
    std::vector<TSeenRequest> seen;

private:
    Handler handler_;
    // Declared last so it is destroyed first, taking its sockets with it while handler_ still
    // exists.
    QTcpServer server_;
};

}  // namespace sd::test
