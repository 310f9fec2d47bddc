#pragma once
// Frames of the older binary protocol as a controller card sees them:
//   A5, type_msg, 7B, length (2), sno (4), userid (2), payload, sum (2), AE
// where length counts the whole frame and the sum adds up every byte before
// it. Between the first and the last byte, A5, AA and AE travel as AA 05,
// AA 0A and AA 0E, so A5 always starts a frame and AE always ends one.

#include "sim_bytes.h"

#include <cstdint>

namespace devsim {

// Largest frame accepted, before stuffing: a firmware packet of a 1 KiB unit
// is about 1050 bytes; larger units than 4 KiB are not expected.
constexpr size_t kMaxBinFrame = 4096;
constexpr size_t kBinHeader = 11;  // bytes before the payload
constexpr size_t kBinOverhead = 14;

struct BinFrame {
    uint8_t type_msg = 0;
    uint32_t sno = 0;
    uint16_t userid = 0;
    TBytes payload;
    uint16_t sum = 0;  // the frame's sum field, to tell copies apart
};

// Takes the next whole, well-formed frame out of buf, dropping noise, broken
// frames (bad stuffing, length or sum) and heartbeats before it. Returns false
// when none is there yet; a frame still arriving is kept.
bool take_bin_frame(TBytes& buf, BinFrame& out);

// The unstuffed frame (sum and end byte included) and its stuffed form.
TBytes raw_bin_frame(uint8_t type_msg, uint32_t sno, uint16_t userid, const TBytes& payload);
TBytes stuff_bin_frame(const TBytes& raw);
inline TBytes build_bin_frame(uint8_t type_msg, uint32_t sno, uint16_t userid, const TBytes& payload) {
    return stuff_bin_frame(raw_bin_frame(type_msg, sno, userid, payload));
}

}  // namespace devsim
