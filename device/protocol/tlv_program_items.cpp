// Item blocks of the TLV program encoder: the item head with its effect,
// border and parameter elements, and the data of text, picture, text picture
// and animation source items.

#include "device/protocol/tlv.h"
#include "device/protocol/tlv_commands_internal.h"

#include "base/blob.h"
#include "base/log.h"
#include "program/model/led_border.h"
#include "program/raster/bmp_pages.h"
#include "program/raster/device_bitmap.h"
#include "program/raster/raster_bitmap.h"
#include "program/raster/raster_glyphs.h"
#include "program/raster/raster_text_layout.h"

#include <cmath>
#include <algorithm>
#include <unordered_map>

namespace sd {

namespace {

using T = TData_deal_led_tlv;

// The arguments every item encoder gets.
struct TItemCtx {
    // Bound by reference. Each encoder returns the value of ctx.fail(...) directly as its bytes
    // when it rejects the item.
    TEncodeCtx& ctx;
    const TProgramOptions& opt;
    // A reference to the caller's item JSON. item_text_pic therefore builds a second context
    // around an edited copy instead of changing this one.
    const json& item;
    // The number item_code gives for "type_item". item_text picks kind 9 instead of 6 for 19, 22
    // and 30.
    int code;
    int id_pro, id_rect, id_item;
    bool bDel_item;
    // width or height 0 lets item_graphic take the size of the first picture. save 1 forces
    // saving; any other value leaves it to the item's "data_save" flag.
    int height, width, gray, type_color, save;
};

// Writes the item head up to the parameter kind; returns the position of the
// 0x11 length byte.
size_t write_item_head(TStream& fs, const TItemCtx& c, uint8_t kind) {
    // Two-byte placeholder for the head length. finish_item patches it at offset 0.
    write_uint(fs, 2, 0);
    // When the item replaces an existing one, the delete element comes before everything else in
    // the head.
    if (c.bDel_item) T::buildData_delete_item(fs, c.id_pro, c.id_rect, c.id_item);
    // save is 1 when forced by c.save or by "data_save". buildData_type_save gets the inverse, so
    // a saved item writes 0.
    const int save = c.save == 1 ? 1 : (js_flag(c.item, "data_save") ? 1 : 0);
    T::buildData_type_save(fs, 1 - save);
    // The program, region and item ids use tags 12, 13 and 14.
    T::buildData_id(fs, 12, c.id_pro);
    T::buildData_id(fs, 13, c.id_rect);
    T::buildData_id(fs, 14, c.id_item);
    T::write_animate(fs, js_get(c.item, "info_animate"));
    T::write_border(fs, js_get(c.item, "info_border"), c.opt.send_gif_src);
    // Tag 0x11 with a one-byte length placeholder. at records where that byte is, so finish_item
    // can write the count of every byte after it.
    write_byte(fs, 0x11);
    const size_t at = fs.size();
    write_byte(fs, 0);
    // After the play model and the kind byte, the caller appends the kind's own parameters before
    // calling finish_item.
    tlv_cmd::write_play_model(fs, c.item, false);
    write_byte(fs, kind);
    return at;
}

// Finishes the head (lengths) and appends the data packets.
TBytes finish_item(TStream& fs, size_t len_at, const TItemCtx& c, const TBytes& data) {
    // n11 covers the play model, the kind and its parameters. It must fit one byte, and the head
    // without its 2-byte prefix must fit 16 bits.
    const size_t n11 = fs.size() - len_at - 1;
    if (n11 > 255 || fs.size() - 2 > 0xFFFF) return c.ctx.fail(kErrBadValue);
    fs.data[len_at] = uint8_t(n11);
    // The total excludes the two length bytes themselves. A 40-byte head stores 38.
    put_uint(fs.data, 0, 2, fs.size() - 2);
    // Resolved the same way as in write_item_head, so the packets carry the same save value as the
    // head.
    const int save = c.save == 1 ? 1 : (js_flag(c.item, "data_save") ? 1 : 0);
    // With no data, the head alone is the item.
    if (data.empty()) return std::move(fs.data);
    TBytes pkts = T::buildData_pkts_bytes(c.ctx, data, 0, c.id_pro, c.id_rect, c.id_item, save);
    // An empty packet list is passed on as empty; no error is recorded here.
    if (pkts.empty()) return {};
    // The head is placed in front of the data packets.
    pkts.insert(pkts.begin(), fs.data.begin(), fs.data.end());
    return pkts;
}

// Text item: kind 6 or 9, parameters 1, 0, size, rotation, then the 2-byte interval. The text
// bytes go out as packets.
TBytes item_text(const TItemCtx& c, int64_t interval) {
    if (interval < 0 || interval > 0xFFFF) return c.ctx.fail(kErrBadValue);
    // Codes 19 (text_timing), 22 (text_audio) and 30 (text_sensor) take kind 9.
    const bool ex = c.code == 19 || c.code == 22 || c.code == 30;
    TStream fs;
    const size_t at = write_item_head(fs, c, ex ? 9 : 6);
    // auto_size writes size 0. Otherwise "size" is used, defaulting to 16 and truncated to one
    // byte.
    const int64_t size = js_flag(c.item, "auto_size") ? 0 : js_int(c.item, "size", 16);
    // Normalizes to 0..359, then counts quarter turns. -90 becomes 270, giving 3; 90..179 gives 1.
    const int64_t r = ((js_int(c.item, "rotate") % 360) + 360) % 360 / 90;
    // Only quarter-turn 1 sets the rotation byte to 3. Every other angle writes 0.
    fs.write(TBytes{1, 0, uint8_t(size), uint8_t(r == 1 ? 3 : 0)});
    write_uint(fs, 2, uint64_t(interval));
    TBytes data;
    // build_text_bin reports its own failure; the empty result is returned without a new error.
    if (!T::build_text_bin(c.ctx, c.opt, c.item, c.code, data)) return {};
    return finish_item(fs, at, c, data);
}

// Kind 10 carries ready-made source bytes, a packed GIF or a palette source, as the item data.
TBytes item_gif_src(const TItemCtx& c, const TBytes& src) {
    TStream fs;
    const size_t at = write_item_head(fs, c, 10);
    return finish_item(fs, at, c, src);
}

// Picture block: kind 7 (common delay) or 8 (a delay per frame).
TBytes item_graphic_base(const TItemCtx& c, const TBytes& planes, int pages, int w, int h, int64_t len_last) {
    // With a delay_frame array, d is its first value (30 for an empty array), and per_frame is set
    // as soon as any entry differs. Without an array, d stays 0xFFFF, meaning no delay.
    const json* delays = js_get(c.item, "delay_frame");
    bool per_frame = false;
    int64_t d = 0xFFFF;
    if (delays && delays->is_array()) {
        d = delays->empty() ? 30 : js_as_int((*delays)[0]);
        for (const json& e : *delays)
            if (js_as_int(e) != js_as_int((*delays)[0])) per_frame = true;
    }
    // Delays are written times ten and must fit 16 bits. 6553 gives 65530; 6554 or any negative
    // value is rejected.
    auto tenths = [](int64_t v, uint64_t& out) {
        if (v < 0 || v * 10 > 0xFFFF) return false;
        out = uint64_t(v * 10);
        return true;
    };
    // Page count, size and last-page length each go out in two bytes.
    if (pages > 0xFFFF || w > 0xFFFF || h > 0xFFFF || len_last < 0 || len_last > 0xFFFF)
        return c.ctx.fail(kErrBadValue);
    TStream fs;
    const size_t at = write_item_head(fs, c, per_frame ? 8 : 7);
    // The colour type byte, then the gray value plus one. The read-back decoder subtracts that one
    // again.
    write_byte(fs, uint8_t(c.type_color));
    write_byte(fs, uint8_t(c.gray + 1));
    write_uint(fs, 2, uint64_t(pages));
    // Common delay: 0xFFFF passes through untouched. An empty delay array gives 30, written as
    // 300.
    if (!per_frame) {
        uint64_t v = 0xFFFF;
        if (d != 0xFFFF && !tenths(d, v)) return c.ctx.fail(kErrBadValue);
        write_uint(fs, 2, v);
    }
    write_uint(fs, 2, uint64_t(w));
    write_uint(fs, 2, uint64_t(h));
    if (!per_frame) write_uint(fs, 2, uint64_t(len_last));
    if (!per_frame) return finish_item(fs, at, c, planes);
    TStream data;
    // One delay per page precedes the planes. A list shorter than the page count repeats its last
    // entry: with 3 delays and 5 pages, pages 3 and 4 use entry 2. delays is set here because
    // per_frame needs a non-empty array.
    for (int i = 0; i < pages; ++i) {
        const size_t k = std::min<size_t>(size_t(i), delays->size() - 1);
        uint64_t v = 0;
        if (!tenths(js_as_int((*delays)[k]), v)) return c.ctx.fail(kErrBadValue);
        write_uint(data, 2, v);
    }
    data.write(planes);
    return finish_item(fs, at, c, data.data);
}

// An empty or missing text yields empty bytes rather than nullopt. nullopt only comes from
// unpack_blob. A string value is read through a reference; anything else goes through js_str.
std::optional<TBytes> unpack_field(const json& item, const char* key) {
    // Packed pictures run to megabytes: read the text where it stands.
    const json* v = js_get(item, key);
    if (v && v->is_string()) {
        const std::string& t = v->get_ref<const std::string&>();
        return t.empty() ? std::optional<TBytes>(TBytes{}) : unpack_blob(t);
    }
    const std::string t = js_str(item, key);
    if (t.empty()) return TBytes{};
    return unpack_blob(t);
}

// Last-page length of an item: len_last_page, else len_valid mod width, else i.
int64_t last_page_len(const TItemCtx& c, int64_t interval) {
    // Precedence order. For example, len_valid 100 with width 64 gives 36; with no width, the
    // interval is used.
    if (js_has(c.item, "len_last_page")) return js_int(c.item, "len_last_page");
    if (js_has(c.item, "len_valid") && c.width > 0) return js_int(c.item, "len_valid") % c.width;
    return interval;
}

// Wraps buildData_bmp_tlv; an empty result means it failed.
TBytes palette_src(TEncodeCtx& ctx, const std::vector<QImage>& pages, int64_t len_last) {
    TStream fs;
    if (!T::buildData_bmp_tlv(ctx, pages, fs, int(len_last))) return {};
    return std::move(fs.data);
}

// Only a floating-point "gamma" overrides the default. An integer value such as 2 is ignored.
TBytes item_graphic(const TItemCtx& c, int64_t len_last) {
    const double gamma = js_get(c.item, "gamma") && js_get(c.item, "gamma")->is_number_float()
                             ? js_get(c.item, "gamma")->get<double>()
                             : T::picture_gamma();
    // Source mode sends pictures as kind 10. A packed GIF goes unchanged; otherwise the decoded
    // BMP pages are turned into a palette source.
    if (c.opt.send_gif_src) {
        // isGif with an empty zip_gif falls through to the BMP path.
        if (js_flag(c.item, "isGif") && !js_str(c.item, "zip_gif").empty()) {
            const auto gif = unpack_field(c.item, "zip_gif");
            if (!gif || gif->empty()) return c.ctx.fail(kErrUnpack);
            return item_gif_src(c, *gif);
        }
        const auto bmp = unpack_field(c.item, "zip_bmp");
        if (!bmp) return c.ctx.fail(kErrUnpack);
        const auto pages = decode_bmp_pages(*bmp);
        if (!pages || pages->empty()) return c.ctx.fail(kErrPicture);
        const TBytes src = palette_src(c.ctx, *pages, len_last);
        if (src.empty()) return {};
        return item_gif_src(c, src);
    }
    TBytes stream;
    // zip_bmp takes precedence over the hex text in data_bmp.
    if (js_has(c.item, "zip_bmp")) {
        auto b = unpack_field(c.item, "zip_bmp");
        if (!b) return c.ctx.fail(kErrUnpack);
        stream = std::move(*b);
    } else if (!parse_hex(js_str(c.item, "data_bmp"), stream)) {
        return c.ctx.fail(kErrUnpack);
    }
    std::string why;
    const auto pictures = decode_bmp_pages(stream, &why);
    if (!pictures || pictures->empty()) {
        log_write("---buildData_item_graphic graphic is null", why);
        return c.ctx.fail(kErrPicture);
    }
    // The first picture fixes w and h when the region has no size. Every later picture is cut to
    // that same size.
    int w = c.width, h = c.height;
    TBytes planes;
    int count = 0;
    for (const QImage& pic : *pictures) {
        if (pic.isNull()) {
            log_write("---buildData_item_graphic graphic is null");
            return c.ctx.fail(kErrPicture);
        }
        if (w == 0 || h == 0) {
            w = pic.width();
            h = pic.height();
        }
        // Each picture is split into w by h pages. Each page gets gamma, then is appended as
        // device planes; count counts pages, not pictures.
        for (QImage& page : cut_pages(pic, w, h)) {
            apply_gamma(page, gamma);
            if (!append_device_planes(page, c.type_color - 1, c.gray, planes)) return c.ctx.fail(kErrPicture);
            ++count;
        }
    }
    // No planes means no item; no error is recorded for this case.
    if (planes.empty()) return {};
    // len_valid overrides whatever last_page_len chose, including len_last_page.
    if (js_has(c.item, "len_valid")) len_last = js_int(c.item, "len_valid");
    return item_graphic_base(c, planes, count, w, h, len_last);
}

// Text rendered as pictures, either ready in zip_bmp or drawn here with the available fonts. Then
// sent as source or as planes with a common "none" delay.
TBytes item_text_pic(const TItemCtx& c, int64_t len_last) {
    std::vector<QImage> pages;
    if (js_has(c.item, "zip_bmp")) {
        const auto b = unpack_field(c.item, "zip_bmp");
        if (!b) return c.ctx.fail(kErrUnpack);
        auto p = decode_bmp_pages(*b);
        if (!p) return c.ctx.fail(kErrPicture);
        pages = std::move(*p);
    } else {
        if (!TQtGlyphSource::usable()) {
            log_write("buildData_item_text_pic: no fonts to render the text with");
            return c.ctx.fail(kErrPicture);
        }
        const std::string mc = js_str(c.item, "info_animate.model_continue");
        // dir is 0 without continuous mode, 2 for "top" and 1 for any other direction.
        const int dir = !js_has(c.item, "info_animate.model_continue") ? 0 : (mc == "top" ? 2 : 1);
        int64_t interval = js_int(c.item, "interval");
        // size_interval is a percentage of the width for dir 1, else of the height. 50 with width
        // 64 gives 32.
        if (js_has(c.item, "size_interval"))
            interval = std::llround(js_float(c.item, "size_interval") * (dir == 1 ? c.width : c.height) / 100.0);
        // The border pattern's height is handed to the layout, which takes it into account when
        // laying out the text.
        const int border = border_pattern_height(int(js_int(c.item, "info_border.fixed_value")));
        TQtGlyphSource glyphs;
        TTextResult r = render_text(c.item, c.width, c.height, border, int(interval), dir, glyphs);
        if (r.pages.empty()) {
            log_write("buildData_item_text_pic: text not rendered", r.error);
            return c.ctx.fail(kErrPicture);
        }
        pages = std::move(r.pages);
        // The renderer's own last-page length replaces the one passed in.
        len_last = r.len_last_page;
    }
    // A zip_bmp can decode to zero pages; that is rejected here.
    if (pages.empty()) return c.ctx.fail(kErrPicture);
    if (c.opt.send_gif_src) {
        const TBytes src = palette_src(c.ctx, pages, len_last);
        if (src.empty()) return {};
        return item_gif_src(c, src);
    }
    TBytes planes;
    for (const QImage& p : pages) {
        // Unlike item_graphic, pages are not cut: each must already match the region exactly.
        if (p.width() != c.width || p.height() != c.height) {
            log_write("----err data as graphic isn`t bmp!", p.width(), p.height(), "region", c.width, c.height);
            return c.ctx.fail(kErrPicture);
        }
        if (!append_device_planes(p, c.type_color - 1, c.gray, planes)) return c.ctx.fail(kErrPicture);
    }
    // Without delay_frame, item_graphic_base writes kind 7 with delay 0xFFFF.
    json item = c.item;
    item.erase("delay_frame");  // text pictures: common delay "none"
    const TItemCtx c2{c.ctx,       c.opt,    item,    c.code, c.id_pro,     c.id_rect, c.id_item,
                      c.bDel_item, c.height, c.width, c.gray, c.type_color, c.save};
    return item_graphic_base(c2, planes, int(pages.size()), c.width, c.height, len_last);
}

}  // namespace

// A missing or unknown type_item encodes as plain text, 16. text_part and text_weather share 21.
int TData_deal_led_tlv::item_code(const json& item) {
    static const std::unordered_map<std::string, int> codes = {
        {"text", 16},         {"text_clock", 18},    {"text_timing", 19},     {"text_temp_humid", 20},
        {"text_part", 21},    {"text_weather", 21},  {"text_audio", 22},      {"text_sensor", 30},
        {"text_format", 31},  {"graphic", 32},       {"text_pic", 33},        {"graphic_clock", 34},
        {"graphic_timing", 35}, {"graphic_temp_humid", 36}};
    const auto it = codes.find(js_str(item, "type_item"));
    return it == codes.end() ? 16 : it->second;
}

// Element tag 20 with length 3: model, speed minus one, stay. Defaults are 1, 10 and 3. model_gif
// outranks model_normal, which outranks model_continue.
void TData_deal_led_tlv::write_animate(TStream& fs, const json* a) {
    int64_t model = 1, speed = 10, stay = 3;
    if (a && a->is_object()) {
        if (js_has(*a, "speed")) speed = js_int(*a, "speed");
        if (js_has(*a, "model_gif")) {
            // model_gif only sets the stay byte; the model stays 1.
            stay = js_int(*a, "model_gif");
        } else if (js_has(*a, "model_normal")) {
            model = js_int(*a, "model_normal");
            if (js_has(*a, "time_stay")) stay = js_int(*a, "time_stay");
        } else if (js_has(*a, "model_continue")) {
            stay = 0;
            const std::string m = js_str(*a, "model_continue");
            model = m == "left" ? 0 : m == "top" ? 4 : 3;
        }
    }
    write_byte(fs, 20);
    write_byte(fs, 3);
    write_byte(fs, uint8_t(model));
    // Speeds below 1 are raised to 1, so speed 10 writes 9 and 0 writes 0.
    write_byte(fs, uint8_t(std::max<int64_t>(speed, 1) - 1));
    write_byte(fs, uint8_t(stay));
}

// Border elements for pattern fixed_value. A value of 0 or less writes nothing.
void TData_deal_led_tlv::write_border(TStream& fs, const json* b, bool send_gif_src) {
    if (!b || !b->is_object()) return;
    const int64_t p = js_int(*b, "fixed_value");
    if (p <= 0) return;
    const int64_t speed = js_int(*b, "speed");
    // The speed byte is speed minus one, capped at 255. Speed 0 or less gives 9.
    const uint8_t s = uint8_t(speed > 0 ? std::min<int64_t>(speed - 1, 255) : 9);
    const bool src = send_gif_src;
    // Source mode adds a colour-pixel element for patterns 1–9 and 49. The second byte counts the
    // bytes after it: 6 + 8·4·3 = 102 for 49, and 6 + 8·3 = 30 otherwise.
    if (src && ((p >= 1 && p <= 9) || p == 49)) {
        TBytes e;
        if (p == 49) {
            // Pattern 49 is 8 by 4 pixels, 3 bytes each. Row r is lit from from[r] to to[r]; row 0
            // lights only x = 5.
            e = {0x15, 0x66, 0x0A, 5, 8, 4, 0, 1};
            static const int from[4] = {5, 4, 3, 2}, to[4] = {5, 6, 7, 7};
            for (int row = 0; row < 4; ++row)
                for (int x = 0; x < 8; ++x) {
                    const bool on = x >= from[row] && x <= to[row];
                    e.insert(e.end(), {uint8_t(on ? 0xFF : 0), 0, 0});
                }
        } else {
            e = {0x15, 0x1E, 0x0A, uint8_t(p <= 6 ? 5 : 3), 8, 1, 0, 1};
            // k 0 gives r only, k 1 g only, k 2 both.
            const int k = int(p - 1) % 3;  // red, green, yellow
            const uint8_t r = k == 1 ? 0 : 0xFF, g = k == 0 ? 0 : 0xFF;
            for (int x = 0; x < 8; ++x) {
                bool on = true;
                // Patterns 1–3 light the first four pixels, 4–6 pixels 0 and 4, and 7–9 all eight.
                if (p <= 3) on = x < 4;
                else if (p <= 6) on = x % 4 == 0;
                e.insert(e.end(), {uint8_t(on ? r : 0), uint8_t(on ? g : 0), 0});
            }
        }
        e[2] = s;
        fs.write(e);
    } else if (!src && p == 49) {
        fs.write(TBytes{0x15, 0x12, s, 5, 8, 4, 3, 1, 0x08, 0x1C, 0x3E, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    // Patterns up to 15 add one more element in both modes. In source mode, 1–9 therefore write
    // two elements.
    if (p > 15) return;
    if (p <= 9) {
        static const uint8_t rows[3] = {0x0F, 0x11, 0xFF};
        // Row mask by group: 1–3 gives 0x0F, 4–6 gives 0x11, 7–9 gives 0xFF. It is placed in the
        // red or green byte, or both, by k.
        const uint8_t row = rows[(p - 1) / 3];
        const int k = int(p - 1) % 3;
        fs.write(TBytes{0x15, 9, s, uint8_t(p <= 6 ? 5 : 3), 8, 1, 3, 1, uint8_t(k != 1 ? row : 0),
                        uint8_t(k != 0 ? row : 0), 0});
    } else {
        // For 10–15, c = (p-9)%3: 10 gives 1, 11 gives 2, 12 gives 0. The fourth byte is 0 up to
        // 12 and 1 above.
        const int c = int((p - 9) % 3);
        fs.write(TBytes{0x15, 5, s, uint8_t(p <= 12 ? 0 : 1), uint8_t(c != 2 ? 255 : 0), uint8_t(c != 1 ? 255 : 0), 0});
    }
}

// Dispatches on item_code. The interval defaults to the width.
TBytes TData_deal_led_tlv::build_data_item(TEncodeCtx& ctx, const TProgramOptions& opt, const json& item, int id_pro,
                                           bool bDel_item, int height, int width, int gray, int type_color, int save,
                                           int id_item, int id_rect) {
    const int code = item_code(item);
    int64_t interval = width;
    const json* a = js_get(item, "info_animate");
    // In continuous mode, L is the height for "top" and the width otherwise. A negative
    // size_interval gives max(L, interval_head_tail); any other value is a percentage of L (25 of
    // 128 gives 32), capped at 1e9.
    if (a && js_has(*a, "model_continue")) {
        const int64_t L = js_str(*a, "model_continue") == "top" ? height : width;
        const double si = js_float(item, "size_interval");
        if (si < 0)
            interval = std::max<int64_t>(L, js_int(item, "interval_head_tail"));
        else
            interval = std::llround(std::min(si, 1e9) * double(L) / 100.0);
    }
    const TItemCtx c{ctx, opt, item, code, id_pro, id_rect, id_item, bDel_item, height, width, gray, type_color, save};
    // Computed once, before dispatch. Graphic and text-picture items may still override it.
    const int64_t len_last = last_page_len(c, interval);
    // Exceptions from JSON access or encoding become kErrBadValue, with their text logged.
    try {
        if (code == 32) return item_graphic(c, len_last);
        if (code == 33) return item_text_pic(c, len_last);
        // Codes 34–36 (graphic clock, timing, temp/humid) are rejected.
        if (code >= 34 && code <= 36) {
            log_write("build_data_item: item kind not carried by this protocol:", js_str(item, "type_item"));
            return ctx.fail(kErrItemKind);
        }
        return item_text(c, interval);
    } catch (const std::exception& e) {
        log_write("----except build_data_item:", e.what());
        return ctx.fail(kErrBadValue);
    }
}

// Writes "KXTP01", then the first frame's width and height, frame count, last-page length and
// depth. A palette with packed indices follows, or raw 3-byte pixels.
bool TData_deal_led_tlv::buildData_bmp_tlv(TEncodeCtx& ctx, const std::vector<QImage>& frames, TStream& fs,
                                           int len_last_page) {
    // An empty list or a null first frame returns false without recording an error.
    if (frames.empty() || frames.front().isNull()) return false;
    if (frames.size() > 0xFFFF || len_last_page < 0 || len_last_page > 0xFFFF) return ctx.fail_with(kErrBadValue);
    std::vector<QImage> imgs;
    imgs.reserve(frames.size());
    std::unordered_map<uint32_t, uint64_t> counts;
    for (const QImage& f : frames) {
        if (f.isNull() || f.width() > 0xFFFF || f.height() > 0xFFFF) return ctx.fail_with(kErrPicture);
        // Pixels are read as 3 bytes each from the converted bitmap. A colour key is byte0 |
        // byte1<<8 | byte2<<16.
        imgs.push_back(picture_to_bitmap(f));
        const QImage& im = imgs.back();
        for (int y = 0; y < im.height(); ++y) {
            const uchar* p = im.constScanLine(y);
            for (int x = 0; x < im.width(); ++x)
                ++counts[uint32_t(p[3 * x]) | uint32_t(p[3 * x + 1]) << 8 | uint32_t(p[3 * x + 2]) << 16];
        }
    }
    int depth = 1;
    while (depth <= 8 && counts.size() > (size_t(1) << depth)) depth *= 2;
    fs.write(std::string_view("KXTP01"));
    write_uint(fs, 2, uint64_t(imgs[0].width()));
    write_uint(fs, 2, uint64_t(imgs[0].height()));
    write_uint(fs, 2, imgs.size());
    write_uint(fs, 2, uint64_t(len_last_page));
    if (depth > 8) {
        write_byte(fs, 24);
        for (const QImage& im : imgs)
            for (int y = 0; y < im.height(); ++y) fs.write(im.constScanLine(y), size_t(im.width()) * 3);
        return true;
    }
    std::vector<std::pair<uint32_t, uint64_t>> order(counts.begin(), counts.end());
    // Most frequent colours come first; ties go to the smaller key, so the palette order is fixed
    // for a given picture.
    std::sort(order.begin(), order.end(), [](const auto& x, const auto& y) {
        return x.second != y.second ? x.second > y.second : x.first < y.first;
    });
    std::unordered_map<uint32_t, uint32_t> index;
    write_byte(fs, uint8_t(depth));
    // Always 2^depth entries. Unused slots are written as zero and get no index.
    for (size_t i = 0; i < (size_t(1) << depth); ++i) {
        const uint32_t col = i < order.size() ? order[i].first : 0;
        if (i < order.size()) index[col] = uint32_t(i);
        fs.write(TBytes{uint8_t(col & 0xFF), uint8_t(col >> 8 & 0xFF), uint8_t(col >> 16 & 0xFF)});
    }
    for (const QImage& im : imgs) {
        // Rows round up to whole bytes: width 10 at depth 4 gives 5 bytes.
        const size_t row_bytes = (size_t(im.width()) * size_t(depth) + 7) / 8;
        for (int y = 0; y < im.height(); ++y) {
            TBytes row(row_bytes, 0);
            const uchar* p = im.constScanLine(y);
            for (int x = 0; x < im.width(); ++x) {
                const uint32_t v =
                    index[uint32_t(p[3 * x]) | uint32_t(p[3 * x + 1]) << 8 | uint32_t(p[3 * x + 2]) << 16];
                const size_t bit = size_t(x) * size_t(depth);
                // Pixel x starts at bit x·depth, filled from the low bits. At depth 4, even x uses
                // the low nibble.
                row[bit / 8] |= uint8_t(v << (bit % 8));
            }
            fs.write(row);
        }
    }
    return true;
}

}  // namespace sd
