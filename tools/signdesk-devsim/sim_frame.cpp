/*
 * Reads and writes the TLV frame layout: AA 55, mark, length n, number, flags, type, payload and
 * an optional sum. Here n counts from the number to the end of the frame, so the whole frame is n
 * + 6 bytes. take_frame scans a receive buffer for frames, and elements splits a payload into
 * tag-length-value items. put_element and build_frame produce the same encodings for replies.
 */
#include "sim_frame.h"

namespace devsim {

bool take_frame(TBytes& buf, Frame& out) {
    size_t p = 0;
    while (p + 1 < buf.size()) {
        if (!(buf[p] == 0xAA && buf[p + 1] == 0x55)) {
            ++p;
            continue;
        }
        // Ten bytes reach the type byte; with fewer, the frame is still arriving.
        if (buf.size() - p < 10) break;  // wait for the rest of the header
        const size_t n = size_t(buf[p + 4]) | (size_t(buf[p + 5]) << 8);
        const bool cs = (buf[p + 8] & 0x80) != 0;
        // Flag bit 7 means a sum follows. The smallest n is 4 (number, flags and type), or 6 with
        // the sum. A bad length skips only this start pair, so a real frame inside it is still
        // found.
        if (n > kMaxFrameN || n < (cs ? 6u : 4u)) {
            ++p;
            continue;
        }
        if (buf.size() - p < n + 6) break;  // wait for the rest of the frame
        if (cs) {
            // The sum covers all n + 4 bytes before it. A 3-byte payload with a sum gives n = 9
            // and a 15-byte frame, with the sum at offsets 13 and 14.
            const uint16_t want = uint16_t(buf[p + n + 4] | (buf[p + n + 5] << 8));
            if (sum16(buf.data() + p, n + 4) != want) {
                ++p;
                continue;
            }
        }
        out.mark = uint16_t(buf[p + 2] | (buf[p + 3] << 8));
        out.sno16 = uint16_t(buf[p + 6] | (buf[p + 7] << 8));
        out.flags = buf[p + 8];
        out.type = buf[p + 9];
        const size_t end = p + 6 + n - (cs ? 2 : 0);
        out.payload.assign(buf.begin() + long(p + 10), buf.begin() + long(end));
        out.sum = sum16(buf.data() + p, n + 6);
        buf.erase(buf.begin(), buf.begin() + long(p + n + 6));
        return true;
    }
    // Keep at most the bytes that may still start a frame.
    if (p > 0) buf.erase(buf.begin(), buf.begin() + long(p));
    if (buf.size() > 4 * kMaxFrameN) buf.clear();
    return false;
}

TBytes build_frame(uint16_t mark, uint16_t sno16, uint8_t type, const TBytes& payload, bool checksum) {
    TBytes f = {0xAA, 0x55};
    f.reserve(payload.size() + 12);
    put_le(f, mark, 2);
    put_le(f, uint32_t(payload.size() + (checksum ? 6 : 4)), 2);
    put_le(f, sno16, 2);
    f.push_back(checksum ? 0xC1 : 0x41);
    f.push_back(type);
    f.insert(f.end(), payload.begin(), payload.end());
    if (checksum) put_le(f, sum16(f.data(), f.size()), 2);
    return f;
}

std::vector<Element> elements(const TBytes& payload) {
    std::vector<Element> out;
    size_t p = 0;
    while (p + 2 <= payload.size()) {
        Element e;
        e.tag = payload[p++];
        size_t len = payload[p++];
        // 0x81 and 0x82 announce one or two following length bytes, lowest first. Larger values
        // end parsing, and values up to 0x80 are the length itself.
        if (len == 0x81) {
            if (p + 1 > payload.size()) break;
            len = payload[p++];
        } else if (len == 0x82) {
            if (p + 2 > payload.size()) break;
            len = size_t(payload[p]) | (size_t(payload[p + 1]) << 8);
            p += 2;
        } else if (len > 0x82) {
            break;
        }
        if (len > payload.size() - p) break;
        e.value.assign(payload.begin() + long(p), payload.begin() + long(p + len));
        p += len;
        out.push_back(std::move(e));
    }
    return out;
}

void put_element(TBytes& out, uint8_t tag, const TBytes& value) {
    out.push_back(tag);
    const size_t n = value.size();
    // A 200-byte value gets the length bytes 81 C8; a 300-byte one gets 82 2C 01.
    if (n < 128) {
        out.push_back(uint8_t(n));
    } else if (n < 256) {
        out.push_back(0x81);
        out.push_back(uint8_t(n));
    } else {
        out.push_back(0x82);
        out.push_back(uint8_t(n));
        out.push_back(uint8_t(n >> 8));
    }
    out.insert(out.end(), value.begin(), value.end());
}

}  // namespace devsim
