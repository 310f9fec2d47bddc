#pragma once
// Link options shared by "scan" and "send": where the program listens, where
// devices listen, serial port, protocol.

#include "device/transport/link_setup.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace sd::cli {

struct LinkOptions {
    std::string local_ip = "0.0.0.0";
    int local_port = 9001;
    int port_dev = 9090;
    std::string serial;  // path; empty = UDP
    int baud = 115200;
    std::string protocol = "tlv";
};

inline bool parse_int(const std::string& s, long lo, long hi, long& out) {
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const long v = std::strtol(s.c_str(), nullptr, 10);
    if (errno || v < lo || v > hi) return false;
    out = v;
    return true;
}

inline bool is_ipv4(const std::string& s) {
    in_addr a{};
    return inet_pton(AF_INET, s.c_str(), &a) == 1;  // dotted quads only
}

// True when an option at args[i] has a value after it; otherwise says so.
template <typename Args>
bool value_follows(const Args& args, size_t i) {
    if (i + 1 < args.size()) return true;
    std::fprintf(stderr, "%s needs a value\n", args[i].c_str());
    return false;
}

// Takes one link option at args[i] (advancing i past its value); 1 taken,
// 0 not a link option, -1 bad value (message printed).
template <typename Args>
int take_link_option(const Args& args, size_t& i, LinkOptions& o) {
    const std::string& a = args[i];
    if (a != "--local" && a != "--port-dev" && a != "--serial" && a != "--protocol") return 0;
    if (!value_follows(args, i)) return -1;
    const std::string v = args[++i];
    long n = 0;
    if (a == "--local") {
        const auto colon = v.find(':');
        o.local_ip = v.substr(0, colon);
        if (!is_ipv4(o.local_ip)) {
            std::fprintf(stderr, "--local: not an IPv4 address: %s\n", o.local_ip.c_str());
            return -1;
        }
        if (colon != std::string::npos) {
            if (!parse_int(v.substr(colon + 1), 0, 65535, n)) {
                std::fprintf(stderr, "--local: bad port in %s\n", v.c_str());
                return -1;
            }
            o.local_port = int(n);
        }
    } else if (a == "--port-dev") {
        if (!parse_int(v, 1, 65535, n)) {
            std::fprintf(stderr, "--port-dev: bad port %s\n", v.c_str());
            return -1;
        }
        o.port_dev = int(n);
    } else if (a == "--serial") {
        o.serial = v;
        const auto colon = v.rfind(':');
        if (colon != std::string::npos && parse_int(v.substr(colon + 1), 1, 4000000, n)) {
            o.serial = v.substr(0, colon);
            o.baud = int(n);
        }
        if (o.serial.empty()) {
            std::fprintf(stderr, "--serial needs a port path\n");
            return -1;
        }
    } else {
        if (v != "tlv" && v != "binary") {
            std::fprintf(stderr, "--protocol: tlv or binary\n");
            return -1;
        }
        o.protocol = v;
    }
    return 1;
}

inline std::string serial_dest(const std::string& path, int baud) {
    json j = json::object();
    j["comm"] = path;
    j["baudrate"] = baud;
    return js_dump(j);
}

// Engine configuration for the options (no periodic scan: the commands scan
// only when asked).
inline TTransConfig link_config(const LinkOptions& o) {
    TTransConfig c;
    c.type_protocal = o.protocol == "tlv" ? 1 : 0;
    c.auto_scan = false;
    if (o.serial.empty()) {
        c.type_trans = 2;
        c.ip_local = o.local_ip;
        c.port_local = o.local_port;
        c.port_dev = o.port_dev;
    } else {
        c.type_trans = 3;
        c.param_comm = "[" + serial_dest(o.serial, o.baud) + "]";
        c.extra_serial_ports = {o.serial};  // the operator named it
    }
    return c;
}

// Sets the engine up for cfg and opens the link; false with the reason on
// stderr.
inline bool open_link(TTransSetup& setup, const TTransConfig& cfg, const LinkOptions& o) {
    if (!setup.init_trans(cfg)) {
        std::fprintf(stderr, "protocol %s is not available\n", o.protocol.c_str());
        return false;
    }
    // No window here: this thread's event loop may run until the link is up.
    if (!wait_for_done<bool>([&](QObject* c, std::function<void(bool)> d) { setup.open_async(c, std::move(d)); })) {
        std::fprintf(stderr, "cannot open the link (%s)\n", TTransSetup::start_warning(cfg.type_trans).second.c_str());
        return false;
    }
    return true;
}

}  // namespace sd::cli
