/*
 * Turns --local, --port-dev, --serial and --protocol into a LinkOptions, and that into a
 * TTransConfig for either UDP or a serial port. open_link hands the configuration to TTransSetup
 * and waits in the event loop for the link to open. scan_replies then repeats the device query
 * until its time is up, handing each reply object to a callback. The order is add_link_options
 * before parse, read_link_options after it, then link_config, open_link and finally scanning.
 */
#include "app/cli/link_options.h"

#include "device/transport/adapters.h"
#include "device/transport/link_thread.h"

#include <algorithm>
#include <chrono>

namespace sd::cli {

namespace {

// The range check happens in 64 bits, so the narrowing to int is exact.
bool int_number(const QString& text, int lo, int hi, int& out) {
    int64_t v = 0;
    if (!parse_number(text, lo, hi, v)) return false;
    out = int(v);
    return true;
}

}  // namespace

bool is_ipv4(const QString& s) {
    uint32_t v = 0;
    // Only validity is wanted; the parsed value is dropped.
    return parse_ipv4(s.toStdString(), v);
}

void add_link_options(TCommandLine& cl) {
    cl.add({QStringLiteral("local"), QStringLiteral("address and port to listen on (default 0.0.0.0:9001; port 0: any free one)"),
            QStringLiteral("IP[:PORT]")});
    cl.add({QStringLiteral("port-dev"), QStringLiteral("the devices' UDP port (default 9090)"), QStringLiteral("N")});
    cl.add({QStringLiteral("serial"), QStringLiteral("use a serial port instead of UDP (default baud 115200)"),
            QStringLiteral("PATH[:BAUD]")});
    cl.add(protocol_option());
}

bool read_link_options(const TCommandLine& cl, LinkOptions& o) {
    auto bad = [&cl](const QString& message) {
        cl.usage_error(message);
        return false;
    };
    if (cl.is_set("local")) {
        const QString v = cl.value("local");
        const qsizetype colon = v.indexOf(QLatin1Char(':'));
        const QString ip = colon < 0 ? v : v.left(colon);
        if (!is_ipv4(ip)) return bad(QStringLiteral("--local: not an IPv4 address: %1").arg(ip));
        o.local_ip = ip.toStdString();
        if (colon >= 0 && !int_number(v.mid(colon + 1), 0, 65535, o.local_port))
            return bad(QStringLiteral("--local: bad port in %1").arg(v));
    }
    if (cl.is_set("port-dev") && !int_number(cl.value("port-dev"), 1, 65535, o.port_dev))
        return bad(QStringLiteral("--port-dev: bad port %1").arg(cl.value("port-dev")));
    if (cl.is_set("serial")) {
        QString path = cl.value("serial");
        const qsizetype colon = path.lastIndexOf(QLatin1Char(':'));
        // The text after the last colon is taken as the baud rate only when it is a number from 1
        // to 4000000: "/dev/ttyUSB0:9600" gives that path at 9600, while "/dev/ttyUSB0:x" stays a
        // whole path.
        if (colon >= 0 && int_number(path.mid(colon + 1), 1, 4000000, o.baud)) path.truncate(colon);
        // ":9600" leaves an empty path.
        if (path.isEmpty()) return bad(QStringLiteral("--serial needs a port path"));
        o.serial = path.toStdString();
    }
    o.protocol = read_protocol(cl);
    // An empty protocol means read_protocol has already printed the usage error.
    return !o.protocol.empty();
}

std::string serial_dest(const std::string& path, int baud) {
    json j = json::object();
    j["comm"] = path;
    j["baudrate"] = baud;
    return js_dump(j);
}

TTransConfig link_config(const LinkOptions& o) {
    TTransConfig c;
    // tlv maps to 1 and binary to 0.
    c.type_protocal = o.protocol == "tlv" ? 1 : 0;
    c.auto_scan = false;
    if (o.serial.empty()) {
        c.type_trans = 2;
        c.ip_local = o.local_ip;
        c.port_local = o.local_port;
        c.port_dev = o.port_dev;
    } else {
        c.type_trans = 3;
        // The serial destination is wrapped as a one-element JSON array.
        c.param_comm = "[" + serial_dest(o.serial, o.baud) + "]";
        c.extra_serial_ports = {o.serial};  // the operator named it
    }
    return c;
}

bool open_link(const TCommandLine& cl, TTransSetup& setup, const TTransConfig& cfg, const LinkOptions& o) {
    if (!setup.init_trans(cfg)) {
        cl.fail(QStringLiteral("protocol %1 is not available").arg(QString::fromStdString(o.protocol)));
        return false;
    }
    // No window here: this thread's event loop may run until the link is up.
    if (!wait_for_done<bool>([&](QObject* c, std::function<void(bool)> d) { setup.open_async(c, std::move(d)); })) {
        cl.fail(QStringLiteral("cannot open the link (%1)")
                    .arg(QString::fromStdString(TTransSetup::start_warning(cfg.type_trans).second)));
        return false;
    }
    return true;
}

namespace {
// A query or its answer can be lost, or a sign can still be starting: the
// query goes out again at this interval while the scan waits.
constexpr auto kRequery = std::chrono::milliseconds(1000);
}  // namespace

bool scan_replies(TTransSetup& setup, int wait_ms, const std::function<void(const json&)>& on_reply) {
    // Only the first query's failure ends the scan; later re-queries are sent without a check.
    if (!setup.scan_now()) return false;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(wait_ms);
    auto next_query = start + kRequery;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) break;
        if (now >= next_query) {
            setup.scan_now();
            // Advancing from the schedule rather than from now keeps queries on whole intervals:
            // with wait_ms 2500 they go out at 0, 1000 and 2000 ms.
            next_query += kRequery;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(end, next_query) - now);
        // Each wait lasts until the nearer of the end and the next query, clamped to 1–100 ms, so
        // the deadline is checked often.
        auto r = setup.results().pop_wait(int(std::clamp<long long>(left.count(), 1, 100)));
        // Only results with an empty id_dev are taken as scan replies; other results and answers
        // that are not JSON objects are dropped.
        if (!r || !r->id_dev.empty()) continue;
        auto j = js_parse(r->ret);
        if (j && j->is_object()) on_reply(*j);
    }
    return true;
}

}  // namespace sd::cli
