// Command encoders of the TLV protocol: payload bytes, packet lists, message
// types and the error codes of refused commands.

#include "base/bytes.h"
#include "base/json.h"
#include "device/protocol/tlv.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace sd;
using T = TData_deal_led_tlv;

namespace {

struct TResult {
    TBytes data;
    // count starts at -1, so a test can tell whether build_data_cmd set it.
    int count = -1;
    uint8_t type = 0;
    uint8_t err = 0;
};

// Encodes with TLV frame settings, changed by `with` when given.
TResult encode(const json& cmd, const std::function<void(TEncodeCtx&)>& with = {}) {
    TEncodeCtx ctx;
    if (with) with(ctx);
    TResult r;
    // build_data_cmd returns the payload packets and writes the packet count and message type
    // through its reference arguments.
    r.data = T::build_data_cmd(ctx, &cmd, r.count, r.type);
    r.err = ctx.error;
    return r;
}

TResult encode(const char* text, const std::function<void(TEncodeCtx&)>& with = {}) {
    // Text that is not JSON fails the test but still encodes a null json, so the checks that
    // follow also report it.
    const auto j = js_parse(text);
    EXPECT_TRUE(j.has_value()) << text;
    return encode(j ? *j : json(), with);
}

// Frames with TLV frame settings (no checksum).
TBytes framed(const TBytes& data, uint32_t sno, uint8_t type, bool many) {
    TEncodeCtx ctx;
    // With many set, buildData_pkts frames the packets one to a frame; otherwise buildData_sno
    // makes one frame without checksum.
    return many ? T::buildData_pkts(ctx, data, sno, type, true) : T::buildData_sno(ctx, data, sno, type, false);
}

auto unit_size(uint32_t u) {
    return [u](TEncodeCtx& ctx) { ctx.frame.unit_size = u; };
}

std::string hex(const TBytes& b) { return hex_text(b, " "); }

// Hex of the bytes [from, to) of b (clipped to its size).
std::string slice_hex(const TBytes& b, size_t from, size_t to) {
    // Both ends are clipped, so a short buffer gives a short or empty string instead of a read
    // past the end.
    to = std::min(to, b.size());
    from = std::min(from, to);
    return hex_text(b.data() + from, to - from, " ");
}

class TlvCommands : public ::testing::Test {};

// ---- single-element commands: exact payloads ----

struct TCase {
    const char* cmd;
    const char* payload;  // empty: refused
    uint8_t type_or_err;  // message type when encoded, error code when refused
};

// Lets gtest print a case as its command text in failure output.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.cmd; }

class TlvPayload : public TlvCommands, public ::testing::WithParamInterface<TCase> {};

TEST_P(TlvPayload, EncodesAsExpected) {
    const TCase& c = GetParam();
    const TResult r = encode(c.cmd);
    // An empty expected payload means refused: no data, count 0, and the error code in place of a
    // message type.
    if (*c.payload) {
        EXPECT_EQ(hex(r.data), c.payload);
        EXPECT_EQ(r.count, 1);
        EXPECT_EQ(r.type, c.type_or_err);
        EXPECT_EQ(r.err, 0);
    } else {
        EXPECT_TRUE(r.data.empty()) << hex(r.data);
        EXPECT_EQ(r.count, 0);
        EXPECT_EQ(r.err, c.type_or_err);
    }
}

// Tag 05, length 9, then year 2024 as E8 07 (little-endian), month, day, hour, minute, second, and
// 123 ms as 7B 00. Fields that are not numbers fall back to 2000 (D0 07), month 1 and day 1. A
// one-digit second, or a value that is not a string, is error 96.
const TCase kTiming[] = {
    {R"({"timing":"2024-03-05 08:09:10:123"})", "05 09 E8 07 03 05 08 09 0A 7B 00", 2},
    {R"({"timing":"2024-03-05 08:09:10"})", "05 09 E8 07 03 05 08 09 0A 00 00", 2},
    // Fields that are not numbers take their defaults.
    {R"({"timing":"xxxx-yy-zz 08:09:10:123"})", "05 09 D0 07 01 01 08 09 0A 7B 00", 2},
    {R"({"timing":"2024-03-05 08:09:1"})", "", 96},
    {R"({"timing":{"a":1}})", "", 96},
};
INSTANTIATE_TEST_SUITE_P(Timing, TlvPayload, ::testing::ValuesIn(kTiming));

// List ids are sent minus one (1 and 3 become 00 02), an empty list or del_all becomes FF (all),
// and program 255 becomes FE. A region or item delete without its parent ids is 96.
const TCase kDelete[] = {
    {R"({"delete":{"del_ids":[1,3]}})", "08 03 00 00 02", 2},
    {R"({"delete":{"del_ids":[]}})", "08 02 00 FF", 2},
    {R"({"delete":{"del_ids_program":[255]}})", "08 02 00 FE", 2},
    {R"({"delete":{"format":1,"del_ids":[1]}})", "08 01 03", 2},
    {R"({"delete":{"del_all":1}})", "08 02 00 FF", 2},
    {R"({"delete":{"del_ids_region":[2],"id_progrom":3}})", "08 03 01 03 01", 2},
    {R"({"delete":{"del_ids_item":[1,2],"id_progrom":1,"id_rect":2}})", "08 05 02 01 02 00 01", 2},
    {R"({"delete":{"del_ids_region":[2]}})", "", 96},
    {R"({"delete":{"del_ids_item":[2],"id_progrom":1}})", "", 96},
    {R"({"delete":{}})", "", 96},
    // An id outside 1..255 must never become 255 (delete all) or another id.
    {R"({"delete":{"del_ids":[0]}})", "", 105},
    {R"({"delete":{"del_ids":[1,256]}})", "", 105},
    {R"({"delete":{"del_ids":[-4]}})", "", 105},
    {R"({"delete":{"del_ids":["x"]}})", "", 105},
    {R"({"delete":{"del_ids_region":[1],"id_progrom":300}})", "", 105},
};
INSTANTIATE_TEST_SUITE_P(Delete, TlvPayload, ::testing::ValuesIn(kDelete));

// Plain parameters are read by their tag with zero length; the expansion values go under tag 24
// with a one-byte sub-code, and the camera model picks 05 or 06.
const TCase kGet[] = {
    {R"({"get":"param_net"})", "01 00", 3},
    {R"({"get":"dev_info"})", "0A 00", 3},
    {R"({"get":"param_dev"})", "1B 00", 3},
    {R"({"get":"param_wifi"})", "20 00", 3},
    {R"({"get":"param_upload"})", "2A 00", 3},
    {R"({"get":"imsi"})", "2C 01 01", 3},
    {R"({"get":"rate_star"})", "24 01 00", 3},
    {R"({"get":"param_car"})", "24 01 02", 3},
    {R"({"get":"camera"})", "24 01 04", 3},
    {R"({"get":"param_sensor"})", "24 01 07", 3},
    {R"({"get":"param_alarm"})", "24 01 09", 3},
    {R"({"get":"param_camera"})", "24 01 03", 3},
    {R"({"get":{"expend":"param_camera","model":"OV528"}})", "24 01 05", 3},
    {R"({"get":{"expend":"param_camera","model":"zzyy"}})", "24 01 06", 3},
    {R"({"get":{"expend":"param_car"}})", "24 01 02", 3},
    {R"({"get":{"param_io":1}})", "17 01 02", 3},
    {R"({"get":{"param_io":3}})", "17 01 03", 3},
    {R"({"get":"timing"})", "", 97},
    {R"({"get":"no_such_key"})", "", 97},
    {R"({"get":{"other":1}})", "", 97},
    {R"({"get":{"expend":"timing"}})", "", 97},
    {R"({"get":5})", "", 97},
};
INSTANTIATE_TEST_SUITE_P(Get, TlvPayload, ::testing::ValuesIn(kGet));

// The interval is two bytes little-endian: 600 is 58 02, a missing or too large interval gives
// 43200 (C0 A8), and 10 goes out as 30. The time zone is a signed byte in quarter hours: -5 is EC
// (-20) and 5.5 is 16 (22). Outside -12..12 it falls back to 8 hours, 20.
const TCase kParamTiming[] = {
    {R"({"param_timing":{"interval":10}})", "21 03 1E 00 20", 2},
    {R"({"param_timing":{}})", "21 03 C0 A8 20", 2},
    {R"({"param_timing":{"interval":99999,"timezone":8}})", "21 03 C0 A8 20", 2},
    {R"({"param_timing":{"interval":600,"timezone":-5}})", "21 03 58 02 EC", 2},
    {R"({"param_timing":{"interval":600,"timezone":5.5}})", "21 03 58 02 16", 2},
    {R"({"param_timing":{"interval":600,"timezone":-12}})", "21 03 58 02 D0", 2},
    {R"({"param_timing":{"interval":600,"timezone":12}})", "21 03 58 02 30", 2},
    {R"({"param_timing":{"interval":600,"timezone":13}})", "21 03 58 02 20", 2},
    {R"({"param_timing":{"interval":600,"timezone":-12.5}})", "21 03 58 02 20", 2},
};
INSTANTIATE_TEST_SUITE_P(ParamTiming, TlvPayload, ::testing::ValuesIn(kParamTiming));

// The output mask sets bit id % 8 of byte id / 8, so 31 is 80 in the fourth byte and 40 makes the
// mask eight bytes. A list with no id from 0 to 255 is 96. Type 1 carries a period as hour and
// minute bytes and defaults to 00:00-23:59 (00 00 17 3B).
const TCase kParamIo[] = {
    {R"({"param_io":{"type":0,"polar":1,"ids_io":[0,40]}})", "17 09 01 01 00 00 00 00 01 00 00", 2},
    {R"({"param_io":{"type":0,"ids_io":[31]}})", "17 05 00 00 00 00 80", 2},
    // Ids outside a byte are skipped, not wrapped onto other outputs.
    {R"({"param_io":{"type":0,"ids_io":[2,300,-1]}})", "17 05 00 04 00 00 00", 2},
    {R"({"param_io":{"type":0,"ids_io":[256]}})", "", 96},
    {R"({"param_io":{"type":0,"ids_io":[]}})", "", 96},
    {R"({"param_io":{"type":1,"ids_io":[3],"period":"08:30-17:45"}})",
     "17 0B 02 01 08 1E 11 2D 00 08 00 00 00", 2},
    {R"({"param_io":{"type":1,"ids_io":[3],"polar":1}})", "17 0B 02 01 00 00 17 3B 01 08 00 00 00", 2},
    {R"({"param_io":{"type":2,"ids_io":[3]}})", "17 01 03", 2},
    {R"({"param_io":{"type":3,"ids_io":[3]}})", "", 96},
};
INSTANTIATE_TEST_SUITE_P(ParamIo, TlvPayload, ::testing::ValuesIn(kParamIo));

// These payloads are comma-joined text, and their length byte counts its characters: a server with
// no ip or port gives "auto,h,9090,30", and open 0 gives "close". "中" goes out as the two bytes D6
// D0. A device id of nine characters is refused.
const TCase kTexts[] = {
    {R"({"param_svr":{"open":0,"ip":"1.2.3.4"}})", "03 05 63 6C 6F 73 65", 2},
    {R"({"param_svr":{}})", "03 04 61 75 74 6F", 2},
    {R"({"param_svr":{"open":1,"ip":"h"}})", "03 0E 61 75 74 6F 2C 68 2C 39 30 39 30 2C 33 30", 2},
    {R"({"param_svr":{"ip":"h","port":80,"sec_hb":5}})", "03 0B 61 75 74 6F 2C 68 2C 38 30 2C 35", 2},
    {R"({"param_gprs":{}})", "02 07 63 6D 6E 65 74 2C 2C", 2},
    {R"({"param_gprs":{"apn":"a","user":"u","pwd":"p"}})", "02 05 61 2C 75 2C 70", 2},
    // Texts go out in the legacy code page.
    {R"({"param_gprs":{"apn":"中"}})", "02 04 D6 D0 2C 2C", 2},
    {R"({"param_net":{"mac":"M","type":1,"ip":"I","mask":"K","gateway":"G"}})",
     "01 16 4D 2C 39 30 30 31 2C 39 30 39 30 2C 6F 70 65 6E 2C 49 2C 4B 2C 47", 2},
    {R"({"param_net":{"mac":"M","port_udp_svr":1,"port_udp_dev":2,"ip":"I","mask":"K","gateway":"G","dns":"D"}})",
     "01 13 4D 2C 31 2C 32 2C 63 6C 6F 73 65 2C 49 2C 4B 2C 47 2C 44", 2},
    {R"({"param_wifi":{"type":0,"user":"u","pwd":"p"}})", "20 06 61 70 2C 75 2C 70", 2},
    {R"({"param_wifi":{"type":1,"user":"u","pwd":"p"}})", "20 07 73 74 61 2C 75 2C 70", 2},
    {R"({"param_wifi":{"type":2,"user":"u","pwd":"p","user_coe":"c","pwd_coe":"d"}})",
     "20 0B 63 6F 65 2C 75 2C 70 2C 63 2C 64", 2},
    {R"({"param_wifi":{"type":3}})", "", 105},
    {R"({"set_id":"0123456789"})", "0A 0A 30 31 32 33 34 35 36 37 38 39", 2},
    {R"({"set_id":"012345678"})", "", 96},
};
INSTANTIATE_TEST_SUITE_P(Texts, TlvPayload, ::testing::ValuesIn(kTexts));

// Numbers go out little-endian: 115200 is 00 C2 01 00, and an upload interval of 2 is sent as 2000
// (D0 07 00 00). "test" sends its hex data as given, with message type 3 when type is 1.
const TCase kSmall[] = {
    {R"({"sync":1})", "25 01 01", 2},
    {R"({"baudrate":115200})", "1E 04 00 C2 01 00", 2},
    {R"({"delay_start":5})", "28 04 05 00 00 00", 2},
    {R"({"show_dev":1})", "29 01 01", 2},
    {R"({"param_upload":{"interval":2}})", "2A 04 D0 07 00 00", 2},
    {R"({"param_upload":{"interval":-1}})", "", 105},
    {R"({"param_inspect":{"type":0}})", "2B 01 00", 2},
    {R"({"param_inspect":{"type":1,"interval":60}})", "2B 05 01 3C 00 00 00", 2},
    {R"({"param_inspect":{"type":2}})", "", 96},
    {R"({"param_alarm":3})", "24 02 45 03", 2},
    {R"({"cancel":"alarm"})", "26 02 00 01", 2},
    {R"({"cancel":"play_list"})", "27 01 00", 2},
    {R"({"cancel":"other"})", "", 96},
    {R"({"test":{"data":"01 02 ff"}})", "01 02 FF", 2},
    {R"({"test":{"data":"0A 0B","type":1}})", "0A 0B", 3},
    {R"({"test":{"data":"zz"}})", "", 96},
};
INSTANTIATE_TEST_SUITE_P(Small, TlvPayload, ::testing::ValuesIn(kSmall));

// Times must be two-digit hours: "8:00" is refused. Each period is four bytes of hour and minute,
// the week mask defaults to FF, and power type 3 encodes like type 1.
const TCase kPowerLight[] = {
    {R"({"power":{"type":2,"period":["08:00-18:30"],"week":[1,7]}})", "04 06 01 C1 08 00 12 1E", 2},
    {R"({"power":{"type":2,"period":["08:00-12:00","13:00-18:00"]}})", "04 0A 02 FF 08 00 0C 00 0D 00 12 00", 2},
    {R"({"power":{"type":2,"time":"07:00-19:00"}})", "04 06 01 FF 07 00 13 00", 2},
    {R"({"power":{"type":2,"period":["8:00-18:30"]}})", "", 96},
    {R"({"power":{"type":2}})", "", 96},
    {R"({"power":{"type":1}})", "04 02 00 01", 2},
    {R"({"power":{"type":0}})", "04 02 00 00", 2},
    {R"({"power":{"type":3}})", "04 02 00 01", 2},
    {R"({"power":{}})", "", 96},
    {R"({"light":{"type":0,"value_fix":9}})", "06 02 00 09", 2},
    {R"({"light":{"type":1,"value_period":[{"value":5,"time":"06:30"},{"value":12,"time":"19:00"}]}})",
     "06 07 02 05 06 1E 0C 13 00", 2},
    {R"({"light":{"type":1,"value_period":[{"value":5,"time":"6:30"}]}})", "", 96},
    {R"({"light":{"type":2}})", "", 96},
    {R"({"light":{}})", "", 96},
};
INSTANTIATE_TEST_SUITE_P(PowerLight, TlvPayload, ::testing::ValuesIn(kPowerLight));

// Width and height are 16 bits little-endian (64 is 40 00), so 70000 is 105, and a missing or zero
// height is 98. A scan table whose data length is not w x h, or one that is not an object, is 99.
const TCase kParamDev[] = {
    {R"({"param_dev":{"width":64,"height":32}})", "1B 05 01 40 00 20 00", 2},
    {R"({"param_dev":{"width":64}})", "", 98},
    {R"({"param_dev":{"width":64,"height":0,"type_color":1}})", "", 98},
    {R"({"param_dev":{"width":70000,"height":32}})", "", 105},
    {R"({"param_dev":{"width":64,"height":32,"type_color":2,"gray":3,"type_scan":36,"polar_nodecoder":1,"count_io":2}})",
     "1B 12 00 40 00 20 00 00 00 02 04 12 01 01 01 0A FF 00 00 01", 2},
    // Packed colour type: low nibble colour, high nibble grey.
    {R"({"param_dev":{"width":64,"height":32,"type_color":50,"polar_data":1,"decoder":1,"type_scan":8,"data_out":[5,6],"line_bank":2,"segment":4,"delay_frame":3,"rate_frame":60,"background":1}})",
     "1B 12 00 40 00 20 00 07 00 02 04 95 00 02 04 03 3C 01 05 06", 2},
    {R"({"param_dev":{"width":1,"height":1,"type_color":1,"count_io":300}})", "", 105},
    // With a scan table that fits one frame the two go in one payload.
    {R"({"param_dev":{"width":64,"height":32,"tab_scan":{"w":2,"h":1,"data":[1,0]}}})",
     "1B 05 01 40 00 20 00 12 07 01 00 00 00 00 04 02 13 06 02 01 01 00 00 00", 2},
    {R"({"param_dev":{"width":64,"height":32,"tab_scan":{"w":2,"h":2,"data":[0,1,2]}}})", "", 99},
    {R"({"param_dev":{"width":64,"height":32,"tab_scan":1}})", "", 99},
    {R"({"tab_scan":{"w":2,"h":1,"data":[1,0]}})", "12 07 01 00 00 00 00 04 02 13 06 02 01 01 00 00 00", 2},
    {R"({"tab_scan":{"w":2,"h":2,"data":[0,1,2,4]}})", "", 99},
    {R"({"tab_scan":{"w":0,"h":2,"data":[]}})", "", 99},
};
INSTANTIATE_TEST_SUITE_P(ParamDev, TlvPayload, ::testing::ValuesIn(kParamDev));

// A resource id must be 20 bytes; three bytes is refused with 96.
const TCase kDispatch[] = {
    {R"({"dispatch":{"type":1,"id_pgm":3}})", "18 04 02 02 00 FF", 2},
    {R"({"dispatch":{"type":0,"value":1,"id_pgm":2,"id_rect":1,"id_item":1}})", "18 05 04 01 00 00 FF", 2},
    {R"({"dispatch":{"type":0,"value":7}})", "18 03 00 00 FF", 2},
    {R"({"dispatch":{"type":1,"id_pgm":1,"id_rect":2,"id_item":3,"ignore_pgm_cmd":1,"play_loop":2}})",
     "18 08 05 00 01 02 01 00 02 00", 2},
    {R"({"dispatch":{"type":9,"value":1,"play_fixed_time":30}})", "18 05 01 00 01 1E 00", 2},
    {R"({"dispatch":{"type":1,"id_pgm":1,"ignore_pgm_cmd":4,"play_cmd":1}})", "18 04 02 00 00 02", 2},
    {R"({"dispatch":{"type":2,"id_res":"00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13"}})",
     "18 17 06 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 00 FF", 2},
    {R"({"dispatch":{"type":2,"id_res":"00 01 02"}})", "", 96},
};
INSTANTIATE_TEST_SUITE_P(Dispatch, TlvPayload, ::testing::ValuesIn(kDispatch));

// A "type" next to the element comes before it as text and a comma, so "P1" adds 50 31 2C. The
// expend wrapper uses the same encoders, except that an empty sensor list is refused there.
const TCase kExpansion[] = {
    {R"({"rate_star":{"rate_star":3},"type":"P1"})", "24 06 50 31 2C 00 03 01", 2},
    {R"({"rate_star":{"rate_star":3,"polar_io":0}})", "24 03 00 03 00", 2},
    {R"({"param_car":{}})", "24 0E 02 00 00 00 00 00 00 01 01 00 00 00 00 00", 2},
    {R"({"param_car":{"offset_x":258,"offset_y":1,"delay_acc":2,"trigger_alarm":0,"trigger_guest":0,"trigger_io":1,"w_extend":3,"h_extend":4}})",
     "24 0E 02 02 01 01 00 02 00 00 00 01 03 00 04 00", 2},
    {R"({"camera":1,"type":"B"})", "24 03 42 2C 04", 2},
    {R"({"param_sensor":[{"addr":1,"register":513,"type":2}]})", "24 06 07 01 01 01 02 02", 2},
    {R"({"param_sensor":[]})", "24 02 07 00", 2},
    {R"({"expend":{"rate_star":4,"polar_io":0},"type":"A"})", "24 05 41 2C 00 04 00", 2},
    {R"({"expend":{"camera":1}})", "24 01 04", 2},
    // In the wrapper every trigger starts on; a trigger given as 0 turns off.
    {R"({"expend":{"param_camera":{"model":"OV528","size_pic":1,"trigger_alarm":0}}})", "24 03 05 05 0D", 2},
    {R"({"expend":{"param_car":{}}})", "24 0E 02 00 00 00 00 00 00 01 01 00 00 00 00 00", 2},
    {R"({"expend":{"param_sensor":[]}})", "", 96},
    {R"({"expend":{"other":1}})", "", 97},
    {R"({"expend":3})", "", 97},
};
INSTANTIATE_TEST_SUITE_P(Expansion, TlvPayload, ::testing::ValuesIn(kExpansion));

// Camera model, size and trigger codes (data bytes after tag and length).
const TCase kCamera[] = {
    {R"({"param_camera":{"model":"VC0706","size_pic":1,"trigger_acc":1,"trigger_io":1}})", "24 04 03 36 11 09", 2},
    {R"({"param_camera":{"model":"x","size_pic":0,"ratio_compress":9}})", "24 04 03 09 00 00", 2},
    {R"({"param_camera":{"model":"OV528","size_pic":0,"trigger_guest":1}})", "24 03 05 07 04", 2},
    {R"({"param_camera":{"model":"OV528","size_pic":5,"trigger_alarm":2}})", "24 03 05 03 00", 2},
    {R"({"param_camera":{"model":"ZZYY","size_pic":0}})", "24 03 06 04 00", 2},
    {R"({"param_camera":{"model":"ZZYY","size_pic":2,"quality":0}})", "24 03 06 03 00", 2},
    {R"({"param_camera":{"model":"ZZYY","size_pic":1,"quality":1}})", "24 03 06 02 00", 2},
    {R"({"param_camera":{"model":"ZZYY","size_pic":7}})", "24 03 06 00 00", 2},
};
INSTANTIATE_TEST_SUITE_P(Camera, TlvPayload, ::testing::ValuesIn(kCamera));

// A command that is not an object is 96 and one with no known key is 97; keys known but with no
// encoder here give 96, and param_status_led gives 103.
const TCase kDispatcher[] = {
    {R"([1])", "", 96},
    {R"({})", "", 97},
    {R"({"foo":1,"bar":2})", "", 97},
    // The first known key selects the encoder; unknown keys before it are skipped.
    {R"({"foo":1,"sync":2,"timing":"2024-03-05 08:09:10:123"})", "25 01 02", 2},
    {R"({"dev_info":1})", "", 96},
    {R"({"imsi":1})", "", 96},
    {R"({"load_res":1})", "", 96},
    {R"({"param_source":{}})", "", 96},
    {R"({"trans":{}})", "", 96},
    {R"({"param_status_led":{}})", "", 103},
    // Ids 0 would become -1 on the wire.
    {R"({"text_part_update":{}})", "", 105},
    {R"({"rt_show":{}})", "", 105},
};
INSTANTIATE_TEST_SUITE_P(Dispatcher, TlvPayload, ::testing::ValuesIn(kDispatcher));

// ---- behaviours beyond one payload ----

TEST_F(TlvCommands, MissingCommandObjectIsError96) {
    // count starts at 5, so the check below shows that a null command still sets it to 0.
    int count = 5;
    uint8_t type = 0;
    TEncodeCtx ctx;
    EXPECT_TRUE(T::build_data_cmd(ctx, nullptr, count, type).empty());
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ctx.error, 96);
}

