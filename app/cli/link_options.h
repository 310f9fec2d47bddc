#pragma once
// Link options shared by "scan" and "send": where the program listens, where
// devices listen, serial port, protocol.

#include "app/cli/commands.h"

#include "device/transport/link_setup.h"

#include <functional>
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

// Adds --local, --port-dev, --serial and --protocol to the command line.
void add_link_options(TCommandLine& cl);
// Reads them after parsing; false after a usage error message.
bool read_link_options(const TCommandLine& cl, LinkOptions& o);

// A dotted-quad IPv4 address.
bool is_ipv4(const QString& s);

// The link destination of a serial device.
std::string serial_dest(const std::string& path, int baud);

// Engine configuration for the options (no periodic scan: the commands scan
// only when asked).
TTransConfig link_config(const LinkOptions& o);

// Sets the engine up for cfg and opens the link; false after a message.
bool open_link(const TCommandLine& cl, TTransSetup& setup, const TTransConfig& cfg, const LinkOptions& o);

// Sends the device-information query now and again every second for wait_ms,
// passing each reply object to on_reply; false when the first query could
// not be sent.
bool scan_replies(TTransSetup& setup, int wait_ms, const std::function<void(const json&)>& on_reply);

}  // namespace sd::cli
