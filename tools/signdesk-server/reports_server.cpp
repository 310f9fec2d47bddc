/*
 * Serves the reports HTTP API on its own QHttpServer. Every route calls handle with the kind of
 * request (dev, gps, currdevids or state). handle checks Basic credentials against the configured
 * account, caps and parses the JSON body, then either records device state changes or reads logs
 * and states through the reports store. The server holds the caller's TServerDb by reference, so
 * that object must outlive it.
 */
#include "tools/signdesk-server/reports_server.h"

#include "base/md5.h"
#include "tools/signdesk-server/http_reply.h"
#include "tools/signdesk-server/reports_store.h"

#include <QDateTime>
#include <cstdio>

namespace sd::srv {

namespace {

using S = QHttpServerResponse::StatusCode;

json error_doc(const char* why) {
    json j = json::object();
    j["error"] = why;
    return j;
}

// The texts of an array member; false when it is missing, not an array of
// texts, or longer than cap.
bool text_list(const json& body, const char* name, qsizetype cap, QStringList& out) {
    // An empty array passes and leaves out unchanged. Integer entries are turned into text, so
    // [12, " 7 "] gives "12" and "7" after trimming. Entries read before a later bad one stay in
    // out.
    const json* a = js_get(body, name);
    if (!a || !a->is_array() || qsizetype(a->size()) > cap) return false;
    for (const json& v : *a) {
        if (!v.is_string() && !v.is_number_integer()) return false;
        out << QString::fromStdString(js_as_str(v)).trimmed();
    }
    return true;
}

// Accepts exactly six ASCII digits; the digits are not checked as a month or a day.
bool is_day(const QString& d) {
    if (d.size() != 6) return false;
    for (QChar c : d)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

}  // namespace

TReportsServer::TReportsServer(TServerDb& db, TReportsConfig cfg, QObject* parent)
    : QObject(parent), db_(db), cfg_(std::move(cfg)) {
    // The three read routes share one handler; each lambda keeps its own copy of the route's last
    // word as the request kind.
    for (const char* what : {"dev", "gps", "currdevids"})
        http_.route(QStringLiteral("/api/get/data/") + QLatin1String(what), QHttpServerRequest::Method::Post,
                    [this, w = QString::fromLatin1(what)](const QHttpServerRequest& req) { return handle(req, w); });
    http_.route(QStringLiteral("/api/put/data/state"), QHttpServerRequest::Method::Post,
                [this](const QHttpServerRequest& req) { return handle(req, QStringLiteral("state")); });
}

bool TReportsServer::listen(const QHostAddress& addr, quint16 port, QString& error) {
    // QHttpServer::listen gives the bound port, or 0 on failure, and port() reports that value.
    port_ = http_.listen(addr, port);
    if (port_ == 0) error = QStringLiteral("reports: cannot listen on %1:%2").arg(addr.toString()).arg(port);
    return port_ != 0;
}

bool TReportsServer::authorised(const QHttpServerRequest& req) const {
    QString user, pwd;
    if (!basic_credentials(req, user, pwd)) return false;
    // Both comparisons run before their results are combined. The password is compared as the MD5
    // hex of what the client sent against the configured pwd_md5.
    const bool user_ok = same_text(user.toStdString(), cfg_.user.toStdString());
    const bool pwd_ok = same_text(md5_hex(pwd.toStdString()), cfg_.pwd_md5.toStdString());
    return user_ok && pwd_ok;
}

QHttpServerResponse TReportsServer::handle(const QHttpServerRequest& req, const QString& what) {
    // Credentials are checked before the body is read. The WWW-Authenticate header asks the client
    // to retry with Basic authentication.
    if (!authorised(req)) {
        std::fprintf(stderr, "signdesk-server: reports refused a request (user or password)\n");
        QHttpServerResponse r = json_reply(req, error_doc("authentication required"), S::Unauthorized);
        r.setHeader("WWW-Authenticate", "Basic realm=\"signdesk reports\"");
        return r;
    }
    const QByteArray raw = req.body();
    if (raw.size() > cfg_.max_body) return json_reply(req, error_doc("request too large"), S::PayloadTooLarge);
    auto body = js_parse(std::string_view(raw.constData(), size_t(raw.size())));
    if (!body) return json_reply(req, error_doc("the body is not JSON"), S::BadRequest);

    if (what == QLatin1String("state")) {
        // A single object is taken as a one-record array, so {"devid":…} and [{"devid":…}] are
        // handled alike; the record cap reuses max_ids.
        const json list = body->is_array() ? *body : json::array({*body});
        if (qsizetype(list.size()) > cfg_.max_ids) return json_reply(req, error_doc("too many records"), S::PayloadTooLarge);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        qint64 done = 0;
        for (const json& e : list) {
            if (!e.is_object()) return json_reply(req, error_doc("records must be objects"), S::BadRequest);
            const QString devid = QString::fromStdString(js_str(e, "devid")).trimmed();
            // A record without ts is stamped with the server's current time. Any state other than
            // exactly "online" is recorded as offline.
            const qint64 t = js_has(e, "ts") ? js_int(e, "ts") : now;
            // Each record_state call commits on its own. When record k fails, the records before
            // it stay stored and the reply carries no count.
            if (!record_state(db_, devid, js_str(e, "state") == "online", QString::fromStdString(js_str(e, "ip")), t))
                return json_reply(req, error_doc("cannot record the state"), S::BadRequest);
            ++done;
        }
        json ok = json::object();
        ok["recorded"] = done;
        return json_reply(req, ok);
    }

    QStringList ids;
    if (!body->is_object() || !text_list(*body, "cids", cfg_.max_ids, ids))
        return json_reply(req, error_doc("cids must be an array of device numbers"), S::BadRequest);
    std::optional<json> out;
    if (what == QLatin1String("currdevids")) {
        out = query_current(db_, ids);
    } else {
        QStringList days;
        // dev and gps both need valid days as well as cids.
        if (!text_list(*body, "date", cfg_.max_days, days) || !std::all_of(days.begin(), days.end(), is_day))
            return json_reply(req, error_doc("date must be an array of yyMMdd days"), S::BadRequest);
        // gps answers with an empty array once its ids and days are valid; only dev reads the
        // online log.
        out = what == QLatin1String("gps") ? std::optional<json>(json::array()) : query_online_log(db_, ids, days);
    }
    // Only a database failure gives nullopt here, so it is logged with the database's last error
    // and answered with 500.
    if (!out) {
        std::fprintf(stderr, "signdesk-server: reports query failed: %s\n", qPrintable(db_.last_error()));
        return json_reply(req, error_doc("the query failed"), S::InternalServerError);
    }
    return json_reply(req, *out);
}

}  // namespace sd::srv
