#pragma once
// The properties of the editor that belong to one kind of item (audio, dial,
// clocks, counters, sensors, pictures) and the composite ones (border, play
// period), read and written as JSON values so that each change is one undo
// step of the controller. Getters give null when the object has no such
// property; setters return false for a refused value and leave the object
// as it was.

#include "base/json.h"

#include <QDate>
#include <string>

namespace sd {

class TLEDBorder;
class TLEDElement;
class TLEDProgram;

namespace editor_props {

// {"style": 0 none | 1 fixed | 2 user, "fixed": pattern, "matrix": text, "direct": 0..3}
json get_border(const TLEDBorder& b);
bool put_border(TLEDBorder& b, const json& v);

// {"use", "begin", "end" ("yyyy-MM-dd"), "weeks" (0..255), "periods": ["hh:mm-hh:mm"...]}.
// An end date after last is set back to it; at most 12 periods, kept sorted.
json get_period(const TLEDProgram& p);
bool put_period(TLEDProgram& p, const json& v, const QDate& last);

// Item keys:
//   audio items      "speaker" 0..5, "hint_voice" 0..99, "speak_speed", "volume",
//                    "tone" 1..9, "play_count" 1..255, "synchronous"
//   text clocks      "clock_format" (the item's text)
//   dials            "dial_color" (0..0xFFFFFF)
//   rich clocks      "rich_clock" {"enable_date","format_date","enable_week",
//                    "format_week","enable_time","format_time"}
//   rich timings     "rich_timing" {"unit_max" 0..3, "unit_min" unit_max..3,
//                    "len_unit_max" 1..4, "reserve", "format", "target"}
//   rich temp/humid  "rich_temp_humid" {"enable_temp","format_temp",
//                    "enable_humid","format_humid"}
//   sensor texts     "sensor_info" (the field list); "templet" {"format", "data"}
//   sensor templates "title" (the template's title)
//   pictures         "pic_color" {"scale_r","scale_g","scale_b" 0..10, "gamma" 0.1..10}
//   pictures, GIFs   "type_crop" 0 stretch, 1 keep proportion, 2 crop, 3 tile
//   all items        "border"
json get_item(const TLEDElement& e, const std::string& key);
bool put_item(TLEDElement& e, const std::string& key, const json& v);

}  // namespace editor_props
}  // namespace sd