TEST_F(TlvCommands, EachEncodingCarriesItsOwnError) {
    // Each call has its own context, so the 97 of the first call never shows in the second.
    EXPECT_EQ(encode(R"({"nothing":1})").err, 97);
    EXPECT_EQ(encode(R"({"sync":1})").err, 0);
}

TEST_F(TlvCommands, TimingWithIntegerUsesTheLocalClock) {
    // An integer value takes the time from ctx.clock, which this test sets: 2023-12-31
    // 23:59:58.007 gives E7 07 0C 1F 17 3B 3A 07 00.
    const TResult r = encode(R"({"timing":1})", [](TEncodeCtx& ctx) {
        ctx.clock = [] { return QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58, 7)); };
    });
    EXPECT_EQ(hex(r.data), "05 09 E7 07 0C 1F 17 3B 3A 07 00");
    EXPECT_EQ(r.type, 2);
}

TEST_F(TlvCommands, TimingFrameCarriesTypeTwo) {
    const TResult r = encode(R"({"timing":"2024-03-05 08:09:10:123"})");
    const TBytes frame = framed(r.data, 0xFFFF0005u, r.type, false);
    // AA 55, then the high half of the number FF FF, then 0F 00 for the 15 bytes after it, then
    // the low half 05 00, then 41 with no checksum, then message type 02, then the payload.
    EXPECT_EQ(hex(frame), "AA 55 FF FF 0F 00 05 00 41 02 05 09 E8 07 03 05 08 09 0A 7B 00");
}

