#pragma once
// The web API's small tables: server operation names and command codes,
// fonts, colours, picture crop modes and item kinds of the server's program
// form.

#include <QString>
#include <cstdint>
#include <string>

namespace sd {

// Server operation name -> command code; 255 for an unknown name.
int get_type_cmd(const std::string& name);

// Font of number n (1..7; others count as 2) and back (2 when unknown).
QString get_font(int n);
int get_font_value(const QString& name);

// Colour (red in the low byte) -> "#RRGGBB" with upper-case digits.
QString color_to_string_ex(uint32_t color);
// "#RRGGBB" (exactly 7 characters) -> colour; a pair that is not hex reads
// 0; four shades stand for pure colours; any other length gives 0.
uint32_t string_to_color_ex(const QString& text);

QString get_type_crop_from_local(int n);
int get_type_crop_from_web(const QString& mode);

// Server item kind -> item class (0 for unknown).
int get_type_item(const QString& kind);

}  // namespace sd
