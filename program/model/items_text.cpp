/*
 * Reads and writes the JSON of the text items. TLEDTextBase keeps the text attributes in the JSON
 * object FjsText, merges them into every output, and adds the rendered pages to the device form
 * only for items flagged FbRes. Loading reads the attributes with the program's auto-adapt flag
 * and never reads pages back. Each kind adds its own object or keys, such as "param_audio",
 * "param_timing" or "info_format", and most run the base load before reading them.
 */
#include "program/model/items_text.h"

#include "program/model/led_program.h"
#include "program/model/program_settings.h"
#include "program/model/text_attr.h"

namespace sd {

TLEDTextBase::TLEDTextBase(TLEDRegion* region, TItemKind kind, const QString& name, const char* align_h,
                           const char* align_v)
    : TLEDElement(region, kind, name), FjsText(new_text_attr(align_h, align_v)) {
    // Taken from the program settings at construction; kinds such as text_pic and sensor override
    // it in their own constructors.
    FType_show_txt = uint8_t(program_settings().type_show_txt);
}

QString TLEDTextBase::simple_text() const { return sd::simple_text(FjsText); }

void TLEDTextBase::write_leading(json& j, bool) const { j["type_item"] = item_type_name(FItemType); }

void TLEDTextBase::write_text_keys(json& j, bool bSend) const {
    merge_keys(j, FjsText);
    // Pages go only into the device form, and only for FbRes items that have at least one page.
    if (bSend && FbRes && GetpageCount() > 0) j["zip_bmp"] = get_data_zip_bmp();
}

void TLEDTextBase::get_data_json_ex(json& j, bool bSend) const { write_text_keys(j, bSend); }

bool TLEDTextBase::load_kind(const json& js, std::string* err) {
    const TLEDProgram* p = program();
    // With no program the attributes are read with auto-adapt off.
    read_text_attr(FjsText, js, p && p->FbAuto_adapt);
    // Text pages are always rendered again from the text, never read back.
    return true;
}

// --- real-time text -----------------------------------------------------------

void TLEDText_realTime::write_leading(json& j, bool bSend) const {
    TLEDTextBase::write_leading(j, bSend);
    j["id_region_ex"] = FRamID;
}

bool TLEDText_realTime::load_kind(const json& js, std::string* err) {
    // Clamped to the int32 range, and read before the base attributes.
    FRamID = int(js_clamped(js, "id_region_ex", INT32_MIN, INT32_MAX, FRamID));
    return TLEDTextBase::load_kind(js, err);
}

// --- speech -------------------------------------------------------------------

void TLEDText_audio::get_data_json_ex(json& j, bool bSend) const {
    // Speech parameters are written in both forms.
    write_text_keys(j, bSend);
    json a = json::object();
    a["synchronous"] = FbSynchronous ? 1 : 0;
    a["speaker"] = FSpeaker;
    a["count_play"] = FPlayCount;
    a["hint"] = FHintVoice;
    a["volume"] = FVolume;
    a["speed"] = FSpeakSpeed;
    a["tone"] = FTone;
    j["param_audio"] = std::move(a);
}

bool TLEDText_audio::load_kind(const json& js, std::string* err) {
    if (!TLEDTextBase::load_kind(js, err)) return false;
    auto it = js.find("param_audio");
    if (it != js.end() && it->is_object()) {
        const json& a = *it;
        // Each parameter changes only when present, clamped to 0..255 or 0..65535.
        if (a.contains("synchronous")) FbSynchronous = js_flag(a, "synchronous");
        FSpeaker = int(js_clamped(a, "speaker", 0, 255, FSpeaker));
        FPlayCount = int(js_clamped(a, "count_play", 0, 65535, FPlayCount));
        FHintVoice = int(js_clamped(a, "hint", 0, 65535, FHintVoice));
        FVolume = int(js_clamped(a, "volume", 0, 255, FVolume));
        FSpeakSpeed = int(js_clamped(a, "speed", 0, 255, FSpeakSpeed));
        FTone = int(js_clamped(a, "tone", 0, 255, FTone));
    }
    return true;
}

// --- text sent as a picture ---------------------------------------------------

TLEDText_pic::TLEDText_pic(TLEDRegion* region)
    : TLEDText_show(region, ik_text_pic, QStringLiteral("text_pic"), "center", "center") {
    // FbRes makes write_text_keys send the rendered pages.
    FbRes = true;
    FType_show_txt = 0;
}

// --- formatted kinds ----------------------------------------------------------

TLEDText_format::TLEDText_format(TLEDRegion* region, TItemKind kind, const QString& name)
    : TLEDTextBase(region, kind, name) {
    // Formatted kinds have no entry effect and are marked for real-time change.
    FAnimate.reset();
    FbRTChange = true;
}

TLEDText_timing::TLEDText_timing(TLEDRegion* region)
    : TLEDText_format(region, ik_text_timing, QStringLiteral("Timing")),
      FTargetTime(QDateTime::currentDateTime()) {
    FjsText["text"] = "the days from {T} is {N}!";
}

void TLEDText_timing::get_data_json_ex(json& j, bool bSend) const {
    write_text_keys(j, bSend);
    json t = json::object();
    // Only the date is written; loading keeps the stored time of day.
    t["target"] = FTargetTime.date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    t["isReserve"] = FbReserve ? 1 : 0;
    j["param_timing"] = std::move(t);
}

bool TLEDText_timing::load_kind(const json& js, std::string* err) {
    if (!TLEDTextBase::load_kind(js, err)) return false;
    auto it = js.find("param_timing");
    if (it != js.end() && it->is_object()) {
        const QString target = QString::fromStdString(js_str(*it, "target"));
        // The target must be exactly ten characters and a valid date, otherwise the current target
        // stays.
        if (target.size() == 10) {
            const QDate d = QDate::fromString(target, QStringLiteral("yyyy-MM-dd"));
            if (d.isValid()) FTargetTime = QDateTime(d, FTargetTime.time());
        }
        FbReserve = js_flag(*it, "isReserve");
    }
    return true;
}

TLEDText_temp_humid::TLEDText_temp_humid(TLEDRegion* region)
    : TLEDText_format(region, ik_text_temp_humid, QStringLiteral("temp_humid")) {
    FjsText["text"] = "temperatur is {T}℃, humid is {H}%.";
}

TLEDText_sensor::TLEDText_sensor(TLEDRegion* region, TItemKind kind)
    : TLEDText_format(region, kind, QStringLiteral("sensor")) {
    FType_show_txt = 3;
}

void TLEDText_sensor::write_leading(json& j, bool) const {
    // Always written as a plain sensor text; the template subclass renames it in the editing form.
    j["type_item"] = item_type_name(ik_text_sensor);
    j["info_format"] = FjsInfo;
}

bool TLEDText_sensor::load_kind(const json& js, std::string* err) {
    auto it = js.find("info_format");
    // Replaced only when the key holds an array.
    if (it != js.end() && it->is_array()) FjsInfo = *it;
    return TLEDTextBase::load_kind(js, err);
}

TLEDText_sensor_templet::TLEDText_sensor_templet(TLEDRegion* region)
    : TLEDText_sensor(region, ik_text_sensor_templet) {}

void TLEDText_sensor_templet::write_leading(json& j, bool bSend) const {
    TLEDText_sensor::write_leading(j, bSend);
    // Devices know only plain sensor texts; the template is the editor's.
    if (!bSend) {
        // Overwrites the sensor type written just above.
        j["type_item"] = item_type_name(ik_text_sensor_templet);
        j["name_templet"] = FName_Templet.toStdString();
    }
}

bool TLEDText_sensor_templet::load_kind(const json& js, std::string* err) {
    // The template name is read before the sensor keys and text attributes.
    if (js.contains("name_templet")) FName_Templet = QString::fromStdString(js_str(js, "name_templet"));
    return TLEDText_sensor::load_kind(js, err);
}

}  // namespace sd