TEST_F(TlvCommands, LongTextsUseMultiByteLengths) {
    struct {
        size_t text_len;
        const char* len_bytes;
    } cases[] = {{127, "7F"}, {128, "81 80"}, {255, "81 FF"}, {256, "82 00 01"}, {700, "82 BC 02"}};
    for (const auto& c : cases) {
        // "a," + user + ",": a user name that brings the text to the wanted length.
        json cmd = {{"param_gprs", {{"apn", "a"}, {"user", std::string(c.text_len - 3, 'u')}}}};
        const TResult r = encode(cmd);
        ASSERT_FALSE(r.data.empty()) << c.text_len;
        const std::string h = hex(r.data);
        EXPECT_EQ(h.substr(0, 3 + std::string(c.len_bytes).size()), std::string("02 ") + c.len_bytes) << c.text_len;
        // The payload is tag plus length bytes plus text; a count of hex digits with spaces, (n +
        // 1) / 3, gives the number of length bytes.
        EXPECT_EQ(r.data.size(), 1 + (std::string(c.len_bytes).size() + 1) / 3 + c.text_len);
    }
}

TEST_F(TlvCommands, LongExpansionElementsUseMultiByteLengths) {
    json sensors = json::array();
    for (int i = 0; i < 40; ++i) sensors.push_back({{"addr", i}, {"register", 1}, {"type", 0}});
    TResult r = encode(json{{"param_sensor", sensors}});
    // 40 sensors of 4 bytes, plus sub-code 07 and count 28, make 162 (0xA2) data bytes, so the
    // length is 81 A2.
    ASSERT_EQ(r.data.size(), 3u + 2 + 160);
    EXPECT_EQ(slice_hex(r.data, 0, 5), "24 81 A2 07 28");

    // More than 255 sensors: the count byte holds at most 255.
    sensors = json::array();
    for (int i = 0; i < 300; ++i) sensors.push_back({{"addr", 1}});
    r = encode(json{{"param_sensor", sensors}});
    // 300 sensors are cut to 255: 2 + 1020 = 1022 bytes, 82 FE 03, and the count byte reads FF.
    ASSERT_EQ(r.data.size(), 4u + 2 + 4 * 255);
    EXPECT_EQ(slice_hex(r.data, 0, 5), "24 82 FE 03 07");
    EXPECT_EQ(r.data[5], 255);

    // A 200-character type plus comma and the camera code 04 is 202 bytes, CA after 81.
    r = encode(json{{"camera", 1}, {"type", std::string(200, 't')}});
    ASSERT_EQ(r.data.size(), 3u + 202);
    EXPECT_EQ(slice_hex(r.data, 0, 3), "24 81 CA");
    EXPECT_EQ(r.data.back(), 4);
}

