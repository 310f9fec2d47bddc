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

// Reads the common reply ({"keys" before "values", distinct column names,
// rows of plain values}) straight into row objects. Anything unusual stops
// it; the caller then takes the slow road, which knows every case.
class TRowsSax {
public:
    explicit TRowsSax(std::vector<json>& rows) : rows_(rows) {}

    bool null() { return cell(nullptr, true); }
    bool boolean(bool v) { return cell(json(v)); }
    bool number_integer(json::number_integer_t v) { return cell(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return cell(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) { return cell(json(v)); }
    bool string(json::string_t& v) {
        if (at_ == in_keys) {
            for (const auto& k : keys_)
                if (k == v) return false;
            keys_.push_back(std::move(v));
            return true;
        }
        return cell(json(std::move(v)));
    }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) {
        if (at_ != start) return false;
        at_ = top;
        return true;
    }
    bool key(json::string_t& k) {
        if (at_ != top) return false;
        if (k == "keys" && !seen_keys_) {
            at_ = want_keys;
            seen_keys_ = true;
            return true;
        }
        if (k == "values" && seen_keys_ && !seen_values_) {
            at_ = want_values;
            seen_values_ = true;
            return true;
        }
        return false;
    }
    bool end_object() {
        if (at_ != top || !seen_values_) return false;
        at_ = done;
        return true;
    }
    bool start_array(std::size_t) {
        switch (at_) {
        case want_keys: at_ = in_keys; return true;
        case want_values: at_ = in_values; return true;
        case in_values: {
            at_ = in_row;
            col_ = 0;
            json obj = json::object();
            obj.get_ref<json::object_t&>().reserve(keys_.size());
            rows_.push_back(std::move(obj));
            return true;
        }
        default: return false;
        }
    }
    bool end_array() {
        switch (at_) {
        case in_keys: at_ = top; return true;
        case in_values: at_ = top; return true;
        case in_row: at_ = in_values; return col_ == keys_.size();
        default: return false;
        }
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
    bool done_ok() const { return at_ == done; }

private:
    enum { start, top, want_keys, in_keys, want_values, in_values, in_row, done } at_ = start;

    bool cell(json v, bool skip = false) {
        if (at_ != in_row || col_ >= keys_.size()) return false;
        // Keys are distinct: appending keeps the object's members unique.
        if (!skip) rows_.back().get_ref<json::object_t&>().Container::emplace_back(keys_[col_], std::move(v));
        ++col_;
        return true;
    }

    std::vector<json>& rows_;
    std::vector<std::string> keys_;
    size_t col_ = 0;
    bool seen_keys_ = false, seen_values_ = false;
};

// The slow road: the reply as a document, every shape considered.
bool rows_of_document(const json& doc, std::vector<json>& rows) {
    const json* keys = doc.is_object() ? js_get(doc, "keys") : nullptr;
    const json* values = doc.is_object() ? js_get(doc, "values") : nullptr;
    if (!keys || !values || !keys->is_array() || !values->is_array()) return false;
    for (const json& k : *keys)
        if (!k.is_string()) return false;
    rows.reserve(values->size());
    for (const json& row : *values) {
        json obj;
        if (!row_object(*keys, row, obj)) return false;
        rows.push_back(std::move(obj));
    }
    return true;
}

}  // namespace

bool db_reply_rows(std::string_view reply, std::vector<json>& rows) {
    rows.clear();
    {
        TRowsSax sax(rows);
        bool ok = false;
        try {
            ok = json::sax_parse(reply.data(), reply.data() + reply.size(), &sax) && sax.done_ok();
        } catch (const std::exception&) {
            ok = false;
        }
        if (ok) return true;
    }
    rows.clear();
    auto doc = js_parse(reply);
    return doc && rows_of_document(*doc, rows);
}

std::string db_convert_reply(std::string_view reply, TDbMode mode) {
    const std::string err(kDbErr);
    std::vector<json> rows;
    if (!db_reply_rows(reply, rows)) {
        // An array is a list without rows; anything else is a failure.
        auto doc = js_parse(reply);
        if (!doc || !doc->is_array() || mode != TDbMode::list) return err;
        log_trace("TDB_kx_mysql reply is an array:", std::string(reply.substr(0, 300)));
        return "[]";
    }
    if (mode == TDbMode::list) {
        json list = json::array();
        list.get_ref<json::array_t&>() = std::move(rows);
        return js_dump(list);
    }
    if (rows.empty()) return std::string(kDbNoData);
    if (rows.size() > 1) return err;
    return js_dump(rows[0]);
}

}  // namespace sd
