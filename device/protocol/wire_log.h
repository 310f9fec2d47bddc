#pragma once
// Hex dumps of device bytes for log lines. Frames that set or read back
// network passwords and server settings carry them in clear, so the one way
// to put device bytes into the log is through here: the values of those
// elements are shown as "**" per byte, in complete frames, partial frames
// and frames among noise alike.

#include "base/bytes.h"

#include <string>

namespace sd {

enum class TWire : uint8_t { tlv, binary };

// Upper-case hex, bytes separated by blanks, secret values masked.
std::string wire_hex(TWire wire, const uint8_t* p, size_t n);
inline std::string wire_hex(TWire wire, const TBytes& b) { return wire_hex(wire, b.data(), b.size()); }

}  // namespace sd