TEST_F(TlvCommands, ParamSvrOf128CharactersIsRefused) {
    // "auto," plus the ip plus ",9090,30" adds 13 characters, so this ip makes a 127-character
    // text and 129 bytes in all; one more character is refused with 102 rather than given a longer
    // length.
    const TResult ok = encode(json{{"param_svr", {{"ip", std::string(127 - 13, 'h')}}}});
    EXPECT_EQ(ok.data.size(), 129u);
    const TResult r = encode(json{{"param_svr", {{"ip", std::string(128 - 13, 'h')}}}});
    EXPECT_TRUE(r.data.empty());
    EXPECT_EQ(r.err, 102);
}

TEST_F(TlvCommands, ParamDevDefaultsToThirtyTwoOutputs) {
    const TResult r = encode(R"({"param_dev":{"width":8,"height":8,"type_color":1}})");
    // Two bytes of tag and length, 16 fixed bytes, then one byte per output numbered 0 to 31.
    ASSERT_EQ(r.data.size(), 2u + 48);
    EXPECT_EQ(r.data[1], 48);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(r.data[2 + 16 + i], i);
}

TEST_F(TlvCommands, ScanByteRules) {
    struct {
        int type_scan, decoder, polar_nodecoder;
        uint8_t scan, polarity;
    } cases[] = {
        {0x24, 0, 1, 0x12, 1},  // low < 8 without decoder: high + 16, polarity given
        {0x07, 0, 0, 0x10, 0},
        {0x0A, 0, 1, 0x85, 0},  // low >= 8: 143 - low, polarity 0
        {0x31, 1, 1, 0x18, 0},  // decoder: 1 * 16 + 3 = 19, above 16 so + 5
        {0x00, 1, 0, 0x10, 0},  // high 0 raises low to 1: 16, not above 16
        {0x0F, 1, 0, 0x05, 0},  // 16 * 16 + 0 + 5 keeps its low 8 bits
        {0x20, 1, 0, 0x02, 0},
    };
    for (const auto& c : cases) {
        json cmd = {{"param_dev",
                     {{"width", 8},
                      {"height", 8},
                      {"type_color", 1},
                      {"type_scan", c.type_scan},
                      {"decoder", c.decoder},
                      {"polar_nodecoder", c.polar_nodecoder},
                      {"count_io", 0}}}};
        const TResult r = encode(cmd);
        // count_io 0 leaves only the 16 fixed bytes; the scan byte sits at 11 and the polarity at
        // 12.
        ASSERT_EQ(r.data.size(), 18u);
        EXPECT_EQ(r.data[11], c.scan) << std::hex << c.type_scan << " decoder " << c.decoder;
        EXPECT_EQ(r.data[12], c.polarity) << std::hex << c.type_scan;
    }
}

