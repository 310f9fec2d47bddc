/*
 * Reads and writes the JSON of the value-drawn rich items and the dial clock. TLEDRich_format
 * writes one "info_rich_format" object with the line flag, font, and front and behind texts, then
 * lets each kind add its members through write_format and read them back through read_format. Both
 * directions act only in the editing form: with bSend true no leading or extra keys are written.
 * On load, keys that are absent leave the current values, so constructor defaults survive partial
 * input.
 */
#include "program/model/items_rich.h"

#include "program/model/text_attr.h"

#include <algorithm>

namespace sd {

namespace {

// Countdown targets are written and parsed with this one format, so they read back as written.
const char* const kTimeFormat = "yyyy-MM-dd hh:mm:ss";

std::string str(const QString& s) { return s.toStdString(); }

// Only a present key replaces the target; an absent one keeps the current text.
void read_text(const json& f, const char* key, QString& target) {
    if (f.contains(key)) target = QString::fromStdString(js_str(f, key));
}

// As read_text: an absent key keeps the current flag.
void read_flag(const json& f, const char* key, bool& target) {
    if (f.contains(key)) target = js_flag(f, key);
}

}  // namespace

// --- common part --------------------------------------------------------------

void TLEDRich_format::write_leading(json& j, bool bSend) const {
    if (!bSend) j["type_item"] = item_type_name(FItemType);
}

void TLEDRich_format::get_data_json_ex(json& j, bool bSend) const {
    // Devices get nothing from this kind beyond the common keys.
    if (bSend) return;
    json f = json::object();
    f["isline"] = FIsLine ? 1 : 0;
    json font = json::object();
    font["font"] = str(FFont.name);
    font["size"] = FFont.size;
    font["color"] = FFont.color;
    font["bold"] = FFont.bold ? 1 : 0;
    f["font"] = std::move(font);
    f["front"] = str(FFront);
    f["behind"] = str(FBehind);
    write_format(f);
    j["info_rich_format"] = std::move(f);
}

bool TLEDRich_format::load_kind(const json& js, std::string*) {
    auto it = js.find("info_rich_format");
    // A missing or non-object "info_rich_format" is accepted and keeps all defaults, unlike
    // TLEDRich's required "info_rich".
    if (it == js.end() || !it->is_object()) return true;
    const json& f = *it;
    read_flag(f, "isline", FIsLine);
    auto fi = f.find("font");
    if (fi != f.end() && fi->is_object()) {
        read_text(*fi, "font", FFont.name);
        // Size is clamped to 1..kFontSizeMax and colour to the 32-bit range, falling back to the
        // current values.
        FFont.size = int(js_clamped(*fi, "size", 1, kFontSizeMax, FFont.size));
        FFont.color = uint32_t(js_clamped(*fi, "color", 0, 0xFFFFFFFF, FFont.color));
        read_flag(*fi, "bold", FFont.bold);
    }
    read_text(f, "front", FFront);
    read_text(f, "behind", FBehind);
    // Kind members come from the same object, after the shared ones.
    read_format(f);
    return true;
}

// --- clock --------------------------------------------------------------------

TLEDRich_clock::TLEDRich_clock(TLEDRegion* region)
    : TLEDRich_format(region, ik_rich_clock, QStringLiteral("Clock")) {
    // Clocks start with a smaller font than the shared default of 12.
    FFont.size = 8;
}

void TLEDRich_clock::write_format(json& f) const {
    f["format_time"] = str(FFormat_time);
    f["format_date"] = str(FFormat_date);
    f["format_week"] = str(FFormat_week);
    f["enable_time"] = FTimeEnable ? 1 : 0;
    f["enable_date"] = FDateEnable ? 1 : 0;
    f["enable_week"] = FWeekEnable ? 1 : 0;
}

void TLEDRich_clock::read_format(const json& f) {
    read_text(f, "format_time", FFormat_time);
    read_text(f, "format_date", FFormat_date);
    read_text(f, "format_week", FFormat_week);
    read_flag(f, "enable_time", FTimeEnable);
    read_flag(f, "enable_date", FDateEnable);
    read_flag(f, "enable_week", FWeekEnable);
}

// --- countdown ----------------------------------------------------------------

TLEDRich_timing::TLEDRich_timing(TLEDRegion* region)
    : TLEDRich_format(region, ik_rich_timing, QStringLiteral("Timing")),
      FdtTarget(QDateTime::currentDateTime().addDays(365)) {
    FFront = QStringLiteral("from ** are");
}

void TLEDRich_timing::write_format(json& f) const {
    f["isReserve"] = FbReserve ? 1 : 0;
    f["target"] = str(FdtTarget.toString(QString::fromLatin1(kTimeFormat)));
    f["unit_max"] = FUnitMax;
    f["unit_min"] = FUnitMin;
    f["len_unit_max"] = FLen_unitMax;
    f["format"] = str(FstrFormat);
}

void TLEDRich_timing::read_format(const json& f) {
    read_flag(f, "isReserve", FbReserve);
    if (f.contains("target")) {
        const QDateTime t =
            QDateTime::fromString(QString::fromStdString(js_str(f, "target")), QString::fromLatin1(kTimeFormat));
        // A target that doesn't parse in kTimeFormat keeps the previous one.
        if (t.isValid()) FdtTarget = t;
    }
    // Units are clamped to 0..3 (day to second) and the length of the largest unit to 1..4.
    FUnitMax = int(js_clamped(f, "unit_max", 0, 3, FUnitMax));
    FUnitMin = int(js_clamped(f, "unit_min", 0, 3, FUnitMin));
    FLen_unitMax = int(js_clamped(f, "len_unit_max", 1, 4, FLen_unitMax));
    read_text(f, "format", FstrFormat);
}

// --- temperature and humidity -------------------------------------------------

void TLEDRich_temp_humid::write_format(json& f) const {
    f["enable_temp"] = FTempEnable ? 1 : 0;
    f["enable_humid"] = FHumidEnable ? 1 : 0;
    f["format_temp"] = str(FFormat_temp);
    f["format_humid"] = str(FFormat_humid);
}

void TLEDRich_temp_humid::read_format(const json& f) {
    read_flag(f, "enable_temp", FTempEnable);
    read_flag(f, "enable_humid", FHumidEnable);
    read_text(f, "format_temp", FFormat_temp);
    read_text(f, "format_humid", FFormat_humid);
}

// --- dial ---------------------------------------------------------------------

TLEDDial::TLEDDial(TLEDRegion* region) : TLEDElement(region, ik_dial, QStringLiteral("VirtualClock")) {
    // Dials start with no stay time.
    FStayTime = 0;
}

void TLEDDial::write_leading(json& j, bool bSend) const {
    if (!bSend) j["type_item"] = item_type_name(ik_dial);
}

void TLEDDial::get_data_json_ex(json& j, bool bSend) const {
    if (bSend) return;
    json d = json::object();
    d["color"] = FColor;
    j["info_dial"] = std::move(d);
}

bool TLEDDial::load_kind(const json& js, std::string*) {
    auto it = js.find("info_dial");
    // Only the colour is read; a missing object keeps the default.
    if (it != js.end() && it->is_object()) FColor = uint32_t(js_clamped(*it, "color", 0, 0xFFFFFFFF, FColor));
    return true;
}

}  // namespace sd
