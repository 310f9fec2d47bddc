#pragma once
// The TLV device protocol: frames, packets, shared elements, command
// encoders, the gamma table and the reply decoder. Stateless: every operation
// is a class operation; the frame settings come with each call's context,
// which also collects the first encoding error.

#include "base/bytes.h"
#include "base/json.h"
#include "device/protocol/codec_context.h"
#include "device/protocol/tlv_len.h"
#include <QDateTime>
#include <QImage>
#include <functional>
#include <string>
#include <vector>

namespace sd {

// Options a program document sets for its own encoding.
struct TProgramOptions {
    bool send_gif_src = false;  // pictures as animation sources, fixed borders with their RGB pattern
    int type_audio = 0;         // 0: speech text with inline markup; other: binary speech header
};

class TData_deal_led_tlv {
public:
    // ---- frames and packets ----
    static TBytes buildData_sno(TEncodeCtx& ctx, const TBytes& data, uint32_t sno, uint8_t type_cmd, bool bPkt);
    static TBytes buildData_pkts(TEncodeCtx& ctx, const TBytes& data, uint32_t sno, uint8_t type_cmd, bool bInc);
    static TBytes buildData_pkts_bytes(TEncodeCtx& ctx, const TBytes& data, uint8_t type_data, int id_pro, int id_rect,
                                       int id_item, int nData_save);
    static void write_pkt_one(const TEncodeCtx& ctx, TStream& fs, const TBytes& data, uint8_t type_data, size_t pkt_no,
                              size_t len_pkt, size_t count_pkts, int id_pro, int id_rect, int id_item,
                              int nData_save);

    // ---- shared elements ----
    static void buildData_id(TStream& fs, uint8_t id_type, int id);
    static void buildData_type_save(TStream& fs, int type_save);
    static void buildData_delete_pro(TStream& fs, int id_pro, bool bDel_cur);
    static void buildData_delete_rect(TStream& fs, int id_pro, int id_rect);
    static void buildData_delete_item(TStream& fs, int id_pro, int id_rect, int id_item);
    // Appends the play period element; false on a malformed date or span
    // (nothing is appended then), false with nothing written for null jsInfo.
    static bool buildData_period(TStream& fs, const json* jsInfo, uint8_t type_period);
    // Week mask of a "week" array (255 when absent); days outside 1..7 ignored.
    static uint8_t week_mask(const json& jsInfo);
    // "hh:mm-hh:mm" -> 4 bytes; false when not 11 characters.
    static bool write_span(TStream& fs, const std::string& span);

    // ---- receive side ----
    // 1 = a frame was taken out into dest, 2 = a heartbeat was consumed,
    // 255 = nothing complete yet.
    static uint8_t parseData_get_data(TDecodeCtx& ctx, TBytes& dest, TBytes& data);
    // The scanner itself over a byte range: the same codes; a found frame is
    // at [frame_at, frame_at + frame_len); `consumed` bytes are done with
    // (noise, heartbeat or frame) and may be dropped by the caller. A
    // candidate whose sum does not match is counted and skipped.
    static uint8_t scan_frame(TDecodeCtx& ctx, const uint8_t* data, size_t len, size_t& frame_at, size_t& frame_len,
                              size_t& consumed);
    // Value of the payload's first element; cmd = tag, len = length. Empty
    // (cmd 0) when the frame is too short for an element.
    static TBytes parseData_tlv(const TBytes& data, uint8_t& cmd, size_t& len);

    // ---- commands ----
    // Payload (count_pkts 1) or packet list (count_pkts > 1); empty with
    // count_pkts 0 on failure (last error set).
    static TBytes build_data_cmd(TEncodeCtx& ctx, const json* jsCmd, int& count_pkts, uint8_t& type_cmd);
    // Code of a key of the command key table ("param_dev" 4, "get" 128); -1 when unknown.
    static int command_code(const std::string& key);
    // Gamma table of a command value; count_pkts set.
    static TBytes builddata_gamma_table(TEncodeCtx& ctx, const json& value, int& count_pkts);
    // One gamma curve (256 entries, clamped 0..255).
    static void gamma_curve(double gamma, uint8_t out[256]);

    // ---- programs ----
    // A program document (sending form) as a payload (count_pkts 1) or a
    // packet list; empty with count_pkts 0 on failure (last error set).
    static TBytes build_data_program(TEncodeCtx& ctx, const json& jsData, int& count_pkts);
    // Concatenated item blocks of the regions; empty on failure or when an
    // item yields nothing.
    static TBytes buildData_items(TEncodeCtx& ctx, const TProgramOptions& opt, const json* regions, int id_pro,
                                  const json* background, bool bDel_item, int height, int width, int gray,
                                  int type_color, int save);
    // One item's blocks (head block, then its data packets).
    static TBytes build_data_item(TEncodeCtx& ctx, const TProgramOptions& opt, const json& item, int id_pro,
                                  bool bDel_item, int height, int width, int gray, int type_color, int save,
                                  int id_item, int id_rect);
    static void write_animate(TStream& fs, const json* info_animate);
    static void write_border(TStream& fs, const json* info_border, bool send_gif_src);
    // Palette picture container ("KXTP01") of the frames.
    static bool buildData_bmp_tlv(TEncodeCtx& ctx, const std::vector<QImage>& frames, TStream& fs, int len_last_page);
    // Text payload of a text item of the given item code; false when a value
    // does not fit its field.
    static bool build_text_bin(TEncodeCtx& ctx, const TProgramOptions& opt, const json& item, int code, TBytes& out);
    // Item code of a "type_item" text (16 for anything unknown).
    static int item_code(const json& item);
    // Picture gamma used when an item has none (1.6 unless configured).
    static void set_picture_gamma(double gamma);
    static double picture_gamma();

    // ---- replies ----
    // Decodes one whole frame into a JSON text; return code as documented
    // (255 = nothing or failed).
    static uint8_t parseData_dev_bin(const TBytes& data, std::string& ret);
    // The result member(s) for one element, written into the object `member`
    // (for example {"ack":{"sync":1}}); false when the element is rejected.
    static bool dealData_bin(uint8_t cmd, const TBytes& bin, json& member);
    static std::string parseData_login(const TBytes& data);
};

}  // namespace sd
