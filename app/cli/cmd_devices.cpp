// signdesk-cli devices: the organisation tree of LAN mode, filled by a scan
// the way the window program fills it, printed as one line per device.

#include "app/cli/commands.h"
#include "app/cli/link_options.h"

#include "core/tree/org_tree.h"

#include <functional>

namespace sd::cli {

int cmd_devices(const Args& args) {
    TCommandLine cl("devices", "--mode lan [options]",
                    "Sends the device-information query (to --target) for the wait, enters\n"
                    "every answer into the device tree as the window program does, then prints\n"
                    "one line per device: '<id> <online 0|1> <address> <width>x<height> <name>'\n"
                    "(0x0 while the screen size is not known). Exit 0 done (also when no device\n"
                    "answered), 1 bad arguments, 2 the link cannot be opened.");
    add_link_options(cl);
    cl.add({QStringLiteral("mode"), QStringLiteral("how devices are reached: lan (the only one so far)"),
            QStringLiteral("lan")});
    cl.add({QStringLiteral("data-dir"),
            QStringLiteral("the data folder (accepted for every store command; the LAN tree is not stored)"),
            QStringLiteral("DIR")});
    cl.add({QStringLiteral("target"), QStringLiteral("where the query goes (default 255.255.255.255)"),
            QStringLiteral("IP")});
    cl.add({QStringLiteral("wait"), QStringLiteral("how long to collect answers (default 3000)"), QStringLiteral("MS")});
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    if (!cl.is_set("mode")) return cl.usage_error(QStringLiteral("--mode is missing"));
    if (cl.value("mode") != QLatin1String("lan"))
        return cl.usage_error(QStringLiteral("--mode: only lan is supported, not '%1'").arg(cl.value("mode")));
    if (cl.is_set("serial")) return cl.usage_error(QStringLiteral("--serial does not go with --mode lan"));
    LinkOptions o;
    int64_t wait_ms = 0;
    if (!read_link_options(cl, o) || !cl.number("wait", 0, 600000, 3000, wait_ms)) return kExitUsage;
    const QString target = cl.is_set("target") ? cl.value("target") : QStringLiteral("255.255.255.255");
    if (!is_ipv4(target)) return cl.usage_error(QStringLiteral("--target: not an IPv4 address: %1").arg(target));

    TOrgTree tree(nullptr, nullptr, TTreeMode::lan);
    tree.set_protocol(o.protocol == "tlv" ? 1 : 0);
    tree.build_tree_all_device();
    TTransConfig cfg = link_config(o);
    cfg.scan_target = target.toStdString();
    TTransSetup setup;
    if (!open_link(cl, setup, cfg, o)) return kExitFailed;
    const bool sent = scan_replies(setup, int(wait_ms), [&](const json& reply) { tree.update_dev_info(reply); });
    setup.free_trans();
    if (!sent) return cl.fail(QStringLiteral("the scan could not be sent"));

    std::string text;
    // Devices under every unit and group, in the tree's order.
    std::function<void(const TNode&)> walk = [&](const TNode& n) {
        for (const auto& c : n.childs) {
            if (js_int(c->attrs, "type") == kNodeDev) {
                const json& a = c->attrs;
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

}  // namespace sd::cli
