/*
 * Serves the web API over a QHttpServer. Every request goes through handle, whether it comes to
 * /trans_https, to /trans_https_download or to any other path through the missing handler. handle
 * reads the form from the POST body or the GET query, names the operation, and passes it to
 * resource for raw bytes or to dispatch for a JSON reply. dispatch answers the login operations
 * through token_request before any token is needed, then checks the token with check_web_token and
 * runs the web_ops entry for the user it found. Tokens are stored in web_tokens only as SHA-256
 * hex digests with an expiry, so the plain token appears only in the login reply and in later
 * requests.
 */
#include "tools/signdesk-server/web_api.h"

#include "tools/signdesk-server/gateway_procs.h"
#include "tools/signdesk-server/http_reply.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QTcpServer>
#include <algorithm>
#include <cstdio>

namespace sd::srv {

namespace {

using S = QHttpServerResponse::StatusCode;

// Hex of the SHA-256 of the token's UTF-8 bytes, 64 characters long; login stores this form and
// every check looks it up, so both must go through this one function.
QString token_hash(const QString& token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Draws 256 bits from the system generator as four 64-bit words, and their raw bytes become 64 hex
// characters.
QString new_token() {
    quint64 v[4];
    for (quint64& x : v) x = QRandomGenerator::system()->generate64();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(v), sizeof v).toHex());
}

// Strips blanks and any number of leading and trailing slashes, so "/user/user_auth/" and
// "user/user_auth" both give the key "user/user_auth" that web_ops is looked up with.
QString op_path(const QString& url) {
    QString p = url.trimmed();
    while (p.startsWith(QLatin1Char('/'))) p.remove(0, 1);
    while (p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p;
}

// Reply for an unknown or expired token or a disabled user: status 404 in the JSON body, unlike
// the -1 of web_fail, with null data.
json expired() {
    json j = json::object();
    j["status"] = 404;
    j["msg"] = "token expired";
    j["data"] = nullptr;
    return j;
}

}  // namespace

// Splits on '&', drops empty parts such as the one in "a&&b", and splits each part at its first
// '='. '+' becomes a blank before percent-decoding, so "b=x+y%2B" gives ("b", "x y+"). A part
// without '=' such as "c" gives a null value, which form_value later turns into an empty text.
// Field order and duplicate keys are kept.
TForm parse_form(const QByteArray& body) {
    TForm out;
    for (const QByteArray& part : body.split('&')) {
        if (part.isEmpty()) continue;
        const qsizetype eq = part.indexOf('=');
        auto decode = [](QByteArray t) { return QString::fromUtf8(QByteArray::fromPercentEncoding(t.replace('+', ' '))); };
        out.emplace_back(decode(eq < 0 ? part : part.left(eq)), eq < 0 ? QString() : decode(part.mid(eq + 1)));
    }
    return out;
}

// The first field of that name wins; later duplicates can be read only through form_values.
QString form_value(const TForm& f, const char* name) {
    // Never a null text: a null one would be bound as SQL NULL.
    for (const auto& [k, v] : f)
        if (k == QLatin1String(name)) return v.isNull() ? QString(QLatin1String("")) : v;
    return QString(QLatin1String(""));
}

// Used for array-style fields such as "program_ids[]"; values keep their form order and may be
// null texts.
QStringList form_values(const TForm& f, const char* name) {
    QStringList out;
    for (const auto& [k, v] : f)
        if (k == QLatin1String(name)) out << v;
    return out;
}

// Success envelope with status 1; data defaults to null and msg to "ok".
json web_ok(json data, const char* msg) {
    json j = json::object();
    j["status"] = 1;
    j["msg"] = msg;
    j["data"] = std::move(data);
    return j;
}

// Failure envelope with status -1 and null data; operations use it for refused input, and dispatch
// also uses it for database failures.
json web_fail(const QString& msg) {
    json j = json::object();
    j["status"] = -1;
    j["msg"] = msg.toStdString();
    j["data"] = nullptr;
    return j;
}

// Both fixed routes and the missing handler end in handle, but only the missing handler passes the
// URL path, so only there does the path name the operation in place of the field "url".
TWebApi::TWebApi(TServerDb& db, TWebConfig cfg, QObject* parent) : QObject(parent), db_(db), cfg_(std::move(cfg)) {
    http_.route(QStringLiteral("/trans_https"), [this](const QHttpServerRequest& req) { return handle(req); });
    http_.route(QStringLiteral("/trans_https_download"), [this](const QHttpServerRequest& req) { return handle(req, true); });
    // What a proxy forwards: the operation as the path, the other fields as they came.
    http_.setMissingHandler([this](const QHttpServerRequest& req, QHttpServerResponder&& responder) {
        // A decoded path such as "/res/logo" becomes the operation "res/logo" after op_path and is
        // served by resource.
        handle(req, false, req.url().path(QUrl::FullyDecoded)).write(std::move(responder));
    });
}

bool TWebApi::listen(const QHostAddress& addr, quint16 port, QString& error) {
    // A burst of sends from many operators opens that many connections at
    // once; with the default backlog of 50 the rest wait a second to retry.
    auto* tcp = new QTcpServer(&http_);
    tcp->setListenBacklogSize(1024);
    // On failure the socket is deleted here by hand; on success it stays a child of http_ and is
    // handed over through bind.
    if (!tcp->listen(addr, port)) {
        error = QStringLiteral("web: cannot listen on %1:%2").arg(addr.toString()).arg(port);
        delete tcp;
        return false;
    }
    http_.bind(tcp);
    // Read back from the socket so that port 0, which lets the system pick a free port, reports
    // the port actually in use.
    port_ = tcp->serverPort();
    return true;
}

QHttpServerResponse TWebApi::handle(const QHttpServerRequest& req, bool download, const QString& path) {
    // The size limit is checked before any parsing, so an oversized body gets 413 without a form
    // being built.
    if (req.body().size() > cfg_.max_body) return json_reply(req, web_fail(QStringLiteral("request too large")), S::PayloadTooLarge);
    TForm form;
    if (req.method() == QHttpServerRequest::Method::Post) form = parse_form(req.body());
    else if (req.method() == QHttpServerRequest::Method::Get) form = parse_form(req.url().query(QUrl::FullyEncoded).toUtf8());
    else return json_reply(req, web_fail(QStringLiteral("POST or GET")), S::MethodNotAllowed);
    // path is null for the two fixed routes, so the operation comes from the form there; for the
    // missing handler it comes from the URL path.
    const QString op = op_path(path.isNull() ? form_value(form, "url") : path);
    // The download route always goes to resource, whatever the operation text is; resource itself
    // answers 404 when the "res/" prefix is missing.
    if (download || op.startsWith(QLatin1String("res/"))) return resource(op);
    return json_reply(req, dispatch(op, form));
}

QHttpServerResponse TWebApi::resource(const QString& op) {
    // Program resources are the key-value store's plain keys: "res/<key>".
    const QString key = op.startsWith(QLatin1String("res/")) ? op.mid(4) : QString();
    // Empty keys and keys over 256 characters are answered as not found without a query.
    if (key.isEmpty() || key.size() > 256) return QHttpServerResponse(S::NotFound);
    // Plain keys are the rows whose hname is empty; the first column of the first row becomes the
    // body.
    auto r = db_.rows(QStringLiteral("SELECT value FROM kv WHERE hname = '' AND hkey = ?"), {key});
    if (!r) return QHttpServerResponse(S::InternalServerError);
    if (r->values.empty()) return QHttpServerResponse(S::NotFound);
    return QHttpServerResponse(QByteArrayLiteral("application/octet-stream"), r->values[0][0].toByteArray());
}

json TWebApi::token_request(const TForm& form) {
    const QString user = form_value(form, "user");
    // The client sends the MD5 of the password as hex; trimming and lower-casing let an upper-case
    // digest match.
    const QString md5 = form_value(form, "pwd").trimmed().toLower();
    auto r = db_.rows(QStringLiteral("SELECT pwd_hash, salt, id_group_power, isenabled, id_unit FROM users WHERE username = ?"), {user});
    if (!r) return web_fail(QStringLiteral("the database failed"));
    const bool found = !r->values.empty();
    // For an unknown user, a digest of 64 zeros and a hash with an empty salt are still computed
    // and compared, so both refusals run the same hashing and comparison and give the same reply
    // text.
    const std::string want = found ? r->values[0][0].toString().toStdString() : std::string(64, '0');
    const std::string got = password_hash(found ? r->values[0][1].toString() : QString(), md5).toStdString();
    if (!same_text(want, got) || !found) {
        // Neither the password nor its digest goes into the line.
        std::fprintf(stderr, "signdesk-server: web login refused for a user (name or password)\n");
        return web_fail(QStringLiteral("invalid_user_pwd"));
    }
    // Checked only after the password matched, so only a caller who knows the password learns that
    // the account is unavailable.
    if (r->values[0][3].toInt() != 1) return web_fail(QStringLiteral("unavailable_user"));
    const QString token = new_token();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Expired tokens of all users are purged on each login, in the same transaction as the insert;
    // if either statement fails, stored is false and no token is returned.
    const bool stored = db_.transaction([&] {
        return db_.exec(QStringLiteral("DELETE FROM web_tokens WHERE expires < ?"), {now}) &&
               db_.exec(QStringLiteral("INSERT INTO web_tokens (token_hash, username, expires) VALUES (?,?,?)"),
                        {token_hash(token), user, now + cfg_.token_ttl_s});
    });
    if (!stored) return web_fail(QStringLiteral("the database failed"));
    json data = json::object();
    // The plain token is sent only here; the table keeps only its hash.
    data["token"] = token.toStdString();
    data["power"] = json::array();
    for (const QString& p : cfg_.powers) data["power"].push_back(p.toStdString());
    data["username"] = user.toStdString();
    // type_user is the user's id_group_power column.
    data["type_user"] = r->values[0][2].toInt();
    data["expires_in"] = cfg_.token_ttl_s;
    return web_ok(data);
}

TTokenCheck check_web_token(TServerDb& db, const QString& token, TWebUser& user) {
    // An empty token counts as expired without a query.
    if (token.isEmpty()) return TTokenCheck::expired;
    // Because of the join with users, a token whose user row is gone finds no row and is treated
    // as expired, like an unknown token.
    auto r = db.rows(QStringLiteral("SELECT t.username, t.expires, s.id_unit, s.id_group_power, s.isenabled FROM web_tokens t "
                                    "JOIN users s ON s.username = t.username WHERE t.token_hash = ?"),
                     {token_hash(token)});
    if (!r) return TTokenCheck::failed;
    // A token stays valid through the very second its expiry names; a disabled user makes each of
    // their tokens count as expired.
    if (r->values.empty() || r->values[0][1].toLongLong() < QDateTime::currentSecsSinceEpoch() || r->values[0][4].toInt() != 1)
        return TTokenCheck::expired;
    user = TWebUser{r->values[0][0].toString(), r->values[0][2].toString(), r->values[0][3].toInt()};
    return TTokenCheck::ok;
}

json TWebApi::dispatch(const QString& url, const TForm& form) {
    // Login operations are handled first because they are the only ones that run without a token.
    if (url == QLatin1String("user/user_auth") || url == QLatin1String("user/create_token")) return token_request(form);
    const bool has_token = std::any_of(form.begin(), form.end(), [](const auto& f) { return f.first == QLatin1String("token"); });
    // Only a request with no token field at all gets this public form of config/get; a token
    // field, even an empty one, goes through the token check to op_config.
    if (url == QLatin1String("config/get") && !has_token) {
        // What a client may know before it logs in.
        json data = json::object();
        data["server"] = "signdesk-server";
        data["time"] = QDateTime::currentSecsSinceEpoch();
        return web_ok(data);
    }
    const auto& ops = web_ops();
    auto it = ops.find(url);
    // Unknown operations are refused before the token check, so they never get the expired reply.
    if (it == ops.end()) return web_fail(QStringLiteral("unknown operation"));
    const QString token = form_value(form, "token");
    TWebUser user;
    switch (check_web_token(db_, token, user)) {
        case TTokenCheck::failed: return web_fail(QStringLiteral("the database failed"));
        case TTokenCheck::expired: return expired();
        case TTokenCheck::ok: break;
    }
    // Logout deletes only this token's row; op_quit sits in web_ops so that the lookup above finds
    // the operation.
    if (url == QLatin1String("user/quit")) {
        if (!db_.exec(QStringLiteral("DELETE FROM web_tokens WHERE token_hash = ?"), {token_hash(token)}))
            return web_fail(QStringLiteral("the database failed"));
        return web_ok();
    }
    json out = it->second(*this, user, form);
    // A null result from an operation means the database failed: the error is logged with the
    // operation name, and the client gets a generic failure.
    if (out.is_null()) {
        std::fprintf(stderr, "signdesk-server: web %s failed: %s\n", qPrintable(url), qPrintable(db_.last_error()));
        return web_fail(QStringLiteral("the database failed"));
    }
    return out;
}

}  // namespace sd::srv
