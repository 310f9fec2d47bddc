// signdesk-cli scan: find devices on the network or on a serial port.

#include "app/cli/commands.h"
#include "app/cli/link_options.h"

#include <chrono>
#include <cstdio>
#include <set>

namespace sd::cli {

namespace {
const char* kScanUsage =
    "usage: signdesk-cli scan [--local IP[:PORT]] [--target IP] [--port-dev N] [--serial PATH[:BAUD]]\n"
    "                         [--wait MS] [--protocol tlv|binary]\n"
    "  Sends the device-information query (to --target, default the broadcast address,\n"
    "  or on the serial port) and prints one line per device that answers within the\n"
    "  wait: '<id> <address> <version> <model>'.\n"
    "  --local IP[:PORT]  address and port to listen on (default 0.0.0.0:9001)\n"
    "  --target IP        where the query goes (default 255.255.255.255)\n"
    "  --port-dev N       the devices' UDP port (default 9090)\n"
    "  --serial PATH[:BAUD]  scan on a serial port instead (default baud 115200)\n"
    "  --wait MS          how long to collect answers (default 3000)\n";
}  // namespace

int cmd_scan(const Args& args) {
    LinkOptions o;
    std::string target = "255.255.255.255";
    long wait_ms = 3000;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kScanUsage, stdout);
            return 0;
        }
        const int t = take_link_option(args, i, o);
        if (t < 0) return 1;
        if (t > 0) continue;
        if ((a == "--target" || a == "--wait") && !value_follows(args, i)) return 1;
        if (a == "--target") {
            target = args[++i];
            if (!is_ipv4(target)) {
                std::fprintf(stderr, "--target: not an IPv4 address: %s\n", target.c_str());
                return 1;
            }
        } else if (a == "--wait") {
            if (!parse_int(args[++i], 0, 600000, wait_ms)) {
                std::fprintf(stderr, "--wait: milliseconds expected\n");
                return 1;
            }
        } else {
            std::fprintf(stderr, "unknown argument: %s\n%s", a.c_str(), kScanUsage);
            return 1;
        }
    }
    TTransConfig cfg = link_config(o);
    cfg.scan_target = target;
    TTransSetup setup;
    if (!open_link(setup, cfg, o)) return 2;
    if (!setup.scan_now()) {
        std::fprintf(stderr, "the scan could not be sent\n");
        return 2;
    }
    std::set<std::string> seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        auto r = setup.results().pop_wait(int(std::min<long long>(left.count(), 100)));
        if (!r || !r->id_dev.empty()) continue;
        auto j = js_parse(r->ret);
        if (!j || !j->is_object()) continue;
        const std::string id = js_str(*j, "id_dev"), addr = js_str(*j, "param");
        if (id.empty() || !seen.insert(id + " " + addr).second) continue;
        std::printf("%s %s %s %s\n", id.c_str(), addr.c_str(), js_str(*j, "version").c_str(),
                    js_str(*j, "model").c_str());
        std::fflush(stdout);
    }
    setup.free_trans();
    return 0;
}

}  // namespace sd::cli
