#include "program/model/led_border.h"

#include "base/bytes.h"
#include "program/model/program_settings.h"

namespace sd {

TLEDBorder::TLEDBorder() {
    int w = 0, h = 0;
    FPatternHeight = pattern_size(FBorderMatrixBmp, w, h) ? h : 0;
}

void TLEDBorder::changed() {
    if (FOnRefresh) FOnRefresh();
}

void TLEDBorder::update_size() {
    switch (FLEDBorderStyle) {
    case TLEDBorderStyle::lbsNone:
        FBorderSize = 0;
        break;
    case TLEDBorderStyle::lbsFixed: {
        FBorderSize = fixed_size(FBorderType_Fixed);
        break;
    }
    case TLEDBorderStyle::lbsUserCustom:
        FBorderSize = FPatternHeight;
        break;
    }
}

void TLEDBorder::set_style(TLEDBorderStyle style) {
    FLEDBorderStyle = style;
    update_size();
    changed();
}

void TLEDBorder::set_fixed_type(int pattern) {
    FBorderType_Fixed = uint8_t(pattern < 0 ? 0 : (pattern > 255 ? 255 : pattern));
    if (FBorderType_Fixed == kBorderArrow) FBorderDirect = TLEDBorderDirect::lbdClockWise;
    update_size();
    changed();
}

void TLEDBorder::set_matrix(const QString& text) {
    FBorderMatrixBmp = text;
    int w = 0, h = 0;
    FPatternHeight = pattern_size(text, w, h) ? h : 0;
    update_size();
    changed();
}

void TLEDBorder::set_direct(TLEDBorderDirect d) {
    FBorderDirect = d;
    changed();
}

int TLEDBorder::fixed_size(int pattern) {
    if (pattern <= 0) return 0;
    return pattern <= 15 ? 1 : (std::min(pattern, 0xFFFF) + 15) / 16;
}

int TLEDBorder::size() const {
    if (program_settings().borders_off) return 0;
    return FBorderSize;
}

json TLEDBorder::get_data_json() const {
    json j = json::object();
    j["type"] = "fixed";
    j["fixed_value"] = int(FBorderType_Fixed);
    return j;
}

void TLEDBorder::load_data_json(const json& js) {
    FBorderSize = 0;
    if (!js.is_object()) {
        update_size();
        return;
    }
    const std::string type = js_str(js, "type");
    if (type == "fixed") {
        FLEDBorderStyle = TLEDBorderStyle::lbsFixed;
        set_fixed_type(int(std::clamp<int64_t>(js_int(js, "fixed_value"), 0, 255)));
    } else if (type == "diy") {
        FLEDBorderStyle = TLEDBorderStyle::lbsUserCustom;
    }
    update_size();
    changed();
}

bool TLEDBorder::pattern_size(const QString& text, int& width, int& height) {
    width = height = 0;
    TBytes b;
    if (!parse_hex_tokens(text.toStdString(), b) || b.size() < 5) return false;
    const int type = b[0] & 0x0F;
    const int gray = b[0] >> 4;
    const int w = int(get_uint(b, 1, 2));
    const int h = int(get_uint(b, 3, 2));
    if (w == 0 || h == 0 || type > 2 || gray > 7) return false;
    const size_t body = size_t((w + 7) / 8) * size_t(h) * size_t(gray + 1) * size_t(type + 1);
    if (b.size() - 5 != body) return false;
    width = w;
    height = h;
    return true;
}

}  // namespace sd