json scan_table(int w, int h) {
    json data = json::array();
    // Data counts down from w x h - 1 to 0, so each module has a distinct entry.
    for (int i = 0; i < w * h; ++i) data.push_back(w * h - 1 - i);
    return {{"w", w}, {"h", h}, {"data", data}};
}

TEST_F(TlvCommands, StandaloneScanTableProducesEveryPacket) {
    // 100 x 100 modules: 20002 bytes, 20 packets of at most 1024 bytes.
    const TResult r = encode(json{{"tab_scan", scan_table(100, 100)}});
    ASSERT_EQ(r.count, 20);
    EXPECT_EQ(r.type, 2);
    ASSERT_EQ(count_blocks(r.data), 20u);
    size_t total = 0;
    for (size_t k = 0; k < 20; ++k) {
        const TBytes b = nth_block(r.data, k);
        ASSERT_GE(b.size(), 12u);
        // Packet header: tag 12, 7 bytes of total count 0x14 (20), index k on two bytes, unit 00
        // 04 (1024), and data kind 02.
        EXPECT_EQ(slice_hex(b, 0, 9),
                  "12 07 14 00 " + hex({uint8_t(k), 0}) + " 00 04 02") << k;
        total += b.size();
    }
    // The first data element has 1024 bytes (82 00 04) and begins with the width and height, 64
    // 64.
    EXPECT_EQ(slice_hex(nth_block(r.data, 0), 9, 16),
              "13 82 00 04 64 64 63");
    EXPECT_GT(total, 20002u);
    // Framing gives one frame per packet.
    const TBytes frames = framed(r.data, 0xFFFF0000u, r.type, true);
    EXPECT_EQ(count_blocks(frames), 20u);
}

