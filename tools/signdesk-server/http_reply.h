#pragma once
// Replies of the server's HTTP services: JSON bodies, compressed the way the
// request accepts (gzip, else zlib when asked to always compress).

#include "base/json.h"

#include <QByteArray>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTcpServer>

namespace sd::srv {

// A listening socket whose connections send at once: a reply's last small
// piece does not wait for the peer's delayed acknowledgement.
class TLowDelayServer : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr fd) override;
};

// gzip (window bits 31) or zlib stream of the bytes; store: stored blocks, not compressed.
QByteArray deflate_bytes(const QByteArray& data, bool gzip, bool store = false);

// A JSON reply; always_compress: gzip when the request accepts it, zlib otherwise.
QHttpServerResponse json_reply(const QHttpServerRequest& req, const json& doc,
                               QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok,
                               bool always_compress = false);

// A JSON text, always compressed: gzip when the request accepts it, zlib otherwise.
QHttpServerResponse compressed_reply(const QHttpServerRequest& req, const std::string& text,
                                     QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok);

// The request's header value (first of that name, case-insensitive).
QByteArray header(const QHttpServerRequest& req, const QByteArray& name);

// Equal texts, compared in a time that does not depend on where they differ.
bool same_text(const std::string& a, const std::string& b);

// The user and password of a Basic authorization header; false without one.
bool basic_credentials(const QHttpServerRequest& req, QString& user, QString& pwd);

}  // namespace sd::srv
