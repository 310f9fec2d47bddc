// Program nodes from programs, their display texts, download waits and the
// parameter templates.

#include "core/store/program_store.h"

#include "base/datetime.h"
#include "base/log.h"
#include "base/textfile.h"
#include "core/language/language.h"
#include "core/tree/tree_texts.h"

#include <QDir>
#include <algorithm>

namespace sd {

// Kinds 0 to 4 index both the default Chinese names and the "type_pgm" language setting, so kind 2
// asks for setting index 2 with "警报节目" as its fallback. Any other kind gives an empty string.
QString TProgramStore::show_type_pgm(int64_t kind) const {
    static const char* const zh[] = {"普通节目", "插播节目", "警报节目", "定点节目", "排期/指令节目"};
    if (kind < 0 || kind > 4) return {};
    return lang().get_setting_by_index(QStringLiteral("type_pgm"), QString::fromUtf8(zh[kind]), int(kind));
}

// Derives the three display strings from the node's numeric "type_pgm", "type_color" and "gray".
// It runs after each data update and after each language change.
void TProgramStore::set_show_texts(json& node) const {
    node["show_type"] = show_type_pgm(js_int(node, "type_pgm")).toStdString();
    node["show_color"] = show_type_color(lang(), js_int(node, "type_color")).toStdString();
    // As in the device texts: no grey text for grey level 0.
    const int64_t gray = js_int(node, "gray");
    node["show_gray"] = gray != 0 ? show_gray(lang(), gray).toStdString() : std::string();
}

// Copies the summary fields from the program JSON into the node. A missing or non-object
// "property_pro" is read as an empty object, so those fields become 0 or empty.
bool TProgramStore::update_summary_pgm(TNode& node, const std::string& data) const {
    const auto doc = js_parse(data);
    if (!doc || !doc->is_object()) return false;
    json& n = node.attrs;
    n["name"] = js_str(*doc, "name");
    n["no_pgm"] = js_int(*doc, "id_pro");
    static const json empty = json::object();
    const json* found = js_get(*doc, "property_pro");
    const json& p = found && found->is_object() ? *found : empty;
    const int64_t type_color = js_int(p, "type_color");
    // The low nibble of "type_color" is the color type. When no explicit "gray" is present, the
    // high nibble is the gray level. For example, 0x35 gives type_color 5 and gray 3.
    n["type_color"] = type_color & 0x0F;
    n["gray"] = p.contains("gray") ? js_int(p, "gray") : type_color >> 4;
    n["width"] = js_int(p, "width");
    n["height"] = js_int(p, "height");
    n["type_pgm"] = js_int(p, "type_pro");
    n["time_sync"] = js_int(p, "time_sync");
    const std::string dates = js_str(p, "info_period_pro.date_play");
    // date_play is taken only when it is exactly 21 characters long. Otherwise the node keeps its
    // earlier value.
    if (QString::fromStdString(dates).size() == 21) n["date_play"] = dates;
    set_show_texts(n);
    n["ts"] = now_display_text().toStdString();
    return true;
}

// Returns true at the first item, in any region, whose "type_item" is "text_pic". Unparsable data
// or a missing "list_region" array gives false.
bool TProgramStore::check_pgm_only_read(const std::string& data) {
    const auto doc = js_parse(data);
    if (!doc) return false;
    const json* regions = js_get(*doc, "list_region");
    if (!regions || !regions->is_array()) return false;
    for (const json& r : *regions) {
        const json* items = js_get(r, "list_item");
        if (!items || !items->is_array()) continue;
        for (const json& item : *items)
            if (js_str(item, "type_item") == "text_pic") return true;
    }
    return false;
}

// An unknown program gets FTimeout_default. Otherwise the wait is width times height divided by
// 128, kept as 16 bits, and never below the default.
int TProgramStore::get_timeout_upload_pgm(const std::string& id) const {
    const TNode* p = get_pgm(id);
    if (!p) return FTimeout_default;
    // Sizes come from files and servers: keep the product in range before
    // taking it to 16 bits.
    const int64_t w = std::clamp<int64_t>(js_int(p->attrs, "width"), 0, 0xFFFF);
    const int64_t h = std::clamp<int64_t>(js_int(p->attrs, "height"), 0, 0xFFFF);
    // For example, 1920 by 1080 gives 2073600 / 128 = 16200, which fits in 16 bits as it is.
    const int wait = int(uint16_t(w * h / 128));
    return std::max(wait, FTimeout_default);
}

// The web object is keyed by template id, and members that are not objects are skipped. Each
// template becomes {name, id, templet}. A string "res_val.param_dev" is parsed, with null when the
// parse fails. A value that is not a string is used as it is.
std::optional<json> TProgramStore::templet_web_to_local(const json& jsWeb) {
    if (!jsWeb.is_object()) {
        log_write("templet_web_to_local jsWeb invalid");
        return std::nullopt;
    }
    struct Entry {
        int64_t sort;
        std::string key;
        json value;
    };
    std::vector<Entry> entries;
    for (auto it = jsWeb.begin(); it != jsWeb.end(); ++it) {
        if (!it.value().is_object()) continue;
        const json& v = it.value();
        json t = json::object();
        t["name"] = js_str(v, "name");
        t["id"] = it.key();
        const json* param = js_get(v, "res_val.param_dev");
        if (param && param->is_string())
            t["templet"] = js_parse(param->get<std::string>()).value_or(json());
        else
            t["templet"] = param ? *param : json();
        entries.push_back({js_int(v, "sort"), it.key(), std::move(t)});
    }
    // Sorts by "sort" in descending order, with ties broken by key in descending order. Sorts 5
    // and 1 put the 5 first.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.sort != b.sort ? a.sort > b.sort : a.key > b.key; });
    json out = json::array();
    for (Entry& e : entries) {
        log_trace("templet:", js_dump(e.value));
        out.push_back(std::move(e.value));
    }
    return out;
}

// In server mode each successful fetch also refreshes the local cache file. Local mode reads only
// that cache, which must hold a JSON array.
std::optional<json> TProgramStore::get_list_templet() {
    if (FServer) {
        auto list = get_list_templet_web();
        if (list) save_templet_cache(*list);
        return list;
    }
    const auto text = read_text_file(file_templet());
    if (!text) return std::nullopt;
    auto doc = js_parse(text->toStdString());
    if (!doc || !doc->is_array()) {
        // An empty or blank cache file is treated as absent without logging. Only real content
        // that fails to parse is logged.
        if (!text->trimmed().isEmpty()) log_write("----get_list_templet: template cache unreadable", file_templet());
        return std::nullopt;
    }
    return doc;
}

bool TProgramStore::save_templet_cache(const json& templets) const {
    if (!templets.is_array() || !QDir().mkpath(FPath_templet)) return false;
    return write_text_file(file_templet(), QString::fromStdString(js_dump(templets)));
}

// Walks each group's children and refreshes the display texts only for nodes the store resolves to
// themselves as programs.
void TProgramStore::update_language_data_pgm() {
    for (auto& g : root_summary().childs)
        for (auto& p : g->childs)
            if (get_pgm(p->id()) == p.get()) set_show_texts(p->attrs);
}

}  // namespace sd