TEST_F(TlvCommands, ScanTableWithDeviceParametersLeadsWithTheParameters) {
    // The device parameters come first as their own packet and the 20 table packets follow, which
    // makes 21.
    const TResult r = encode(json{{"param_dev", {{"width", 8}, {"height", 8}, {"tab_scan", scan_table(100, 100)}}}});
    ASSERT_EQ(r.count, 21);
    ASSERT_EQ(count_blocks(r.data), 21u);
    EXPECT_EQ(hex(nth_block(r.data, 0)), "1B 05 01 08 00 08 00");
    EXPECT_EQ(nth_block(r.data, 1)[2], 20);  // packet count of the table
}

TEST_F(TlvCommands, SmallScanPacketsShareOneFrame) {
    // A 16-byte unit cuts 34 bytes into 16 + 16 + 2. Each packet adds an 11-byte header, yet all
    // three still fit in one frame, so count is 1.
    const TResult r = encode(json{{"tab_scan", scan_table(4, 4)}}, unit_size(16));  // 34 bytes: 3 packets
    EXPECT_EQ(r.count, 1);
    size_t packets = 0;
    for (size_t i = 0; i + 9 <= r.data.size(); ++i)
        if (r.data[i] == 0x12 && r.data[i + 1] == 7 && r.data[i + 2] == 3 && r.data[i + 8] == 2) ++packets;
    EXPECT_EQ(packets, 3u);
    EXPECT_EQ(r.data.size(), 3u * 11 + 34);
}

