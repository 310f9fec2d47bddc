// Writing the program document: the editing form (names, source pictures and
// what the editor needs to rebuild items) and the sending form the device
// encoders read. Key order is part of the format.

#include "program/model/led_group.h"
#include "program/model/led_program.h"

namespace sd {

namespace {

std::string str(const QString& s) { return s.toStdString(); }

}  // namespace

// A zero animation type is written as continuous "left", which the reader turns back into type 0
// with stay time 0.
json TLEDElement::get_data_json_ani() const {
    json a = json::object();
    if (FAnimateType != 0) {
        a["model_normal"] = FAnimateType;
        a["speed"] = int(FAnimateSpeed);
        a["time_stay"] = FStayTime;
    } else {
        a["model_continue"] = "left";
        a["speed"] = int(FAnimateSpeed);
        a["size_interval"] = int(FInsertSize);
    }
    return a;
}

void TLEDElement::write_leading(json&, bool) const {}

// Key order is fixed: the kind's leading keys, then the common ones, then the kind's own keys
// last. The name appears only in the editing form.
json TLEDElement::get_data_json(bool bSend) const {
    json j = json::object();
    write_leading(j, bSend);
    if (!bSend) j["name"] = str(FName);
    j["info_animate"] = get_data_json_ani();
    if (FLEDBorder.writes_json()) j["info_border"] = FLEDBorder.get_data_json();
    if (FbRam) j["data_save"] = 1;
    if (FbPlay_cmd) j["play_cmd"] = 1;
    get_data_json_ex(j, bSend);
    return j;
}

json TLEDRegion::get_data_json(bool bSend) const {
    json j = json::object();
    if (!bSend) j["name"] = str(FName);
    json pos = json::object();
    pos["x"] = FLeft;
    pos["y"] = FTop;
    pos["w"] = FWidth;
    pos["h"] = FHeight;
    j["info_pos"] = std::move(pos);
    // data_save is always written here, unlike on items, while background is written only when it
    // is set.
    j["data_save"] = FbRam ? 1 : 0;
    if (FbBackground) j["background"] = 1;
    // list_item is left out for an empty region, which the reader accepts.
    if (!FListElement.empty()) {
        json items = json::array();
        for (const auto& e : FListElement) items.push_back(e->get_data_json(bSend));
        j["list_item"] = std::move(items);
    }
    return j;
}

json TLEDProgram::get_data_json_period() const {
    json p = json::object();
    json week = json::array();
    // Bits 0..6 become days 1..7 and bit 7 is never written. Example: 0x45 gives [1, 3, 7].
    for (int d = 1; d <= 7; ++d)
        if (FWeeks & (1u << (d - 1))) week.push_back(d);
    p["week"] = std::move(week);
    const QString fmt = QStringLiteral("yyyy-MM-dd");
    // Two four-digit-year dates and one space make the 21 characters the reader expects.
    p["date_play"] = str(FdtBegin.toString(fmt) + QLatin1Char(' ') + FdtEnd.toString(fmt));
    json windows = json::array();
    for (const QString& w : FListPeriod) windows.push_back(str(w));
    p["period"] = std::move(windows);
    return p;
}

json TLEDProgram::get_data_json_property() {
    // The duration is recomputed first, which is why this method is not const; time_sync gets the
    // fresh total.
    const int total = update_time_syn(false);
    json p = json::object();
    p["width"] = Width();
    p["height"] = Height();
    // Written one higher; the reader subtracts 1 because the gray key is always present here.
    p["type_color"] = ColorType() + 1;
    p["gray"] = Gray();
    p["type_pro"] = int(FPlayModel_ex);
    // Any nonzero play model, including 5, is written as play_fixed_time, which reads back as
    // model 1.
    if (FPlayModel != 0)
        p["play_fixed_time"] = int(FPlayValue_fixTime);
    else
        p["play_loop"] = int(FPlayValue_count);
    if (FbPeriod) p["info_period_pro"] = get_data_json_period();
    if (FLEDBorder.writes_json()) p["info_border"] = FLEDBorder.get_data_json();
    if (FType_bk != 0) p["type_bg"] = int(FType_bk);
    p["time_sync"] = total;
    p["time_sync_ex"] = FTime_sync_ex;
    return p;
}

json TLEDProgram::get_data_json(bool bSend) {
    json j = json::object();
    if (!bSend) j["name"] = str(FName);
    if (FbAuto_adapt) j["auto_adapt"] = 1;
    j["id_pro"] = FNO;
    j["data_save"] = FbRam ? 1 : 0;
    j["property_pro"] = get_data_json_property();
    if (!FListRegion.empty()) {
        json regions = json::array();
        for (const auto& r : FListRegion) regions.push_back(r->get_data_json(bSend));
        j["list_region"] = std::move(regions);
    }
    return j;
}

}  // namespace sd
