/*
 * Serves the DB procedure gateway over HTTP. The constructor registers one POST route, and its
 * handler checks each request before passing it to a named procedure from gateway_procs().
 * listen() creates the TCP server and binds it to the HTTP server, so the route can answer only
 * after listen() succeeds. Each refusal is a JSON {"error"} document sent with an HTTP status. A
 * successful procedure's reply text goes back through compressed_reply.
 */
#include "tools/signdesk-server/gateway.h"

#include "base/md5.h"
#include "tools/signdesk-server/gateway_procs.h"
#include "tools/signdesk-server/http_reply.h"

#include <QDateTime>
#include <cstdio>

namespace sd::srv {

namespace {

// Body of every refusal: one object whose only key is error.
json error_doc(const QString& why) {
    json j = json::object();
    j["error"] = why.toStdString();
    return j;
}

}  // namespace

// Null and invalid values become JSON null. All integer types are widened to a 64-bit integer and
// both float types to double; any other type falls back to its string form.
json cell_json(const QVariant& v) {
    if (v.isNull() || !v.isValid()) return nullptr;
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: return v.toDouble();
    default: return v.toString().toStdString();
    }
}

// The UTC offset is added to the epoch milliseconds, so at UTC+8 the result is 28,800,000 ms ahead
// of true UTC milliseconds.
qint64 local_ms_now() {
    const QDateTime now = QDateTime::currentDateTime();
    return now.toMSecsSinceEpoch() + qint64(now.offsetFromUtc()) * 1000;
}

TGateway::TGateway(TServerDb& db, TGatewayConfig cfg, QObject* parent) : QObject(parent), db_(db), cfg_(std::move(cfg)) {
    http_.route(QStringLiteral("/api/dbsqlquery"), QHttpServerRequest::Method::Post,
                [this](const QHttpServerRequest& req) { return handle(req); });
}

// The TCP server is parented to the gateway. If listening fails it is deleted and nothing is
// bound. port_ is read back from the server, so a requested port 0 reports the port actually
// chosen.
bool TGateway::listen(const QHostAddress& addr, quint16 port, QString& error) {
    auto* tcp = new TLowDelayServer(this);
    if (!tcp->listen(addr, port)) {
        delete tcp;
        error = QStringLiteral("gateway: cannot listen on %1:%2").arg(addr.toString()).arg(port);
        return false;
    }
    http_.bind(tcp);
    port_ = tcp->serverPort();
    return true;
}

// Checks run in a fixed order: body size, JSON shape, then user, token and clock together, then
// qrytype, procedure name and params_mysql. The first check that fails decides the reply and its
// status.
QHttpServerResponse TGateway::handle(const QHttpServerRequest& req) {
    using S = QHttpServerResponse::StatusCode;
    const QByteArray raw = req.body();
    if (raw.size() > cfg_.max_body) return json_reply(req, error_doc(QStringLiteral("request too large")), S::PayloadTooLarge, true);
    auto body = js_parse(std::string_view(raw.constData(), size_t(raw.size())));
    if (!body || !body->is_object()) return json_reply(req, error_doc(QStringLiteral("the body is not a JSON object")), S::BadRequest, true);
    const std::string ts = js_str(*body, "ts");
    const qint64 ts_ms = js_int(*body, "ts");
    // The token is recomputed from the stored password MD5 and ts exactly as sent, then compared
    // with same_text.
    const std::string want = md5_hex(cfg_.pwd_md5.toStdString() + ":" + ts);
    // With the default window_s of 900, the clock may differ from ts by up to 900000 ms either
    // way.
    const bool fresh = std::llabs(clock_() - ts_ms) <= cfg_.window_s * 1000;
    if (js_str(*body, "user") != cfg_.user.toStdString() || !same_text(js_str(*body, "token"), want) || !fresh) {
        std::fprintf(stderr, "signdesk-server: gateway refused a request (user, token or time)\n");
        return json_reply(req, error_doc(QStringLiteral("invalid user, token or time")), S::Forbidden, true);
    }
    if (js_str(*body, "qrytype") != "proc") return json_reply(req, error_doc(QStringLiteral("qrytype must be proc")), S::BadRequest, true);
    const QString name = QString::fromStdString(js_str(*body, "sql"));
    const auto& procs = gateway_procs();
    auto it = procs.find(name);
    if (it == procs.end()) return json_reply(req, error_doc(QStringLiteral("unknown procedure")), S::NotFound, true);
    const json* params = js_get(*body, "params_mysql");
    if (!params || !params->is_array()) return json_reply(req, error_doc(QStringLiteral("params_mysql must be an array")), S::BadRequest, true);
    QString error;
    auto rows = it->second(db_, *params, error);  // the reply text
    if (!rows) {
        // When a procedure fails without setting a message, the database's last error explains the
        // failure.
        if (error.isEmpty()) error = db_.last_error();
        std::fprintf(stderr, "signdesk-server: %s failed: %s\n", qPrintable(name), qPrintable(error));
        return json_reply(req, error_doc(error), S::InternalServerError, true);
    }
    return compressed_reply(req, *rows);
}

}  // namespace sd::srv
