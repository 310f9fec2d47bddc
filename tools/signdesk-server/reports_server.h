#pragma once
// The reports service: POST /api/get/data/dev {"date":["yyMMdd"...],"cids":[...]}
// gives the online log of the devices on those days, /api/get/data/currdevids
// {"cids":[...]} their current states, /api/get/data/gps the position log
// (this server keeps none: []). POST /api/put/data/state {"devid","state",
// "ip","ts"} (or an array of them) records a change of state. Every request
// needs Basic authentication with the reports account.

#include "tools/signdesk-server/server_db.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QObject>

namespace sd::srv {

struct TReportsConfig {
    QString user = QStringLiteral("admin");
    QString pwd_md5;  // MD5 hex of the reports password
    qint64 max_body = 4 << 20;
    qsizetype max_ids = 100000;
    qsizetype max_days = 62;
};

class TReportsServer : public QObject {
    Q_OBJECT
public:
    TReportsServer(TServerDb& db, TReportsConfig cfg, QObject* parent = nullptr);
    bool listen(const QHostAddress& addr, quint16 port, QString& error);
    quint16 port() const { return port_; }

private:
    QHttpServerResponse handle(const QHttpServerRequest& req, const QString& what);
    bool authorised(const QHttpServerRequest& req) const;

    TServerDb& db_;
    TReportsConfig cfg_;
    QHttpServer http_;
    quint16 port_ = 0;
};

}  // namespace sd::srv
