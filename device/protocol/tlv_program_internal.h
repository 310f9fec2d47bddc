#pragma once
// The commands that go through the TLV program encoder. Internal to
// device/protocol.

#include "base/bytes.h"
#include "base/json.h"
#include "device/protocol/codec_context.h"

namespace sd::tlv_prog {

TBytes buildData_text_part_update(TEncodeCtx& ctx, const json& value, int& count_pkts);
TBytes buildData_rt_show(TEncodeCtx& ctx, const json& value, int& count_pkts);
TBytes buildData_param_status_led(TEncodeCtx& ctx, const json& value, int& count_pkts);

}  // namespace sd::tlv_prog
