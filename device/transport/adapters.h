#pragma once
// What the machine offers the links: network adapters (IPv4, up and running,
// loopback last) and the serial ports present.

#include <cstdint>
#include <string>
#include <vector>

namespace sd {

struct TAdapter {
    std::string name;
    std::string ip;         // IPv4 address
    std::string broadcast;  // subnet broadcast address, "" when none
    bool loopback = false;
};

std::vector<TAdapter> list_adapters();
// A dotted-quad IPv4 address as a number in host order ("1.2.3" is not taken
// for 1.2.0.3, nor "01.2.3.4" for 1.2.3.4); false for anything else.
bool parse_ipv4(const std::string& text, uint32_t& out);
// Subnet broadcast addresses of the local adapters.
std::vector<std::string> local_broadcasts();
// Serial ports present, by name ("ttyUSB0") and by path ("/dev/ttyUSB0").
std::vector<std::string> list_serial_ports();
// True when the name or path is one of the ports present.
bool serial_port_present(const std::string& name, const std::vector<std::string>& present);

}  // namespace sd
