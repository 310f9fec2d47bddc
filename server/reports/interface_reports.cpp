/*
 * Posts device queries to the reports service: records over a date range, and which devices are
 * online now. build_qry_http turns a device list and date range into JSON, and post sends it with
 * Basic credentials and gzip accepted through one THttp. deal_quot_json unwraps the reply.
 * set_param_http must come first, since paths are appended to FUrl as given.
 */
#include "server/reports/interface_reports.h"

#include "base/log.h"
#include "server/http/http_client.h"

namespace sd {

namespace {

// The device numbers as a JSON array of texts (empty parts left out).
json id_array(const QString& ids_dev) {
    json a = json::array();
    // For example, "a, b,,c" gives ["a","b","c"].
    for (const QString& id : ids_dev.split(QLatin1Char(','), Qt::SkipEmptyParts)) a.push_back(id.trimmed().toStdString());
    return a;
}

}  // namespace

TInterface_reports::TInterface_reports() : http_(std::make_unique<THttp>()) {}

TInterface_reports::~TInterface_reports() = default;

void TInterface_reports::set_param_http(const QString& url, const QString& user, const QString& pwd) {
    FUrl = url;
    FUser = user;
    FPwd = pwd;
}

bool TInterface_reports::check_param(const QString& ids_dev, const QDate& begin, const QDate& end) {
    return !ids_dev.trimmed().isEmpty() && begin.isValid() && end.isValid() && begin <= end;
}

std::string TInterface_reports::build_date(const QDate& begin, const QDate& end) {
    std::string out;
    // The isValid test ends the loop at once for an invalid begin; three days give three quoted
    // yyMMdd texts joined by commas.
    for (QDate d = begin; d.isValid() && d <= end; d = d.addDays(1)) {
        if (!out.empty()) out += ',';
        out += '"' + d.toString(QStringLiteral("yyMMdd")).toStdString() + '"';
    }
    return out;
}

std::string TInterface_reports::build_qry_http(const QString& ids_dev, const QDate& begin, const QDate& end) {
    if (!check_param(ids_dev, begin, end)) return {};
    json dates = json::array();
    // check_param has ensured both dates are valid and begin <= end, so this loop ends.
    for (QDate d = begin; d <= end; d = d.addDays(1)) dates.push_back(d.toString(QStringLiteral("yyMMdd")).toStdString());
    json q = json::object();
    q["date"] = dates;
    q["cids"] = id_array(ids_dev);
    return js_dump(q);
}

std::optional<json> TInterface_reports::deal_quot_json(const std::string& text) {
    if (text.empty()) return std::nullopt;
    auto doc = js_parse(text);
    // A reply that is a JSON string is parsed once more; if its inner text is not JSON, doc
    // becomes empty and the first 500 characters are logged.
    if (doc && doc->is_string()) doc = js_parse(doc->get<std::string>());
    if (!doc) {
        log_write("deal_quot_json invalid ret:", text.substr(0, 500));
        return std::nullopt;
    }
    return doc;
}

std::optional<json> TInterface_reports::post(const QString& path, const std::string& body) {
    THttpRequest req = THttpRequest::json_post(QUrl(FUrl + path), QByteArray::fromStdString(body));
    req.user = FUser;
    req.pwd = FPwd;
    req.accept_gzip = true;
    req.timeout_ms = timeout_ms;
    const THttpReply r = http_->exec(req);
    if (!r.ok) {
        // The password stays out of the line.
        log_write("---except gethttp_basic:", FUrl + path, FUser, r.error);
        return std::nullopt;
    }
    return deal_quot_json(r.body.toStdString());
}

std::optional<json> TInterface_reports::query_reports(int kind, const QString& ids_dev, const QDate& begin,
                                                      const QDate& end) {
    FType_qry = uint8_t(kind);
    const std::string body = build_qry_http(ids_dev, begin, end);
    if (body.empty()) return std::nullopt;
    // Only the low four bits of kind choose the path: 16 gives "dev" and 1 gives "gps". FType_qry
    // is set even when the body is refused.
    return post((kind & 15) == 0 ? QStringLiteral("dev") : QStringLiteral("gps"), body);
}

std::optional<json> TInterface_reports::query_dev_cur(const QString& ids_dev) {
    json q = json::object();
    // No check_param here: an empty list posts {"cids":[]}.
    q["cids"] = id_array(ids_dev);
    return post(QStringLiteral("currdevids"), js_dump(q));
}

}  // namespace sd
