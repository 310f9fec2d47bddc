#pragma once
// Tolerant JSON access on ordered documents: a missing number reads as 0, a
// flag counts only when it is exactly 1, numeric strings read as numbers, and
// dotted paths ("property_pro.width") address nested members.

#include <nlohmann/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sd {

using json = nlohmann::ordered_json;

// Parses without throwing; nullopt on malformed text.
std::optional<json> js_parse(std::string_view text);
// Compact text; invalid UTF-8 in strings is replaced, never thrown.
std::string js_dump(const json& j);

// Member at a dotted path, or nullptr.
const json* js_get(const json& j, std::string_view path);
json* js_get_mut(json& j, std::string_view path);
bool js_has(const json& j, std::string_view path);
bool js_is_object(const json& j, std::string_view path);
bool js_is_array(const json& j, std::string_view path);

// Number at path: numbers as they are (floats truncated), numeric strings
// parsed, booleans as 0/1; anything else gives def.
int64_t js_int(const json& j, std::string_view path, int64_t def = 0);
double js_float(const json& j, std::string_view path, double def = 0);
// True only when the value is exactly 1 (number or numeric string) or true.
bool js_flag(const json& j, std::string_view path);
// Text at path: strings as they are, numbers formatted; else def.
std::string js_str(const json& j, std::string_view path, std::string_view def = "");
// Value of a json node itself with the same rules.
int64_t js_as_int(const json& v, int64_t def = 0);
std::string js_as_str(const json& v, std::string_view def = "");

}  // namespace sd
