/*
 * Handles the framing of the binary device protocol. raw_bin_frame lays out a frame: start byte,
 * message type, mark, a 2-byte little-endian length of the whole unescaped frame, a 4-byte serial
 * number, a 2-byte user id, the payload, a 16-bit sum over everything before it, and the end byte.
 * stuff_bin_frame then escapes every inner start, escape or end byte. take_bin_frame goes the
 * other way: it finds a delimited frame in a receive buffer, undoes the escaping and checks the
 * mark, length and sum before handing back the fields.
 */
#include "sim_bin_frame.h"

namespace devsim {

namespace {

constexpr uint8_t kStart = 0xA5, kEnd = 0xAE, kEscape = 0xAA, kMark = 0x7B;

// Restores the bytes between start and end; false on an escape with nothing
// after it.
bool unstuff(const uint8_t* p, size_t n, TBytes& out) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != kEscape) {
            out.push_back(p[i]);
            continue;
        }
        // An escape must have a byte after it; each escaped byte is 0x60 above its value, so 0xAA
        // 0x45 restores 0xA5.
        if (++i == n) return false;
        out.push_back(uint8_t(p[i] - 0x60));
    }
    return true;
}

bool decode(const uint8_t* p, size_t n, BinFrame& out) {
    TBytes f;
    f.reserve(n);
    f.push_back(p[0]);
    if (!unstuff(p + 1, n - 2, f)) return false;
    f.push_back(p[n - 1]);
    if (f.size() < kBinOverhead || f[2] != kMark) return false;
    // The length field counts the whole unescaped frame, start and end bytes included, so a frame
    // that lost or gained bytes is rejected here.
    if (get_le(&f[3], 2) != f.size()) return false;
    const size_t body = f.size() - 3;  // bytes the sum covers
    const uint16_t sum = uint16_t(get_le(&f[body], 2));
    if (sum16(f.data(), body) != sum) return false;
    out.type_msg = f[1];
    out.sno = get_le(&f[5], 4);
    out.userid = uint16_t(get_le(&f[9], 2));
    out.payload.assign(f.begin() + long(kBinHeader), f.begin() + long(body));
    out.sum = sum;
    return true;
}

}  // namespace

bool take_bin_frame(TBytes& buf, BinFrame& out) {
    size_t p = 0;
    for (;;) {
        while (p < buf.size() && buf[p] != kStart) ++p;
        if (p == buf.size()) {
            buf.clear();
            return false;
        }
        // A start inside an unfinished frame means that frame was cut short:
        // the later start counts.
        size_t start = p, e = p + 1;
        while (e < buf.size() && buf[e] != kEnd) {
            if (buf[e] == kStart) start = e;
            ++e;
        }
        if (e == buf.size()) {
            buf.erase(buf.begin(), buf.begin() + long(start));
            // A stuffed frame is at most twice kMaxBinFrame plus its two delimiters, since every
            // inner byte can double; past that, waiting longer cannot produce a valid frame.
            if (buf.size() > 2 * kMaxBinFrame + 2) buf.clear();  // no end in sight
            return false;
        }
        const size_t n = e + 1 - start;
        const bool ok = n <= 2 * kMaxBinFrame + 2 && decode(buf.data() + start, n, out);
        // After a bad frame, the scan resumes past its end, so one corrupt frame does not hide the
        // frames after it.
        p = e + 1;
        if (ok) {
            buf.erase(buf.begin(), buf.begin() + long(p));
            return true;
        }
    }
}

TBytes raw_bin_frame(uint8_t type_msg, uint32_t sno, uint16_t userid, const TBytes& payload) {
    TBytes f = {kStart, type_msg, kMark};
    f.reserve(payload.size() + kBinOverhead);
    put_le(f, uint32_t(payload.size() + kBinOverhead), 2);
    put_le(f, sno, 4);
    put_le(f, userid, 2);
    f.insert(f.end(), payload.begin(), payload.end());
    put_le(f, sum16(f.data(), f.size()), 2);
    f.push_back(kEnd);
    return f;
}

TBytes stuff_bin_frame(const TBytes& raw) {
    TBytes f;
    f.reserve(raw.size() + raw.size() / 8 + 2);
    for (size_t i = 0; i < raw.size(); ++i) {
        const uint8_t b = raw[i];
        // The first and last bytes are the delimiters and stay as they are.
        const bool inner = i > 0 && i + 1 < raw.size();
        if (inner && (b == kStart || b == kEscape || b == kEnd)) {
            f.push_back(kEscape);
            f.push_back(uint8_t(b + 0x60));
        } else {
            f.push_back(b);
        }
    }
    return f;
}

}  // namespace devsim
