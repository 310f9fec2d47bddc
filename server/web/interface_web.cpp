/*
 * A blocking client for a web service reached through the relay address FUrl. Each call posts form
 * fields with the service path in "url", usually with the session token. Replies are parsed as
 * JSON objects. A status of 404 renews the token once and repeats the call, and -1 is reported
 * through FOn_deal_err. token_get and token_request store the credentials that renewal reuses.
 * Further helpers fetch raw files, read resources from the key-value store and unpack pictures.
 */
#include "server/web/interface_web.h"

#include "base/blob.h"
#include "base/codepage.h"
#include "base/datetime.h"
#include "base/log.h"
#include "base/md5.h"
#include "program/raster/image_stream.h"
#include "server/kv/cli_ssdb.h"
#include "server/web/web_commands.h"

#include <algorithm>

namespace sd {

namespace {

// QString::toStdString gives UTF-8 text, which is how every form field is sent.
std::string u8(const QString& s) { return s.toStdString(); }

// GET requests have a fixed 15 s wait. Downloads get 60 s. Form posts use FTimeout_http_async
// instead.
constexpr int kGetTimeoutMs = 15000;
constexpr int kDownloadTimeoutMs = 60000;

}  // namespace

TInterface_web::TInterface_web() : http_(std::make_unique<THttp>()) {}

TInterface_web::~TInterface_web() = default;

void TInterface_web::set_url(const QString& url) {
    FUrl = url;
    FUrl.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "http:/host" after the slashes were turned: the scheme takes two.
    if (FUrl.startsWith(QLatin1String("http:/")) && !FUrl.startsWith(QLatin1String("http://")))
        FUrl.insert(6, QLatin1Char('/'));
}

void TInterface_web::set_port(int port) { FUrl = QStringLiteral("http://127.0.0.1:%1/trans_https").arg(port); }

// ---- transport ----------------------------------------------------------------

std::optional<std::string> TInterface_web::post_data(const std::string& url, const TFormFields& sl) {
    // The relay receives the service path in the "url" field, placed ahead of the caller's fields.
    TFormFields fields;
    fields.reserve(sl.size() + 1);
    fields.emplace_back("url", url);
    fields.insert(fields.end(), sl.begin(), sl.end());
    THttpRequest req = THttpRequest::form(QUrl(FUrl), fields);
    // FTimeout_http_async is in seconds, so 30 becomes 30000 ms. TWaitFor can raise it for a
    // single call.
    req.timeout_ms = int(FTimeout_http_async) * 1000;
    req.cap = reply_cap;
    // The request blocks until the reply or the timeout. A failure is logged with its error and
    // returns nullopt.
    const THttpReply r = http_->exec(req);
    if (!r.ok) {
        log_write("---except posthttp:", FUrl, url, r.error);
        return std::nullopt;
    }
    return r.body.toStdString();
}

std::optional<json> TInterface_web::parse_reply(const std::string& url, const std::string& text) {
    // \uXXXX escapes are the parser's to decode: replacing them in the text
    // first would let an escaped quote end a string early.
    auto doc = js_parse(text);
    // Anything that does not parse into a JSON object fails, even valid JSON such as an array. Its
    // first 500 characters are logged.
    if (!doc || !doc->is_object()) {
        log_write("----post_data_with_token err:", url, text.substr(0, 500));
        return std::nullopt;
    }
    return doc;
}

std::optional<json> TInterface_web::post_data_with_token(const std::string& url, const TFormFields& sl, bool retoken) {
    TFormFields fields;
    fields.reserve(sl.size() + 1);
    // The token goes ahead of the caller's fields. It is read from FToken each time, so a retry
    // after renewal carries the new token.
    fields.emplace_back("token", u8(FToken));
    fields.insert(fields.end(), sl.begin(), sl.end());
    const auto text = post_data(url, fields);
    if (!text) return std::nullopt;
    auto doc = parse_reply(url, *text);
    if (!doc) return std::nullopt;
    const int64_t status = js_int(*doc, "status");
    // With retoken set, the stored user, digest and type are used to renew the token, and the call
    // is repeated once with retoken false. A second 404 is then returned as the reply. A failed
    // renewal returns nullopt.
    if (status == 404) {
        if (!retoken) return doc;
        log_write("token expired, renewing for", url);
        if (token_request(FUser, FPwd_md5, FType_user) != 0) return std::nullopt;
        return post_data_with_token(url, sl, false);
    }
    // Only -1 is handled as an error here. Any other status is returned in the reply for the
    // caller to check.
    if (status == -1) {
        const QString msg = QString::fromStdString(js_str(*doc, "msg"));
        log_write("web post data failed:", url, status, msg);
        if (FOn_deal_err) FOn_deal_err(int(status), msg);
        return std::nullopt;
    }
    return doc;
}

std::optional<std::string> TInterface_web::get_data(const std::string& url) {
    QUrl target(FUrl);
    // The service path is form-encoded into a url= query on the relay address.
    target.setQuery(QStringLiteral("url=") + QString::fromStdString(form_encode_text(url)));
    THttpRequest req;
    req.url = target;
    req.timeout_ms = kGetTimeoutMs;
    req.cap = reply_cap;
    const THttpReply r = http_->exec(req);
    if (!r.ok) {
        log_write("---except gethttp:", url, r.error);
        return std::nullopt;
    }
    return r.body.toStdString();
}

std::optional<QByteArray> TInterface_web::http_get_file_by_lpc(const std::string& url) {
    // Downloads go to the relay address with "_download" appended, under the download cap.
    THttpRequest req = THttpRequest::form(QUrl(FUrl + QStringLiteral("_download")), {{"url", url}});
    req.timeout_ms = kDownloadTimeoutMs;
    req.cap = download_cap;
    const THttpReply r = http_->exec(req);
    // An empty body counts as a failure, just like a transport error.
    if (!r.ok || r.body.isEmpty()) {
        log_write("---except posthttp:", FUrl + QStringLiteral("_download"), url,
                  r.ok ? QStringLiteral("empty reply") : r.error);
        return std::nullopt;
    }
    return r.body;
}

// A failed request stays nullopt. A reply without "data" gives a null json, so the two cases stay
// apart.
std::optional<json> TInterface_web::data_of(const std::optional<json>& reply) const {
    if (!reply) return std::nullopt;
    const json* d = js_get(*reply, "data");
    return d ? std::optional<json>(*d) : std::optional<json>(json());
}

// ---- token ------------------------------------------------------------------------

int TInterface_web::token_get(const QString& user, const QString& pwd, int type_user) {
    // The password is converted to the codepage and hashed to an MD5 hex digest. Renewal reuses
    // the stored digest and never needs the plain password.
    return token_request(user, QString::fromStdString(md5_hex(to_codepage(pwd))), type_user);
}

int TInterface_web::token_request(const QString& user, const QString& md5, int type_user) {
    // The token is cleared first, so a failed login leaves no old token in place.
    FToken.clear();
    TFormFields f = {{"user", u8(user)}, {"pwd", u8(md5)}, {"source", "clients"}};
    if (type_user == 0) f.emplace_back("usertype", "0");
    // Type 0 creates a token with usertype "0". Every other type goes to user_auth.
    const auto text = post_data(type_user == 0 ? "user/create_token/" : "user/user_auth/", f);
    // Returns 255 for a transport or parse failure, 0 on success, 1 when status 1 arrives without
    // a token, and the server's status otherwise.
    if (!text) return 255;
    auto doc = js_parse(*text);
    if (!doc || !doc->is_object()) return 255;
    const int64_t status = js_int(*doc, "status");
    if (status == 1) {
        const std::string token = js_str(*doc, "data.token");
        if (token.empty()) {
            log_write("login failed(get token failed)! please check net");
            return 1;
        }
        FToken = QString::fromStdString(token);
        FslPower.clear();
        // The power list is replaced, not extended. Each code is taken as text.
        if (const json* p = js_get(*doc, "data.power"); p && p->is_array())
            for (const json& code : *p) FslPower << QString::fromStdString(js_as_str(code));
        // The credentials are stored only after a successful login, so a failed one keeps the
        // earlier values for renewal.
        FUser = user;
        FPwd_md5 = md5;
        FType_user = uint8_t(type_user);
        return 0;
    }
    return int(status);
}

// retoken is false, so an expired token is not renewed just to log out.
void TInterface_web::token_quit() { post_data_with_token("user/quit/", {}, false); }

bool TInterface_web::token_sync() { return post_data_with_token("data/sync/", {}).has_value(); }

std::optional<json> TInterface_web::get_config(bool bBase) {
    // Without bBase the token path applies. With it the call goes out without a token, and the
    // reply's status is not examined.
    if (!bBase) return data_of(post_data_with_token("config/get/", {}));
    const auto text = post_data("config/get/", {});
    if (!text) return std::nullopt;
    return data_of(parse_reply("config/get/", *text));
}

// ---- commands, tasks, records -------------------------------------------------------

std::optional<json> TInterface_web::send_cmd(const QStringList& ids_dev, const json& jsCmd) {
    // A command that is not an object, or whose extra fields send_cmd_fields rejects, sends
    // nothing.
    if (!jsCmd.is_object()) return std::nullopt;
    const auto rest = send_cmd_fields(jsCmd);
    if (!rest) return std::nullopt;
    TFormFields f = {{"source", "client"}};
    // The key is repeated once per device, which the form reads as an array.
    for (const QString& id : ids_dev) f.emplace_back("data[ids_dev][]", u8(id));
    f.emplace_back("data[instruct]", js_str(jsCmd, "instruct"));
    f.insert(f.end(), rest->begin(), rest->end());
    return post_data_with_token("cmd/send/", f);
}

std::optional<json> TInterface_web::send_pgm(const QStringList& ids_dev, const QStringList& ids_pgm, bool bChecked,
                                             bool bManager) {
    TFormFields f;
    // "source" is sent only for a manager.
    if (bManager) f.emplace_back("source", "client");
    for (const QString& id : ids_dev) f.emplace_back("selectItem[led][]", u8(id));
    for (const QString& id : ids_pgm) f.emplace_back("selectItem[ad][]", u8(id));
    f.emplace_back("filter[Keysword]", "");
    f.emplace_back("filter[status]", "0");
    // attr is the inverse of bChecked: true sends "0", false sends "1".
    f.emplace_back("attr", bChecked ? "0" : "1");
    return post_data_with_token("send/program/", f);
}

std::optional<json> TInterface_web::clear_task_svr(const QString& ids_dev) {
    return post_data_with_token("led/mvcron", {{"devids", u8(ids_dev)}});
}

namespace {

// Record filters: page, an optional period, the search text.
TFormFields record_fields(const json& jsKey) {
    // The period is added only when both dates are present and readable. Each date is tried with
    // time first, then as a date alone. If either fails, the period is logged and left out, and
    // the query still runs.
    TFormFields f = {{"p", js_str(jsKey, "page")}};
    if (js_has(jsKey, "dt_start") && js_has(jsKey, "dt_end")) {
        auto stamp = [&](const char* key) -> std::optional<int64_t> {
            const QString text = QString::fromStdString(js_str(jsKey, key)).trimmed();
            for (const char* fmt : {"yyyy-MM-dd H:mm:ss", "yyyy-MM-dd"}) {
                const QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(fmt));
                if (dt.isValid()) return local_stamp(dt);
            }
            return std::nullopt;
        };
        const auto start = stamp("dt_start"), end = stamp("dt_end");
        if (start && end) {
            f.emplace_back("data[starttime]", std::to_string(*start));
            f.emplace_back("data[endtime]", std::to_string(*end));
        } else {
            log_write("record period not readable:", js_str(jsKey, "dt_start"), js_str(jsKey, "dt_end"));
        }
    }
    f.emplace_back("data[keysword]", js_str(jsKey, "value"));
    return f;
}

}  // namespace

