// The commands that go through the program encoder: a partial text update,
// the real-time show and the status-LED parameters.

#include "device/protocol/tlv.h"
#include "device/protocol/tlv_commands_internal.h"
#include "device/protocol/tlv_program_internal.h"

#include "base/blob.h"
#include "base/log.h"
#include "program/raster/bmp_pages.h"
#include "program/raster/raster_bitmap.h"

#include <algorithm>

namespace sd::tlv_prog {

namespace {

using T = TData_deal_led_tlv;

bool byte_id(int64_t v) { return v >= 0 && v <= 255; }

// One status block: tag 90, picture count, the region's position and every
// picture as rows of colour-type bits per pixel.
bool status_block(TEncodeCtx& ctx, const json& region, int type_color, TStream& out) {
    const int64_t x = js_int(region, "info_pos.x"), y = js_int(region, "info_pos.y");
    const int64_t w = js_int(region, "info_pos.w"), h = js_int(region, "info_pos.h");
    const json* items = js_get(region, "list_item");
    std::vector<QImage> pics;
    if (items && items->is_array()) {
        // Items without zip_bmp are skipped. Each blob may decode to several pages, and all pages
        // are kept in list order.
        for (const json& it : *items) {
            const std::string t = js_str(it, "zip_bmp");
            if (t.empty()) continue;
            const auto b = unpack_blob(t);
            if (!b) return ctx.fail_with(kErrUnpack);
            const auto pages = decode_bmp_pages(*b);
            if (!pages) return ctx.fail_with(kErrPicture);
            pics.insert(pics.end(), pages->begin(), pages->end());
        }
    }
    // At least one and at most 255 pictures, since the count is one byte.
    if (pics.empty()) return ctx.fail_with(kErrNoItems);
    if (pics.size() > 255) return ctx.fail_with(kErrBadValue);
    write_byte(out, 90);
    write_byte(out, uint8_t(pics.size()));
    for (int64_t v : {x, y, w, h}) write_uint(out, 2, uint64_t(v) & 0xFFFF);
    for (const QImage& pic : pics) {
        // Every picture must match the region's size exactly.
        if (pic.width() != w || pic.height() != h) return ctx.fail_with(kErrPicture);
        const QImage im = picture_to_bitmap(pic);
        // Pixels pack least significant bit first, type_color bits each, reading three bytes per
        // pixel; a bit is set when its channel byte has the high bit set. Example: w 10 and type 2
        // give 3 bytes a row, and pixel 5, channel 1 is bit 11, which is byte 1, bit 3.
        const size_t row_bytes = (size_t(w) * size_t(type_color) + 7) / 8;
        for (int yy = 0; yy < im.height(); ++yy) {
            TBytes row(row_bytes, 0);
            const uchar* p = im.constScanLine(yy);
            for (int xx = 0; xx < im.width(); ++xx)
                for (int c = 0; c < type_color; ++c)
                    if (p[3 * xx + c] & 0x80) {
                        const size_t bit = size_t(xx) * size_t(type_color) + size_t(c);
                        row[bit / 8] |= uint8_t(1u << (bit % 8));
                    }
            out.write(row);
        }
    }
    return true;
}

}  // namespace

// Builds one text_part item from v with 1-based ids, then merges it with an empty header, so only
// the item's blocks are sent.
TBytes buildData_text_part_update(TEncodeCtx& ctx, const json& v, int& count_pkts) {
    if (!v.is_object()) return ctx.fail(kErrNoCommand);
    const int64_t id_pro = js_int(v, "id_pro") - 1, id_rect = js_int(v, "id_rect") - 1,
                  id_item = js_int(v, "id_item") - 1;
    const int64_t w = js_int(v, "width"), h = js_int(v, "height");
    if (!byte_id(id_pro) || !byte_id(id_rect) || !byte_id(id_item)) return ctx.fail(kErrBadValue);
    if (w < 1 || h < 1) return ctx.fail(kErrProgramSize);
    if (w > 0xFFFF || h > 0xFFFF) return ctx.fail(kErrBadValue);
    json item = v;
    item["type_item"] = "text_part";
    // The update names its effect "into_animate".
    if (const json* a = js_get(v, "into_animate")) item["info_animate"] = *a;
    const TBytes blocks = T::build_data_item(ctx, {}, item, int(id_pro), false, int(h), int(w), 0, 1,
                                             js_flag(v, "data_save") ? 1 : 0, int(id_item), int(id_rect));
    if (blocks.empty()) return {};
    return tlv_cmd::merge_ppt_data(ctx, {}, blocks, true, count_pkts);
}

// Renders the res_show regions as items of program id_pro with no background and no saving, and
// merges them without a header. type_color unpacks as in build_data_program.
TBytes buildData_rt_show(TEncodeCtx& ctx, const json& v, int& count_pkts) {
    if (!v.is_object()) return ctx.fail(kErrNoCommand);
    const int64_t id_pro = js_int(v, "id_pro") - 1;
    if (!byte_id(id_pro)) return ctx.fail(kErrBadValue);
    int64_t tc = js_has(v, "type_color") ? js_int(v, "type_color") : 1;
    int64_t gray = js_int(v, "gray");
    if (tc > 15) {
        gray = tc / 16;
        tc %= 16;
    }
    gray = std::clamp<int64_t>(gray, 0, 7);
    tc = std::clamp<int64_t>(tc, 1, 3);
    const int64_t w = js_int(v, "width"), h = js_int(v, "height");
    if (w < 1 || h < 1) return ctx.fail(kErrProgramSize);
    if (w > 0xFFFF || h > 0xFFFF) return ctx.fail(kErrBadValue);
    const TBytes blocks = T::buildData_items(ctx, {}, js_get(v, "res_show"), int(id_pro), nullptr, false, int(h),
                                             int(w), int(gray), int(tc), 0);
    if (blocks.empty()) return {};
    return tlv_cmd::merge_ppt_data(ctx, {}, blocks, true, count_pkts);
}

// Payload: "KXZT01", width, height, polarities, colour type, scan and its polarity, align, 16
// output map bytes and the scan table, then one status block per region.
TBytes buildData_param_status_led(TEncodeCtx& ctx, const json& v, int& count_pkts) {
    const json* dev = js_get(v, "param_dev");
    const json* pgm = js_get(v, "pkts_program");
    if (!dev || !dev->is_object() || !pgm || !pgm->is_object()) return ctx.fail(kErrStatusLedArgs);
    const json* tab = js_get(*dev, "tab_scan");
    TBytes table;
    if (!tlv_cmd::build_scan_table(ctx, tab, table)) return {};
    const int64_t w = js_int(*pgm, "property_pro.width"), h = js_int(*pgm, "property_pro.height");
    int64_t tc = js_int(*pgm, "property_pro.type_color");
    // Only the colour type is kept from a packed value; gray is dropped.
    if (tc > 15) tc %= 16;
    if (w < 1 || h < 1 || tc < 1) return ctx.fail(kErrDevSize);
    if (w > 0xFFFF || h > 0xFFFF || tc > 3) return ctx.fail(kErrBadValue);
    const int64_t scan_h = js_int(*tab, "h");
    // Example: height 32, scan h 8 and colour type 2 give q = 8; a q of 17 or more is refused.
    const int64_t q = h / scan_h * tc;
    if (q >= 17) return ctx.fail(kErrStatusLedScan);

    TStream d;
    d.write(std::string_view("KXZT01"));
    write_uint(d, 2, uint64_t(w));
    write_uint(d, 2, uint64_t(h));
    write_byte(d, uint8_t(js_int(*dev, "polar_data")));
    write_byte(d, uint8_t(js_int(*dev, "polar_oe")));
    write_byte(d, uint8_t(tc));
    uint8_t scan = 0, polarity = 0;
    tlv_cmd::scan_byte(*dev, scan, polarity);
    write_byte(d, scan);
    write_byte(d, polarity);
    write_byte(d, uint8_t(js_int(*dev, "align")));
    const json* out = js_get(*dev, "data_out");
    // data_out replaces the identity map 0 to 15 only when it has at least q entries. Slots past
    // its end keep their own index.
    const bool use_out = out && out->is_array() && int64_t(out->size()) >= q;
    for (size_t i = 0; i < 16; ++i)
        write_byte(d, uint8_t(use_out && i < out->size() ? js_as_int((*out)[i]) : int64_t(i)));
    d.write(table);
    const json* regions = js_get(*pgm, "list_region");
    if (!regions || !regions->is_array() || regions->empty()) return ctx.fail(kErrNoRegions);
    for (const json& r : *regions)
        if (!status_block(ctx, r, int(tc), d)) return {};
    // Data smaller than one unit goes as a single bare packet of type 5 with count 1. Larger data
    // goes through the packet list.
    if (d.size() < ctx.frame.unit_size) {
        TStream p;
        T::write_pkt_one(ctx, p, d.data, 5, 0, d.size(), 1, 0, 0, 0, 0);
        count_pkts = 1;
        return std::move(p.data);
    }
    return tlv_cmd::bare_if_single(T::buildData_pkts_bytes(ctx, d.data, 5, 0, 0, 0, 0), count_pkts);
}

}  // namespace sd::tlv_prog
