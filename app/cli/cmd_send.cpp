// signdesk-cli send: one command or program document to devices through the
// task engine, with each result printed as it arrives.

#include "app/cli/commands.h"
#include "app/cli/link_options.h"

#include "base/bytes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

namespace sd::cli {

namespace {
const char* kSendUsage =
    "usage: signdesk-cli send [--local IP[:PORT]] [--port-dev N] [--serial PATH[:BAUD]] [--protocol tlv|binary]\n"
    "                         [--timeout MS] [--gap MS] --to ID@ADDRESS [--to ID@ADDRESS ...] (JSON | @FILE)\n"
    "  Sends one command or program document to the devices and prints each result as\n"
    "  it arrives, '<id> <code> <result text>' (1..99 progress, 0 done, -3 device error,\n"
    "  -4 time-out), then 'done <succeeded>/<total>'. Exit 0 when every device\n"
    "  succeeded, 3 otherwise.\n"
    "  --to ID@ADDRESS    a device: its id and IPv4 address (or serial port path with --serial)\n"
    "  --timeout MS       wait for each reply (default 3000)\n"
    "  --gap MS           pause between frames sent (default 10)\n";
}  // namespace

int cmd_send(const Args& args) {
    LinkOptions o;
    long timeout = 3000, gap = 10;
    std::vector<std::pair<std::string, std::string>> to;  // id, address
    std::string doc_arg;
    bool have_doc = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kSendUsage, stdout);
            return 0;
        }
        const int t = take_link_option(args, i, o);
        if (t < 0) return 1;
        if (t > 0) continue;
        if ((a == "--timeout" || a == "--gap" || a == "--to") && !value_follows(args, i)) return 1;
        if (a == "--timeout") {
            if (!parse_int(args[++i], 20, 600000, timeout)) {
                std::fprintf(stderr, "--timeout: milliseconds from 20 expected\n");
                return 1;
            }
        } else if (a == "--gap") {
            if (!parse_int(args[++i], 0, 10000, gap)) {
                std::fprintf(stderr, "--gap: milliseconds expected\n");
                return 1;
            }
        } else if (a == "--to") {
            const std::string v = args[++i];
            const auto at = v.find('@');
            if (at == std::string::npos || at == 0 || at + 1 >= v.size() || v.find(',') < at) {
                std::fprintf(stderr, "--to: ID@ADDRESS expected, got %s\n", v.c_str());
                return 1;
            }
            to.emplace_back(v.substr(0, at), v.substr(at + 1));
        } else if (!have_doc && (a.empty() || a[0] != '-' || a == "-")) {
            doc_arg = a;
            have_doc = true;
        } else {
            std::fprintf(stderr, "unknown argument: %s\n%s", a.c_str(), kSendUsage);
            return 1;
        }
    }
    if (to.empty() || !have_doc) {
        std::fputs(kSendUsage, stderr);
        return 1;
    }
    std::map<std::string, std::string> dest;  // id -> link destination
    std::vector<std::string> ports;
    for (auto& [id, addr] : to) {
        if (dest.count(id)) {
            std::fprintf(stderr, "--to: device %s given twice\n", id.c_str());
            return 1;
        }
        if (o.serial.empty()) {
            if (!is_ipv4(addr)) {
                std::fprintf(stderr, "--to: not an IPv4 address: %s\n", addr.c_str());
                return 1;
            }
            json d = json::object();
            d["ip_dev"] = addr;
            dest[id] = js_dump(d);
        } else {
            dest[id] = serial_dest(addr, o.baud);
            ports.push_back(addr);
        }
    }
    std::string doc;
    if (!read_document_arg(doc_arg, doc)) return 2;

    TTransConfig cfg = link_config(o);
    cfg.time_out_ms = uint32_t(timeout);
    cfg.gap_ms = uint32_t(gap);
    // Silence is noticed within half a time-out, and at least every 3 s.
    cfg.sweep_ms = uint32_t(std::clamp<long>(timeout / 2, 10, 3000));
    cfg.extra_serial_ports.insert(cfg.extra_serial_ports.end(), ports.begin(), ports.end());
    TTransSetup setup;
    setup.set_ready_send([dest](const std::string& id, std::string& d) {
        auto it = dest.find(id);
        if (it == dest.end()) return -1;
        d = it->second;
        return 0;
    });
    if (!open_link(setup, cfg, o)) return 2;
    const TEncoded enc = setup.front()->parse_json(doc);
    if (!enc.ok()) {
        std::fprintf(stderr, "cannot encode the document (error %d)\n", int(enc.error));
        return 2;
    }
    const TBytes& pkts = enc.frames;
    const uint32_t count = enc.count;
    std::string ids;
    for (auto& [id, addr] : to) ids += (ids.empty() ? "" : ",") + id;
    if (!setup.engine()->add_task_send(pkts, 1, enc.first, count, ids)) {
        std::fprintf(stderr, "the engine refused the message\n");
        return 2;
    }
    std::set<std::string> open;
    for (auto& [id, addr] : to) open.insert(id);
    size_t ok = 0;
    // Every device ends with a result by itself; this bound only guards a hang.
    const auto bound = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(uint64_t(count) * 5 * uint64_t(timeout + cfg.sweep_ms + gap) *
                                                     std::max<size_t>(1, to.size() / 50 + 1) + 10000);
    while (!open.empty() && std::chrono::steady_clock::now() < bound) {
        auto r = setup.results().pop_wait(100);
        if (!r || !open.count(r->id_dev)) continue;
        std::printf("%s %d %s\n", r->id_dev.c_str(), r->code, r->ret.c_str());
        std::fflush(stdout);
        if (r->code <= 0) {
            open.erase(r->id_dev);
            if (r->code == 0) ++ok;
        }
    }
    setup.free_trans();
    std::printf("done %zu/%zu\n", ok, to.size());
    return ok == to.size() ? 0 : 3;
}

}  // namespace sd::cli