std::optional<json> TInterface_web::get_record_cmd(const json& jsKey) {
    TFormFields f = record_fields(jsKey);
    f.emplace_back("data[operate]", js_str(jsKey, "operate"));
    return post_data_with_token("cmd/record/", f);
}

std::optional<json> TInterface_web::get_record_pgm(const json& jsKey) {
    return post_data_with_token("program/record/", record_fields(jsKey));
}

std::optional<json> TInterface_web::get_task_by_ids(const json& list, bool bPgm) {
    // An empty or non-array list sends nothing. Each entry becomes one "no_dev,sno" value, such as
    // "12,345".
    if (!list.is_array() || list.empty()) return std::nullopt;
    TFormFields f;
    for (const json& e : list) f.emplace_back("data[]", js_str(e, "no_dev") + "," + js_str(e, "sno"));
    return post_data_with_token(bPgm ? "program/recordinfo/" : "cmd/recordinfo/", f);
}

// ---- programs, plans, devices ----------------------------------------------------------

std::optional<json> TInterface_web::get_list_pgm() { return post_data_with_token("program/program_list/", {}); }

std::optional<json> TInterface_web::get_list_group_pgm() { return post_data_with_token("program/group/", {}); }

std::optional<json> TInterface_web::addorset_group_pgm(const QString& name, const QString& id_group) {
    TFormFields f = {{"title", u8(name)}};
    if (!id_group.isEmpty()) f.emplace_back("id", u8(id_group));
    return post_data_with_token("program/create_group/", f);
}

