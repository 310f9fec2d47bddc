/*
 * Decides the set of visible main-menu object names without touching any widget. It starts from
 * every item and removes those that the mode, the protocol, the user's rank and the "setting"
 * flags rule out. It then inserts each of the two separators only when its group still has an
 * item. Last, an override section of the configuration may hide single listed items.
 * menu_mode_section picks the configuration section that a few of these rules read.
 */
#include "ui/menu_visibility.h"

#include "base/settings.h"

#include <utility>

namespace sd {

namespace {

// Items an override section may hide, with their keys.
const std::pair<const char*, const char*> kOverrides[] = {
    {"timing", "miTiming"},         {"del_all", "miDel_all"},       {"open_screen", "miOpen_screen"},
    {"close_screen", "miClose_screen"}, {"power", "miPower"},       {"light", "miLight"},
    {"param_dev", "miParam_dev"},   {"rate_star", "miRate_star"},   {"del_pgms", "miDel_pgms"},
    {"del_insert", "miDel_insert"}, {"del_alarm", "miDel_alarm"},   {"gprs", "miGprs"},
    {"wifi", "miWifi"},             {"net_dev", "miNet_dev"},       {"param_svr", "miParam_svr"},
    {"model_local", "miModel_local"}, {"model_svr", "miModel_svr"}, {"expend", "miExpend"},
    {"status_led", "miStatus_led"}, {"baudrate", "mibaudrate"},     {"upgrade_dev", "miUpgrade_dev"},
    {"id_dev", "miId_dev"},
};

}  // namespace

// Built once, on the first call, and returned by reference; the set in menu_visibility is filled
// from this list, so an item missing here can never be shown.
const QStringList& menu_item_names() {
    static const QStringList all = {
        "miUser",       "miClear_user",   "miBroadcast",   "miComm",         "miQuit",        "miTiming",
        "miDel_all",    "miOpen_screen",  "miClose_screen", "miClear_task",  "miPower",       "miLight",
        "miParam_dev",  "miSync",         "miRate_star",   "miDel_pgms",     "miDel_insert",  "miDel_alarm",
        "miRead_imsi",  "miGprs",         "miNet_dev",     "miWifi",         "miParam_svr",   "miParam_svr_v4",
        "miModel_svr",  "miModel_local",  "miExpend",      "miStatus_led",   "mibaudrate",    "miId_dev",
        "miUpgrade_dev", "miTest",        "miSend_data_bin", "miM_user",     "miM_diy",       "miHistory_cmd",
        "miHistory_pgm", "miOn_off_line", "miLog",         "miLog_upgrade",  "miAbout",       "miUpgrade",
    };
    return all;
}

// Any mode other than 0 or 1, including the LAN and serial modes and out-of-range values, falls to
// "local".
QString menu_mode_section(int mode) {
    switch (mode) {
    case 0: return QStringLiteral("svr");
    case 1: return QStringLiteral("svr_simple");
    default: return QStringLiteral("local");
    }
}

// show() only ever erases, so a rule that passes true leaves an item as an earlier rule left it
// and can never bring it back. For example, mode 1 with protocol 1 gives S false and T true:
// miGprs, miNet_dev, miWifi, mibaudrate, miParam_svr and miRate_star stay, while miParam_svr_v4
// and the server-only items go.
std::set<QString> menu_visibility(int mode, int protocol, int user_type, const TSettings& s) {
    const bool S = mode == 0;
    const bool T = protocol == 1;
    const bool local_link = mode == 2 || mode == 3;
    const QString section = menu_mode_section(mode);
    // Missing keys read as false, so every item gated by this helper stays hidden until the flag
    // is set in the "setting" section.
    auto setting = [&](const char* key) { return s.read_bool(QStringLiteral("setting"), QString::fromLatin1(key), false); };

    std::set<QString> on(menu_item_names().begin(), menu_item_names().end());
    auto show = [&](const char* item, bool visible) {
        if (!visible) on.erase(QString::fromLatin1(item));
    };
    // User management, the histories and the online list exist only in server mode (mode 0).
    for (const char* item : {"miUser", "miClear_user", "miHistory_cmd", "miHistory_pgm", "miOn_off_line"}) show(item, S);
    show("miBroadcast", mode == 2);
    show("miM_user", S && user_type < 3);
    show("miM_diy", S && user_type == 2);
    // These three are hidden in every case.
    for (const char* item : {"miLog", "miLog_upgrade", "miSync"}) show(item, false);
    for (const char* item : {"miGprs", "miNet_dev", "miWifi", "mibaudrate"}) show(item, T && !S);
    show("miParam_svr", T || S);
    show("miRate_star", T || S);
    show("miParam_svr_v4", !T && !S);
    show("miDel_alarm", !S);
    show("miDel_insert", !S && protocol == 0);
    show("miExpend", T && !S && setting("expend"));
    show("miId_dev", !S && setting("setid"));
    show("miUpgrade_dev", setting("upgrade_dev") && (!S || user_type < 3));
    show("miTest", setting("test"));
    // Both model items need the mode section's "model_svr" flag (true when absent) and a LAN or
    // serial link; server and relay modes never show them.
    const bool model = s.read_bool(section, QStringLiteral("model_svr"), true) && local_link;
    show("miModel_svr", model);
    show("miModel_local", model);
    // A false "Param_svr" hides both server-parameter items whatever the protocol chose above.
    if (!s.read_bool(section, QStringLiteral("Param_svr"), true)) {
        show("miParam_svr", false);
        show("miParam_svr_v4", false);
    }
    show("miSend_data_bin", local_link);
    show("miComm", mode == 3);

    // Separators follow their groups as decided so far; the overrides below
    // only take single items away.
    auto any = [&](std::initializer_list<const char*> items) {
        // True as soon as one of the named items is still in the set.
        for (const char* i : items)
            if (on.count(QString::fromLatin1(i))) return true;
        return false;
    };
    // Separators are inserted only here, before the overrides, so a group emptied by the overrides
    // keeps its separator.
    if (any({"miModel_svr", "miModel_local", "miId_dev", "miUpgrade_dev"})) on.insert(kSepMode);
    if (any({"miGprs", "miWifi", "miNet_dev", "miParam_svr", "miParam_svr_v4"})) on.insert(kSepComm);

    // Relay mode is not mode 0, so it reads "menu_local" like the LAN and serial modes.
    const QString over = S ? QStringLiteral("menu_svr") : QStringLiteral("menu_local");
    if (s.has_section(over)) {
        // Only the items listed in kOverrides can be hidden here. Each key defaults to true, so a
        // key missing from an existing section keeps its item, and an item already hidden is not
        // looked up.
        for (const auto& [key, item] : kOverrides) {
            const QString name = QString::fromLatin1(item);
            if (on.count(name) && !s.read_bool(over, QString::fromLatin1(key), true)) on.erase(name);
        }
    }
    return on;
}

}  // namespace sd
