// signdesk-cli devices: the organisation tree of a mode, filled the way the
// window program fills it, printed as one line per device. LAN and serial: a
// scan, every answer entered into the tree. Relay: through the core object,
// as a login in relay mode does (the relay login, then the tree from the
// relay's device list or from "local.dev" with the relay's online states).
// Server: the core's server login, then the tree from the DB gateway as deep
// as the organisation's size lets the user load it.

#include "app/cli/cli_dialog.h"
#include "app/cli/commands.h"
#include "app/cli/link_options.h"
#include "app/cli/relay_login.h"
#include "app/cli/server_login.h"

#include "core/dm/dm.h"
#include "core/org_load/org_load.h"
#include "core/tree/org_tree.h"

#include <functional>

namespace sd::cli {

namespace {

// Devices under every unit and group, in the tree's order.
int print_devices(const TOrgTree& tree) {
    // All lines are gathered first and written with one print_text call, whose result is the exit
    // code.
    std::string text;
    // The walk is a std::function so that the lambda can call itself. Every node that is not a
    // device is descended into, and the children of a device node are never visited.
    std::function<void(const TNode&)> walk = [&](const TNode& n) {
        for (const auto& c : n.childs) {
            if (js_int(c->attrs, "type") == kNodeDev) {
                const json& a = c->attrs;
                // A missing or zero bOnline prints 0. When w or h are not known they read as 0,
                // which gives the "0x0" promised in the help.
                text += c->id() + " " + (js_int(a, "bOnline") ? "1" : "0") + " " + js_str(a, "param") + " " +
                        std::to_string(js_int(a, "w")) + "x" + std::to_string(js_int(a, "h")) + " " +
                        js_str(a, "name") + "\n";
            } else {
                walk(*c);
            }
        }
    };
    walk(tree.root());
    return print_text(text);
}

// A LAN or serial scan. The tree is built empty in the matching mode, each reply is entered into
// it while the wait runs, and the tree is printed after the link is freed.
int devices_scan(const TCommandLine& cl, const QString& mode, int64_t wait_ms) {
    LinkOptions o;
    if (!read_link_options(cl, o)) return kExitUsage;
    const bool serial = mode == QLatin1String("serial");
    // --serial both selects the port and distinguishes the two modes, so it is required for serial
    // and rejected for lan.
    if (serial && o.serial.empty()) return cl.usage_error(QStringLiteral("--mode serial needs --serial PORT"));
    if (!serial && !o.serial.empty()) return cl.usage_error(QStringLiteral("--serial does not go with --mode lan"));
    // Without --target the query is broadcast to 255.255.255.255.
    const QString target = cl.is_set("target") ? cl.value("target") : QStringLiteral("255.255.255.255");
    if (!is_ipv4(target)) return cl.usage_error(QStringLiteral("--target: not an IPv4 address: %1").arg(target));

    // build_tree_all_device runs before any reply arrives, so that update_dev_info has the tree's
    // base nodes to enter devices under.
    TOrgTree tree(nullptr, nullptr, serial ? TTreeMode::serial : TTreeMode::lan);
    // The same protocol mapping as the codec commands: "tlv" is 1, anything else is 0.
    tree.set_protocol(o.protocol == "tlv" ? 1 : 0);
    tree.build_tree_all_device();
    TTransConfig cfg = link_config(o);
    cfg.scan_targets = {target.toStdString()};
    TTransSetup setup;
    if (!open_link(cl, setup, cfg, o)) return kExitFailed;
    // Each reply that arrives within wait_ms is handed straight to update_dev_info; the return
    // value only says whether the query went out.
    const bool sent = scan_replies(setup, int(wait_ms), [&](const json& reply) { tree.update_dev_info(reply); });
    // The link is freed before the send result is checked, so it is released on the failure path
    // too.
    setup.free_trans();
    if (!sent) return cl.fail(QStringLiteral("the scan could not be sent"));
    return print_devices(tree);
}

// The dialog sends the core's messages to stderr. relay_login returns -1 when the tree is ready,
// and any other value is the exit code to return.
int devices_relay(const TCommandLine& cl, int64_t wait_ms) {
    RelayOptions ro;
    if (const int rc = read_relay_options(cl, ro); rc >= 0) return rc;
    TCliDialog dlg(cl);
    TDM dm(core_options(cl, dlg));
    if (const int rc = relay_login(cl, ro, dm, dlg, wait_ms); rc >= 0) return rc;
    return print_devices(dm.tree());
}

// Server mode: '<id> <unit> <group> <name>' per device, in the tree's order.
int print_devices_server(const TOrgTree& tree) {
    // An empty group prints "-" so that every line keeps four fields before the name, whose spaces
    // are not escaped.
    std::string text;
    std::function<void(const TNode&)> walk = [&](const TNode& n) {
        for (const auto& c : n.childs) {
            if (js_int(c->attrs, "type") == kNodeDev) {
                const json& a = c->attrs;
                const std::string group = js_str(a, "id_group");
                text += c->id() + " " + js_str(a, "id_unit") + " " + (group.empty() ? "-" : group) + " " +
                        js_str(a, "name") + "\n";
            } else {
                walk(*c);
            }
        }
    };
    walk(tree.root());
    return print_text(text);
}

// Server mode. server_login fills the session and returns -1 on success, after which the session's
// dm holds the logged-in core.
int devices_server(const TCommandLine& cl) {
    ServerSession session;
    if (const int rc = server_login(cl, session); rc >= 0) return rc;
    TDM& dm = *session.dm;
    TOrgLoad& org = dm.org();
    // FShow_sub 3 means the user may load the devices themselves. Otherwise only groups and then
    // units are loaded, and units are not tried when the groups fail.
    const bool loaded = org.FShow_sub == 3 ? org.load_data_dev() : org.load_data_group() && org.load_data_unit();
    if (!loaded) return cl.fail(QStringLiteral("the organisation could not be loaded"));
    // This is only a warning: the units and groups that were loaded are still walked and the exit
    // is 0.
    if (org.FShow_sub != 3)
        cl.warn(QStringLiteral("the organisation is too large to list every device; search for them instead"));
    return print_devices_server(dm.tree());
}

}  // namespace

int cmd_devices(const Args& args) {
    TCommandLine cl("devices", "--mode lan|serial|relay|server [options]",
                    "LAN and serial: sends the device-information query (to --target, or on\n"
                    "--serial PORT) for the wait and enters every answer into the device tree as\n"
                    "the window program does. Relay: logs in to the relay at --relay (with --user\n"
                    "and --password-file), then takes the tree from the relay's device list\n"
                    "(--tree relay) or from local.dev of the data folder with the relay's online\n"
                    "states (--tree local; default: [svr_simple] type_data_svr_simple).\n"
                    "Prints one line per device: '<id> <online 0|1> <address> <width>x<height> <name>'\n"
                    "(0x0 while the screen size is not known). Server: logs in at --server with\n"
                    "--user and --password-file and loads the organisation from the DB gateway\n"
                    "(--gateway, default [dbapi] of the settings); prints one line per device:\n"
                    "'<id> <unit> <group or -> <name>'. Exit 0 done (also when no device\n"
                    "answered), 1 bad arguments, 2 the link cannot be opened or the login failed.");
    add_link_options(cl);
    cl.add({QStringLiteral("mode"), QStringLiteral("how devices are reached: lan, serial, relay or server"),
            QStringLiteral("MODE")});
    cl.add({QStringLiteral("data-dir"),
            QStringLiteral("the data folder (relay: local.dev and the settings; written at exit)"),
            QStringLiteral("DIR")});
    cl.add({QStringLiteral("target"), QStringLiteral("where the query goes (default 255.255.255.255)"),
            QStringLiteral("IP")});
    cl.add({QStringLiteral("wait"),
            QStringLiteral("how long to collect answers (default 3000; relay: the wait for each answer)"),
            QStringLiteral("MS")});
    add_relay_options(cl);
    add_server_options(cl);
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    // --mode has no default because each mode needs different options.
    if (!cl.is_set("mode")) return cl.usage_error(QStringLiteral("--mode is missing"));
    const QString mode = cl.value("mode");
    int64_t wait_ms = 0;
    // --wait accepts 0 to 600000 ms and defaults to 3000. It is read before the mode check, so a
    // bad wait is reported first.
    if (!cl.number("wait", 0, 600000, 3000, wait_ms)) return kExitUsage;
    const bool relay = mode == QLatin1String("relay");
    const bool server = mode == QLatin1String("server");
    // The mode name is validated before the mode-specific option checks, which take it as already
    // valid.
    if (!relay && !server && mode != QLatin1String("lan") && mode != QLatin1String("serial"))
        return cl.usage_error(QStringLiteral("--mode: lan, serial, relay or server, not '%1'").arg(mode));
    // Both checks return -1 when the options fit the mode, and otherwise the exit code after a
    // usage message.
    if (const int rc = check_server_options(cl, server); rc >= 0) return rc;
    if (const int rc = check_mode_options(cl, mode); rc >= 0) return rc;
    if (server) return devices_server(cl);
    if (!relay) return devices_scan(cl, mode, wait_ms);
    return devices_relay(cl, wait_ms);
}

}  // namespace sd::cli
