/*
 * Builds, reads and fills the JSON text attribute object of text items. new_text_attr gives the
 * defaults, simple_text and set_simple_text read or replace the plain text, and read_text_attr
 * copies an item document's text keys onto an existing object. Sizes are kept within
 * 1..kFontSizeMax, both the object's own and each "list_text" piece's.
 */
#include "program/model/text_attr.h"

#include <algorithm>

namespace sd {

namespace {

// For example, 0 becomes 1 and 2000 becomes kFontSizeMax (1024).
int64_t clamp_size(int64_t v) { return std::clamp<int64_t>(v, 1, kFontSizeMax); }

// Keeps the pieces' own sizes within what a font can be.
json normalise_pieces(const json& pieces) {
    json out = pieces;
    for (json& piece : out) {
        if (!piece.is_object()) continue;
        auto it = piece.find("size");
        // Pieces that are not objects, or whose "size" is not a number, are kept unchanged.
        if (it != piece.end() && it->is_number()) *it = clamp_size(js_as_int(*it));
    }
    return out;
}

}  // namespace

json new_text_attr(const char* align_h, const char* align_v) {
    json j = json::object();
    j["size"] = 16;
    j["color"] = 255;
    j["font"] = "宋体";
    j["align_horizontal"] = align_h;
    j["align_vertical"] = align_v;
    return j;
}

QString simple_text(const json& attr) {
    if (!attr.is_object()) return {};
    auto it = attr.find("list_text");
    // An empty or non-array "list_text" does not count, and the plain "text" is returned instead.
    if (it != attr.end() && it->is_array() && !it->empty()) {
        std::string all;
        for (const json& piece : *it) all += js_str(piece, "text");
        return QString::fromStdString(all);
    }
    return QString::fromStdString(js_str(attr, "text"));
}

void set_simple_text(json& attr, const QString& text) {
    // Erased because simple_text prefers any non-empty "list_text" over "text".
    attr.erase("list_text");
    attr["text"] = text.toStdString();
}

void read_text_attr(json& attr, const json& src, bool auto_size) {
    // The auto_size argument or the source's own flag takes precedence; in those cases, and when
    // the source size is 0 or below, attr keeps the "size" it already had.
    if (auto_size) {
        attr["auto_size"] = 1;
    } else if (js_flag(src, "auto_size")) {
        attr["auto_size"] = 1;
    } else if (js_int(src, "size") > 0) {
        attr["size"] = clamp_size(js_int(src, "size"));
    }
    if (js_flag(src, "dir_rtl")) attr["dir_rtl"] = 1;
    static const char* const kNumbers1[] = {"color_bg", "bold", "rotate", "align_rotate"};
    static const char* const kNumbers2[] = {"space_line", "space_font", "type_space"};
    for (const char* key : kNumbers1)
        if (src.contains(key)) attr[key] = js_int(src, key);
    for (const char* key : {"align_horizontal", "align_vertical"})
        if (src.contains(key)) attr[key] = js_str(src, key);
    for (const char* key : kNumbers2)
        if (src.contains(key)) attr[key] = js_int(src, key);

    // With pieces, attr's colour follows the first piece and the source's "font" and "text" are
    // not copied; without pieces, "text" is always overwritten.
    auto it = src.find("list_text");
    if (it != src.end() && it->is_array() && !it->empty()) {
        attr["list_text"] = normalise_pieces(*it);
        const json& first = it->front();
        if (first.is_object() && first.contains("color")) attr["color"] = js_int(first, "color");
    } else {
        if (src.contains("color")) attr["color"] = js_int(src, "color");
        if (src.contains("font")) attr["font"] = js_str(src, "font");
        attr["text"] = js_str(src, "text");
    }
}

}  // namespace sd
