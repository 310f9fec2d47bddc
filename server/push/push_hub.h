#pragma once
// The server end of the push channel: a websocket server on one path. A
// connection must log in with a user name and a token the owner accepts
// (its web API token) within the login wait; a refused or late login, or a
// text that is not a login or heartbeat, closes it. Heartbeats are answered
// with {"cmd":"ping"}. Messages about a device go to the logged-in
// connections whose unit is one of the units that see the device.

#include "base/json.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTcpServer;
class QWebSocket;
class QWebSocketServer;

namespace sd {

struct TPushUser {
    QString name;
    QString id_unit;
};

struct TPushConfig {
    QString path = QStringLiteral("/kxwebsocket");
    int login_wait_ms = 10000;
    qint64 max_message = 4096;  // longest text a client may send
};

class TPushHub : public QObject {
    Q_OBJECT
public:
    // The user a login names when its token is valid for that user.
    using TAuth = std::function<std::optional<TPushUser>(const QString& user, const QString& token)>;
    // The units that see a device: its own unit and every unit above it.
    using TAudience = std::function<QStringList(const QString& devid)>;

    TPushHub(TAuth auth, TAudience audience, TPushConfig cfg = {}, QObject* parent = nullptr);
    ~TPushHub() override;

    bool listen(const QHostAddress& addr, quint16 port, QString& error);
    quint16 port() const;
    void close();

    // Sends {"cmd":cmd,"msg":msg} about device msg["ids_dev"]; the number of
    // connections it went to.
    int publish(const std::string& cmd, const json& msg);
    // Logged-in connections.
    int logged_in() const;

signals:
    void login_accepted(const QString& user);
    void login_refused();

private:
    struct Session {
        std::optional<TPushUser> user;
        QString token_user;  // the name the login gave
        std::unique_ptr<QTimer> login_timer;
    };

    void on_connection();
    void on_text(QWebSocket* s, const QString& text);
    void drop(QWebSocket* s);

    TAuth auth_;
    TAudience audience_;
    TPushConfig cfg_;
    std::unique_ptr<QTcpServer> tcp_;
    std::unique_ptr<QWebSocketServer> server_;
    std::map<QWebSocket*, Session> sessions_;
};

}  // namespace sd
