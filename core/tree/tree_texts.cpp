/*
 * Builds the display texts for tree nodes from raw device and user fields. Each text is looked up
 * in the language data with a Chinese default. update_language_data_dev_item derives the show_*
 * fields from whichever raw fields a device's attributes carry. update_dev_wh copies the size, and
 * when given the colour, from a reply and refreshes show_color.
 */
#include "core/tree/tree_texts.h"

#include "core/language/language.h"

namespace sd {

QString show_type_color(const TLanguage& lang, int64_t color) {
    static const char* const zh[] = {"单色", "双基色", "三基色"};
    // A color of 1 or less maps to index 0, 2 maps to 1, and anything larger maps to 2.
    const int i = color <= 1 ? 0 : color == 2 ? 1 : 2;
    return lang.get_setting_by_index(QStringLiteral("type_color"), QString::fromUtf8(zh[i]), i);
}

QString show_gray(const TLanguage& lang, int64_t gray) {
    // A grey depth from a file or a reply may be anything; the shift must not overflow.
    const int shift = int(std::clamp<int64_t>(gray, 0, 30));
    // Shows 2 << gray. A gray of 7 gives 256; a negative gray is clamped to 0 and gives 2.
    return format_text(lang.get_message(QStringLiteral("gray_level"), QString::fromUtf8("%d级")),
                       {qint64(2) << shift});
}

QString show_color_gray(const TLanguage& lang, int64_t color, int64_t gray) {
    QString s = show_type_color(lang, color);
    // A gray of 0 shows the colour text alone.
    if (gray != 0) s += show_gray(lang, gray);
    return s;
}

QString show_type_user(const TLanguage& lang, int64_t type_user) {
    static const char* const zh[] = {"超级管理员", "集团管理员", "企业管理员", "普通用户"};
    // Types outside 0 to 2 all show the last entry.
    const int i = type_user >= 0 && type_user <= 2 ? int(type_user) : 3;
    return lang.get_setting_by_index(QStringLiteral("type_user"), QString::fromUtf8(zh[i]), i);
}

QString show_state_user(const TLanguage& lang, int64_t state) {
    // Only state 1 gives empty text; every other value shows the disabled text.
    if (state == 1) return {};
    return lang.get_public(QStringLiteral("unable"), QString::fromUtf8("禁用"));
}

std::string show_dev_ver(const std::string& model, const std::string& ver) {
    // Joined with an underscore when both are present, otherwise whichever one is present.
    if (!model.empty() && !ver.empty()) return model + "_" + ver;
    return model.empty() ? ver : model;
}

QString show_param(const TLanguage& lang, TTreeMode mode, const std::string& param) {
    if (mode != TTreeMode::serial) return QString::fromStdString(param);
    const auto j = js_parse(param);
    // Outside serial mode the raw text is shown as is. A param that does not parse becomes an
    // empty object, so comm is empty.
    const json p = j ? *j : json::object();
    return format_text(lang.get_setting_by_index(QStringLiteral("show_param_comm"),
                                                 QStringLiteral("comm:%s,baudrate:%d"), 0),
                       {js_str(p, "comm"), js_int(p, "baudrate")});
}

QString show_decode(const TLanguage& lang, const std::string& expend) {
    const QString e = QString::fromStdString(expend);
    // The text comes from a device: it names one entry, never a deeper path.
    if (e.isEmpty() || e.contains(u'/')) return e;
    return lang.node_text(QStringLiteral("setting/decode/") + e, e);
}

void update_language_data_dev_item(const TLanguage& lang, TTreeMode mode, json& dev) {
    if (!dev.is_object()) return;
    // Also recomputed when only show_color exists, so a language change refreshes it.
    if (dev.contains("color") || dev.contains("show_color"))
        dev["show_color"] = show_color_gray(lang, js_int(dev, "color"), js_int(dev, "gray")).toStdString();
    if (dev.contains("model") || dev.contains("ver"))
        dev["show_ver"] = show_dev_ver(js_str(dev, "model"), js_str(dev, "ver"));
    if (dev.contains("param")) dev["show_param"] = show_param(lang, mode, js_str(dev, "param")).toStdString();
    if (dev.contains("expend")) dev["show_decode"] = show_decode(lang, js_str(dev, "expend")).toStdString();
}

void update_dev_wh(const TLanguage& lang, json& dev, const json& data) {
    // Needs width to be present; height is read regardless.
    if (!data.is_object() || !data.contains("width") || !dev.is_object()) return;
    dev["w"] = js_int(data, "width");
    dev["h"] = js_int(data, "height");
    // The colour fields are updated only when the reply carries polar_data.
    if (data.contains("polar_data")) {
        dev["color"] = js_int(data, "type_color");
        dev["gray"] = js_int(data, "gray");
        dev["show_color"] = show_color_gray(lang, js_int(dev, "color"), js_int(dev, "gray")).toStdString();
    }
}

}  // namespace sd
