/*
 * Builds the images a border draws and keeps TLEDBorder's thickness and four edge images in step
 * with its style. Fixed numbers map to a generated 8-pixel strip or the arrow, and user patterns
 * are decoded from text. Each setter stores its value, rebuilds through update_size and then calls
 * changed, which runs the owner's FOnRefresh callback. The thickness reported outward can be
 * forced to 0 by a program-wide setting.
 */
#include "program/model/led_border.h"

#include "program/model/program_settings.h"
#include "program/raster/device_bitmap.h"
#include "program/raster/raster_bitmap.h"

#include <algorithm>

namespace sd {

namespace {

constexpr int kPatternWidth = 8;

// Patterns 1..9 come in threes of red, green and yellow.
QRgb fixed_colour(int pattern) {
    static const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(255, 255, 0)};
    // Only valid for pattern 1 or higher, which the caller ensures: 1, 4 and 7 give red, 2, 5 and
    // 8 green, 3, 6 and 9 yellow.
    return colours[(pattern - 1) % 3];
}

}  // namespace

int border_pattern_height(int pattern) {
    if (pattern <= 0) return 0;
    // Examples: 15 gives 1, 16 gives (16+15)/16 = 1, 32 gives 2, and 49 gives 4, which matches the
    // arrow's four rows; the clamp caps the result at 4096.
    return pattern <= 15 ? 1 : (std::min(pattern, 0xFFFF) + 15) / 16;
}

QImage border_pattern_bitmap(int pattern) {
    if (pattern == kBorderArrow) {
        // A red arrow head, one row per line of the frame.
        static const char* const rows[] = {".....#..", "....###.", "...#####", "..######"};
        QImage bmp = new_bitmap(kPatternWidth, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < kPatternWidth; ++x)
                if (rows[y][x] == '#') bmp.setPixel(x, y, qRgb(255, 0, 0));
        return bmp;
    }
    // Numbers 10 to 48 and 50 upward, and anything below 1, yield a null image, so a fixed border
    // of that number has a thickness but no drawn pattern.
    if (pattern < 1 || pattern > 9) return {};
    // 1..3: four lit and four dark; 4..6: one lit and three dark, twice; 7..9: all lit.
    const int run = pattern <= 3 ? 4 : (pattern <= 6 ? 1 : kPatternWidth);
    const int period = pattern <= 3 ? 8 : 4;
    QImage bmp = new_bitmap(kPatternWidth, 1);
    for (int x = 0; x < kPatternWidth; ++x)
        if (x % period < run) bmp.setPixel(x, 0, fixed_colour(pattern));
    return bmp;
}

QImage border_user_pattern(const QString& text) {
    const auto decoded = decode_pattern_text(text.toStdString());
    if (!decoded) return {};
    // Rounds the width up to a multiple of 8, for example 10 becomes 16; only the decoded pixels
    // are copied in at the origin.
    const int w = (decoded->width() + kPatternWidth - 1) / kPatternWidth * kPatternWidth;
    QImage bmp = new_bitmap(w, decoded->height());
    blit(*decoded, bmp, 0, 0);
    return bmp;
}

// The default matrix text is decoded at once so FUserBmp is ready, although the style stays
// lbsNone until set.
TLEDBorder::TLEDBorder() : FUserBmp(border_user_pattern(FBorderMatrixBmp)) {}

void TLEDBorder::changed() {
    if (FOnRefresh) FOnRefresh();
}

void TLEDBorder::update_size() {
    QImage pattern;
    switch (FLEDBorderStyle) {
    case TLEDBorderStyle::lbsNone:
        FBorderSize = 0;
        break;
    case TLEDBorderStyle::lbsFixed:
        FBorderSize = border_pattern_height(FBorderType_Fixed);
        pattern = border_pattern_bitmap(FBorderType_Fixed);
        break;
    case TLEDBorderStyle::lbsUserCustom:
        // A user pattern that did not decode gives thickness 0.
        FBorderSize = FUserBmp.isNull() ? 0 : FUserBmp.height();
        pattern = FUserBmp;
        break;
    }
    // Under lbsNone the pattern stays null, so all four edge images become null.
    FCapBmpT = pattern;
    FCapBmpR = pattern;
    FCapBmpB = pattern;
    FCapBmpL = pattern;
    rotate_bitmap(FCapBmpR, 90);
    rotate_bitmap(FCapBmpB, 180);
    rotate_bitmap(FCapBmpL, 270);
}

void TLEDBorder::set_style(TLEDBorderStyle style) {
    FLEDBorderStyle = style;
    update_size();
    changed();
}

void TLEDBorder::set_fixed_type(int pattern) {
    // Clamping before narrowing makes 300 become 255 rather than wrapping.
    FBorderType_Fixed = uint8_t(std::clamp(pattern, 0, 255));
    // The arrow pattern forces clockwise movement.
    if (FBorderType_Fixed == kBorderArrow) FBorderDirect = TLEDBorderDirect::lbdClockWise;
    update_size();
    changed();
}

void TLEDBorder::set_matrix(const QString& text) {
    FBorderMatrixBmp = text;
    FUserBmp = border_user_pattern(text);
    update_size();
    changed();
}

void TLEDBorder::set_direct(TLEDBorderDirect d) {
    FBorderDirect = d;
    changed();
}

int TLEDBorder::size() const {
    // The global switch hides every border without touching the stored thickness, so turning it
    // off restores the old size.
    if (program_settings().borders_off) return 0;
    return FBorderSize;
}

// Writes the fixed form whatever the style; callers check writes_json first.
json TLEDBorder::get_data_json() const {
    json j = json::object();
    j["type"] = "fixed";
    j["fixed_value"] = int(FBorderType_Fixed);
    return j;
}

void TLEDBorder::load_data_json(const json& js) {
    FBorderSize = 0;
    // A non-object keeps the current style and only recomputes the thickness and edge images,
    // without calling changed.
    if (!js.is_object()) {
        update_size();
        return;
    }
    const std::string type = js_str(js, "type");
    if (type == "fixed") {
        FLEDBorderStyle = TLEDBorderStyle::lbsFixed;
        // set_fixed_type already rebuilds and calls changed, so for a fixed border both run twice.
        set_fixed_type(int(std::clamp<int64_t>(js_int(js, "fixed_value"), 0, 255)));
    } else if (type == "diy") {
        // Only the style switches; the user pattern stays whatever matrix text the border already
        // holds.
        FLEDBorderStyle = TLEDBorderStyle::lbsUserCustom;
    }
    update_size();
    changed();
}

}  // namespace sd
