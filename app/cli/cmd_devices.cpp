// signdesk-cli devices: the organisation tree of a local mode, filled the
// way the window program fills it, printed as one line per device. LAN and
// serial: a scan, every answer entered into the tree. Relay: through the core
// object, as a login in relay mode does (the relay login, then the tree from
// the relay's device list or from "local.dev" with the relay's online states).

#include "app/cli/cli_dialog.h"
#include "app/cli/commands.h"
#include "app/cli/link_options.h"

#include "base/settings.h"
#include "base/textfile.h"
#include "core/config/config.h"
#include "core/dm/dm.h"
#include "core/dm/relay_session.h"
#include "core/tree/org_tree.h"
#include "device/transport/link_thread.h"

#include <functional>

namespace sd::cli {

namespace {

// Devices under every unit and group, in the tree's order.
int print_devices(const TOrgTree& tree) {
    std::string text;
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

int devices_scan(const TCommandLine& cl, const QString& mode, int64_t wait_ms) {
    LinkOptions o;
    if (!read_link_options(cl, o)) return kExitUsage;
    const bool serial = mode == QLatin1String("serial");
    if (serial && o.serial.empty()) return cl.usage_error(QStringLiteral("--mode serial needs --serial PORT"));
    if (!serial && !o.serial.empty()) return cl.usage_error(QStringLiteral("--serial does not go with --mode lan"));
    const QString target = cl.is_set("target") ? cl.value("target") : QStringLiteral("255.255.255.255");
    if (!is_ipv4(target)) return cl.usage_error(QStringLiteral("--target: not an IPv4 address: %1").arg(target));

    TOrgTree tree(nullptr, nullptr, serial ? TTreeMode::serial : TTreeMode::lan);
    tree.set_protocol(o.protocol == "tlv" ? 1 : 0);
    tree.build_tree_all_device();
    TTransConfig cfg = link_config(o);
    cfg.scan_target = target.toStdString();
    TTransSetup setup;
    if (!open_link(cl, setup, cfg, o)) return kExitFailed;
    const bool sent = scan_replies(setup, int(wait_ms), [&](const json& reply) { tree.update_dev_info(reply); });
    setup.free_trans();
    if (!sent) return cl.fail(QStringLiteral("the scan could not be sent"));
    return print_devices(tree);
}

// Runs the event loop until the core's operation reports; false when it did
// not start (another was running).
template <typename R>
bool run_until(const std::function<bool(std::function<void(R)>)>& op, R& out) {
    bool started = true;
    out = wait_for_done<R>([&](QObject* ctx, std::function<void(R)> done) {
        if (!op(std::move(done))) {
            started = false;
            post_done(ctx, [done] { done(R{}); });
        }
    });
    return started;
}

int devices_relay(const TCommandLine& cl, int64_t wait_ms) {
    const QString relay = cl.value("relay");
    const qsizetype colon = relay.lastIndexOf(QLatin1Char(':'));
    int64_t port = 0;
    if (colon <= 0 || !parse_number(relay.mid(colon + 1), 1, 65535, port) || !is_ipv4(relay.left(colon)))
        return cl.usage_error(QStringLiteral("--relay: expected IP:PORT, not '%1'").arg(relay));
    if (cl.is_set("user") != cl.is_set("password-file"))
        return cl.usage_error(QStringLiteral("--user and --password-file go together"));
    QString tree_source = cl.value("tree");
    if (cl.is_set("tree") && tree_source != QLatin1String("relay") && tree_source != QLatin1String("local"))
        return cl.usage_error(QStringLiteral("--tree: relay or local, not '%1'").arg(tree_source));
    QString password;
    if (cl.is_set("password-file")) {
        // A text file of this system: UTF-8, the first line.
        const auto raw = read_file_bytes(cl.value("password-file"), 4096);
        if (!raw) return cl.fail(QStringLiteral("cannot read %1").arg(cl.value("password-file")));
        password = QString::fromUtf8(*raw).section(QLatin1Char('\n'), 0, 0).remove(QLatin1Char('\r'));
    }

    TCliDialog dlg(cl);
    TDMOptions opt;
    opt.data_dir = cl.value("data-dir");
    opt.dialog = &dlg;
    TDM dm(std::move(opt));
    // The command's choices hold for this run only: the settings file stays as it is.
    TSettings& s = dm.config().settings();
    s.set_autosave(false);
    s.write_string(QStringLiteral("svr_simple"), QStringLiteral("ip_svr"), relay.left(colon));
    s.write_int(QStringLiteral("svr_simple"), QStringLiteral("port"), int(port));
    if (cl.is_set("tree")) dm.FType_data_svr_simple = tree_source == QLatin1String("relay") ? 2 : 0;
    if (cl.is_set("user")) dm.set_relay_login(cl.value("user"), password);
    dm.relay().set_wait_ms(int(wait_ms));

    bool ok = false;
    run_until<bool>([&](std::function<void(bool)> done) { return dm.login_local(kTransRelay, 1, std::move(done)); },
                    ok);
    if (!ok) {
        // A link that did not open has had its warning printed by the core.
        if (dlg.warned) return cl.fail(QStringLiteral("cannot reach the relay at %1").arg(relay));
        return cl.fail(dm.relay().login_state() == 255 ? QStringLiteral("no login answer from the relay")
                                                       : QStringLiteral("the relay refused the login"));
    }
    // A tree of this folder: the relay tells which of its devices are online.
    if (dm.FType_data_svr_simple < 2) {
        int online = 0;
        run_until<int>([&](std::function<void(int)> done) { return dm.relay().refresh_online(std::move(done)); },
                       online);
    }
    return print_devices(dm.tree());
}

}  // namespace

int cmd_devices(const Args& args) {
    TCommandLine cl("devices", "--mode lan|serial|relay [options]",
                    "LAN and serial: sends the device-information query (to --target, or on\n"
                    "--serial PORT) for the wait and enters every answer into the device tree as\n"
                    "the window program does. Relay: logs in to the relay at --relay (with --user\n"
                    "and --password-file), then takes the tree from the relay's device list\n"
                    "(--tree relay) or from local.dev of the data folder with the relay's online\n"
                    "states (--tree local; default: [svr_simple] type_data_svr_simple).\n"
                    "Prints one line per device: '<id> <online 0|1> <address> <width>x<height> <name>'\n"
                    "(0x0 while the screen size is not known). Exit 0 done (also when no device\n"
                    "answered), 1 bad arguments, 2 the link cannot be opened or the login failed.");
    add_link_options(cl);
    cl.add({QStringLiteral("mode"), QStringLiteral("how devices are reached: lan, serial or relay"),
            QStringLiteral("MODE")});
    cl.add({QStringLiteral("data-dir"),
            QStringLiteral("the data folder (relay: local.dev and the settings; written at exit)"),
            QStringLiteral("DIR")});
    cl.add({QStringLiteral("target"), QStringLiteral("where the query goes (default 255.255.255.255)"),
            QStringLiteral("IP")});
    cl.add({QStringLiteral("wait"),
            QStringLiteral("how long to collect answers (default 3000; relay: the wait for each answer)"),
            QStringLiteral("MS")});
    cl.add({QStringLiteral("relay"), QStringLiteral("relay mode: the relay server"), QStringLiteral("IP:PORT")});
    cl.add({QStringLiteral("user"), QStringLiteral("relay mode: the user to log in as"), QStringLiteral("NAME")});
    cl.add({QStringLiteral("password-file"), QStringLiteral("relay mode: file whose first line is the password"),
            QStringLiteral("FILE")});
    cl.add({QStringLiteral("tree"), QStringLiteral("relay mode: where the tree comes from, relay or local"),
            QStringLiteral("SOURCE")});
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    if (!cl.is_set("mode")) return cl.usage_error(QStringLiteral("--mode is missing"));
    const QString mode = cl.value("mode");
    int64_t wait_ms = 0;
    if (!cl.number("wait", 0, 600000, 3000, wait_ms)) return kExitUsage;
    const bool relay = mode == QLatin1String("relay");
    if (!relay && mode != QLatin1String("lan") && mode != QLatin1String("serial"))
        return cl.usage_error(QStringLiteral("--mode: lan, serial or relay, not '%1'").arg(mode));
    for (const char* opt : {"relay", "user", "password-file", "tree"})
        if (!relay && cl.is_set(opt))
            return cl.usage_error(QStringLiteral("--%1 goes only with --mode relay").arg(QLatin1String(opt)));
    if (!relay) return devices_scan(cl, mode, wait_ms);
    for (const char* opt : {"serial", "local", "target", "port-dev"})
        if (cl.is_set(opt))
            return cl.usage_error(QStringLiteral("--%1 does not go with --mode relay").arg(QLatin1String(opt)));
    if (!cl.is_set("relay")) return cl.usage_error(QStringLiteral("--mode relay needs --relay IP:PORT"));
    return devices_relay(cl, wait_ms);
}

}  // namespace sd::cli
