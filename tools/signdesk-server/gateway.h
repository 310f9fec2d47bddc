#pragma once
// The DB procedure gateway: POST /api/dbsqlquery with {"user","token","ts",
// "qrytype":"proc","sql":<procedure>,"params_mysql":[...]}. The token must be
// md5(md5(password) + ":" + ts) for the gateway account and ts recent; only
// the procedures of gateway_procs() run. Replies {"keys","values"}, always
// compressed (gzip when accepted, zlib otherwise).

#include "base/json.h"
#include "tools/signdesk-server/server_db.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QObject>
#include <functional>

namespace sd::srv {

struct TGatewayConfig {
    QString user = QStringLiteral("admin");
    QString pwd_md5;            // MD5 hex of the gateway password
    qint64 window_s = 900;      // how far ts may be from this server's clock
    qint64 max_body = 4 << 20;  // largest request body
};

// QVariant cell of a row as JSON.
json cell_json(const QVariant& v);

// Local wall-clock milliseconds since 1970, as the program stamps its requests.
qint64 local_ms_now();

class TGateway : public QObject {
    Q_OBJECT
public:
    TGateway(TServerDb& db, TGatewayConfig cfg, QObject* parent = nullptr);
    bool listen(const QHostAddress& addr, quint16 port, QString& error);
    quint16 port() const { return port_; }
    // The clock ts is checked against (tests step it).
    void set_clock(std::function<qint64()> fn) { clock_ = std::move(fn); }

private:
    QHttpServerResponse handle(const QHttpServerRequest& req);

    TServerDb& db_;
    TGatewayConfig cfg_;
    QHttpServer http_;
    quint16 port_ = 0;
    std::function<qint64()> clock_ = local_ms_now;
};

}  // namespace sd::srv
