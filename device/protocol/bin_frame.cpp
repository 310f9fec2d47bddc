// Frames, byte stuffing and the frame scanner of the binary protocol, and the
// small helpers its encoders share.

#include "device/protocol/codec_shared.h"
#include "device/protocol/text_fields.h"
#include "device/protocol/bin.h"
#include "device/protocol/bin_internal.h"

#include "base/codepage.h"
#include "base/log.h"

#include <cstring>

namespace sd {

namespace {

// Frame bytes in front of the payload, and after it (sum and end byte).
constexpr size_t kHead = 11;
// The 2-byte sum and the end byte.
constexpr size_t kTail = 3;
// A block longer than this is not a payload of ours.
constexpr size_t kMaxBlock = 2048;

bool needs_escape(uint8_t b) { return b == kBinStart || b == kBinEscape || b == kBinEnd; }

// Next sequence number: the counter part counts on 16 bits, the mark stays.
uint32_t next_sno(uint32_t sno) { return (sno & 0xFFFF0000u) | ((sno + 1) & 0xFFFFu); }

}  // namespace

// ---- shared helpers ----

namespace bin {

void TOut::put(int width, int64_t v, const char* what) {
    // Width 2 allows 0..65535; width 8 or more allows every non-negative value.
    const int64_t limit = width >= 8 ? INT64_MAX : (int64_t(1) << (8 * width)) - 1;
    if (v < 0 || v > limit) {
        // Only the first failure of a payload is logged. The zero written instead keeps the layout
        // intact until done refuses the payload.
        if (ok) log_write("bin: value does not fit its field:", what, v);
        ok = false;
        v = 0;
    }
    write_uint(s, width, uint64_t(v));
}

void TCpText::add_utf8(std::string_view utf8) {
    size_t i = 0;
    while (i < utf8.size()) {
        const size_t n = std::min(utf8_unit_len(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            bytes.push_back(c);
        } else {
            // Non-ASCII text is converted one character at a time, so each recorded end falls
            // after a complete converted character.
            const std::string cp = to_codepage_utf8(utf8.substr(i, n));
            bytes.insert(bytes.end(), cp.begin(), cp.end());
        }
        // The end of every character is recorded so that cut can only stop between whole
        // characters.
        ends.push_back(bytes.size());
        i += n;
    }
}

void TCpText::add_unit(const TBytes& b) {
    if (b.empty()) return;
    bytes.insert(bytes.end(), b.begin(), b.end());
    ends.push_back(bytes.size());
}

TBytes TCpText::cut(size_t max) const {
    if (bytes.size() <= max) return bytes;
    size_t keep = 0;
    for (size_t e : ends) {
        if (e > max) break;
        keep = e;
    }
    // Example: ends 1, 3, 5 and max 4 keep 3 bytes. A first character longer than max keeps
    // nothing.
    return TBytes(bytes.begin(), bytes.begin() + keep);
}

uint8_t size_code(int64_t size) {
    switch (size) {
        case 0: return 0;
        case 24: return 3;
        case 32: return 4;
        case 48: return 6;
        case 64: return 8;
        // Sizes not listed, 16 among them, give code 2.
        default: return 2;
    }
}

uint8_t colour_code(int64_t color) {
    uint8_t code = 0;
    if ((color & 0xFF) >= 128) code |= 1;
    if (((color >> 8) & 0xFF) >= 128) code |= 2;
    if (((color >> 16) & 0xFF) >= 128) code |= 4;
    // Each of the three low bytes of the colour sets one bit when it is at least 128, e.g.
    // 0xFF0000 gives 4. A colour with no such byte, black included, is sent as code 1.
    return code ? code : 1;
}

}  // namespace bin

// ---- frames ----

TBytes TData_deal_led_bin_ex::stuff(const TBytes& frame) {
    // The start and end bytes stay bare; that is what lets the scanner find frame borders.
    if (frame.size() < 3) return frame;
    TBytes out;
    out.reserve(frame.size() + frame.size() / 8 + 4);
    out.push_back(frame.front());
    for (size_t i = 1; i + 1 < frame.size(); ++i) {
        const uint8_t b = frame[i];
        if (needs_escape(b)) {
            out.push_back(kBinEscape);
            // Example: 0xA5 becomes AA 05, 0xAA becomes AA 0A and 0xAE becomes AA 0E.
            out.push_back(uint8_t(b + 0x60));
        } else {
            out.push_back(b);
        }
    }
    out.push_back(frame.back());
    return out;
}

TBytes TData_deal_led_bin_ex::buildData_sno(TEncodeCtx& ctx, const TBytes& data, uint32_t sno, uint8_t type_msg,
                                            bool bPkt, uint16_t userid) {
    // The length field counts the unstuffed frame: 11 header bytes, the payload and 3 trailing
    // bytes.
    const size_t n = data.size() + kHead + kTail;
    if (n > 0xFFFF) {
        ctx.record(kErrBadValue);
        log_write("bin buildData_sno: payload too long", data.size());
        return {};
    }
    TStream s;
    s.data.reserve(n);
    write_byte(s, kBinStart);
    write_byte(s, type_msg);
    write_byte(s, 0x7B);
    write_uint(s, 2, n);
    write_uint(s, 4, sno);
    write_uint(s, 2, userid);
    s.write(data);
    // The sum covers every byte written so far, start byte and header included.
    write_uint(s, 2, sum16(s.data.data(), s.size()));
    write_byte(s, kBinEnd);
    TBytes frame = ctx.frame.escape ? stuff(s.data) : std::move(s.data);
    if (!bPkt) return frame;
    // Stuffing can grow a frame past what the 2-byte prefix can hold, so the size is checked
    // again.
    if (frame.size() > 0xFFFF) {
        ctx.record(kErrBadValue);
        log_write("bin buildData_sno: stuffed frame too long", frame.size());
        return {};
    }
    TStream out;
    write_len_bytes(out, frame);
    return std::move(out.data);
}

TBytes TData_deal_led_bin_ex::buildData_pkts(TEncodeCtx& ctx, const TBytes& data, uint32_t sno, uint8_t type_msg,
                                             bool bInc) {
    TBytes out;
    size_t pos = 0;
    while (pos < data.size()) {
        const size_t len = get_uint(data, pos, 2);
        if (data.size() - pos < 2 || len == 0 || len > kMaxBlock || data.size() - pos - 2 < len) {
            // Only the head of the list (length and command code): payloads
            // may carry passwords.
            log_write("---buildData_pkts err!", hex_text(data.data(), std::min<size_t>(data.size(), 6)),
                      data.size(), pos, len);
            return {};
        }
        // Each block of the list is a 2-byte length followed by that many payload bytes, and each
        // becomes one length-prefixed frame with user id 1.
        const TBytes block(data.begin() + pos + 2, data.begin() + pos + 2 + len);
        pos += 2 + len;
        TBytes frame = buildData_sno(ctx, block, sno, type_msg, true, 1);
        if (frame.empty()) return {};
        append_bytes(frame, out);
        // Without bInc every frame of the list keeps the same sequence number.
        if (bInc) sno = next_sno(sno);
    }
    return out;
}

// ---- receive side ----

uint8_t TData_deal_led_bin_ex::scan_frame(TDecodeCtx& ctx, const uint8_t* data, size_t len, size_t& frame_at,
                                          size_t& frame_len, size_t& consumed) {
    frame_at = frame_len = consumed = 0;
    if (len == 0) return 255;
    const void* s = std::memchr(data, kBinStart, len);
    if (!s) {  // no start at all: everything is noise
        // With no start byte nothing can become a frame, so the caller may drop every byte.
        consumed = len;
        return 255;
    }
    const size_t first = size_t(static_cast<const uint8_t*>(s) - data);
    const void* e = std::memchr(data + first + 1, kBinEnd, len - first - 1);
    if (!e) {
        // Incomplete: keep the last start. A candidate longer than any
        // stuffed frame can be will never end well; drop it.
        const size_t last = size_t(static_cast<const uint8_t*>(memrchr(data + first, kBinStart, len - first)) - data);
        // Stuffing at most doubles the bytes between the two borders; with max_frame_len 100 a
        // pending candidate may reach 202 bytes.
        const size_t max_stuffed = 2 * size_t(ctx.frame.max_frame_len) + 2;
        consumed = len - last > max_stuffed ? len : last;
        return 255;
    }
    const size_t end = size_t(static_cast<const uint8_t*>(e) - data);
    // The last start before the end byte counts.
    const size_t start = size_t(static_cast<const uint8_t*>(memrchr(data + first, kBinStart, end - first)) - data);
    frame_at = start;
    frame_len = end - start + 1;
    consumed = end + 1;
    return 1;
}

uint8_t TData_deal_led_bin_ex::parseData_get_data(TDecodeCtx& ctx, TBytes& dest, TBytes& data) {
    return codec::take_frame(dest, data, [&](const uint8_t* d, size_t n, size_t& at, size_t& len, size_t& used) {
        return scan_frame(ctx, d, n, at, len, used);
    });
}

}  // namespace sd
