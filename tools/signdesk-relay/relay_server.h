#pragma once
// The relay server: accepts the program's TCP connections, splits each byte
// stream into JSON documents, answers logins and device-list requests, and
// carries command and program documents to the signs through the task
// engine, one message at a time, sending each sign's result back to the
// connection that asked. Every answer is one JSON document and a line feed.

#include "base/json.h"
#include "base/json_stream.h"
#include "device/protocol/front.h"
#include "device/transport/engine_jobs.h"
#include "device/transport/link_setup.h"
#include "tools/signdesk-relay/relay_config.h"
#include "tools/signdesk-relay/relay_devices.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace sd::relay {

class TRelayServer : public QObject {
    Q_OBJECT
public:
    TRelayServer(TRelayConfig cfg, QString data_dir, QObject* parent = nullptr);
    ~TRelayServer() override;

    // Opens the link to the signs, then listens; ready(port) or failed(message)
    // follows on this object's thread.
    void start();
    quint16 port() const { return server_.serverPort(); }

signals:
    void ready(quint16 port);
    void failed(QString message);

private:
    struct Session {
        TJsonStreamSplitter splitter;
        std::string key;    // login key handed out, "" = none
        QString user;       // logged-in user, empty = not logged in
        explicit Session(size_t cap) : splitter(cap) {}
    };
    struct Job {
        QPointer<QTcpSocket> from;
        int64_t sno = 0;
        std::vector<std::string> ids;
        TEncoded enc;
        uint32_t engine_sno() const { return uint32_t(sno); }
    };

    void on_link_open(bool ok);
    void on_connection();
    void on_read(QTcpSocket* s);
    void handle(QTcpSocket* s, Session& ses, const std::string& text);
    void handle_login(QTcpSocket* s, Session& ses, const json& login);
    void handle_dev_info(QTcpSocket* s, int64_t kind);
    void handle_message(QTcpSocket* s, json doc);
    void reply(QTcpSocket* s, const json& doc);
    void reply_error(QTcpSocket* s, const std::string& msg);
    void reply_ret(QTcpSocket* s, int64_t sno, const std::string& id, int code, const std::string& ret);
    void drain_results();
    void scan();
    int64_t now_ms() const { return clock_.elapsed() + 1; }

    TRelayConfig cfg_;
    QString dir_;
    TRelayDevices devices_;
    TTransSetup setup_;
    QTcpServer server_;
    std::map<QTcpSocket*, std::unique_ptr<Session>> sessions_;
    TEngineJobs<Job> jobs_;
    QTimer results_timer_, scan_timer_;
    QElapsedTimer clock_;
};

}  // namespace sd::relay
