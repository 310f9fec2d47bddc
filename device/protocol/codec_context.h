#pragma once
// What one encoding or decoding call works with: a copy of the frame limits
// and flags of the front it runs for, and what the call reports back. Nothing
// here is shared between calls, so fronts of both protocols and several
// threads encode at once without seeing each other's settings.
//
// The only process-wide part is the sequence: the mark (the high 16 bits of
// every sequence number) and the running counter, from which each message
// reserves its range in one atomic step so numbers stay unique across fronts.

#include "base/bytes.h"
#include "device/protocol/codec_errors.h"

#include <QDateTime>
#include <atomic>
#include <cstdint>
#include <functional>

namespace sd {

struct TFrameSettings {
    uint32_t unit_size = 1024;      // payload bytes per packet when data is cut
    uint32_t max_frame_len = 1152;  // largest acceptable length field of a received frame
    uint32_t min_frame_len = 0;     // smallest acceptable received frame (binary protocol)
    bool escape = false;            // byte stuffing (binary protocol)
    bool checksum = false;          // frames carry a 16-bit sum

    // The protocol flag byte: escape flag (bit 0) + 2 x checksum flag (bit 1).
    uint8_t flag() const { return uint8_t((escape ? 1 : 0) | (checksum ? 2 : 0)); }
    void set_flag(uint8_t f) {
        escape = (f & 1) != 0;
        checksum = (f & 2) != 0;
    }
    // A packet carries its slice length and the unit size in 2 bytes, and a
    // unit below 16 bytes would cut data into absurdly many packets.
    static bool unit_size_ok(uint32_t v) { return v >= 16 && v <= 60000; }

    static TFrameSettings tlv();     // frames up to 1152, no stuffing, no sum
    static TFrameSettings binary();  // frames of 28 to 512, stuffing and sum
};

// One encoding: the settings it reads and the first error it meets.
struct TEncodeCtx {
    TFrameSettings frame = TFrameSettings::tlv();
    // Local clock for commands that send the current time; empty = the system's.
    std::function<QDateTime()> clock;
    uint8_t error = kErrNone;

    QDateTime now() const { return clock ? clock() : QDateTime::currentDateTime(); }
    // Records code unless an error is recorded already (the first cause wins).
    void record(uint8_t code) {
        if (error == kErrNone) error = code;
    }
    TBytes fail(uint8_t code) {
        record(code);
        return {};
    }
    bool fail_with(uint8_t code) {
        record(code);
        return false;
    }
};

// One decoding: the settings and options it reads and what it counts.
struct TDecodeCtx {
    TFrameSettings frame = TFrameSettings::tlv();
    // Binary protocol: decode replies whose sum does not match (card
    // families that compute it differently); they are still counted.
    bool accept_bad_checksum = false;
    // Binary protocol: while on, type-1 frames that are not heartbeats or
    // logins yield no text.
    bool login_ack = false;
    uint32_t bad_checksums = 0;  // frames whose sum did not match
};

// The sequence counter and mark, one per process.
class TSequence {
public:
    static TSequence& instance();

    // Reserves n consecutive counter values in one step; returns the first.
    uint32_t reserve(uint32_t n) { return counter_.fetch_add(n); }
    // The next value to be reserved. Never wrapped here: frames carry its low
    // 16 bits and replies are matched on those.
    uint32_t counter() const { return counter_; }
    // Starts the count elsewhere (a fresh process: the command line, tests).
    void set_counter(uint32_t v) { counter_ = v; }
    // High 16 bits of every sequence number (mark << 16).
    uint32_t mark() const { return mark_; }
    void set_mark16(uint32_t mark16) { mark_ = (mark16 & 0xFFFFu) << 16; }
    // Sequence number of the frame with counter value c.
    uint32_t sno_of(uint32_t c) const { return mark_ | (c & 0xFFFFu); }

private:
    TSequence() = default;
    std::atomic<uint32_t> counter_{0};
    std::atomic<uint32_t> mark_{0xFFFF0000u};
};

inline TSequence& sequence() { return TSequence::instance(); }

}  // namespace sd
