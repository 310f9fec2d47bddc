#include "tools/signdesk-server/sign_documents.h"

#include "server/web/program_web.h"

namespace sd::srv {

namespace {

json ints(const json* a) {
    json out = json::array();
    if (a && a->is_array())
        for (const json& v : *a) out.push_back(js_as_int(v));
    return out;
}

std::string at(const json* a, size_t i) { return a && a->is_array() && i < a->size() ? js_as_str((*a)[i]) : std::string(); }

std::optional<json> light(const json& f) {
    json v = json::object();
    if (js_int(f, "light_type") == 0) {
        v["type"] = 0;
        v["value_fix"] = js_int(f, "light");
        return v;
    }
    const json* checks = js_get(f, "lightCheck");
    if (!checks || !checks->is_array() || checks->empty()) return std::nullopt;
    json periods = json::array();
    for (size_t i = 0; i < checks->size(); ++i)
        periods.push_back(json{{"time", at(js_get(f, "lightTime"), i)}, {"value", js_as_int(json(at(js_get(f, "value_fixs"), i)))}});
    v["type"] = 1;
    v["value_period"] = std::move(periods);
    return v;
}

std::optional<json> power(const json& f) {
    json v = json::object();
    v["type"] = js_int(f, "type");
    if (v["type"] == 2) v["time"] = js_str(f, "starttime") + "-" + js_str(f, "endtime");
    return v;
}

std::optional<json> del(const json& f) {
    json v = json::object();
    switch (js_int(f, "type")) {
        case 2: v["format"] = 1; break;
        case 1: v["del_all"] = 1; break;
        default: {
            json ids = ints(js_get(f, "clear_proNo"));
            if (ids.empty()) return std::nullopt;
            v["del_ids"] = std::move(ids);
        }
    }
    return v;
}

std::optional<json> param_dev(const json& f) {
    json v = json::object();
    for (const char* k : {"width", "height", "type_color", "polar_data", "polar_oe", "type_scan", "gray", "background"})
        if (js_has(f, k)) v[k] = js_int(f, k);
    if (js_has(f, "trend")) v["type_scan"] = js_int(f, "trend");
    if (js_int(v, "width") <= 0 || js_int(v, "height") <= 0) return std::nullopt;
    return v;
}

std::optional<json> param_svr(const json& f) {
    json v = json::object();
    v["ip"] = js_str(f, "ip");
    v["port"] = js_int(f, "port", 9090);
    v["sec_hb"] = js_int(f, "sec_hb", 30);
    return v;
}

// Items of the server's form keep their text in runs; a sign is also given
// the plain text for kinds that read it.
void plain_texts(json& program) {
    json* regions = js_get_mut(program, "list_region");
    if (!regions || !regions->is_array()) return;
    for (json& r : *regions) {
        json* items = js_get_mut(r, "list_item");
        if (!items || !items->is_array()) continue;
        for (json& item : *items) {
            const json* runs = js_get(item, "list_text");
            if (!runs || !runs->is_array() || js_has(item, "text")) continue;
            std::string text;
            for (const json& run : *runs) text += js_str(run, "text");
            item["text"] = text;
        }
    }
}

}  // namespace

std::optional<json> command_document(const std::string& instruct, const json& fields) {
    const json f = fields.is_object() ? fields : json::object();
    std::optional<json> v;
    std::string key = instruct;
    if (instruct.rfind("get_", 0) == 0 && instruct.size() > 4) {
        key = "get";
        v = json(instruct.substr(4));
    } else if (instruct == "timing") {
        v = json(1);  // the sign takes the server's time now
    } else if (instruct == "delete") {
        v = del(f);
    } else if (instruct == "light") {
        v = light(f);
    } else if (instruct == "power") {
        v = power(f);
    } else if (instruct == "sync") {
        v = json(js_int(f, "type"));
    } else if (instruct == "param_dev" || instruct == "param_dev_5") {
        key = "param_dev";
        v = param_dev(f);
    } else if (instruct == "param_svr") {
        v = param_svr(f);
    }
    if (!v) return std::nullopt;
    json doc = json::object();
    doc["cmd"][key] = std::move(*v);
    return doc;
}

std::optional<json> program_document(const json& web) {
    json local = pgm_web_to_local(web);
    const json* regions = js_get(local, "list_region");
    if (!regions || !regions->is_array() || regions->empty()) return std::nullopt;
    plain_texts(local);
    // Program numbers start at 1 on the signs.
    if (js_int(local, "id_pro") <= 0) local["id_pro"] = 1;
    json doc = json::object();
    doc["pkts_program"] = std::move(local);
    return doc;
}

}  // namespace sd::srv
