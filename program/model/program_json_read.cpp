// Reading the program document: tolerant of missing keys, strict about the
// structure, with every value that sizes or indexes something kept in range.
// A program is read into a fresh program and taken over only on success.

#include "base/log.h"
#include "program/model/durations.h"
#include "program/model/led_group.h"
#include "program/model/led_program.h"

#include <algorithm>

namespace sd {

namespace {

QString qs(const json& j, const char* key) { return QString::fromStdString(js_str(j, key)); }

// Saturates instead of wrapping: 5000000000 becomes INT32_MAX.
int32_t to_int32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void set_err(std::string* err, const std::string& text) {
    if (err) *err = text;
}

}  // namespace

// --- items --------------------------------------------------------------------

void TLEDElement::load_animate(const json& ani) {
    // Only the first key present among model_gif, model_normal and model_continue, in that order,
    // is read.
    if (ani.contains("speed")) FAnimateSpeed = uint8_t(clamp_speed(js_int(ani, "speed")));
    if (ani.contains("model_gif")) {
        FStayTime = saturate_duration(js_int(ani, "model_gif"));
    } else if (ani.contains("model_normal")) {
        const int effect = to_int32(js_int(ani, "model_normal"));
        SetanimateType(effect);
        // Effect 0 forces a stay time of 0, whatever time_stay holds.
        FStayTime = effect == 0 ? 0 : saturate_duration(js_int(ani, "time_stay"));
    } else if (ani.contains("model_continue")) {
        const std::string way = js_str(ani, "model_continue");
        // "left" maps to 0, "top" to 4, and any other text to 27. The gap between items is clamped
        // to 0..100.
        SetanimateType(way == "left" ? 0 : (way == "top" ? 4 : 27));
        FInsertSize = uint8_t(std::clamp<int64_t>(js_int(ani, "size_interval"), 0, 100));
        FStayTime = 0;
    }
}

bool TLEDElement::load_data_json(const json& js, std::string* err) {
    if (!js.is_object()) {
        set_err(err, "item is not an object");
        return false;
    }
    if (js.contains("name")) FName = qs(js, "name");
    if (auto it = js.find("info_animate"); it != js.end() && it->is_object()) load_animate(*it);
    if (auto it = js.find("info_border"); it != js.end()) FLEDBorder.load_data_json(*it);
    FbRam = js_flag(js, "data_save");
    FbPlay_cmd = js_flag(js, "play_cmd");
    // The kind-specific part is read last, and its failure fails the whole item.
    return load_kind(js, err);
}

// --- regions ------------------------------------------------------------------

bool TLEDRegion::load_data_json(const json& js, std::string* err, std::vector<std::string>* warnings) {
    if (!js.is_object()) {
        set_err(err, "region is not an object");
        return false;
    }
    if (js.contains("name")) FName = qs(js, "name");
    // The keys go through the setters in the order x, y, w, h, so x is fitted using the width
    // given by the constructor. Example: on a client 100 wide, x 50 first shrinks the full width
    // to 50, and a later w key sets the width again.
    if (auto it = js.find("info_pos"); it != js.end() && it->is_object()) {
        const json& pos = *it;
        if (pos.contains("x")) SetLeft(to_int32(js_int(pos, "x")));
        if (pos.contains("y")) SetTop(to_int32(js_int(pos, "y")));
        if (pos.contains("w")) SetWidth(to_int32(js_int(pos, "w")));
        if (pos.contains("h")) SetHeight(to_int32(js_int(pos, "h")));
    }
    // No items exist yet, so this sets only the region's flag; each item reads its own data_save
    // afterwards.
    set_ram(js_flag(js, "data_save"));
    // The flag is set directly rather than through set_background, so FType_bk and the other
    // regions stay untouched.
    FbBackground = js_flag(js, "background");

    if (auto it = js.find("list_item"); it != js.end() && it->is_array()) {
        size_t index = 0;
        for (const json& ji : *it) {
            ++index;
            // A non-object entry is skipped like an unknown kind, but index still counts it, so
            // messages give the position in the document.
            const int kind = ji.is_object() ? get_type_element(js_str(ji, "type_item")) : -1;
            if (kind < 0) continue;  // kinds this program does not know are left out
            // The item joins the region before it is read. On failure the whole scratch program is
            // dropped by load_data_json.
            TLEDElement* e = addElement(build_element(kind));
            std::string why;
            if (!e->load_data_json(ji, &why)) {
                set_err(err, "item " + std::to_string(index) + ": " + why);
                return false;
            }
            // Unreadable pages only add a warning; the item stays in the region.
            if (e->pages_unreadable() && warnings)
                warnings->push_back("item " + std::to_string(index) + " \"" + e->FName.toStdString() +
                                    "\": its pages cannot be read (zip_bmp: " + e->pages_error() + "); the item is kept");
            // The format is built after loading, so render_warning reflects the loaded data.
            e->buildFormat();
            if (!e->render_warning().empty() && warnings)
                warnings->push_back("item " + std::to_string(index) + " \"" + e->FName.toStdString() +
                                    "\": " + e->render_warning());
        }
        if (!FListElement.empty()) setCurElement(0);
    }

    // Item borders raise the smallest size; the rectangle stays on the screen.
    const int w = FWidth, h = FHeight;
    // Item borders read above can raise min_side past the size set from info_pos.
    FWidth = std::max(FWidth, min_side());
    FHeight = std::max(FHeight, min_side());
    bool changed = w != FWidth || h != FHeight;
    if (FLEDProgram) {
        const TLEDProgram& p = *FLEDProgram;
        // The rectangle is brought back inside the client area; fit_rect also turns a side of 0
        // into 4.
        changed |= fit_rect(FLeft, FTop, FWidth, FHeight, p.ClientLeft(), p.ClientTop(), p.ClientWidth(),
                            p.ClientHeight());
    }
    // Items are re-rendered once, and only if the size or position changed.
    if (changed) OnSizeChange();
    return true;
}

// --- programs -----------------------------------------------------------------

void TLEDProgram::load_data_json_period(const json& jsPeriod) {
    // Periods end up switched on only when a week array or a 21-character date string is present.
    FbPeriod = false;
    if (!jsPeriod.is_object()) return;
    if (auto it = jsPeriod.find("week"); it != jsPeriod.end() && it->is_array()) {
        uint8_t mask = 0;
        for (const json& d : *it) {
            const int64_t day = js_as_int(d);
            // Only days 1..7 are days; anything else would set bits no day has.
            if (day >= 1 && day <= 7) mask |= uint8_t(1u << (day - 1));
        }
        FWeeks = mask;
        FbPeriod = true;
    }
    const QString dates = qs(jsPeriod, "date_play");
    // 21 characters are two 10-character dates with one separator between them; the separator
    // itself is not checked. A date that fails to parse keeps its earlier value.
    if (dates.size() == 21) {
        const QString fmt = QStringLiteral("yyyy-MM-dd");
        const QDate b = QDate::fromString(dates.left(10), fmt);
        const QDate e = QDate::fromString(dates.right(10), fmt);
        if (b.isValid()) FdtBegin = b;
        if (e.isValid()) FdtEnd = e;
        FbPeriod = true;
    }
    // The window list is replaced only when an array is given.
    if (auto it = jsPeriod.find("period"); it != jsPeriod.end() && it->is_array()) {
        FListPeriod.clear();
        for (const json& w : *it) FListPeriod << QString::fromStdString(js_as_str(w));
    }
}

bool TLEDProgram::load_data_json_property(const json& p) {
    if (!p.is_object()) {
        FLastError = "property_pro is not an object";
        return false;
    }
    const int64_t type_color = js_int(p, "type_color");
    if (p.contains("gray")) {
        // In the new form type_color 1..4 gives color type 0..3, and 0 gives -1.
        SetColorType(int(std::clamp<int64_t>(type_color - 1, -1, 3)));
        SetGray(int(std::clamp<int64_t>(js_int(p, "gray"), 0, 7)));
    } else {
        // Older documents pack the grey depth into the high four bits.
        SetGray(int(std::clamp<int64_t>(type_color / 16, 0, 7)));
        // Example: type_color 35 gives gray 35 / 16 = 2 and color type 35 % 16 - 1 = 2.
        SetColorType(int(std::clamp<int64_t>(type_color % 16 - 1, -1, 3)));
    }
    // Screen sides are clamped to 1..kScreenSideMax.
    SetWidth(int(std::clamp<int64_t>(js_int(p, "width"), 1, kScreenSideMax)));
    SetHeight(int(std::clamp<int64_t>(js_int(p, "height"), 1, kScreenSideMax)));
    if (p.contains("type_pro")) FPlayModel_ex = uint8_t(std::clamp<int64_t>(js_int(p, "type_pro"), 0, 255));

    // The play defaults are reset on every load, not kept from the previous document.
    FPlayValue_count = 1;
    FPlayValue_fixTime = 30;
    // play_fixed_time wins over play_loop when both keys are present.
    if (p.contains("play_fixed_time")) {
        FPlayModel = 1;
        FPlayValue_fixTime = uint16_t(saturate_duration(js_int(p, "play_fixed_time")));
    } else {
        FPlayModel = 0;
        if (p.contains("play_loop")) FPlayValue_count = uint16_t(saturate_duration(js_int(p, "play_loop")));
    }
    FType_bk = uint8_t(std::clamp<int64_t>(js_int(p, "type_bg"), 0, 255));
    FTime_sync_ex = to_int32(js_int(p, "time_sync_ex"));
    // The document holds the total, so the added seconds are taken back out: time_sync 40 with
    // time_sync_ex 10 leaves 30.
    FTime_sync = uint16_t(saturate_duration(js_int(p, "time_sync") - int64_t(FTime_sync_ex)));

    if (auto it = p.find("info_period_pro"); it != p.end()) load_data_json_period(*it);
    if (auto it = p.find("info_border"); it != p.end()) FLEDBorder.load_data_json(*it);
    return true;
}

bool TLEDProgram::load_all(const json& data) {
    if (!data.is_object()) {
        FLastError = "program document is not an object";
        return false;
    }
    Clear();
    if (data.contains("name")) FName = qs(data, "name");
    if (data.contains("id_pro")) FNO = to_int32(js_int(data, "id_pro"));
    FbAuto_adapt = js_flag(data, "auto_adapt");
    FbRam = js_flag(data, "data_save");
    auto prop = data.find("property_pro");
    // property_pro is the only required key; the program's other keys are optional.
    if (prop == data.end()) {
        FLastError = "property_pro is missing";
        return false;
    }
    if (!load_data_json_property(*prop)) return false;

    if (auto it = data.find("list_region"); it != data.end() && it->is_array()) {
        size_t index = 0;
        for (const json& jr : *it) {
            ++index;
            TLEDRegion* r = AddNewRegion();
            std::string why;
            std::vector<std::string> warnings;
            const bool ok = r->load_data_json(jr, &why, &warnings);
            // Warnings are passed on before the failure check, so a failing region still reports
            // its partly read items.
            for (const std::string& w : warnings) {
                FLoadWarnings.push_back("region " + std::to_string(index) + " \"" + r->FName.toStdString() + "\", " + w);
                log_write("load_data_json:", FLoadWarnings.back());
            }
            if (!ok) {
                FLastError = "region " + std::to_string(index) + ": " + why;
                return false;
            }
        }
    }
    return true;
}

bool TLEDProgram::load_data_json(const json& data) {
    FLastError.clear();
    FLoadWarnings.clear();
    // The scratch program owns its own group, seeded with this program's screen values until
    // property_pro overwrites them.
    TLEDProgram fresh(nullptr);
    fresh.FGroup->SetWidth(Width());
    fresh.FGroup->SetHeight(Height());
    fresh.FGroup->SetColorType(ColorType());
    fresh.FGroup->SetGray(Gray());
    // On failure only the error text is copied; this program's regions and settings stay as they
    // were.
    if (!fresh.load_all(data)) {
        FLastError = fresh.FLastError;
        return false;
    }
    // The regions move over from the scratch program, and the refresh then runs on this program.
    take_from(fresh);
    Refresh();
    return true;
}

}  // namespace sd
