#pragma once
// The older binary device protocol: A5 ... AE frames with byte stuffing, the
// one-letter command payloads, the reply decoder and the program encoder.
// Stateless: every operation is a class operation. The settings come with
// each call's context: the escape flag turns stuffing on, the checksum flag
// turns on the check of the 16-bit sum of received frames; a mismatch is
// counted, and the frame dropped unless the context accepts bad sums (card
// families that compute it differently).

#include "base/bytes.h"
#include "base/json.h"
#include "device/protocol/codec_context.h"

#include <QDateTime>
#include <functional>
#include <string>
#include <vector>

namespace sd {

// Frame bytes.
constexpr uint8_t kBinStart = 0xA5;
constexpr uint8_t kBinEscape = 0xAA;
constexpr uint8_t kBinEnd = 0xAE;
// Unstuffed reply: 11 header bytes, 3 zero bytes, code, status, the 10-byte
// device id, the sum and the end byte.
constexpr size_t kBinMinReply = 29;

// One page bitmap in the device bitmap codec, without the codec's 5-byte
// header.
struct TBinPage {
    int width = 0;
    int height = 0;
    TBytes data;
};

// What the program encoder needs from rasterisation: by default the
// rasteriser of program/ (default_raster); tests put fakes in its place.
// Without one, items that need pictures fail.
struct TBinRaster {
    // Reads every picture of a picture stream (image files back to back) and
    // cuts each into pages of w x h, each encoded for the colour type (0..2)
    // and grey depth. Reading stops at the first picture that cannot be read.
    // false when the stream yields nothing usable.
    std::function<bool(const TBytes& stream, int w, int h, int colour_type, int grey, std::vector<TBinPage>& pages)>
        picture_pages;
    // Every picture of the stream as one page, uncut (pages keep their size).
    std::function<bool(const TBytes& stream, int colour_type, int grey, std::vector<TBinPage>& pages)> stream_pages;
    // Lays a text attribute object out into pages of w x h. direction: 0
    // pages, 1 continuous horizontal, 2 continuous vertical; gap in pixels;
    // border thickness in pixels. Reports the used length of the last page.
    std::function<bool(const json& text, int w, int h, int direction, int gap, int border, int colour_type, int grey,
                       std::vector<TBinPage>& pages, int& len_last_page)>
        text_pages;
};

class TData_deal_led_bin_ex {
public:
    // ---- frames ----
    // One frame (stuffed when the escape flag is on), preceded by its 2-byte
    // length when bPkt. Empty when the payload is too long for the length field.
    static TBytes buildData_sno(TEncodeCtx& ctx, const TBytes& data, uint32_t sno, uint8_t type_msg, bool bPkt,
                                uint16_t userid);
    // Every block of a packet list framed (length-prefixed, user id 1); the
    // sequence number advances per block when bInc. Empty on a broken list.
    static TBytes buildData_pkts(TEncodeCtx& ctx, const TBytes& data, uint32_t sno, uint8_t type_msg, bool bInc);
    // Stuffing of everything between the first and the last byte.
    static TBytes stuff(const TBytes& frame);
    // The reverse; false when a stuffing byte has nothing after it.
    static bool unstuff(const uint8_t* p, size_t n, TBytes& out);

    // ---- receive side ----
    // 1 = a frame (A5 .. AE, still stuffed) was taken out into dest, 255 =
    // nothing complete. Noise before a frame start is dropped.
    static uint8_t parseData_get_data(TDecodeCtx& ctx, TBytes& dest, TBytes& data);
    // The scanner over a byte range: a found frame is [frame_at, frame_at +
    // frame_len); `consumed` bytes may be dropped by the caller.
    static uint8_t scan_frame(TDecodeCtx& ctx, const uint8_t* data, size_t len, size_t& frame_at, size_t& frame_len,
                              size_t& consumed);
    // Decodes one frame into a result text. 2 heartbeat, 1 login, 3 device
    // heartbeat, 0 result (the text may be empty), 255 bad frame.
    static uint8_t parseData_dev_bin(TDecodeCtx& ctx, const TBytes& data, std::string& data_dev);
    // The "ack" member for a reply code and its data (the bytes after the
    // status byte, up to the device id), written into `member`; false (and
    // {"ack":{"cmd":"failed"}}) when the data does not fit the code.
    static bool dealData_bin(uint8_t cmd, const TBytes& bin, json& member);

    // ---- commands ----
    // Payload (count_pkts 1) or packet list (count_pkts = blocks); empty with
    // count_pkts 0 on failure (error set). type_msg is 1.
    static TBytes build_data_cmd(TEncodeCtx& ctx, const json* jsCmd, int& count_pkts, uint8_t& type_msg);

    // ---- programs ----
    // Packet list of a program document's sending form (the value of
    // "pkts_program"); empty with count_pkts 0 when any part of the program
    // cannot be encoded (error set).
    static TBytes build_data_program(TEncodeCtx& ctx, const json& doc, int& count_pkts);
    // The program property block for program id p (already offset by 4).
    static TBytes buildData_property_program(TEncodeCtx& ctx, const json& property_pro, int p, const json* list_region);
    // One text item block: 24-byte header and the text. pos (x, y, w, h in
    // pixels) adds the position prefix. Empty when a value does not fit.
    static TBytes buildData_item_text(TEncodeCtx& ctx, const json& item, int p, const json* pos, int code,
                                      int count_item, int id_item, int id_rect);
    // The document of the one empty text item sent when a program has none.
    static json buildData_item_null();
    static void set_raster(TBinRaster raster);
    static TBinRaster raster();
    static TBinRaster default_raster();
};

}  // namespace sd
