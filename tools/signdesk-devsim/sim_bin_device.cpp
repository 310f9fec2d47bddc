// A controller card of the older binary protocol.
//
// Every request payload starts with three bytes and a one-letter command code
// at offset 3; a query is 2, 0, 0, code. The reply repeats the first byte (2
// for a query, else 0), two zero bytes and the code, then a status byte (0 =
// done), the data of a query, and the card's 10-character id. Set commands
// store the bytes after the code, which are laid out exactly as the query of
// the same code reads them back.

#include "sim_device.h"

#include <algorithm>

namespace devsim {

namespace {

constexpr uint8_t kQuery = 2;
constexpr uint8_t kInfo = 'N';
constexpr uint8_t kGpio = '\\';
constexpr uint8_t kProgram = 'J';
constexpr uint8_t kSubtitle = 1;
constexpr uint8_t kUpgrade = '^';
constexpr uint8_t kTypeProgram = 3;
// A binary card reports a checksum error with the status the program resends on.
constexpr uint8_t kChecksumStatus = 66;
constexpr size_t kItemHeader = 24;
constexpr size_t kMaxValue = 1024;
constexpr size_t kMaxGpio = 256;

// Saved data items: program items, firmware images and subtitle pictures.
constexpr uint8_t kKindItem = 0, kKindFirmware = 1, kKindSubtitle = 2;

TBytes text(const char* s) { return TBytes(s, s + std::char_traits<char>::length(s)); }

TBytes with_hb(TBytes t, uint16_t sec_hb) {
    put_le(t, sec_hb, 2);
    return t;
}

}  // namespace

TBytes Device::bin_read_back(uint8_t code) {
    if (code == kInfo) return TBytes(id_.begin(), id_.end());
    if (auto it = values_.find(code); it != values_.end()) return it->second;
    switch (code) {
    case 'P': return {64 / 8, 0, 32 / 8, 0, 1, 0, 0, 1};      // 64 x 32, one colour
    case 'R': return {1};                                     // power type 1
    case 'I': return {0, 8};                                  // fixed brightness 8
    case 'M': return with_hb(text("127.0.0.1,9090,cmnet,"), 30);
    case 'Z':                                                 // type 1, addresses as stored
        return {1, 1, 0, 0, 127, 1, 0, 0, 127, 1, 0, 0, 127, 0x82, 0x23, 30, 0, 0, 0, 0, 255};
    case '[': {  // type 0, user, password, server, port, then the heartbeat
        TBytes v = {0};
        const TBytes t = text("sim,00000000,127.0.0.1,9090,");
        v.insert(v.end(), t.begin(), t.end());
        return with_hb(v, 30);
    }
    case kGpio: return {0, 4, 0, 0, 0, 0, 0};                 // four outputs, all off
    case 0x40: return {100, 0, 0, 23};                        // threshold 100 from 00:00 to 23:00
    case 'A': return {8, 0, 1, 1 + 4};                        // program 1 at 08:00
    default: return {};
    }
}

void Device::bin_apply_set(const TBytes& p) {
    const uint8_t code = p[3];
    switch (code) {
    case 'P':
    case 'R':
    case 'I':
    case 'M':
    case 'Z':
    case '[':
    case 0x40:
    case 'A':
        if (p.size() - 4 <= kMaxValue) values_[code].assign(p.begin() + 4, p.end());
        break;
    case kGpio: {
        // 0 at offset 4, the output count n, then one byte per output: its
        // state OR 0x10, or 0 to leave it as it is. (1 at offset 4 is a
        // pass-through transfer, which changes nothing here.)
        if (p.size() < 7 || p[4] != 0) break;
        const size_t n = std::min<size_t>({get_le(&p[5], 2), p.size() - 7, kMaxGpio});
        if (!values_.count(kGpio)) values_[kGpio] = bin_read_back(kGpio);
        TBytes& v = values_[kGpio];
        const size_t have = v.size() - 3;
        if (n > have) v.resize(3 + n, 0);
        const size_t outputs = v.size() - 3;
        v[1] = uint8_t(outputs);
        v[2] = uint8_t(outputs >> 8);
        for (size_t i = 0; i < n; ++i)
            if (p[7 + i] & 0x10) v[3 + i] = uint8_t(p[7 + i] & ~0x10);
        break;
    }
    case kUpgrade: bin_take_firmware(p); break;
    default: break;  // time, delete, real-time text: acknowledged only
    }
}

void Device::bin_take_program(const TBytes& p) {
    if (p[3] == kSubtitle) {
        // 0, 0, 0, 1, count, number, program (2); the first packet then
        // carries the name (length and text); every packet the data (length, data).
        if (p.size() < 8) return;
        const uint16_t count = p[4], no = p[5];
        const int pro = int(get_le(&p[6], 2));
        size_t at = 8;
        if (no == 0) {
            if (at >= p.size()) return;
            at += 1 + size_t(p[at]);
        }
        if (at + 2 > p.size()) return;
        const size_t n = get_le(&p[at], 2);
        at += 2;
        if (n > p.size() - at) return;
        gather({kKindSubtitle, pro, -1, -1}, count, no, 0, TBytes(p.begin() + long(at), p.begin() + long(at + n)));
        return;
    }
    // The property block (command 0 at offset 5) needs no keeping; an item
    // block has its 24-byte header: program 4, command 5, region 6, item 8.
    if (p[3] != kProgram || p.size() < kItemHeader || p[5] == 0) return;
    const ItemKey key{kKindItem, p[4], p[6], p[8]};
    const TBytes data(p.begin() + long(kItemHeader), p.end());
    if (p[5] == 5)  // picture: slice count at 9, slice number at 11
        gather(key, uint16_t(get_le(&p[9], 2)), uint16_t(get_le(&p[11], 2)), 0, data);
    else  // a text item comes in one block
        gather(key, 1, 0, 0, data);
}

void Device::bin_take_firmware(const TBytes& p) {
    // Header: 0, 0, 0, '^', count, 0, 0, sum, model, zeros (23 bytes). Packet
    // k = 1..count: 0, 0, '^', count, k, slice of the image.
    const ItemKey key{kKindFirmware, -1, -1, -1};
    if (p[3] == kUpgrade) {
        assemblies_.erase(key);  // a new upgrade starts
        return;
    }
    if (p.size() < 7) return;
    const uint16_t count = uint16_t(get_le(&p[3], 2)), k = uint16_t(get_le(&p[5], 2));
    if (k == 0) return;
    const TBytes slice(p.begin() + 7, p.end());
    gather(key, count, uint16_t(k - 1), uint16_t(slice.size()), slice);
}

void Device::handle(const BinFrame& f, std::vector<Outgoing>& out) {
    const TBytes& p = f.payload;
    if (p.size() < 4) return;  // not a command
    const int copy = admit(f.sno, f.sum);
    if (copy == 0) return;
    // Firmware packets carry their '^' one byte early, at offset 2.
    const bool firmware_packet = f.type_msg != kTypeProgram && p[2] == kUpgrade && p[0] == 0 && p[1] == 0;
    const uint8_t code = firmware_packet ? kUpgrade : p[3];
    const bool query = f.type_msg != kTypeProgram && p[0] == kQuery && p.size() == 4;
    TBytes body = {query ? kQuery : uint8_t(0), 0, 0, code};
    if (query) {
        if (code == kInfo) ++stats_->scans;
        const TBytes v = bin_read_back(code);
        body.push_back(0);
        body.insert(body.end(), v.begin(), v.end());
    } else {
        const uint8_t status = set_status(copy, kChecksumStatus);
        if (status == 0) {
            if (f.type_msg == kTypeProgram) bin_take_program(p);
            else if (firmware_packet) bin_take_firmware(p);
            else bin_apply_set(p);
        }
        body.push_back(status);
    }
    body.insert(body.end(), id_.begin(), id_.end());
    if (reply_lost(copy)) return;
    const bool fault = faulty();
    if (fault && opt_.malformed) {
        // Ahead of the reply, the same reply turned into an error with a
        // wrong sum: whoever does not check sums reports a failure.
        TBytes bad = body;
        bad[4] = 0x55;
        TBytes raw = raw_bin_frame(f.type_msg, f.sno, f.userid, bad);
        raw[raw.size() - 3] ^= 0x5A;
        queue(out, stuff_bin_frame(raw), false);
    }
    const TBytes reply = build_bin_frame(f.type_msg, f.sno, f.userid, body);
    for (int i = 0; i <= (fault ? opt_.duplicate : 0); ++i) queue(out, reply, true);
    if (fault && opt_.stray)  // a reply to a number nobody is waiting for
        queue(out, build_bin_frame(f.type_msg, f.sno + 0x8000, f.userid, body), false);
    if (fault && opt_.malformed) {
        // A length field one more than the frame, with a sum that fits it.
        TBytes too_long = raw_bin_frame(f.type_msg, f.sno, f.userid, body);
        too_long[3] = uint8_t(too_long[3] + 1);
        const size_t at = too_long.size() - 3;
        const uint16_t sum = sum16(too_long.data(), at);
        too_long[at] = uint8_t(sum);
        too_long[at + 1] = uint8_t(sum >> 8);
        const TBytes too_short = build_bin_frame(f.type_msg, f.sno, f.userid, {});
        const TBytes heartbeat = {0xA5, 0x06, 0x7B, 0xAE};
        for (const TBytes& m : {noise(0xA5, 0xAE), stuff_bin_frame(too_long), too_short, heartbeat})
            queue(out, m, false);
    }
}

}  // namespace devsim