TEST_F(TlvCommands, ScanTableDimensionsMustFitAByte) {
    // A width of 256 does not fit the byte it is sent in.
    const TResult r = encode(json{{"tab_scan", scan_table(256, 1)}});
    EXPECT_TRUE(r.data.empty());
    EXPECT_EQ(r.err, 105);
}

// ---- firmware ----

class TlvUpgrade : public TlvCommands {
protected:
    // The fixture owns the temporary folder, and the files go with it after each test.
    QTemporaryDir dir;
    std::string write_file(const char* name, const QByteArray& bytes) {
        const QString p = dir.filePath(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return p.toStdString();
    }
    static QByteArray pattern(int n) {
        QByteArray b(n, 0);
        // A fixed byte pattern ((i * 7 + 3) & 0xFF) lets each data packet be checked against its
        // slice of the file.
        for (int i = 0; i < n; ++i) b[i] = char((i * 7 + 3) & 0xFF);
        return b;
    }
};

TEST_F(TlvUpgrade, TwentyFiveHundredBytesGiveFourPackets) {
    const QByteArray bytes = pattern(2500);
    unsigned sum = 0;
    for (char c : bytes) sum += uint8_t(c);
    // The checksum the file must match is the low 16 bits of its byte sum.
    sum &= 0xFFFF;
    const std::string path = write_file("fw.bin", bytes);
    const TResult r = encode(json{{"upgrade", {{"model", "M1"}, {"path", path}, {"checksum", sum}}}});
    // 2500 bytes are 1024 + 1024 + 452 bytes of data behind one header packet; message type 4.
    ASSERT_EQ(r.count, 4);
    EXPECT_EQ(r.type, 4);
    ASSERT_EQ(count_blocks(r.data), 4u);

    char sum_hex[5];
    std::snprintf(sum_hex, sizeof sum_hex, "%04X", sum);
    const QByteArray md5 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
    // The header text holds the checksum as four hex digits, the model and "00000000" plus the MD5
    // in hex, with a NUL after the checksum, the model and the MD5.
    std::string info = std::string(sum_hex) + '\0' + "M1" + '\0' + "00000000" + md5.toStdString() + '\0';
    // The header packet is index 0 of 4 with data kind 01, and its data is the info text.
    TBytes expect_head = {0x12, 7, 4, 0, 0, 0, 0x00, 0x04, 1, 0x13, uint8_t(info.size())};
    append_bytes(to_bytes(info), expect_head);
    EXPECT_EQ(hex(nth_block(r.data, 0)), hex(expect_head));

    const struct {
        const char* head;
        size_t len;
    } data[] = {{"12 07 04 00 01 00 00 04 01 13 82 00 04", 1024},
                {"12 07 04 00 02 00 00 04 01 13 82 00 04", 1024},
                {"12 07 04 00 03 00 00 04 01 13 82 C4 01", 452}};
    for (size_t k = 0; k < 3; ++k) {
        const TBytes b = nth_block(r.data, k + 1);
        ASSERT_EQ(b.size(), 13 + data[k].len) << k;
        EXPECT_EQ(slice_hex(b, 0, 13), data[k].head) << k;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(b.data() + 13), int(data[k].len)),
                  bytes.mid(int(k * 1024), int(data[k].len)));
    }
    const TBytes frames = framed(r.data, 0xFFFF0000u, r.type, true);
    ASSERT_EQ(count_blocks(frames), 4u);
    // Byte 9 of a frame holds the message type.
    EXPECT_EQ(nth_block(frames, 3)[9], 4);  // message type
}

TEST_F(TlvUpgrade, RefusedFiles) {
    const std::string ok = write_file("fw.bin", pattern(100));
    const std::string empty = write_file("empty.bin", {});
    const QString big = dir.filePath("big.bin");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is one byte over 64 MiB and sparse, so it costs no disk; it is refused on size
        // alone.
        ASSERT_TRUE(f.resize(64ll * 1024 * 1024 + 1));  // sparse: nothing is read
    }
    const struct {
        json value;
        uint8_t err;
    } cases[] = {
        {{{"model", "M"}, {"path", ok}, {"checksum", 1}}, 100},
        {{{"model", "M"}, {"path", dir.filePath("missing.bin").toStdString()}}, 101},
        {{{"model", "M"}, {"path", dir.path().toStdString()}}, 101},
        {{{"model", "M"}, {"path", empty}}, 101},
        {{{"model", "M"}, {"path", big.toStdString()}}, 101},
        {{{"model", "M"}}, 101},
    };
    for (const auto& c : cases) {
        const TResult r = encode(json{{"upgrade", c.value}});
        EXPECT_TRUE(r.data.empty()) << c.value.dump();
        EXPECT_EQ(r.count, 0);
        EXPECT_EQ(r.err, c.err) << c.value.dump();
    }
}

