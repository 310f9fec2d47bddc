/*
 * Translates between the program's numbers and the web API's names and text: command codes by
 * operation name, seven fonts by number, colours between a packed integer and "#RRGGBB", picture
 * crop modes and item kinds. Each function is a separate lookup; the only state is the
 * function-local static maps, built on first call. Unknown input never fails: each lookup falls
 * back to a fixed default (255, 2, 0 or "zoom").
 */
#include "server/web/web_tables.h"

#include <map>

namespace sd {

int get_type_cmd(const std::string& name) {
    // Several names share a code (three map to 5, two to 4), so this table cannot be inverted to
    // get a name back from a code.
    static const std::map<std::string, int> m = {
        {"set_param", 4},     {"param_dev", 4},   {"timing", 2},         {"part_refresh", 11},
        {"clear_screen", 3},  {"open_screen", 5}, {"close_screen", 5},   {"timeing_screen", 5},
        {"led_light", 6},     {"sync", 13},       {"param_svr", 10},     {"star", 96},
        {"param_car", 98},    {"param_camera", 99}, {"camera", 100},
    };
    const auto it = m.find(name);
    return it == m.end() ? 255 : it->second;
}

namespace {
const char16_t* const kFonts[] = {u"黑体", u"宋体", u"楷体", u"隶书", u"微软雅黑", u"幼圆", u"华文琥珀"};
}  // namespace

QString get_font(int n) {
    // Out-of-range numbers, 0 and negatives included, fall back to font 2, so get_font(0) returns
    // the same name as get_font(2), kFonts[1].
    if (n < 1 || n > 7) n = 2;
    return QString::fromUtf16(kFonts[n - 1]);
}

int get_font_value(const QString& name) {
    // Exact comparison with each of the seven names; the result is the index plus one, so the
    // first name gives 1.
    for (int i = 0; i < 7; ++i)
        if (name == QString::fromUtf16(kFonts[i])) return i + 1;
    return 2;
}

QString color_to_string_ex(uint32_t color) {
    // Red comes from the low byte, so 0x0000FF prints "#FF0000".
    return QString::asprintf("#%02X%02X%02X", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

uint32_t string_to_color_ex(const QString& text) {
    if (text.size() != 7) return 0;
    // Gives 0 for a pair with any non-hex character, even one that toUInt accepted.
    auto pair = [&](int at) -> uint32_t {
        bool ok = false;
        const uint32_t v = text.mid(at, 2).toUInt(&ok, 16);
        // toUInt takes "+f" and " f"; only two hex digits count.
        const QString p = text.mid(at, 2);
        for (const QChar c : p)
            if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))) return 0;
        return ok ? v : 0;
    };
    const uint32_t r = pair(1), g = pair(3), b = pair(5);
    // rgb has red in the high byte only so it can be matched against the listed shades; the
    // default case repacks with red low, so "#FF0000" gives 0xFF.
    const uint32_t rgb = r << 16 | g << 8 | b;
    // Shades the server's editor writes for the pure colours.
    switch (rgb) {
        case 0x28EA28: return 0x00FF00;    // green
        case 0xD705EF: return 0xFF00FF;    // magenta
        case 0x0EF2F5: return 0xFFFF00;    // cyan (blue and green)
        case 0x2363F7: return 0xFF0000;    // blue
        default: return r | g << 8 | b << 16;
    }
}

QString get_type_crop_from_local(int n) {
    switch (n) {
        case 1: return QStringLiteral("adapt");
        case 2: return QStringLiteral("cut");
        // Any number other than 1 and 2 reads as "zoom", and get_type_crop_from_web turns "zoom"
        // back into 0.
        default: return QStringLiteral("zoom");
    }
}

int get_type_crop_from_web(const QString& mode) {
    if (mode == QLatin1String("adapt")) return 1;
    if (mode == QLatin1String("cut")) return 2;
    return 0;
}

int get_type_item(const QString& kind) {
    // The empty kind maps to 0, the same result as an unknown kind.
    static const std::map<QString, int> m = {
        {QString(), 0},
        {QStringLiteral("text"), 16},
        {QStringLiteral("image"), 32},
        {QStringLiteral("animation"), 32},
        {QStringLiteral("graphic"), 32},
        {QStringLiteral("graphic_pic"), 32},
        {QStringLiteral("graphic_gif"), 32},
        {QStringLiteral("graphic_rich"), 32},
        {QStringLiteral("text_pic"), 33},
        {QStringLiteral("text_clock"), 18},
        {QStringLiteral("text_timing"), 19},
        {QStringLiteral("text_temp_humid"), 20},
        {QStringLiteral("text_part"), 21},
        {QStringLiteral("text_weather"), 21},
        {QStringLiteral("text_audio"), 22},
        {QStringLiteral("graphic_clock"), 34},
        {QStringLiteral("graphic_timing"), 35},
        {QStringLiteral("graphic_temp_humid"), 36},
    };
    const auto it = m.find(kind);
    return it == m.end() ? 0 : it->second;
}

}  // namespace sd