bool TInterface_web::del_group_pgm(const QString& id) {
    return post_data_with_token("program/del_group/", {{"req_param_type", "json"}, {"id", u8(id)}}).has_value();
}

bool TInterface_web::del_pgm(const QStringList& ids) {
    // The ids go out as one bracketed text, so ids a and b give "[a,b]".
    return post_data_with_token("program/del/",
                                {{"req_param_type", "json"}, {"program_ids", "[" + u8(ids.join(QLatin1Char(','))) + "]"}})
        .has_value();
}

bool TInterface_web::move_pgm(const QStringList& ids_pgm, const QString& id_dst_group) {
    TFormFields f = {{"target_gid", u8(id_dst_group)}};
    for (const QString& id : ids_pgm) f.emplace_back("program_ids[]", u8(id));
    return post_data_with_token("program/mv_group/", f).has_value();
}

namespace {
// Sets the wait for one request and puts the default back after it.
struct TWaitFor {
    uint16_t& wait;
    uint16_t def;
    TWaitFor(uint16_t& w, uint16_t d, int seconds) : wait(w), def(d) {
        wait = uint16_t(std::clamp(seconds, 1, 65535));
    }
    ~TWaitFor() { wait = def; }
};
}  // namespace

std::optional<json> TInterface_web::get_data_pgm(const QString& id, bool bSended, int timeout_s) {
    TWaitFor w(FTimeout_http_async, FTimeout_http_async_def, timeout_s);
    return post_data_with_token("program/info/", {{bSended ? "sproh_key" : "program_id", u8(id)}});
}

