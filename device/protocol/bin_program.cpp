// Binary-protocol program encoder: a program document's sending form becomes
// a packet list of the property block (with its region properties in units of
// 8 pixels), one block per text item, picture data cut into blocks, and
// optionally a subtitle picture program ahead of it.
//
// The property block announces every region and its item count, so an item
// that cannot be encoded fails the whole program: the card would otherwise
// wait for items that never arrive while the operator is told it worked.

#include "device/protocol/bin.h"
#include "device/protocol/bin_internal.h"

#include "base/blob.h"
#include "base/codepage.h"
#include "base/log.h"
#include "program/model/led_border.h"

#include <mutex>
#include <optional>

namespace sd {

namespace {

using T = TData_deal_led_bin_ex;
using bin::num_at;
using bin::TOut;

// Upper bound on the text bytes appended after a text item's 24-byte header; the final cut lands
// on the last character or field-code boundary at or below it.
constexpr size_t kMaxTextBytes = 978;
// Fallback play period when date_play is absent, ignored or malformed. It is laid out like a valid
// date_play: 21 characters with the two dates read at offsets 0 and 11.
constexpr const char* kDefaultDates = "2000-01-01 2176-06-05";

// Guards raster_slot: set_raster replaces the slot under this lock and current_raster copies it
// under the same lock.
std::mutex g_raster_m;
// The static is built from default_raster on first use. The returned reference must only be
// touched while g_raster_m is held.
TBinRaster& raster_slot() {
    static TBinRaster r = TData_deal_led_bin_ex::default_raster();
    return r;
}

// Item kinds by `type_item`.
enum TKind : int {
    kText = 16,
    kClock = 18,
    kTimer = 19,
    kTempHumid = 20,
    kPart = 21,
    kAudio = 22,
    kGraphic = 32,
    kTextPic = 33,
    kGraphicMerge = 47,
};

// Linear lookup of an item's type_item text. An unknown or missing name gives 0. text_part and
// text_weather both map to kPart. The graphic_clock, graphic_timing and graphic_temp_humid codes
// 34 to 36 have no case in buildData_items, so they are refused there like code 0.
int kind_of(const std::string& t) {
    static const struct {
        const char* name;
        int code;
    } kinds[] = {{"text", kText},          {"text_clock", kClock},           {"text_timing", kTimer},
                 {"text_temp_humid", kTempHumid}, {"text_part", kPart},       {"text_weather", kPart},
                 {"text_audio", kAudio},   {"graphic", kGraphic},            {"text_pic", kTextPic},
                 {"graphic_merge", kGraphicMerge}, {"graphic_clock", 34},    {"graphic_timing", 35},
                 {"graphic_temp_humid", 36}};
    for (const auto& k : kinds)
        if (t == k.name) return k.code;
    return 0;
}

// Item command byte of a text-like kind. Every code not listed, including the picture kinds, gets
// 5, the same command the picture slices write.
uint8_t item_command(int code) {
    switch (code) {
        case kText: return 1;
        case kClock: return 2;
        case kTimer: return 3;
        case kTempHumid: return 4;
        case kPart: return 0x81;
        case kAudio: return 6;
        default: return 5;
    }
}

// Where an item sits: its region and its place in it.
struct TSlot {
    int p = 0;        // program id on the wire
    int id_rect = 0;  // region index + 1
    int count = 0;    // items in the region
    int id_item = 0;  // item index + 1
};

// Effect bytes: model, speed - 1, stay.
void build_data_animate(TOut& o, const json& item, bool force_normal) {
    // Defaults when info_animate is missing or not an object. Speed goes out as speed - 1, so the
    // default writes 9.
    int64_t model = 1, speed = 10, stay = 3;
    const json* a = js_get(item, "info_animate");
    json forced;
    // Forcing works on a copy with model_normal set to 1. The model_continue branch can then no
    // longer be reached, though model_gif still takes precedence. Without an info_animate object
    // nothing is forced and the defaults apply.
    if (a && a->is_object() && force_normal) {
        forced = *a;
        forced["model_normal"] = 1;
        a = &forced;
    }
    // Precedence: model_gif sets only stay; else model_normal; else model_continue; a key not
    // found leaves the defaults.
    if (a && a->is_object()) {
        if (js_has(*a, "speed")) speed = js_int(*a, "speed");
        if (js_has(*a, "model_gif")) {
            stay = js_int(*a, "model_gif");
        } else if (js_has(*a, "model_normal")) {
            const int64_t m = js_int(*a, "model_normal");
            if (js_has(*a, "time_stay")) stay = js_int(*a, "time_stay");
            if (m == 0) {
                model = 0;
                stay = 0;
            } else {
                // 30 becomes 26, anything above 26 becomes 1, the rest passes as given (5 stays 5,
                // 27 becomes 1). A negative value is left for byte() to refuse.
                model = m == 30 ? 26 : (m > 26 ? 1 : m);
            }
        } else if (js_has(*a, "model_continue")) {
            const std::string s = js_str(*a, "model_continue");
            // left gives 0, top gives 4, any other text 28; continuous scrolling has no stay time.
            model = s == "left" ? 0 : s == "top" ? 4 : 28;
            stay = 0;
        }
    }
    o.byte(model, "effect");
    // A speed of 0 writes -1, which byte() refuses, so the item fails instead of wrapping to 255.
    o.byte(speed - 1, "speed");
    o.byte(stay, "stay");
}

// The fixed border pattern number of an item (0 without one).
int64_t border_pattern(const json& item) {
    const json* b = js_get(item, "info_border");
    if (!b || !b->is_object()) return 0;
    return js_int(*b, "fixed_value");
}

// The pattern goes in the high nibble, so pattern 3 writes 0x30. Pattern 16 or more exceeds a byte
// and is refused.
void build_data_border(TOut& o, const json& item) { o.byte(border_pattern(item) * 16, "border"); }

// The 24-byte item header; the kind's fields are patched in by the caller.
void build_data_region_item(TOut& o, const TSlot& at, uint8_t cmd, const json& item, bool force_normal) {
    // Header layout by offset: 0-3 head with 'J' at 3, 4 program id, 5 command, 6 region, 7 item
    // count, 8 item id, 9-14 zeros, 15-17 effect, 18 border, 19-23 zeros. Callers patch 9-14 and
    // 19-23, so this order must not change.
    o.byte(0, "head");
    o.word(0, "head");
    o.byte('J', "head");
    o.byte(at.p, "program id");
    o.byte(cmd, "item command");
    o.byte(at.id_rect, "region id");
    o.byte(at.count, "item count");
    o.byte(at.id_item, "item id");
    o.bytes(TBytes(6, 0));
    build_data_animate(o, item, force_normal);
    build_data_border(o, item);
    o.bytes(TBytes(5, 0));
}

// Patches a value into an already written field, refusing what does not fit.
void patch(TOut& o, size_t at, int width, int64_t v, const char* what) {
    // Width 1 allows 0..255 and width 2 allows 0..65535. Only the first refusal is logged. A
    // refused field keeps the zeros it was written with.
    const int64_t limit = (int64_t(1) << (8 * width)) - 1;
    if (v < 0 || v > limit) {
        if (o.ok) log_write("bin: value does not fit its field:", what, v);
        o.ok = false;
        return;
    }
    put_uint(o.data(), at, width, uint64_t(v));
}

// Today's date, or the date of a "yyyy-MM-dd" text.
struct TDate {
    int64_t y, m, d;
};
std::optional<TDate> date_of(const std::string& t) {
    // Only the shape is checked. Any two digits pass as month or day, so the byte writers are what
    // limit the values.
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    // A default of -1 makes a part with non-digits negative, so "2024-05-0x" is rejected on the
    // next line.
    const TDate d{num_at(t, 0, 4, -1), num_at(t, 5, 2, -1), num_at(t, 8, 2, -1)};
    if (d.y < 0 || d.m < 0 || d.d < 0) return std::nullopt;
    return d;
}

// Year bytes are the year plus 48 on 8 bits: only 2000..2255 can be written.
void put_date(TOut& o, const TDate& d) {
    // Example: 2176 writes 176; 1999 gives -1 and 2256 gives 256, both refused.
    o.byte(d.y - 2000, "year");
    o.byte(d.m, "month");
    o.byte(d.d, "day");
}

// Text of an item with control characters other than LF removed.
std::string item_text(const json& item) {
    std::string t;
    const json* list = js_get(item, "list_text");
    // Pieces of list_text are joined in order and their own colours are ignored here. The text key
    // is read only when list_text is missing or empty.
    if (list && list->is_array() && !list->empty()) {
        for (const json& piece : *list) t += js_str(piece, "text");
    } else {
        t = js_str(item, "text");
    }
    std::string out;
    out.reserve(t.size());
    // Byte-wise filter: UTF-8 lead and continuation bytes are all at least 0x80 and survive, while
    // tab and CR are dropped.
    for (char ch : t)
        if (static_cast<unsigned char>(ch) >= 32 || ch == '\n') out += ch;
    return out;
}

// A placeholder such as "{hh}" in the item text and the code-page bytes sent in its place.
struct TField {
    const char* token;
    TBytes bytes;
};

// The text in the code page with the kind's field codes replaced. Only what
// can still be sent is converted: a character takes at least one byte in the
// code page and at most four in UTF-8.
bin::TCpText coded_text(const std::string& text, const std::vector<TField>& fields) {
    // Conversion stops once the output passes this cap. That leaves 16 bytes of slack above
    // kMaxTextBytes for the final boundary-aware cut.
    constexpr size_t cap = kMaxTextBytes + 16;
    bin::TCpText out;
    auto add_run = [&](std::string_view run) {
        if (out.bytes.size() > cap) return;
        // Each code-page byte still allowed can come from at most four UTF-8 bytes, plus four
        // bytes of slack. With 100 bytes written, room is 4 * 894 + 4 = 3580 UTF-8 bytes.
        const size_t room = 4 * (cap - out.bytes.size()) + 4;
        if (run.size() > room) {
            size_t cut = room;
            while (cut > 0 && (static_cast<unsigned char>(run[cut]) & 0xC0) == 0x80) --cut;
            run = run.substr(0, cut);
        }
        out.add_utf8(run);
    };
    size_t i = 0, run = 0;
    // Only a '{' starts a token check; plain text accumulates as the run [run, i) and is converted
    // in one call when a token or the end is reached.
    while (i < text.size() && out.bytes.size() <= cap) {
        const TField* hit = nullptr;
        if (text[i] == '{') {
            // The first token in list order wins; the clock list puts "{YYYY}" before "{YY}" so
            // the longer token matches first.
            for (const TField& f : fields)
                if (text.compare(i, std::char_traits<char>::length(f.token), f.token) == 0) {
                    hit = &f;
                    break;
                }
        }
        if (!hit) {
            ++i;
            continue;
        }
        add_run(std::string_view(text).substr(run, i - run));
        // A field code goes in as one unit so cut() keeps or drops it whole.
        if (out.bytes.size() <= cap) out.add_unit(hit->bytes);
        i += std::char_traits<char>::length(hit->token);
        run = i;
    }
    // The tail after the last token. With no fields at all the whole text is a single run.
    if (run < text.size()) add_run(std::string_view(text).substr(run));
    return out;
}

// ---- pictures ----

TBinRaster current_raster() {
    // Returns a copy, so a concurrent set_raster cannot change the functions in the middle of an
    // encode.
    std::lock_guard<std::mutex> g(g_raster_m);
    return raster_slot();
}

int colour_type_of(int64_t c) {
    // The low nibble minus one gives 0, 1 or 2 for 1, 2 or 3; anything else gives 0. c = 0x23
    // gives 2.
    const int64_t t = (c & 15) - 1;
    return t < 0 || t > 2 ? 0 : int(t);
}

// Both sides must be positive multiples of 8, since region geometry goes on the wire in units of 8
// pixels.
bool multiple_of_8(int64_t w, int64_t h) { return w > 0 && h > 0 && w % 8 == 0 && h % 8 == 0; }

// The unpacked "zip_bmp" of an object; nullopt (error set) when it does not unpack.
std::optional<TBytes> zip_bmp_of(TEncodeCtx& ctx, const json& obj) {
    auto data = unpack_blob(js_str(obj, "zip_bmp"));
    if (!data || data->empty()) {
        ctx.record(kErrUnpack);
        log_write("bin: zip_bmp does not unpack");
        return std::nullopt;
    }
    return data;
}

// Picture pages of an object ("zip_bmp" cut into pages of w x h), joined.
bool picture_data(TEncodeCtx& ctx, const json& obj, int w, int h, int colour_type, TBytes& data, int64_t& pages) {
    // An object carrying key_res is refused outright before any unpacking.
    if (js_has(obj, "key_res")) {
        log_write("buildData_item_graphic res invalid:", js_str(obj, "key_res"), js_dump(obj).substr(0, 256));
        ctx.record(kErrPicture);
        return false;
    }
    const auto stream = zip_bmp_of(ctx, obj);
    if (!stream) return false;
    const TBinRaster r = current_raster();
    if (!r.picture_pages) {
        log_write("bin: no rasteriser for pictures");
        ctx.record(kErrBinNoRaster);
        return false;
    }
    std::vector<TBinPage> list;
    bool ok = false;
    try {
        // An exception from the rasteriser is turned into an ordinary failure.
        ok = r.picture_pages(*stream, w, h, colour_type, 0, list);
    } catch (const std::exception& e) {
        log_write("----except buildData_item_graphic", js_dump(obj).substr(0, 256), e.what());
        ok = false;
    }
    if (!ok || list.empty()) {
        log_write("---buildData_item_graphic graphic is null");
        ctx.record(kErrPicture);
        return false;
    }
    data.clear();
    for (const TBinPage& pg : list) {
        // Every page must be exactly w x h and non-empty; one odd page fails the whole item. Pages
        // are joined back to back.
        if (pg.width != w || pg.height != h || pg.data.empty()) {
            log_write("---buildData_item_graphic page of another size", pg.width, pg.height);
            ctx.record(kErrPicture);
            return false;
        }
        data.insert(data.end(), pg.data.begin(), pg.data.end());
    }
    // Later patched into one byte, so more than 255 pages makes the item fail.
    pages = int64_t(list.size());
    return true;
}

// Picture blocks: the page data cut into slices of the unit size, each with
// an item header (item command 5).
bool buildData_item_graphic_base(TEncodeCtx& ctx, const TBytes& D, int64_t last_len, int64_t pages, bool gif,
                                 const TSlot& at, const json& item, TStream& out) {
    const size_t U = ctx.frame.unit_size;
    // Ceiling division: 2500 bytes with a 1024-byte unit give 3 slices, the last holding 452
    // bytes.
    const size_t s = D.size() / U + (D.size() % U ? 1 : 0);
    // Empty picture data produces no slice and the item fails; the caller records the error.
    if (s == 0) return false;
    for (size_t k = 0; k < s; ++k) {
        TOut o;
        build_data_region_item(o, at, 5, item, false);
        // These overwrite zero fields of the header. Slice count and number are 16-bit, page count
        // and gif flag one byte each. The last-page length reuses offsets 22-23.
        patch(o, 9, 2, int64_t(s), "slice count");
        patch(o, 11, 2, int64_t(k), "slice number");
        patch(o, 13, 1, pages, "page count");
        patch(o, 14, 1, gif ? 1 : 0, "gif");
        patch(o, 22, 2, last_len, "last page length");
        const size_t from = k * U;
        o.s.write(D.data() + from, std::min(U, D.size() - from));
        // A refusal in any slice aborts. Slices already written stay in out, but every caller
        // discards the stream on false.
        if (!o.ok) {
            ctx.record(kErrBadValue);
            return false;
        }
        // Each slice is its own length-prefixed block.
        write_len_bytes(out, o.data());
    }
    return true;
}

bool buildData_item_graphic(TEncodeCtx& ctx, const json& item, const TSlot& at, int w, int h, int64_t c, TStream& out) {
    if (!multiple_of_8(w, h)) {
        log_write("buildData_item_graphic: region size not a multiple of 8", w, h);
        ctx.record(kErrBinNotEighth);
        return false;
    }
    TBytes D;
    int64_t pages = 0;
    if (!picture_data(ctx, item, w, h, colour_type_of(c), D, pages)) return false;
    // len_valid is passed as the last page length. The gif flag is set only when isGif is exactly
    // 1.
    return buildData_item_graphic_base(ctx, D, js_int(item, "len_valid"), pages, js_int(item, "isGif") == 1, at,
                                       item, out);
}

bool buildData_item_text_pic(TEncodeCtx& ctx, const json& item, const TSlot& at, int w, int h, int64_t c,
                             TStream& out) {
    if (!multiple_of_8(w, h)) {
        log_write("buildData_item_text_pic: region size not a multiple of 8", w, h);
        ctx.record(kErrBinNotEighth);
        return false;
    }
    const int ct = colour_type_of(c);
    // Bits 4-7 of the colour type carry the grey level. c = 0x32 gives colour type 1 and grey 3.
    const int grey = int((c >> 4) & 15);
    const TBinRaster r = current_raster();
    std::vector<TBinPage> list;
    int rendered_len = -1;
    bool ok = false;
    try {
        // An item with zip_bmp is rasterised from that stream; otherwise its text is rendered.
        if (js_has(item, "zip_bmp")) {
            const auto stream = zip_bmp_of(ctx, item);
            if (!stream) return false;
            if (!r.stream_pages) {
                ctx.record(kErrBinNoRaster);
                log_write("bin: no rasteriser for text pictures");
                return false;
            }
            ok = r.stream_pages(*stream, ct, grey, list);
        } else {
            if (!r.text_pages) {
                ctx.record(kErrBinNoRaster);
                log_write("bin: no text renderer");
                return false;
            }
            const json* a = js_get(item, "info_animate");
            int dir = 0;
            // Direction: 0 without model_continue, 2 for top, 1 for any other value.
            if (a && a->is_object() && js_has(*a, "model_continue")) dir = js_str(*a, "model_continue") == "top" ? 2 : 1;
            // A key in info_animate takes precedence over the same key on the item itself.
            auto from_either = [&](const char* key, int64_t& v) {
                if (a && a->is_object() && js_has(*a, key)) v = js_int(*a, key);
                else if (js_has(item, key)) v = js_int(item, key);
                else return false;
                return true;
            };
            int64_t gap = 0, size_interval = 0;
            from_either("interval", gap);
            // size_interval is a percentage of the width when scrolling left (dir 1) and of the
            // height otherwise. 50 with w = 64 gives a gap of 32, replacing interval.
            if (from_either("size_interval", size_interval)) gap = size_interval * int64_t(dir == 1 ? w : h) / 100;
            // A gap outside 16 bits falls back to 0 instead of failing.
            if (gap < 0 || gap > 0xFFFF) gap = 0;
            int len = 0;
            const int border = border_pattern_height(int(std::clamp<int64_t>(border_pattern(item), 0, 0xFFFF)));
            ok = r.text_pages(item, w, h, dir, int(gap), border, ct, grey, list, len);
            rendered_len = len;
        }
    } catch (const std::exception& e) {
        log_write("----except buildData_item_text_pic", e.what());
        ok = false;
    }
    if (!ok || list.empty()) {
        log_write("----err data as graphic isn`t bmp!");
        ctx.record(kErrPicture);
        return false;
    }
    TBytes D;
    for (const TBinPage& pg : list) {
        if (pg.width != w || pg.height != h || pg.data.empty()) {
            log_write("----err data as graphic isn`t bmp!");
            ctx.record(kErrPicture);
            return false;
        }
        D.insert(D.end(), pg.data.begin(), pg.data.end());
    }
    // len_last_page overrides the renderer's length. The stream path leaves -1, which becomes 0 on
    // the next line.
    int64_t last = js_has(item, "len_last_page") ? js_int(item, "len_last_page") : rendered_len;
    if (last < 0) last = 0;
    return buildData_item_graphic_base(ctx, D, last, int64_t(list.size()), false, at, item, out);
}

// The subtitle picture program sent ahead of (or instead of) the program.
bool buildData_item_graphic_sub(TEncodeCtx& ctx, const json& doc, int64_t p, int64_t w, int64_t h, int64_t c,
                                TStream& out) {
    const json* sub = js_get(doc, "subtitle");
    if (!sub || !sub->is_object()) {
        log_write("buildData_item_graphic_sub: no subtitle object");
        ctx.record(kErrPicture);
        return false;
    }
    if (!multiple_of_8(w, h)) {
        log_write("buildData_item_graphic_sub: program size not a multiple of 8", w, h);
        ctx.record(kErrBinNotEighth);
        return false;
    }
    bin::TCpText name_text;
    name_text.add_utf8(js_str(*sub, "name"));
    // The name is cut at a character boundary to at most 255 bytes, so its one-byte length always
    // fits.
    const TBytes name = name_text.cut(255);
    TBytes D;
    int64_t pages = 0;
    if (!picture_data(ctx, *sub, int(w), int(h), colour_type_of(c), D, pages)) return false;
    const size_t U = ctx.frame.unit_size;
    // Same ceiling division as for items, but the packet count and number are single bytes, so
    // more than 255 packets is refused.
    const size_t m = D.size() / U + (D.size() % U ? 1 : 0);
    for (size_t k = 0; k < m; ++k) {
        TOut o;
        o.bytes({0, 0, 0, 1});
        o.byte(int64_t(m), "subtitle packet count");
        o.byte(int64_t(k), "subtitle packet number");
        o.word(p, "program id");
        // Only the first packet carries the name, so it is longer than the rest.
        if (k == 0) {
            o.byte(int64_t(name.size()), "name length");
            o.bytes(name);
        }
        const size_t from = k * U;
        const size_t n = std::min(U, D.size() - from);
        o.word(int64_t(n), "data length");
        o.s.write(D.data() + from, n);
        if (!o.ok) {
            ctx.record(kErrBadValue);
            return false;
        }
        write_len_bytes(out, o.data());
    }
    return true;
}

// Region property: type of wait, x, y, w, h in units of 8 pixels, item count.
void build_data_region_property(TOut& o, const json& region, int64_t prog_w, int64_t prog_h) {
    o.byte(js_int(region, "type_wait"), "type_wait");
    const json* pos = js_get(region, "info_pos");
    if (pos && pos->is_object()) {
        // Integer division into units of 8 pixels: x = 20 writes 2. Negative values are refused by
        // word().
        for (const char* k : {"x", "y", "w", "h"}) o.word(js_int(*pos, k) / 8, k);
    } else {
        o.word(0, "x");
        o.word(0, "y");
        o.word(prog_w / 8, "w");
        o.word(prog_h / 8, "h");
    }
    const json* items = js_get(region, "list_item");
    // A region without items is announced with one item. buildData_items rejects such a region
    // anyway, so the program then fails as a whole.
    const int64_t n = items && items->is_array() && !items->empty() ? int64_t(items->size()) : 1;
    o.byte(n, "item count");
}

// Encodes every item of every region; false (error set) at the first item
// that cannot be encoded. `encoded` counts the items written.
bool buildData_items(TEncodeCtx& ctx, const json& regions, int p, int ver, int64_t prog_w, int64_t prog_h, int64_t c,
                     TStream& out, int& encoded) {
    encoded = 0;
    // A non-array region list encodes nothing and still succeeds. build_data_program then falls
    // back to the empty text item.
    if (!regions.is_array()) return true;
    for (size_t i = 0; i < regions.size(); ++i) {
        const json& region = regions[i];
        // Region size defaults to the program size. It sizes pictures and the synthetic position
        // of version-3 part items.
        int64_t w = prog_w, h = prog_h;
        const json* pos = js_get(region, "info_pos");
        if (pos && pos->is_object()) {
            if (js_has(*pos, "w")) w = js_int(*pos, "w");
            if (js_has(*pos, "h")) h = js_int(*pos, "h");
        }
        const json* items = js_get(region, "list_item");
        // An empty region fails the program because its property entry would announce an item that
        // is never sent.
        if (!items || !items->is_array() || items->empty()) {
            log_write("buildData_items: region without items", i + 1);
            ctx.record(kErrItemKind);
            return false;
        }
        for (size_t j = 0; j < items->size(); ++j) {
            const json& item = (*items)[j];
            const std::string type = js_str(item, "type_item");
            const int code = kind_of(type);
            TSlot at;
            at.p = p;
            // Clamping to 256 rather than 255 makes a region, count or item beyond 255 fail in
            // byte() instead of wrapping.
            at.id_rect = int(std::min<size_t>(i + 1, 256));
            at.count = int(std::min<size_t>(items->size(), 256));
            at.id_item = int(std::min<size_t>(j + 1, 256));
            bool ok = false;
            try {
                switch (code) {
                    case kText:
                    case kClock:
                    case kTimer:
                    case kTempHumid:
                    case kPart:
                    case kAudio: {
                        json where;
                        const json* pp = nullptr;
                        // Only part items under ver 3 get a position prefix. Without an info_pos
                        // object the whole region at 0,0 is used.
                        if (code == kPart && ver == 3) {
                            if (pos && pos->is_object()) {
                                pp = pos;
                            } else {
                                where = json{{"x", 0}, {"y", 0}, {"w", w}, {"h", h}};
                                pp = &where;
                            }
                        }
                        const TBytes blk =
                            T::buildData_item_text(ctx, item, p, pp, code, at.count, at.id_item, at.id_rect);
                        // An empty block means buildData_item_text already failed and recorded
                        // why.
                        ok = !blk.empty() && write_len_bytes(out, blk);
                        break;
                    }
                    case kGraphic:
                    case kGraphicMerge:
                        ok = buildData_item_graphic(ctx, item, at, int(w), int(h), c, out);
                        break;
                    case kTextPic:
                        ok = buildData_item_text_pic(ctx, item, at, int(w), int(h), c, out);
                        break;
                    // Also reached by code 0 (unknown name) and codes 34 to 36.
                    default:
                        log_write("buildData_items: item kind not carried by this protocol:", type);
                        ctx.record(kErrItemKind);
                        ok = false;
                }
            } catch (const std::exception& e) {
                log_write("----except buildData_items. type_item:", code, e.what());
                ok = false;
            }
            if (!ok) {
                // kErrPicture is recorded for every failed item, on top of any code recorded
                // deeper down.
                ctx.record(kErrPicture);
                log_write("buildData_items: item not encoded; region", i + 1, "item", j + 1, type);
                return false;
            }
            // Counts only items actually written; build_data_program relies on it to tell that
            // nothing went out.
            ++encoded;
        }
    }
    return true;
}

}  // namespace

// Later encodes use the new rasteriser. Encodes already running keep the copy they took.
void TData_deal_led_bin_ex::set_raster(TBinRaster raster) {
    std::lock_guard<std::mutex> g(g_raster_m);
    raster_slot() = std::move(raster);
}

TBinRaster TData_deal_led_bin_ex::raster() { return current_raster(); }

// A program with one region holding one text item without text. It is stored under list_reigon,
// and build_data_program reads it back with that same key.
json TData_deal_led_bin_ex::buildData_item_null() {
    json item;
    item["type_item"] = "text";
    json region;
    region["list_item"] = json::array({item});
    json doc;
    doc["list_reigon"] = json::array({region});
    return doc;
}

TBytes TData_deal_led_bin_ex::buildData_item_text(TEncodeCtx& ctx, const json& item, int p, const json* pos, int code,
                                                  int count_item, int id_item, int id_rect) {
    std::vector<TField> fields;
    json forced_period;
    // isReserve defaults to 1 and is changed only by a timer item's param_timing.
    int64_t reserve = 1;
    TDate target{};
    if (code == kClock) {
        // Only clock, timer and temperature items have field codes. Other text kinds send braces
        // as plain text.
        fields = {{"{YYYY}", {0x32, 0x30, 0x0B, 0x0C}}, {"{YY}", {0x0B, 0x0C}}, {"{MM}", {0x0D, 0x0E}},
                  {"{DD}", {0x0F, 0x10}},               {"{hh}", {0x11, 0x12}}, {"{mm}", {0x13, 0x14}},
                  {"{w}", {0x15, 0x16}},                {"{ss}", {0x17, 0x18}}};
    } else if (code == kTimer) {
        const json* pt = js_get(item, "param_timing");
        std::optional<TDate> d;
        std::string text;
        if (pt && pt->is_object()) {
            text = js_str(*pt, "target");
            d = date_of(text);
            reserve = js_int(*pt, "isReserve");
        }
        // Without a usable target, today's date from ctx.now() serves as both the date and the {T}
        // text. reserve falls back to 1 only when param_timing is absent, so a bad target keeps
        // its isReserve.
        if (!d) {
            text = ctx.now().date().toString("yyyy-MM-dd").toStdString();
            d = date_of(text);
            if (!pt || !pt->is_object()) reserve = 1;
        }
        // Last fallback in case even today's text fails to parse.
        target = d.value_or(TDate{2000, 1, 1});
        // {T} is replaced by the target text itself, byte for byte.
        fields = {{"{T}", TBytes(text.begin(), text.end())}, {"{N}", {0x1C, 0x1D, 0x1E, 0x1F}}};
    } else if (code == kTempHumid) {
        fields = {{"{T}", {0x01, 0x02, 0x03}}, {"{H}", {0x04, 0x05}}};
    }

    TOut o;
    // These kinds always get a normal effect.
    const bool force_normal = code == kClock || code == kTimer || code == kTempHumid;
    TSlot at{p, id_rect, count_item, id_item};
    build_data_region_item(o, at, item_command(code), item, force_normal);
    // A missing size reads as -1, which size_code maps through its else case.
    patch(o, 13, 1, bin::size_code(js_int(item, "size", -1)), "size");
    // Colour comes from the item, else from the first list_text piece, else 1.
    int64_t color = js_int(item, "color", 1);
    if (!js_has(item, "color")) {
        const json* list = js_get(item, "list_text");
        if (list && list->is_array() && !list->empty()) color = js_int((*list)[0], "color", 1);
    }
    patch(o, 14, 1, bin::colour_code(color), "color");

    if (code == kAudio) {
        const json* a = js_get(item, "param_audio");
        int64_t speaker = 0, speed = 6, hint = 0, count = 1, volume = 8, tone = 6;
        if (a && a->is_object()) {
            auto take = [&](const char* k, int64_t& v) {
                if (js_has(*a, k)) v = js_int(*a, k);
            };
            take("speaker", speaker);
            take("speed", speed);
            take("hint", hint);
            take("count_play", count);
            take("volume", volume);
            take("tone", tone);
        }
        // Speed and tone share a byte, four bits each.
        if (speed < 0 || speed > 15 || tone < 0 || tone > 15) {
            log_write("bin: speech speed or tone out of range", speed, tone);
            o.ok = false;
        }
        // Offsets 19 to 23 overwrite the zero tail of the header.
        patch(o, 19, 1, speaker, "speaker");
        patch(o, 20, 1, (speed & 15) + (tone & 15) * 16, "speed");
        patch(o, 21, 1, hint, "hint");
        patch(o, 22, 1, count, "count_play");
        patch(o, 23, 1, volume, "volume");
    } else if (code == kTimer) {
        // The timer date fills 19 to 21 and isReserve fills 22; a target in 2024 writes 24.
        patch(o, 19, 1, target.y - 2000, "year");
        patch(o, 20, 1, target.m, "month");
        patch(o, 21, 1, target.d, "day");
        patch(o, 22, 1, reserve, "isReserve");
    }

    bin::TCpText text;
    // Four words in units of 8 pixels (8 bytes) prefixed as one unit, so the cut never splits the
    // position.
    if (pos) {
        TOut prefix;
        for (const char* k : {"x", "y", "w", "h"}) prefix.word(js_int(*pos, k) / 8, k);
        if (!prefix.ok) o.ok = false;
        text.add_unit(prefix.data());
    }
    const bin::TCpText body = coded_text(item_text(item), fields);
    // The body's boundaries are shifted by the prefix length so they still index text.bytes.
    const size_t base = text.bytes.size();
    text.bytes.insert(text.bytes.end(), body.bytes.begin(), body.bytes.end());
    for (size_t e : body.ends) text.ends.push_back(base + e);

    // Checked before the text is appended; any refused field drops the whole block.
    if (!o.ok) return ctx.fail(kErrBadValue);
    o.bytes(text.cut(kMaxTextBytes));
    return std::move(o.data());
}

TBytes TData_deal_led_bin_ex::buildData_property_program(TEncodeCtx& ctx, const json& pp, int p,
                                                         const json* list_region) {
    TOut o;
    o.byte(0, "head");
    o.word(0, "head");
    o.byte('J', "head");
    o.byte(p, "program id");
    o.byte(0, "head");
    // play_loop wins over play_fixed_time. The flag is 1 only for a fixed time without a loop, and
    // the value defaults to 1.
    const bool loop = js_has(pp, "play_loop"), fixed = js_has(pp, "play_fixed_time");
    o.byte(!loop && fixed ? 1 : 0, "play flag");
    o.word(loop ? js_int(pp, "play_loop") : fixed ? js_int(pp, "play_fixed_time") : 1, "play value");

    const json* per = js_get(pp, "info_period_pro");
    // ignore_time_control makes the dates, weekdays and spans all fall back as if absent.
    const bool use = per && per->is_object() && !js_flag(*per, "ignore_time_control");
    std::string dates = use ? js_str(*per, "date_play") : std::string();
    std::optional<TDate> from, to;
    // Only a 21-character date_play is split. If either half fails, both dates fall back together.
    if (dates.size() == 21) {
        from = date_of(dates.substr(0, 10));
        to = date_of(dates.substr(11, 10));
    }
    if (!from || !to) {
        dates = kDefaultDates;
        from = date_of(dates.substr(0, 10));
        to = date_of(dates.substr(11, 10));
    }
    // Years outside 2000..2255 are refused here and the property block fails.
    put_date(o, *from);
    put_date(o, *to);

    // 255 when no week list applies; otherwise one bit per day 1..7, so [1, 3] gives 5. An empty
    // list gives 0, and other numbers are skipped.
    int64_t week = 255;
    const json* days = use ? js_get(*per, "week") : nullptr;
    if (days && days->is_array()) {
        week = 0;
        for (const json& d : *days) {
            const int64_t n = js_as_int(d);
            if (n >= 1 && n <= 7) week |= int64_t(1) << (n - 1);
        }
    }
    o.byte(week, "week");
    const json* spans = use ? js_get(*per, "period") : nullptr;
    const size_t n = spans && spans->is_array() ? spans->size() : 0;
    // One byte, so 256 spans or more is refused.
    o.byte(int64_t(n), "span count");
    for (size_t i = 0; i < n; ++i) {
        // A span is read as hh:mm?hh:mm. Hour and minute sit at 0 and 3, the end hour at 6, and
        // the end minute in the last two characters. Any unreadable part writes 255, and
        // "08:00-17:30" writes 8, 0, 17, 30.
        const std::string t = js_as_str((*spans)[i]);
        o.byte(num_at(t, 0, 2, 255), "hour");
        o.byte(num_at(t, 3, 2, 255), "minute");
        o.byte(num_at(t, 6, 2, 255), "hour");
        o.byte(t.size() >= 2 ? num_at(t, t.size() - 2, 2, 255) : 255, "minute");
    }
    o.put(4, 0, "reserved");
    o.byte(0, "reserved");

    const int64_t w = js_int(pp, "width"), h = js_int(pp, "height");
    // Without regions, one full-program region with one item is announced, matching the empty-item
    // fallback in build_data_program.
    if (!list_region || !list_region->is_array() || list_region->empty()) {
        o.byte(1, "region count");
        o.byte(0, "type_wait");
        o.word(0, "x");
        o.word(0, "y");
        o.word(w / 8, "w");
        o.word(h / 8, "h");
        o.byte(1, "item count");
    } else {
        o.byte(int64_t(list_region->size()), "region count");
        for (const json& r : *list_region) build_data_region_property(o, r, w, h);
    }
    if (!o.ok) return ctx.fail(kErrBadValue);
    return std::move(o.data());
}

TBytes TData_deal_led_bin_ex::build_data_program(TEncodeCtx& ctx, const json& doc, int& count_pkts) {
    count_pkts = 0;
    if (!doc.is_object()) return ctx.fail(kErrNoPropertyPro);
    const json* pp = js_get(doc, "property_pro");
    if (!pp || !pp->is_object()) return ctx.fail(kErrNoPropertyPro);
    if (!js_has(doc, "id_pro")) return ctx.fail(kErrNoIdPro);

    // The wire id is id_pro + 4 unless the low nibble of type_pro replaces it below; id_pro 2
    // gives 6.
    int64_t p = js_int(doc, "id_pro") + 4;
    const int64_t t = js_int(*pp, "type_pro");
    const int64_t c = js_int(*pp, "type_color", 2);
    const int64_t prog_w = js_int(*pp, "width"), prog_h = js_int(*pp, "height");

    TStream out;
    try {
        // Bit 0x80 sends the subtitle program first; without 0x40 the subtitle is all that is
        // sent. t = 0x81 sends only the subtitle, 0xC3 sends it and then program 3.
        if (t != 0 && (t & 0x80)) {
            if (!buildData_item_graphic_sub(ctx, doc, p, prog_w, prog_h, c, out)) return ctx.fail(kErrPicture);
            if (!(t & 0x40)) {
                count_pkts = int(count_blocks(out.data, 2));
                return std::move(out.data);
            }
        }
        // A non-zero low nibble replaces the id, so t = 0x05 gives program 5. The subtitle above
        // used the id before this replacement.
        if (t != 0 && (t & 15)) p = t & 15;
        // p must fit the one-byte program id field.
        if (p < 0 || p > 255) {
            log_write("build_data_program: program id out of range", p);
            return ctx.fail(kErrBadValue);
        }

        const json* regions = js_get(doc, "list_region");
        json single;
        // A lone single_item is wrapped as one region with one item when there is no list_region.
        if (!regions && js_has(doc, "single_item")) {
            json region;
            region["list_item"] = json::array({*js_get(doc, "single_item")});
            single = json::array({region});
            regions = &single;
        }
        // Built first so a bad property fails before any item work. It is written ahead of the
        // items only once they all succeed.
        const TBytes property = buildData_property_program(ctx, *pp, int(p), regions);
        if (property.empty()) return ctx.fail(kErrBadValue);

        const int ver = int(js_int(doc, "ver"));
        TStream items;
        int encoded = 0;
        // On failure the error is already recorded, so the empty result is returned without
        // another fail.
        if (regions && !buildData_items(ctx, *regions, int(p), ver, prog_w, prog_h, c, items, encoded)) return {};
        // The empty text item is used only when there is no region array or it is empty.
        if (encoded == 0 && (!regions || !regions->is_array() || regions->empty())) {
            const json null_doc = buildData_item_null();
            if (!buildData_items(ctx, null_doc["list_reigon"], int(p), ver, prog_w, prog_h, c, items, encoded))
                return {};
        }
        if (encoded == 0) return ctx.fail(kErrNoItems);
        // Wire order: subtitle blocks if any, then the property block, then the item blocks.
        write_len_bytes(out, property);
        out.write(items.data);
    } catch (const std::exception& e) {
        log_write("----except build_data_program", e.what());
        return ctx.fail(kErrNoCommand);
    }
    // The packet count is taken from the output itself, so subtitle blocks are included.
    count_pkts = int(count_blocks(out.data, 2));
    return std::move(out.data);
}

}  // namespace sd
