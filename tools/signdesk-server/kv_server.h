#pragma once
// The key-value store: the SSDB commands the program uses (get, set, del,
// exists, hget, hset, hexists, hclear, multi_hset, hgetall), kept in the
// server's database so they survive a restart.

#include "tools/signdesk-server/kv_codec.h"
#include "tools/signdesk-server/server_db.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <map>
#include <memory>

class QTcpSocket;

namespace sd::srv {

// Runs one request against the store; the reply's blocks.
TBlocks kv_execute(TServerDb& db, const TBlocks& request);

class TKvServer : public QObject {
    Q_OBJECT
public:
    explicit TKvServer(TServerDb& db, QObject* parent = nullptr);
    bool listen(const QHostAddress& addr, quint16 port, QString& error);
    quint16 port() const { return server_.serverPort(); }

private:
    void on_connection();
    void on_read(QTcpSocket* s);

    TServerDb& db_;
    QTcpServer server_;
    std::map<QTcpSocket*, std::unique_ptr<TSsdbRequestParser>> parsers_;
};

}  // namespace sd::srv
