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

// Sends one command or program document to the devices named with --to and prints their results as
// they arrive. Each --to gives a device id and an address. The address becomes that device's
// destination: a JSON {"ip_dev":...} text on LAN, or a serial destination when --serial is set.
// The ready-send callback hands the destination to the engine by id. The document is encoded by
// the first transport and queued as one task for all the ids. The loop then collects results until
// every device has a final code or a time bound runs out.
int cmd_send(const Args& args) {
    TCommandLine cl("send", "[options] --to ID@ADDRESS [--to ID@ADDRESS...] (JSON | @FILE)",
                    "Sends one command document {\"cmd\":{...}} or program document\n"
                    "{\"pkts_program\":{...}} to the devices through the task engine and prints\n"
                    "each result as it arrives, '<id> <code> <result text>' (1..99 progress,\n"
                    "0 done, -3 device error, -4 time-out), then 'done <succeeded>/<total>'.\n"
                    "Exit 0 when every device succeeded, 1 bad arguments, 2 the document cannot\n"
                    "be read or encoded or the link cannot be opened, 3 some device did not\n"
                    "succeed.");
    add_link_options(cl);
    cl.add({QStringLiteral("to"),
            QStringLiteral("a device: its id and IPv4 address (or serial port path with --serial); repeat for more"),
            QStringLiteral("ID@ADDRESS")});
    cl.add({QStringLiteral("timeout"), QStringLiteral("wait for each reply, from 20 (default 3000)"),
            QStringLiteral("MS")});
    cl.add({QStringLiteral("gap"), QStringLiteral("pause between frames sent (default 10)"), QStringLiteral("MS")});
    cl.add_argument("document", "the document as JSON text, or @FILE to read it from FILE");
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    LinkOptions o;
    int64_t timeout = 0, gap = 0;
    if (!read_link_options(cl, o) || !cl.number("timeout", 20, 600000, 3000, timeout) ||
        !cl.number("gap", 0, 10000, 10, gap))
        return kExitUsage;
    std::vector<std::pair<std::string, std::string>> to;  // id, address
    for (const QString& v : cl.values("to")) {
        const qsizetype at = v.indexOf(QLatin1Char('@'));
        const qsizetype comma = v.indexOf(QLatin1Char(','));
        if (at <= 0 || at + 1 >= v.size() || (comma >= 0 && comma < at))
            return cl.usage_error(QStringLiteral("--to: ID@ADDRESS expected, got %1").arg(v));
        to.emplace_back(v.left(at).toStdString(), v.mid(at + 1).toStdString());
    }
    if (to.empty()) return cl.usage_error(QStringLiteral("--to is missing"));
    std::map<std::string, std::string> dest;  // id -> link destination
    std::vector<std::string> ports;
    for (auto& [id, addr] : to) {
        // Each id may appear only once, since dest and the open set are keyed by id.
        if (dest.count(id))
            return cl.usage_error(QStringLiteral("--to: device %1 given twice").arg(QString::fromStdString(id)));
        if (o.serial.empty()) {
            if (!is_ipv4(QString::fromStdString(addr)))
                return cl.usage_error(QStringLiteral("--to: not an IPv4 address: %1").arg(QString::fromStdString(addr)));
            json d = json::object();
            d["ip_dev"] = addr;
            dest[id] = js_dump(d);
        } else {
            // On serial the address is a port path, so it is also added to the extra serial ports
            // the link opens.
            dest[id] = serial_dest(addr, o.baud);
            ports.push_back(addr);
        }
    }
    std::string doc;
    if (!cl.read_document(cl.argument(0), doc)) return kExitFailed;

    TTransConfig cfg = link_config(o);
    cfg.time_out_ms = uint32_t(timeout);
    cfg.gap_ms = uint32_t(gap);
    // Silence is noticed within half a time-out, and at least every 3 s.
    cfg.sweep_ms = uint32_t(std::clamp<long>(timeout / 2, 10, 3000));
    cfg.extra_serial_ports.insert(cfg.extra_serial_ports.end(), ports.begin(), ports.end());
    TTransSetup setup;
    // The lambda holds its own copy of dest. An id the engine asks about that is not in the map
    // gets -1 and no destination.
    setup.set_ready_send([dest](const std::string& id, std::string& d) {
        auto it = dest.find(id);
        if (it == dest.end()) return -1;
        d = it->second;
        return 0;
    });
    if (!open_link(cl, setup, cfg, o)) return kExitFailed;
    const TEncoded enc = setup.front()->parse_json(doc);
    if (!enc.ok()) return cl.fail(QStringLiteral("cannot encode the document (error %1)").arg(int(enc.error)));
    std::string ids;
    // For example, --to 7@... --to 8@... gives "7,8", in the order the options were given.
    for (auto& [id, addr] : to) ids += (ids.empty() ? "" : ",") + id;
    if (!setup.engine()->add_task_send(enc.frames, 1, enc.first, enc.count, ids))
        return cl.fail(QStringLiteral("the engine refused the message"));
    // open holds the devices that have not yet sent a final result.
    std::set<std::string> open;
    for (auto& [id, addr] : to) open.insert(id);
    size_t ok = 0;
    // Every device ends with a result by itself; this bound only guards a hang.
    const auto bound = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(uint64_t(enc.count) * 5 * uint64_t(timeout + cfg.sweep_ms + gap) *
                                                     std::max<size_t>(1, to.size() / 50 + 1) + 10000);
    while (!open.empty() && std::chrono::steady_clock::now() < bound) {
        // Each pop waits up to 100 ms. Results for an id that is already closed, or that was never
        // in --to, are ignored.
        auto r = setup.results().pop_wait(100);
        if (!r || !open.count(r->id_dev)) continue;
        std::printf("%s %d %s\n", r->id_dev.c_str(), r->code, r->ret.c_str());
        std::fflush(stdout);
        // Positive codes are progress and keep the device open; zero or below is final, and only 0
        // counts as success.
        if (r->code <= 0) {
            open.erase(r->id_dev);
            if (r->code == 0) ++ok;
        }
    }
    setup.free_trans();
    std::printf("done %zu/%zu\n", ok, to.size());
    // A device still open when the bound ran out counts as not succeeded, so the exit is 3.
    return ok == to.size() ? kExitOk : kExitDevices;
}

}  // namespace sd::cli
