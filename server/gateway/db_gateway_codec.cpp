/*
 * Builds the signed request body for the procedure gateway and turns its column-and-row replies
 * into row objects or JSON text. db_convert_reply is the entry point. In list mode it goes through
 * db_convert_rows, which also accepts a bare array reply as an empty list. In single mode it calls
 * db_reply_rows and needs exactly one row. db_reply_rows first tries the one-pass TDbRowsReader,
 * and if that reader does not reach done, it clears the rows and walks a parsed document of the
 * reply with rows_of_document.
 */
#include "server/gateway/db_gateway_codec.h"

#include "base/codepage.h"
#include "base/log.h"
#include "base/md5.h"
#include "server/gateway/db_rows_reader.h"

namespace sd {

std::string db_token(const std::string& pwd_utf8, int64_t ts_ms) {
    // The inner digest is taken over the code page bytes, not the UTF-8 text, so the same password
    // gives a different token if that conversion changes. For example, ts_ms = 5 gives
    // md5_hex(inner + ":5").
    const std::string inner = md5_hex(to_codepage_utf8(pwd_utf8));
    return md5_hex(inner + ":" + std::to_string(ts_ms));
}

std::string db_request_body(const std::string& user, const std::string& pwd, int64_t ts_ms,
                            const std::string& proc, const json& params) {
    json body = json::object();
    body["user"] = user;
    body["token"] = db_token(pwd, ts_ms);
    // ts carries the same ts_ms the token was made from, so the two always agree within one body.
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
        // Null, array and object cells still count as a column but add no member, so the row with
        // cells [1, null] under keys ["a","b"] becomes {"a":1}.
        if (v.is_boolean() || v.is_number() || v.is_string()) out[keys[i].get<std::string>()] = v;
    }
    return true;
}

// The slow road: the reply as a document, every shape considered.
bool rows_of_document(const json& doc, std::vector<json>& rows) {
    // A non-object document, or one without both members, gives false.
    const json* keys = doc.is_object() ? js_get(doc, "keys") : nullptr;
    const json* values = doc.is_object() ? js_get(doc, "values") : nullptr;
    if (!keys || !values || !keys->is_array() || !values->is_array()) return false;
    // Each key must be a string because row_object reads it with get<std::string>.
    for (const json& k : *keys)
        if (!k.is_string()) return false;
    rows.reserve(values->size());
    for (const json& row : *values) {
        json obj;
        // One bad row fails the whole reply, and rows keeps the rows read before it.
        if (!row_object(*keys, row, obj)) return false;
        rows.push_back(std::move(obj));
    }
    return true;
}

}  // namespace

bool db_reply_rows(std::string_view reply, std::vector<json>& rows) {
    rows.clear();
    TDbRowsReader reader(rows);
    // The reader appends rows as it goes, so anything short of done (a nested cell, another shape,
    // trailing text) can leave partial rows. That is why rows is cleared before the document road.
    if (reader.read_all(reply) == TDbRowsReader::TState::done) return true;
    rows.clear();
    auto doc = js_parse(reply);
    return doc && rows_of_document(*doc, rows);
}

bool db_convert_rows(std::string_view reply, std::vector<json>& rows) {
    if (db_reply_rows(reply, rows)) return true;
    // Cleared because db_reply_rows may have left rows from a failed read.
    rows.clear();
    // An array is a list without rows; anything else is a failure.
    auto doc = js_parse(reply);
    if (!doc || !doc->is_array()) return false;
    log_trace("TDB_kx_mysql reply is an array:", std::string(reply.substr(0, 300)));
    return true;
}

std::string db_convert_reply(std::string_view reply, TDbMode mode) {
    const std::string err(kDbErr);
    std::vector<json> rows;
    if (mode == TDbMode::list) {
        if (!db_convert_rows(reply, rows)) return err;
        json list = json::array();
        // Moving the vector into the array's storage avoids copying each row object.
        list.get_ref<json::array_t&>() = std::move(rows);
        return js_dump(list);
    }
    if (!db_reply_rows(reply, rows)) return err;
    // Zero rows gives kDbNoData and more than one gives kDbErr. For example, values [[1],[2]] in
    // single mode returns kDbErr.
    if (rows.empty()) return std::string(kDbNoData);
    if (rows.size() > 1) return err;
    return js_dump(rows[0]);
}

}  // namespace sd
