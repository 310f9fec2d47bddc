// signdesk-cli scan: find devices on the network or on a serial port.

#include "app/cli/commands.h"
#include "app/cli/link_options.h"

#include <cstdio>
#include <set>

namespace sd::cli {

// Sends a device-information query and prints each device that answers during the wait. --wait
// must lie in 0..600000 and defaults to 3000; --target must be an IPv4 address and defaults to the
// broadcast address. The link is configured with that one address as its scan target, then opened,
// and scan_replies calls the callback once for each reply it collects. A reply without id_dev is
// skipped. Duplicates are found by the id together with the address, so one id answering from two
// addresses is printed twice. Each line is flushed as soon as it is printed. The exit is 0 even
// when no device answers.
int cmd_scan(const Args& args) {
    TCommandLine cl("scan", "[options]",
                    "Sends the device-information query (to --target, or on the serial port)\n"
                    "and prints one line per device that answers within the wait:\n"
                    "'<id> <address> <version> <model>'. The query is repeated every second of\n"
                    "the wait; each device is printed once. Exit 0 done (also when no device\n"
                    "answered), 1 bad arguments, 2 the link cannot be opened.");
    add_link_options(cl);
    cl.add({QStringLiteral("target"), QStringLiteral("where the query goes (default 255.255.255.255)"),
            QStringLiteral("IP")});
    cl.add({QStringLiteral("wait"), QStringLiteral("how long to collect answers (default 3000)"), QStringLiteral("MS")});
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    LinkOptions o;
    int64_t wait_ms = 0;
    if (!read_link_options(cl, o) || !cl.number("wait", 0, 600000, 3000, wait_ms)) return kExitUsage;
    const QString target = cl.is_set("target") ? cl.value("target") : QStringLiteral("255.255.255.255");
    if (!is_ipv4(target)) return cl.usage_error(QStringLiteral("--target: not an IPv4 address: %1").arg(target));

    TTransConfig cfg = link_config(o);
    cfg.scan_targets = {target.toStdString()};
    TTransSetup setup;
    if (!open_link(cl, setup, cfg, o)) return kExitFailed;
    std::set<std::string> seen;
    const bool sent = scan_replies(setup, int(wait_ms), [&](const json& j) {
        const std::string id = js_str(j, "id_dev"), addr = js_str(j, "param");
        if (id.empty() || !seen.insert(id + " " + addr).second) return;
        std::printf("%s %s %s %s\n", id.c_str(), addr.c_str(), js_str(j, "version").c_str(),
                    js_str(j, "model").c_str());
        std::fflush(stdout);
    });
    if (!sent) return cl.fail(QStringLiteral("the scan could not be sent"));
    setup.free_trans();
    return kExitOk;
}

}  // namespace sd::cli
