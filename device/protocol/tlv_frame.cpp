// Frames, packet lists, data packets, shared elements and the receive-side
// frame scanner of the TLV protocol.

#include "base/log.h"
#include "device/protocol/codec_shared.h"
#include "device/protocol/tlv.h"

#include <QString>
#include <cstring>

namespace sd {

namespace {
// Smallest span the scanner reads a header from: the length sits at offsets 4 and 5 and the flag
// at offset 8, counted from the AA byte.
constexpr size_t kMinFrame = 10;

// Next sequence number of a message: the counter part counts on 16 bits, the
// mark stays. Devices echo only the low 16 bits.
uint32_t next_sno(uint32_t sno) { return (sno & 0xFFFF0000u) | ((sno + 1) & 0xFFFFu); }

// Writes out only on success, so a default the caller set beforehand survives text that is not a
// number.
bool text_number(const QString& s, int& out) {
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    if (ok) out = v;
    return ok;
}
}  // namespace

// Frame layout: an optional 2-byte packet length, AA 55, the high half of sno, the length n, the
// low half of sno, the flag, type_cmd, the data and, with checksums on, a 2-byte sum16. The
// scanner takes n + 6 bytes as the whole frame.
TBytes TData_deal_led_tlv::buildData_sno(TEncodeCtx& ctx, const TBytes& data, uint32_t sno, uint8_t type_cmd,
                                          bool bPkt) {
    const bool cs = ctx.frame.checksum;
    // n counts everything after the length field. Example: 10 data bytes with checksum give n = 16
    // and a 22-byte frame.
    const size_t n = data.size() + (cs ? 6 : 4);
    if (n > 0xFFFF) {
        ctx.record(kErrBadValue);
        log_write("buildData_sno: payload too long", data.size());
        return {};
    }
    TStream s;
    s.data.reserve(data.size() + 14);
    if (bPkt) write_uint(s, 2, 0);
    write_uint(s, 2, 0x55AA);
    write_uint(s, 2, sno >> 16);
    write_uint(s, 2, n);
    write_uint(s, 2, sno & 0xFFFF);
    write_byte(s, cs ? 0xC1 : 0x41);
    write_byte(s, type_cmd);
    s.write(data);
    // The sum starts at AA, past the packet prefix, so it spans exactly the n + 4 bytes that
    // scan_frame checks.
    const size_t start = bPkt ? 2 : 0;
    if (cs) write_uint(s, 2, sum16(s.data.data() + start, s.size() - start));
    if (bPkt) put_uint(s.data, 0, 2, s.size() - 2);
    return std::move(s.data);
}

// Turns each 2-byte-prefixed block of data into one prefixed frame, and one failed frame discards
// the whole list. With bInc each frame takes the next number, e.g. 0x0001FFFF then 0x00010000: the
// counter wraps and the mark stays.
TBytes TData_deal_led_tlv::buildData_pkts(TEncodeCtx& ctx, const TBytes& data, uint32_t sno, uint8_t type_cmd,
                                           bool bInc) {
    TBytes out;
    size_t pos = 0;
    while (data.size() >= pos + 3) {
        TBytes block = next_block(data, pos, 2);
        if (block.empty()) break;
        TBytes frame = buildData_sno(ctx, block, sno, type_cmd, true);
        if (frame.empty()) return {};
        append_bytes(frame, out);
        if (bInc) sno = next_sno(sno);
    }
    return out;
}

// For program data (type_data 0) writes the ids (tags 12, 13, 14) and the save type first. Then
// comes tag 0x12 with count, number, unit and type, then tag 0x13 with this packet's slice of
// data.
void TData_deal_led_tlv::write_pkt_one(const TEncodeCtx& ctx, TStream& fs, const TBytes& data, uint8_t type_data,
                                       size_t pkt_no, size_t len_pkt, size_t count_pkts, int id_pro, int id_rect,
                                       int id_item, int nData_save) {
    const size_t unit = ctx.frame.unit_size;
    if (type_data == 0) {
        buildData_id(fs, 12, id_pro);
        buildData_id(fs, 13, id_rect);
        buildData_id(fs, 14, id_item);
        buildData_type_save(fs, 1 - nData_save);
    }
    // Firmware packets count from 1: packet 0 is the header packet.
    const size_t shift = type_data == 1 ? 1 : 0;
    write_byte(fs, 0x12);
    write_byte(fs, 7);
    write_uint(fs, 2, count_pkts + shift);
    write_uint(fs, 2, pkt_no + shift);
    write_uint(fs, 2, unit);
    write_byte(fs, type_data);
    // The slice is clipped to the data left, and a start past the end gives an empty 0x13.
    // Example: 1000 bytes, unit 512, packet 1 gives from 512 and n 488.
    const size_t from = pkt_no * unit;
    size_t n = len_pkt;
    if (from >= data.size()) n = 0;
    else if (data.size() - from < n) n = data.size() - from;
    write_byte(fs, 0x13);
    write_tlv_len(fs, n);
    if (n) fs.write(data.data() + from, n);
}

// Makes ceil(L / U) packets, each behind a 2-byte length that is patched once the packet is
// written. Empty data or a zero unit returns empty with no error recorded.
TBytes TData_deal_led_tlv::buildData_pkts_bytes(TEncodeCtx& ctx, const TBytes& data, uint8_t type_data, int id_pro,
                                                int id_rect, int id_item, int nData_save) {
    const size_t L = data.size();
    const size_t U = ctx.frame.unit_size;
    if (L == 0 || U == 0) return {};
    size_t count = L / U + (L % U ? 1 : 0);
    // Counts and numbers are written in 2 bytes (firmware adds the header).
    if (count + 1 > 0xFFFF) {
        ctx.record(kErrBadValue);
        log_write("buildData_pkts_bytes: too many packets", count);
        return {};
    }
    TStream s;
    s.data.reserve(L + count * 32);
    for (size_t k = 0; k < count; ++k) {
        const size_t len = (k + 1 == count && L % U) ? L % U : U;
        const size_t at = s.size();
        write_uint(s, 2, 0);
        write_pkt_one(ctx, s, data, type_data, k, len, count, id_pro, id_rect, id_item, nData_save);
        put_uint(s.data, at, 2, s.size() - at - 2);
    }
    return std::move(s.data);
}

void TData_deal_led_tlv::buildData_id(TStream& fs, uint8_t id_type, int id) {
    write_byte(fs, id_type);
    write_byte(fs, 1);
    write_byte(fs, uint8_t(id));
}

void TData_deal_led_tlv::buildData_type_save(TStream& fs, int type_save) {
    write_byte(fs, 9);
    write_byte(fs, 1);
    write_byte(fs, uint8_t(type_save));
}

// The byte after the length is 0 for a program, 1 for a region and 2 for an item, followed by the
// ids down to that level. Tag 25 replaces 8 when bDel_cur is false.
void TData_deal_led_tlv::buildData_delete_pro(TStream& fs, int id_pro, bool bDel_cur) {
    write_byte(fs, bDel_cur ? 8 : 25);
    write_byte(fs, 2);
    write_byte(fs, 0);
    write_byte(fs, uint8_t(id_pro));
}

void TData_deal_led_tlv::buildData_delete_rect(TStream& fs, int id_pro, int id_rect) {
    write_byte(fs, 8);
    write_byte(fs, 3);
    write_byte(fs, 1);
    write_byte(fs, uint8_t(id_pro));
    write_byte(fs, uint8_t(id_rect));
}

void TData_deal_led_tlv::buildData_delete_item(TStream& fs, int id_pro, int id_rect, int id_item) {
    write_byte(fs, 8);
    write_byte(fs, 4);
    write_byte(fs, 2);
    write_byte(fs, uint8_t(id_pro));
    write_byte(fs, uint8_t(id_rect));
    write_byte(fs, uint8_t(id_item));
}

// A missing or non-array "week" gives 255. Otherwise the mask is bit 7 plus bit day - 1 for each
// day 1 to 7. Example: [1, 3] gives 0x85.
uint8_t TData_deal_led_tlv::week_mask(const json& jsInfo) {
    const json* week = js_get(jsInfo, "week");
    if (!week || !week->is_array()) return 255;
    uint8_t mask = 0x80;
    for (const auto& d : *week) {
        const int64_t day = js_as_int(d);
        if (day >= 1 && day <= 7) mask |= uint8_t(1u << (day - 1));
    }
    return mask;
}

// Writes the two-digit numbers at 0, 3, 6 and 9 as one byte each: "08:00-17:30" gives 8, 0, 17,
// 30. A pair that is not a number writes 0.
bool TData_deal_led_tlv::write_span(TStream& fs, const std::string& span) {
    const QString s = QString::fromStdString(span);
    if (s.size() != 11) return false;
    const int at[4] = {0, 3, 6, 9};
    for (int i : at) {
        int v = 0;
        text_number(s.mid(i, 2), v);
        write_byte(fs, uint8_t(v));
    }
    return true;
}

bool TData_deal_led_tlv::buildData_period(TStream& fs, const json* jsInfo, uint8_t type_period) {
    if (!jsInfo || !jsInfo->is_object()) return false;
    const json* period = js_get(*jsInfo, "period");
    const size_t n = (period && period->is_array()) ? period->size() : 0;
    // The element length is one byte: 11 + 4n must fit.
    if (11 + 4 * n > 255) {
        log_write("buildData_period: too many periods", n);
        return false;
    }
    // Built aside and appended only when complete, so a malformed period never
    // leaves half an element behind.
    TStream e;
    write_byte(e, 22);
    write_byte(e, uint8_t(11 + 4 * n));
    write_byte(e, type_period);

    const QString date = QString::fromStdString(js_str(*jsInfo, "date_play", "2000-01-01 3000-12-31"));
    if (date.size() != 21) {
        log_write("buildData_period: bad date_play", date.toStdString());
        return false;
    }
    struct Field { int at, len, width, def; };
    // Each field holds its offset, its character count, the bytes written and the value used when
    // the characters are not a number. These 8 bytes plus type, week mask and count make the fixed
    // 11.
    const Field fields[6] = {{0, 4, 2, 2000}, {5, 2, 1, 1}, {8, 2, 1, 1}, {11, 4, 2, 65535}, {16, 2, 1, 12}, {19, 2, 1, 31}};
    for (const Field& f : fields) {
        int v = f.def;
        text_number(date.mid(f.at, f.len), v);
        write_uint(e, f.width, uint64_t(uint32_t(v)));
    }
    write_byte(e, week_mask(*jsInfo));
    write_byte(e, uint8_t(n));
    for (size_t i = 0; i < n; ++i) {
        const json& span = (*period)[i];
        if (!span.is_string() || !write_span(e, span.get<std::string>())) {
            log_write("buildData_period: bad period", js_dump(span));
            return false;
        }
    }
    fs.write(e.data);
    return true;
}

// Returns 1 with frame_at and frame_len set for a complete frame, 2 for a heartbeat and 255
// otherwise; consumed counts the leading bytes the caller may drop. False starts, bad lengths and
// bad checksums advance one byte, so the search resynchronises.
uint8_t TData_deal_led_tlv::scan_frame(TDecodeCtx& ctx, const uint8_t* data, size_t len, size_t& frame_at,
                                       size_t& frame_len, size_t& consumed) {
    frame_at = frame_len = consumed = 0;
    const uint32_t max_n = ctx.frame.max_frame_len;
    size_t p = 0;
    while (p + 1 < len) {
        // Only AA 55 starts a frame and BB 55 is a heartbeat: jump to the next
        // 0x55 and look at the byte before it.
        const void* hit = std::memchr(data + p + 1, 0x55, len - p - 1);
        if (!hit) {
            p = len - 1;
            break;
        }
        // This is the byte before the 0x55. It is never behind p, since the search began at p + 1.
        p = size_t(static_cast<const uint8_t*>(hit) - data) - 1;
        const uint8_t b0 = data[p];
        if (b0 != 0xAA && b0 != 0xBB) {
            ++p;
            continue;
        }
        if (b0 == 0xBB) {  // heartbeat
            consumed = p + 2;
            return 2;
        }
        if (len - p < kMinFrame) {  // a start without its header yet
            consumed = p;
            return 255;
        }
        const size_t n = get_uint(data, len, p + 4, 2);
        const bool cs = (data[p + 8] & 0x80) != 0;
        if (n > max_n || n < (cs ? 6u : 4u)) {
            ++p;
            continue;
        }
        if (len - p < n + 6) {  // incomplete: keep it, drop the noise before it
            consumed = p;
            return 255;
        }
        // A mismatch is counted and treated as a false start, so a corrupt frame is passed over
        // rather than returned.
        if (cs && sum16(data + p, n + 4) != get_uint(data, len, p + n + 4, 2)) {
            ++ctx.bad_checksums;
            log_trace("parseData_get_data: checksum err at", p);
            ++p;
            continue;
        }
        frame_at = p;
        frame_len = n + 6;
        consumed = p + n + 6;
        return 1;
    }
    // No frame start left: the rest is noise, except a last byte that may
    // begin a start or a heartbeat.
    if (len > 0) {
        const uint8_t last = data[len - 1];
        consumed = (last == 0xAA || last == 0xBB) ? len - 1 : len;
    }
    return 255;
}

uint8_t TData_deal_led_tlv::parseData_get_data(TDecodeCtx& ctx, TBytes& dest, TBytes& data) {
    return codec::take_frame(dest, data, [&](const uint8_t* d, size_t n, size_t& at, size_t& len, size_t& used) {
        return scan_frame(ctx, d, n, at, len, used);
    });
}

// Offset 10 is the first payload byte after flag and type_cmd and is read as the element tag, with
// its length at 11. The checksum flag at 8 keeps the last two bytes out of range. Truncation
// returns empty with cmd and len 0.
TBytes TData_deal_led_tlv::parseData_tlv(const TBytes& data, uint8_t& cmd, size_t& len) {
    cmd = 0;
    len = 0;
    if (data.size() < kMinFrame) return {};
    const size_t end = (data[8] & 0x80) ? data.size() - 2 : data.size();
    if (end < 12) return {};
    size_t off = 11;
    size_t n = 0;
    if (!read_tlv_len(data.data(), end, off, n) || end - off < n) return {};
    cmd = data[10];
    len = n;
    return TBytes(data.begin() + off, data.begin() + off + n);
}

}  // namespace sd
