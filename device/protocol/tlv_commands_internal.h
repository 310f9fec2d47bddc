#pragma once
// Pieces of the TLV command encoders that the program and status-LED encoders
// reuse. Internal to device/protocol.

#include "base/bytes.h"
#include "base/json.h"
#include "device/protocol/codec_context.h"
#include <cstdint>
#include <string>

namespace sd::tlv_cmd {

// Play mode of an object: play_loop -> 0 + count, play_fixed_time -> 1 +
// seconds, play_cmd -> 2, else 255 when temp, else 0 + 1.
void write_play_model(TStream& fs, const json& obj, bool temp);

// Scan byte and scan polarity of a device parameter object ("type_scan",
// "decoder", "polar_nodecoder").
void scan_byte(const json& dev, uint8_t& scan, uint8_t& polarity);

// Scan table bytes (w, h, then column and row of every module position).
// False with the encoding error set when the table is missing or
// inconsistent.
bool build_scan_table(TEncodeCtx& ctx, const json* tab, TBytes& out);

// Joins a head with a packet list of data packets. When the whole fits one
// frame the result is a single payload (head, then every block without its
// length; head last when !bHead) and count_pkts is 1; otherwise it is a packet
// list (head block first or last, when the head is not empty) and count_pkts
// is the number of blocks. A list of one block is returned bare.
TBytes merge_ppt_data(const TEncodeCtx& ctx, const TBytes& head, const TBytes& blocks, bool bHead, int& count_pkts);

// Returns a packet list as built, or its single block bare when it holds one.
TBytes bare_if_single(TBytes list, int& count_pkts);

// The day play list of the "play_list" command.
TBytes buildData_play_list(TEncodeCtx& ctx, const json& list, int& count_pkts);

// Expansion element (tag 36): optional "type," prefix in the code page, then data.
void build_expend_type(TStream& fs, const std::string& type, const TBytes& data);

}  // namespace sd::tlv_cmd
