/*
 * Wraps nlohmann ordered_json with a parse and dump that do not throw, plus tolerant readers.
 * js_get resolves a path to a node pointer, and the typed readers js_int, js_float, js_flag and
 * js_str convert that node with shared rules: numeric strings go through a strict text parser, and
 * floats out of range saturate at the int64 limits.
 */
#include "base/json.h"

#include <cmath>
#include <cstdlib>

namespace sd {

std::optional<json> js_parse(std::string_view text) {
    // The null callback and false turn off exceptions, so malformed text yields a discarded value
    // instead.
    json j = json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

std::string js_dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

static const json* step(const json* cur, std::string_view name) {
    if (!cur || !cur->is_object()) return nullptr;
    auto it = cur->find(std::string(name));
    return it == cur->end() ? nullptr : &*it;
}

const json* js_get(const json& j, std::string_view path) {
    const json* cur = &j;
    // Exact key first: names may contain dots themselves.
    if (j.is_object()) {
        auto it = j.find(std::string(path));
        if (it != j.end()) return &*it;
    }
    size_t start = 0;
    while (cur) {
        const size_t dot = path.find('.', start);
        const std::string_view part = path.substr(start, dot == std::string_view::npos ? path.npos : dot - start);
        // Stepping into a missing member or a non-object gives nullptr, which ends the loop and
        // the lookup.
        cur = step(cur, part);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return cur;
}

json* js_get_mut(json& j, std::string_view path) { return const_cast<json*>(js_get(j, path)); }

bool js_has(const json& j, std::string_view path) { return js_get(j, path) != nullptr; }
bool js_is_object(const json& j, std::string_view path) {
    const json* v = js_get(j, path);
    return v && v->is_object();
}
bool js_is_array(const json& j, std::string_view path) {
    const json* v = js_get(j, path);
    return v && v->is_array();
}

// Spaces and tabs are trimmed and strtod must consume the rest: " 12.5 " reads 12.5, while "12px"
// and "" fail.
static bool parse_number_text(const std::string& s, double& out) {
    if (s.empty()) return false;
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    if (b == std::string::npos) return false;
    const std::string t = s.substr(b, e - b + 1);
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (!end || *end != '\0' || std::isnan(v)) return false;
    out = v;
    return true;
}

static int64_t clamp_to_int(double v) {
    if (std::isnan(v)) return 0;
    // The bounds stay just under 2^63 so the cast below is always defined; beyond them the result
    // saturates.
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return int64_t(v);
}

int64_t js_as_int(const json& v, int64_t def) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            const uint64_t u = v.get<uint64_t>();
            // Unsigned values above INT64_MAX saturate instead of wrapping negative.
            return u > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(u);
        }
        return v.get<int64_t>();
    }
    if (v.is_number_float()) return clamp_to_int(v.get<double>());
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        double d;
        if (parse_number_text(v.get<std::string>(), d)) return clamp_to_int(d);
    }
    return def;
}

int64_t js_int(const json& j, std::string_view path, int64_t def) {
    const json* v = js_get(j, path);
    return v ? js_as_int(*v, def) : def;
}

double js_float(const json& j, std::string_view path, double def) {
    const json* v = js_get(j, path);
    if (!v) return def;
    if (v->is_number()) return v->get<double>();
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_string()) {
        double d;
        if (parse_number_text(v->get<std::string>(), d)) return d;
    }
    return def;
}

bool js_flag(const json& j, std::string_view path) {
    const json* v = js_get(j, path);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number() || v->is_string()) {
        if (v->is_string()) {
            double d;
            // Only the value one counts: 1, 1.0, "1" and " 1.0 " are true; 2, "yes" and null are
            // false.
            return parse_number_text(v->get<std::string>(), d) && d == 1.0;
        }
        return v->get<double>() == 1.0;
    }
    return false;
}

std::string js_as_str(const json& v, std::string_view def) {
    if (v.is_string()) return v.get<std::string>();
    // dump() formats numbers and booleans, so true becomes "true"; null, arrays and objects give
    // def.
    if (v.is_number() || v.is_boolean()) return v.dump();
    return std::string(def);
}

std::string js_str(const json& j, std::string_view path, std::string_view def) {
    const json* v = js_get(j, path);
    return v ? js_as_str(*v, def) : std::string(def);
}

}  // namespace sd
