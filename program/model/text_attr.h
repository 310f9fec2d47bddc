#pragma once
// The text attribute object of text items: a JSON object shared with the
// rasteriser and the text bitmap encoder ("text" or "list_text", "size",
// "color", "font", alignment, spacing ...).

#include "base/json.h"

#include <QString>

namespace sd {

constexpr int kFontSizeMax = 1024;

// {"size":16,"color":255,"font":"宋体","align_horizontal":h,"align_vertical":v}
json new_text_attr(const char* align_h, const char* align_v);

// The text of all "list_text" pieces joined, or else "text".
QString simple_text(const json& attr);
// Sets the text, dropping any "list_text".
void set_simple_text(json& attr, const QString& text);

// Copies the text keys of an item document into attr (size, flags, colours,
// alignment, spacing, then "list_text" or colour, font and text). With
// auto_size the program fills its regions and the size follows the region.
void read_text_attr(json& attr, const json& src, bool auto_size);

}  // namespace sd
