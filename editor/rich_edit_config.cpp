/*
 * Builds, loads and interprets the rich-text editor configuration array. load_richedit_config
 * reads the file, or writes and returns default_richedit_config when it is missing. richedit_show
 * turns that array into a TRichEditShow for one kind by merging entry 0 with the kind's entry and
 * filling each empty list with a fixed fallback. Switch keys count as on when absent, and four of
 * them form a chain in which each needs the one before it.
 */
#include "editor/rich_edit_config.h"

#include "base/log.h"
#include "base/textfile.h"
#include "editor/editor_widgets.h"

#include <QFileInfo>

namespace sd {

namespace {

// Byte cap handed to read_text_file; a read that gives no text falls through to the defaults.
constexpr qint64 kConfigCap = 1024 * 1024;
// Sizes outside 1 .. 1024 in a configured "size" list are dropped one by one.
constexpr int kSizeMin = 1, kSizeMax = 1024;

// Values 0, 90 and 270 always take the editor's own texts, whatever name the file gives; any other
// value keeps its configured name, or its number when that name is empty (45 with no name shows
// "45").
QString rotate_name(int value, const TEditorTexts& texts, const QString& given) {
    switch (value) {
    case 0: return texts.text(QStringLiteral("frmRichEdit/Rotate/r0"));
    case 90: return texts.text(QStringLiteral("frmRichEdit/Rotate/r90"));
    case 270: return texts.text(QStringLiteral("frmRichEdit/Rotate/r270"));
    default: return given.isEmpty() ? QString::number(value) : given;
    }
}

}  // namespace

json default_richedit_config() {
    json shared = json::object();
    json fonts = json::array();
    for (const QString& f : default_editor_fonts()) fonts.push_back(f.toStdString());
    shared["font"] = fonts;
    json rotate = json::array();
    // Both default rotation values are among the fixed three, so their stored names are replaced
    // by rotate_name when shown.
    for (const auto& [name, value] : {std::pair{"不旋转", 0}, std::pair{"对联(逆时90)", 270}}) {
        json r = json::object();
        r["name"] = name;
        r["value"] = value;
        rotate.push_back(r);
    }
    shared["rotate"] = rotate;
    shared["show_color_bg"] = 0;
    shared["show_align_rotate"] = 1;
    shared["show_type_space"] = 0;
    auto kind = [](std::initializer_list<int> sizes, int align) {
        json k = json::object();
        k["size"] = json::array();
        for (int s : sizes) k["size"].push_back(s);
        k["show_align_v"] = align;
        k["show_align_h"] = align;
        return k;
    };
    // Position is meaningful: index 0 is the shared entry and indices 1 .. 3 are the kinds
    // richedit_show looks up by number.
    json all = json::array();
    all.push_back(shared);
    all.push_back(kind({16, 24, 32}, 1));
    all.push_back(kind({16, 24, 32}, 0));
    all.push_back(kind({12, 16, 24, 32}, 1));
    return all;
}

json load_richedit_config(const QString& path) {
    if (!QFileInfo::exists(path)) {
        const json def = default_richedit_config();
        // A failed write is only logged; the defaults are still returned so the editor can run.
        if (!write_text_file(path, QString::fromStdString(js_dump(def)))) log_write("richedit.ini not written:", path);
        return def;
    }
    const std::optional<QString> text = read_text_file(path, kConfigCap);
    const std::optional<json> doc = text ? js_parse(text->toStdString()) : std::nullopt;
    if (!doc || !doc->is_array()) {
        log_write("richedit.ini is not a JSON array, the defaults are used:", path);
        return default_richedit_config();
    }
    return *doc;
}

TRichEditShow richedit_show(const json& config, int kind, const TEditorTexts& texts) {
    json merged = json::object();
    // Later merges overwrite earlier keys, so the kind's entry wins; a missing index or a
    // non-object entry adds nothing.
    auto merge = [&](size_t i) {
        if (!config.is_array() || i >= config.size() || !config[i].is_object()) return;
        for (auto it = config[i].begin(); it != config[i].end(); ++it) merged[it.key()] = it.value();
    };
    merge(0);
    // Kind 0 or a negative kind uses the shared entry alone.
    if (kind >= 1) merge(size_t(kind));

    TRichEditShow s;
    if (const json* f = js_get(merged, "font"); f && f->is_array())
        for (const json& name : *f)
            if (name.is_string() && !name.get<std::string>().empty()) s.fonts << QString::fromStdString(name.get<std::string>());
    if (s.fonts.isEmpty()) s.fonts = default_editor_fonts();
    if (const json* sz = js_get(merged, "size"); sz && sz->is_array())
        for (const json& v : *sz) {
            const int64_t n = js_as_int(v);
            if (n >= kSizeMin && n <= kSizeMax) s.sizes.push_back(int(n));
        }
    if (s.sizes.empty())
        for (int n = 8; n <= 128; ++n) s.sizes.push_back(n);
    if (const json* r = js_get(merged, "rotate"); r && r->is_array())
        for (const json& e : *r) {
            if (!e.is_object()) continue;
            const int64_t v = js_int(e, "value");
            // Values outside [0, 360) are skipped rather than wrapped.
            if (v < 0 || v >= 360) continue;
            s.rotates.push_back({rotate_name(int(v), texts, QString::fromStdString(js_str(e, "name"))), int(v)});
        }
    if (s.rotates.empty())
        for (int v : {0, 90, 270}) s.rotates.push_back({rotate_name(v, texts, {}), v});
    s.simple_text = js_flag(merged, "simple_text");

    // An absent key counts as on; a present one is on unless it reads as 0, so entry 0's
    // "show_color_bg": 0 hides background colour unless the kind's entry sets it nonzero.
    auto on = [&](const char* key) { return !merged.contains(key) || js_int(merged, key) != 0; };
    s.font = on("show_font");
    s.size = on("show_size");
    s.size_auto = on("show_size_auto");
    s.color = on("show_color");
    s.color_bg = on("show_color_bg");
    s.bold = on("show_bold");
    s.dir_rtl = on("show_dir_rtl");
    s.align_h = on("show_align_h");
    s.align_v = on("show_align_v");
    s.rotate = on("show_rotate");
    // The chain: "show_rotate": 0 turns off rotation alignment, both spacings and the spacing type
    // whatever their own keys say.
    s.align_rotate = s.rotate && on("show_align_rotate");
    s.space_line = s.align_rotate && on("show_space_line");
    s.space_font = s.space_line && on("show_space_font");
    s.type_space = s.space_font && on("show_type_space");
    return s;
}

}  // namespace sd