// The wait is one second per 1024 characters plus 10, with at least 30. So 100000 characters give
// 107 s, and 10240 characters give 30.
int TInterface_web::upload_wait_s(size_t data_chars) { return int(std::max<size_t>(30, data_chars / 1024 + 10)); }

std::optional<json> TInterface_web::upload_data_pgm(const std::string& ppt, const std::string& data,
                                                    const QString& id_pgm, const QString& extend) {
    // Characters are counted after UTF-8 decoding, so multi-byte text gets less time than its byte
    // count would give.
    TWaitFor w(FTimeout_http_async, FTimeout_http_async_def,
               upload_wait_s(size_t(QString::fromStdString(data).size())));
    TFormFields f = {{"req_param_type", "json"}};
    if (!id_pgm.isEmpty()) f.emplace_back("program_id", u8(id_pgm));
    f.emplace_back("pro", ppt);
    f.emplace_back("data", data);
    if (!extend.isEmpty()) f.emplace_back("extend", u8(extend));
    log_write("upload_data_pgm", data.size(), ppt.substr(0, 500), data.substr(0, 500));
    return post_data_with_token("program/create/", f);
}

std::optional<json> TInterface_web::get_list_pgm_show(const QString& id_dev) {
    return post_data_with_token("program/show/", {{"device", u8(id_dev)}});
}

std::optional<json> TInterface_web::get_list_count_pgm_dev(const QString& ids_dev) {
    return post_data_with_token("program/program_online_count/", {{"devids", u8(ids_dev)}});
}

std::string TInterface_web::get_list_trend() {
    // The reply must have status 1. Its data.url is then fetched through the relay. Any failure
    // gives an empty string.
    const auto reply = post_data_with_token("cmd/trend/", {});
    if (!reply) return {};
    if (js_int(*reply, "status") != 1) {
        log_write("获取模板失败:", js_int(*reply, "status"));
        return {};
    }
    return get_data(js_str(*reply, "data.url")).value_or(std::string());
}

std::optional<json> TInterface_web::get_list_plan() { return data_of(post_data_with_token("schedule/get_list", {})); }

std::optional<json> TInterface_web::get_data_plan(const QString& id_plan) {
    return data_of(post_data_with_token("schedule/info", {{"schedule_id", u8(id_plan)}}));
}