TEST_F(TlvUpgrade, FileOfOnePacketStillHasTheHeader) {
    const std::string path = write_file("fw.bin", pattern(10));
    const TResult r = encode(json{{"upgrade", {{"model", "M"}, {"path", path}}}});
    // Even a 10-byte file gets its header packet, then one data packet of 0A bytes.
    ASSERT_EQ(r.count, 2);
    ASSERT_EQ(count_blocks(r.data), 2u);
    EXPECT_EQ(slice_hex(nth_block(r.data, 1), 0, 11),
              "12 07 02 00 01 00 00 04 01 13 0A");
}

// ---- play list ----

TEST_F(TlvCommands, PlayListRuns) {
    const TResult r = encode(R"({"play_list":[
        {"ts_begin":"00:00:00","id_pro":1,"time":5},
        {"ts_begin":"00:00:10","id_pro":2,"time":300}]})");
    EXPECT_EQ(r.count, 1);
    // Data kind 05, 8 bytes of schedule, all in a single packet.
    EXPECT_EQ(hex(r.data), "12 07 01 00 00 00 00 04 05 13 08 03 00 09 FF FF 01 2D 01");
}

TEST_F(TlvCommands, PlayListSplitsLongGaps) {
    const TResult r = encode(R"({"play_list":[{"ts_begin":"00:10:00","id_pro":1,"time":10},
                                              {"ts_begin":"bad","id_pro":1,"time":10}]})");
    // 599 idle seconds: 255 + 255 + 89, then the program.
    EXPECT_EQ(slice_hex(r.data, 11, r.data.size()), "04 00 FF FF FF FF 59 FF 0A 00");
}

TEST_F(TlvCommands, PlayListIsCappedAndCut) {
    const TResult r = encode(R"({"play_list":[{"ts_begin":"00:00:02","id_pro":1,"time":999999999999}]})");
    // 6000 entries: 12002 bytes in 12 packets of data kind 3.
    ASSERT_EQ(r.count, 12);
    ASSERT_EQ(count_blocks(r.data), 12u);
    const TBytes first = nth_block(r.data, 0);
    EXPECT_EQ(slice_hex(first, 0, 15), "12 07 0C 00 00 00 00 04 03 13 82 00 04 70 17");
}

TEST_F(TlvCommands, PlayListProgramBeyondAByteIsRefused) {
    // A program id is sent in one byte, so 256 is 105.
    const TResult r = encode(R"({"play_list":[{"ts_begin":"00:00:02","id_pro":256,"time":9}]})");
    EXPECT_TRUE(r.data.empty());
    EXPECT_EQ(r.err, 105);
}

// ---- gamma ----

TEST_F(TlvCommands, GammaOneIsTheIdentity) {
    // An integer, a string or a two-element array all give the identity table, as 1.0 does: three
    // times 0..255, 768 bytes (82 00 03), data kind 04.
    for (const char* cmd : {R"({"gamma":1.0})", R"({"gamma":2})", R"({"gamma":"2.2"})", R"({"gamma":[1,2]})"}) {
        const TResult r = encode(cmd);
        ASSERT_EQ(r.count, 1) << cmd;
        ASSERT_EQ(r.data.size(), 13u + 768) << cmd;
        EXPECT_EQ(slice_hex(r.data, 0, 13), "12 07 01 00 00 00 00 04 04 13 82 00 03");
        for (int i = 0; i < 768; ++i) ASSERT_EQ(r.data[13 + i], i % 256) << cmd << " " << i;
    }
}

TEST_F(TlvCommands, GammaCurveValues) {
    const struct {
        double gamma;
        int index;
        int value;
    } cases[] = {
        {2.0, 0, 0},    {2.0, 16, 1},   {2.0, 64, 16},   {2.0, 128, 64},  {2.0, 255, 255},
        {0.5, 0, 11},   {0.5, 64, 128}, {0.5, 255, 255}, {2.2, 128, 56},  {2.2, 255, 254},
        {0.0, 0, 255},  {-1.0, 10, 255},
    };
    for (const auto& c : cases) {
        uint8_t curve[256];
        T::gamma_curve(c.gamma, curve);
        EXPECT_EQ(curve[c.index], c.value) << c.gamma << " @" << c.index;
    }
}

TEST_F(TlvCommands, GammaArrayGivesOneCurvePerColour) {
    const TResult r = encode(R"({"gamma":[1.0, 2.0, 0.5]})");
    ASSERT_EQ(r.data.size(), 13u + 768);
    // The three curves follow each other in the order given, 256 bytes each: index 64 is 64, 16
    // and 128.
    EXPECT_EQ(r.data[13 + 64], 64);
    EXPECT_EQ(r.data[13 + 256 + 64], 16);
    EXPECT_EQ(r.data[13 + 512 + 64], 128);
}

TEST_F(TlvCommands, GammaTableInSmallPackets) {
    const TResult r = encode(R"({"gamma":2.0})", unit_size(256));
    ASSERT_EQ(r.count, 3);
    ASSERT_EQ(count_blocks(r.data), 3u);
    // 768 bytes at 256 per packet: the third packet has index 02, unit 00 01 and data kind 04.
    EXPECT_EQ(slice_hex(nth_block(r.data, 2), 0, 9),
              "12 07 03 00 02 00 00 01 04");
}

TEST_F(TlvCommands, GammaCurveIsSafeAcrossThreads) {
    uint8_t ref[3][256];
    const double gammas[3] = {1.6, 2.2, 0.7};
    // The reference curves are made on one thread; four threads then compute them in turn 2000
    // times each, and every result must match byte for byte.
    for (int g = 0; g < 3; ++g) T::gamma_curve(gammas[g], ref[g]);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; n < 2000; ++n) {
                const int g = (n + t) % 3;
                uint8_t out[256];
                T::gamma_curve(gammas[g], out);
                if (std::memcmp(out, ref[g], 256) != 0) ++mismatches;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
