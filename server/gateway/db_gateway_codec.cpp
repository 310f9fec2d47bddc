#include "server/gateway/db_gateway_codec.h"

#include "base/codepage.h"
#include "base/log.h"
#include "base/md5.h"

namespace sd {

std::string db_token(const std::string& pwd_utf8, int64_t ts_ms) {
    const std::string inner = md5_hex(to_codepage_utf8(pwd_utf8));
    return md5_hex(inner + ":" + std::to_string(ts_ms));
}

std::string db_request_body(const std::string& user, const std::string& pwd, int64_t ts_ms,
                            const std::string& proc, const json& params) {
    json body = json::object();
    body["user"] = user;
    body["token"] = db_token(pwd, ts_ms);
    body["ts"] = ts_ms;
    body["qrytype"] = "proc";
    body["sql"] = proc;
    body["params_mysql"] = params;
    return js_dump(body);
}

namespace {

// One row as an object; false when its length is not the number of columns.
bool row_object(const json& keys, const json& row, json& out) {
    if (!row.is_array() || row.size() != keys.size()) return false;
    out = json::object();
    for (size_t i = 0; i < keys.size(); ++i) {
        const json& v = row[i];
        if (v.is_boolean() || v.is_number() || v.is_string()) out[keys[i].get<std::string>()] = v;
    }
    return true;
}

}  // namespace

std::string db_convert_reply(std::string_view reply, TDbMode mode) {
    const std::string err(kDbErr);
    auto doc = js_parse(reply);
    if (!doc) return err;
    if (doc->is_array()) {
        if (mode != TDbMode::list) return err;
        log_trace("TDB_kx_mysql reply is an array:", std::string(reply.substr(0, 300)));
        return "[]";
    }
    const json* keys = doc->is_object() ? js_get(*doc, "keys") : nullptr;
    const json* values = doc->is_object() ? js_get(*doc, "values") : nullptr;
    if (!keys || !values || !keys->is_array() || !values->is_array()) return err;
    for (const json& k : *keys)
        if (!k.is_string()) return err;
    json rows = json::array();
    for (const json& row : *values) {
        json obj;
        if (!row_object(*keys, row, obj)) return err;
        rows.push_back(std::move(obj));
    }
    if (mode == TDbMode::list) return js_dump(rows);
    if (rows.empty()) return std::string(kDbNoData);
    if (rows.size() > 1) return err;
    return js_dump(rows[0]);
}

}  // namespace sd