bool TInterface_web::addorset_data_plan(json& jsPlan) {
    // State 0 means nothing to save. State 2 sends the existing schedule_id. State 1 takes the new
    // id from the reply and stores it into jsPlan.
    const int64_t state = js_int(jsPlan, "state");
    if (state == 0) return false;
    json d = json::object();
    if (state == 2) d["schedule_id"] = jsPlan.value("schedule_id", json());
    for (const char* k : {"schedule_name", "days", "config", "schedule_list"})
        d[k] = js_has(jsPlan, k) ? *js_get(jsPlan, k) : json();
    const auto reply = post_data_with_token("schedule/save/", {{"data", js_dump(d)}});
    if (!reply) return false;
    if (state == 1 && js_has(*reply, "data.schedule_id")) jsPlan["schedule_id"] = *js_get(*reply, "data.schedule_id");
    // The reply's data.time, when present, is copied into "etime" for either state.
    if (js_has(*reply, "data.time")) jsPlan["etime"] = *js_get(*reply, "data.time");
    return true;
}

bool TInterface_web::del_plan(const QString& id_plan) {
    return post_data_with_token("schedule/del/", {{"schedule_id", u8(id_plan)}}).has_value();
}

bool TInterface_web::send_plan(const json& plans, const QStringList& ids_dev) {
    TFormFields f;
    for (const QString& id : ids_dev) f.emplace_back("selectItem[led][]", u8(id));
    if (plans.is_array()) {
        // Plan i becomes the send_rows[i] fields, and each of its dates is a repeated send_date
        // entry. A non-array plans sends devices only.
        for (size_t i = 0; i < plans.size(); ++i) {
            const std::string prefix = "send_rows[" + std::to_string(i) + "]";
            f.emplace_back(prefix + "[schedule_id]", js_str(plans[i], "schedule_id"));
            if (const json* dates = js_get(plans[i], "send_date"); dates && dates->is_array())
                for (const json& d : *dates) f.emplace_back(prefix + "[send_date][]", js_as_str(d));
        }
    }
    const auto reply = post_data_with_token("send/send_schedule/", f);
    // Success needs status 1, not just a reply that arrived.
    return reply && js_int(*reply, "status") == 1;
}

std::optional<json> TInterface_web::get_recorder_last_send_plan() {
    return data_of(post_data_with_token("schedule/get_send_date", {}));
}

std::optional<json> TInterface_web::get_dev_online() { return post_data_with_token("led/online_device/", {}); }

std::optional<json> TInterface_web::query_dev_online(const QString& ids) {
    return data_of(post_data_with_token("led/device_is_online/", {{"devstr", u8(ids)}}));
}

std::optional<json> TInterface_web::get_list_file_upgrade() {
    const auto reply = post_data_with_token("cmd/upgrade/", {});
    // Any status other than 1 is treated as no list.
    if (!reply || js_int(*reply, "status") != 1) return std::nullopt;
    return data_of(reply);
}

// ---- resources ------------------------------------------------------------------------

std::string TInterface_web::get_res_from_db(const QString& key) {
    // Without a store, or for an empty value, this gives an empty string. Otherwise the stored
    // bytes come back base64-encoded.
    if (!FDB) return {};
    const TBytes value = FDB->kget(key);
    return value.empty() ? std::string() : base64_encode(value);
}

std::string TInterface_web::get_src_zip_graphic(const std::string& url) {
    const auto file = http_get_file_by_lpc(url);
    if (!file) return {};
    log_write("get_src_zip_graphic", file->size());
    // The downloaded bytes are packed with pack_blob into the text form that unpack_blob reads.
    return pack_blob(TBytes(file->begin(), file->end()));
}

void TInterface_web::get_base64_from_base64_zip_multi(const std::string& text, QStringList& list) {
    // Text that cannot be unpacked leaves the list unchanged.
    const auto raw = unpack_blob(text);
    if (!raw) return;
    size_t pos = 0;
    // Each picture found by next_picture is cut out of the raw bytes by offset and length. It is
    // appended as a base64 BMP data URL.
    while (const auto slice = next_picture(*raw, pos)) {
        const TBytes one(raw->begin() + long(slice->offset), raw->begin() + long(slice->offset + slice->length));
        list << QStringLiteral("data:image/bmp;base64,") + QString::fromStdString(base64_encode(one));
    }
}

void TInterface_web::clear_res_web(json& program) {
    // Clears "img_url" and "path" on every object item in every region. Regions or items that are
    // not arrays are skipped.
    json* regions = js_get_mut(program, "list_region");
    if (!regions || !regions->is_array()) return;
    for (json& region : *regions) {
        json* items = js_get_mut(region, "list_item");
        if (!items || !items->is_array()) continue;
        for (json& item : *items) {
            if (!item.is_object()) continue;
            item["img_url"] = "";
            item["path"] = "";
        }
    }
}

}  // namespace sd
