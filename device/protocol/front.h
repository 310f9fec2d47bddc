#pragma once
// Protocol fronts: the one thing the rest of the program uses to turn a
// command or program document into frames, and a receive buffer into result
// texts. Creating a front sets the protocol settings for its protocol.

#include "base/bytes.h"
#include "base/json.h"
#include <memory>
#include <mutex>
#include <string>

namespace sd {

// Return codes of parse_bin beyond the decoder's own (0 result, 1 login,
// 6 identity request).
constexpr uint8_t kParseHeartbeat = 2;      // a heartbeat was consumed; no message
constexpr uint8_t kParseUndecodable = 254;  // a frame was consumed but not understood; ret is the error text
constexpr uint8_t kParseNothing = 255;      // no complete frame left

class TLED_parse {
public:
    virtual ~TLED_parse() = default;

    uint8_t get_flag() const;
    void set_flag(uint8_t flag);
    // Packet list of length-prefixed frames; empty on failure (the last
    // encoding error tells why). Advances the sequence counter by the number
    // of frames built.
    TBytes parse_json(const std::string& strData);
    // Takes at most one frame (or heartbeat) out of the buffer and decodes it.
    // 255 = nothing (more) to take; ret holds the result text.
    uint8_t parse_bin(TBytes& data, std::string& ret);

    // Kind of link the front serves (2 = serial); informational for the TLV front.
    void set_link_kind(int kind) { link_kind_ = kind; }
    int link_kind() const { return link_kind_; }

protected:
    virtual TBytes parse_json_ex(const std::string& strData) = 0;
    virtual uint8_t parse_bin_ex(TBytes& data, std::string& ret) = 0;
    int link_kind_ = 0;
};

class TLED_Parse_tlv : public TLED_parse {
public:
    TLED_Parse_tlv();

protected:
    TBytes parse_json_ex(const std::string& strData) override;
    uint8_t parse_bin_ex(TBytes& data, std::string& ret) override;
};

// Front of the older binary protocol: maximum frame length 512, minimum 28,
// escape and checksum on; clears the login-acknowledge switch.
class TLED_Parse_gprs : public TLED_parse {
public:
    TLED_Parse_gprs();

protected:
    TBytes parse_json_ex(const std::string& strData) override;
    uint8_t parse_bin_ex(TBytes& data, std::string& ret) override;
};

}  // namespace sd
