#pragma once
// The web API as the program reaches it through its local proxy: a form POST
// to /trans_https whose first field "url" names the operation (GET with
// ?url= works too), or, as a proxy forwards it, a POST or GET to the
// operation's own path (/user/user_auth/) with the other fields. Program
// resources come as raw bytes from /trans_https_download (url=res/<key>) or
// /res/<key>. Replies {"status":1,"msg":…,"data":…}; -1 with "msg" on
// failure; 404 when the token is unknown or expired. A token comes from
// user/user_auth/ (or user/create_token/) for a user of the users table and
// the MD5 of the password; the server keeps only its SHA-256 and an expiry.

#include "base/json.h"
#include "tools/signdesk-server/server_db.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QObject>
#include <QStringList>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace sd::srv {

using TForm = std::vector<std::pair<QString, QString>>;

// "a=1&b=x+y" -> fields in order ("+" a blank, %XX a byte, UTF-8).
TForm parse_form(const QByteArray& body);

struct TWebConfig {
    qint64 token_ttl_s = 7200;
    QStringList powers;  // right codes every user's token carries
    qint64 max_body = 64 << 20;
};

// The user a request runs for.
struct TWebUser {
    QString name;
    QString id_unit;
    int type_user = 0;
};

class TWebApi : public QObject {
    Q_OBJECT
public:
    TWebApi(TServerDb& db, TWebConfig cfg, QObject* parent = nullptr);
    bool listen(const QHostAddress& addr, quint16 port, QString& error);
    quint16 port() const { return port_; }

    using TOp = std::function<json(TWebApi&, const TWebUser&, const TForm&)>;

private:
    // path: the operation when a proxy forwarded it as the path (null: the field "url").
    QHttpServerResponse handle(const QHttpServerRequest& req, bool download = false, const QString& path = QString());
    // The raw bytes of a resource; 404 without a body when there is none.
    QHttpServerResponse resource(const QString& op);
    json dispatch(const QString& url, const TForm& form);
    json token_request(const TForm& form);

    TServerDb& db_;
    TWebConfig cfg_;
    QHttpServer http_;
    quint16 port_ = 0;

public:
    TServerDb& db() { return db_; }
    // Called once the tasks of a sending are stored.
    void set_on_tasks(std::function<void(const QString& sno)> fn) { on_tasks_ = std::move(fn); }
    void tasks_added(const QString& sno) {
        if (on_tasks_) on_tasks_(sno);
    }

private:
    std::function<void(const QString&)> on_tasks_;
};

enum class TTokenCheck { ok, expired, failed };
// The user of a web token: ok when it is known, unexpired and its user
// enabled; failed when the database failed.
TTokenCheck check_web_token(TServerDb& db, const QString& token, TWebUser& user);

// Reply helpers of the operations.
json web_ok(json data = nullptr, const char* msg = "ok");
json web_fail(const QString& msg);
// The first value of a field; "" (never a null text) when absent.
QString form_value(const TForm& f, const char* name);
// Every value of a field, in order.
QStringList form_values(const TForm& f, const char* name);

// Operation path (without surrounding slashes) -> operation; they all need a token.
const std::map<QString, TWebApi::TOp>& web_ops();

}  // namespace sd::srv
