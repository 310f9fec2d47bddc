// Gateway replies: any bytes, inflated within a cap (or not) and converted
// in both modes, give a JSON text and never more than the cap. Where the
// row reader finishes, its rows are the document's, with the same number
// types, whether the text came whole or in two pieces.

#include "base/blob.h"
#include "base/json.h"
#include "server/gateway/db_gateway_codec.h"
#include "server/gateway/db_rows_reader.h"

#include <cstdlib>
#include <string_view>

using namespace sd;

namespace {

// Every member with its type, so 1 and 1.0 or signed and unsigned differ.
std::string typed(const std::vector<json>& rows) {
    std::string out;
    for (const json& r : rows)
        for (const auto& [k, v] : r.items())
            out += k + ":" + std::to_string(int(v.type())) + "=" + js_dump(v) + ";";
    return out;
}

// The rows as the whole document gives them.
bool document_rows(std::string_view text, std::vector<json>& rows) {
    auto doc = js_parse(text);
    if (!doc || !doc->is_object() || !doc->contains("keys") || !doc->contains("values")) return false;
    const json& keys = (*doc)["keys"];
    const json& values = (*doc)["values"];
    if (!keys.is_array() || !values.is_array()) return false;
    for (const json& k : keys)
        if (!k.is_string()) return false;
    for (const json& v : values) {
        if (!v.is_array() || v.size() != keys.size()) return false;
        json o = json::object();
        for (size_t i = 0; i < keys.size(); ++i)
            if (v[i].is_primitive() && !v[i].is_null()) o[keys[i].get<std::string>()] = v[i];
        rows.push_back(std::move(o));
    }
    return true;
}

void check_reader(std::string_view text, size_t cut) {
    std::vector<json> whole, parts, doc;
    TDbRowsReader a(whole);
    const auto state = a.read_all(text);
    TDbRowsReader b(parts);
    b.feed(text.substr(0, cut));
    b.feed(text.substr(cut));
    if (b.finish() != state) std::abort();
    if (state != TDbRowsReader::TState::done) return;
    if (!document_rows(text, doc)) std::abort();
    if (typed(whole) != typed(doc) || typed(parts) != typed(doc)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t cap = 1 << 20;
    auto plain = inflate_any(data, size, cap);
    if (plain && plain->size() > cap) std::abort();
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    for (const std::string_view text : {raw, plain ? std::string_view(reinterpret_cast<const char*>(plain->data()),
                                                                      plain->size())
                                                   : std::string_view()}) {
        for (const TDbMode mode : {TDbMode::single, TDbMode::list}) {
            if (!js_parse(db_convert_reply(text, mode))) std::abort();
        }
        check_reader(text, size ? data[0] % (text.size() + 1) : 0);
    }
    return 0;
}
