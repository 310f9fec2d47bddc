/*
 * Reads and writes the editor settings file through TSettings, falling back to a per-key default
 * from one static table whenever the file lacks a key. The table marks each key as shared
 * ("Setting") or per device type, and a lookup picks that half by whether the section named is
 * "Setting". Each read and write method opens its own TSettings on the stored path, so nothing is
 * cached between calls. load_set opens one TSettings and fills every TEditorSet field from it,
 * taking two of them from "Setting" and the rest from the device type's section.
 */
#include "core/editor_run/editor_ini.h"

#include "base/settings.h"

namespace sd {

QString editor_section(int type) {
    // Indexed by device type, so the order must match the type numbers (3 is "EditorTLV", 4 is
    // "Editor_Svr").
    static const char* const kNames[kEditorTypeCount] = {"EditorV1", "EditorV2", "EditorGPRS", "EditorTLV", "Editor_Svr"};
    // Out-of-range types give an empty section name; load_set then still gets the device defaults,
    // since "" is not "Setting".
    return type >= 0 && type < kEditorTypeCount ? QString::fromLatin1(kNames[type]) : QString();
}

const std::vector<TEditorKey>& editor_ini_keys() {
    // Built once on first call; each entry is {device section?, key, default text}.
    static const std::vector<TEditorKey> keys = {
        {false, "ScreenType", "1"},
        {false, "ScreenGray", "1"},
        {false, "ScreenWidth", "192"},
        {false, "ScreenHeight", "32"},
        {false, "pro_id_local", "1"},
        {false, "pro_id_svr", "1"},
        {false, "AutoIncrease", "1"},
        {false, "NO_name_pro", "1"},
        {false, "ShowData", "0"},
        {false, "exec_resize_gif", "graphics\\resize.exe"},
        {false, "enable_ppt_all", "0"},
        {false, "min_time_stay", "1"},
        {false, "scale_r", "1.0"},
        {false, "scale_g", "1.0"},
        {false, "scale_b", "1.0"},
        {false, "up_color", "0"},
        {false, "gamma_checked", "0"},
        {false, "gamma", nullptr},
        {true, "Max_ProNO", "250"},
        {true, "type_show_text", "2"},
        {true, "text_simple", "0"},
        {true, "Search", "0"},
        {true, "Program", "0"},
        {true, "Region", "0"},
        {true, "Subtitle", "0"},
        {true, "Text_pic", "0"},
        {true, "Text", "0"},
        {true, "Pic", "0"},
        {true, "Gif", "0"},
        {true, "Clock_rich", "0"},
        {true, "Timing_rich", "0"},
        {true, "Temp_Humid_rich", "0"},
        {true, "Clock_text", "0"},
        {true, "Timing_text", "0"},
        {true, "Temp_Humid_text", "0"},
        {true, "Audio", "0"},
        {true, "Weather", "0"},
        {true, "AnimateWord", "0"},
        {true, "Text_RT", "0"},
        {true, "Text_Part", "0"},
        {true, "Dial", "0"},
        {true, "sensor", "0"},
        {true, "sensor_templet", "0"},
        {true, "Del", "0"},
        {true, "Send", "0"},
        {true, "USB", "0"},
        {true, "ProofTime", "0"},
        {true, "Clear", "0"},
        {true, "Save", "0"},
        {true, "Preview", "1"},
        {true, "ram_pgm", "0"},
        {true, "ram_region", "0"},
        {true, "ram_item", "0"},
        {true, "play_cmd_item", "0"},
        {true, "gif_zoom_only", "1"},
        {true, "check_region", "1"},
        {true, "background", "0"},
        {true, "bg_only_one", "1"},
        {true, "bg_only_graphic", "1"},
        {true, "SaveAs", "0"},
        {true, "Border_pro", "0"},
        {true, "Max_count_region", "8"},
        {true, "Max_count_item", "8"},
        {true, "Increment", "8"},
        {true, "UsePeriodControl", "1"},
        {true, "RVE_table", "1"},
        {true, "RVE_rightToLeft", "1"},
        {true, "RVE_backColor", "1"},
        {true, "RVE_vertical", "0"},
        {true, "RVE_line", "0"},
        {true, "date_end", "2037-12-31"},
        {true, "show_up_color", "0"},
    };
    return keys;
}

QString editor_ini_default(const QString& section, const QString& key) {
    // Any section other than "Setting", even an unknown one, is looked up among the device keys.
    const bool device = section.compare(kEditorSetting, Qt::CaseInsensitive) != 0;
    for (const TEditorKey& k : editor_ini_keys())
        if (k.device == device && key.compare(QLatin1String(k.key), Qt::CaseInsensitive) == 0)
            return k.def ? QString::fromLatin1(k.def) : QString();
    return {};
}

QString TEditorIni::read_string(const QString& section, const QString& key) const {
    const TSettings s(path_);
    return s.read_string(section, key, editor_ini_default(section, key));
}

int TEditorIni::read_int(const QString& section, const QString& key) const {
    const TSettings s(path_);
    // Empty or non-numeric defaults convert to 0 here, so a missing "gamma" reads as 0.
    return s.read_int(section, key, editor_ini_default(section, key).toInt());
}

bool TEditorIni::read_bool(const QString& section, const QString& key) const {
    const TSettings s(path_);
    // Only a default of exactly "1" makes a missing key true; "Preview" defaults to true, "Save"
    // to false.
    return s.read_bool(section, key, editor_ini_default(section, key) == QLatin1String("1"));
}

double TEditorIni::read_float(const QString& section, const QString& key) const {
    const TSettings s(path_);
    // "scale_r" missing gives 1.0; a key without a default gives 0.0.
    return s.read_float(section, key, editor_ini_default(section, key).toDouble());
}

bool TEditorIni::has_key(const QString& section, const QString& key) const {
    const TSettings s(path_);
    // Ignores the default table: true only when the file itself holds the key.
    return s.has_key(section, key);
}

bool TEditorIni::write_string(const QString& section, const QString& key, const QString& value) {
    TSettings s(path_);
    return s.write_string(section, key, value);
}
bool TEditorIni::write_int(const QString& section, const QString& key, int value) {
    TSettings s(path_);
    return s.write_int(section, key, value);
}
bool TEditorIni::write_bool(const QString& section, const QString& key, bool value) {
    TSettings s(path_);
    return s.write_bool(section, key, value);
}
bool TEditorIni::write_float(const QString& section, const QString& key, double value) {
    TSettings s(path_);
    return s.write_float(section, key, value);
}

TEditorSet TEditorIni::load_set(int type) const {
    const TSettings s(path_);
    const QString sec = editor_section(type);
    // Same fallback as read_int, but on the one TSettings opened above instead of a new one per
    // key.
    auto i = [&](const QString& section, const char* key) {
        const QString k = QLatin1String(key);
        return s.read_int(section, k, editor_ini_default(section, k).toInt());
    };
    auto b = [&](const QString& section, const char* key) {
        const QString k = QLatin1String(key);
        // Same rule as read_bool: default true only for the text "1".
        return s.read_bool(section, k, editor_ini_default(section, k) == QLatin1String("1"));
    };
    TEditorSet set;
    set.type = type;
    // Example: with no "Max_ProNO" in "EditorTLV", the table default "250" is returned as 250.
    set.max_pro_no = i(sec, "Max_ProNO");
    set.type_show_text = i(sec, "type_show_text");
    set.text_simple = b(sec, "text_simple");
    set.check_region = b(sec, "check_region");
    set.background = b(sec, "background");
    set.bg_only_one = b(sec, "bg_only_one");
    set.bg_only_graphic = b(sec, "bg_only_graphic");
    set.save_as = b(sec, "SaveAs");
    set.border_pro = b(sec, "Border_pro");
    set.max_count_region = i(sec, "Max_count_region");
    set.max_count_item = i(sec, "Max_count_item");
    set.increment = i(sec, "Increment");
    set.use_period_control = b(sec, "UsePeriodControl");
    set.gif_zoom_only = b(sec, "gif_zoom_only");
    set.show_up_color = b(sec, "show_up_color");
    // Read as text with no parsing; a missing key gives "2037-12-31".
    set.date_end = s.read_string(sec, QStringLiteral("date_end"), editor_ini_default(sec, QStringLiteral("date_end")));
    // These two are shared by all device types, so they come from "Setting", not from sec.
    set.min_time_stay = i(kEditorSetting, "min_time_stay");
    set.enable_ppt_all = b(kEditorSetting, "enable_ppt_all");
    return set;
}

}  // namespace sd
