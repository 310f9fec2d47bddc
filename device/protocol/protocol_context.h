#pragma once
// Protocol settings shared by both device protocols, the sequence counter and
// the last encoding error, in one thread-safe object.

#include <atomic>
#include <cstdint>

namespace sd {

class TProtocolContext {
public:
    static TProtocolContext& instance();

    // Restores the start-up values (binary protocol settings).
    void reset();

    uint32_t unit_size() const { return unit_size_; }
    // Accepts 16..65535 (a packet length is written in 2 bytes); false otherwise.
    bool set_unit_size(uint32_t v);
    uint32_t max_frame_len() const { return max_frame_len_; }
    void set_max_frame_len(uint32_t v) { max_frame_len_ = v; }
    uint32_t min_frame_len() const { return min_frame_len_; }
    void set_min_frame_len(uint32_t v) { min_frame_len_ = v; }

    bool escape() const { return escape_; }
    bool checksum() const { return checksum_; }
    uint8_t get_flag() const { return uint8_t((escape_ ? 1 : 0) | (checksum_ ? 2 : 0)); }
    void set_flag(uint8_t f) { escape_ = (f & 1) != 0; checksum_ = (f & 2) != 0; }

    // Running count of packets sent; never wrapped here (frames carry its low
    // 16 bits, replies are matched on those).
    uint32_t counter() const { return counter_; }
    void set_counter(uint32_t v) { counter_ = v; }
    uint32_t advance_counter(uint32_t n) { return counter_.fetch_add(n); }
    // High 16 bits of every sequence number (mark << 16).
    uint32_t mark() const { return mark_; }
    void set_mark16(uint32_t mark16) { mark_ = (mark16 & 0xFFFFu) << 16; }
    // Sequence number of the frame with counter value c.
    uint32_t sno_of(uint32_t c) const { return mark_ | (c & 0xFFFFu); }

    uint8_t last_error() const { return last_error_; }
    void set_last_error(uint8_t e) { last_error_ = e; }
    // Sets the error only when none is recorded yet.
    void set_error_if_none(uint8_t e) {
        uint8_t zero = 0;
        last_error_.compare_exchange_strong(zero, e);
    }

private:
    TProtocolContext() { reset(); }
    std::atomic<uint32_t> unit_size_{1024};
    std::atomic<uint32_t> max_frame_len_{512};
    std::atomic<uint32_t> min_frame_len_{28};
    std::atomic<bool> escape_{true};
    std::atomic<bool> checksum_{true};
    std::atomic<uint32_t> counter_{0};
    std::atomic<uint32_t> mark_{0xFFFF0000u};
    std::atomic<uint8_t> last_error_{0};
};

inline TProtocolContext& proto() { return TProtocolContext::instance(); }

}  // namespace sd
