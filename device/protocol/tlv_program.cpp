// TLV program encoder: the program header, region properties, the item
// blocks of every region and the merge into one payload or a packet list.

#include "device/protocol/tlv.h"
#include "device/protocol/tlv_commands_internal.h"
#include "device/protocol/tlv_program_internal.h"

#include "base/log.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace sd {

namespace {

using T = TData_deal_led_tlv;

// Atomic so the gamma can be set and read from different threads; set_picture_gamma keeps it
// finite and positive.
std::atomic<double> g_picture_gamma{1.6};

// A program, region or item id on the wire is one byte.
bool id_ok(int64_t id) { return id >= 0 && id <= 255; }

// Writes the save type (0 when saved) and the region id, then tag 29 of 9 bytes: x, y, w and h in
// 2 bytes each, then bg_mode. The position comes from the region when it has "w", else from its
// "info_pos". A region with neither gets zeros, and no region gets 0, 0 and the program size.
void write_region_property(TStream& fs, int id_rect, int height, int width, const json* region, int save,
                           int bg_mode) {
    const bool saved = save == 1 || (region && js_flag(*region, "data_save"));
    T::buildData_type_save(fs, saved ? 0 : 1);
    T::buildData_id(fs, 13, id_rect);
    int64_t x = 0, y = 0, w = width, h = height;
    if (region) {
        const json* pos = js_has(*region, "w") ? region : js_get(*region, "info_pos");
        const json empty = json::object();
        const json& p = pos ? *pos : empty;
        x = js_int(p, "x");
        y = js_int(p, "y");
        w = js_int(p, "w");
        h = js_int(p, "h");
    }
    write_byte(fs, 29);
    write_byte(fs, 9);
    for (int64_t v : {x, y, w, h}) write_uint(fs, 2, uint64_t(v) & 0xFFFF);
    write_byte(fs, uint8_t(bg_mode));
}

// "id_rect" counts from 1 in JSON and from 0 on the wire, so 3 gives 2. Without it the list
// position is used.
int region_id(const json& region, size_t position) {
    return js_has(region, "id_rect") ? int(js_int(region, "id_rect") - 1) : int(position);
}

// An item that yields nothing fails the whole program: sending the others
// would replace what the sign shows without the operator's item, reported as
// sent. The log line names the item.
TBytes item_failed(TEncodeCtx& ctx, const json& item, int id_rect, int64_t id_item) {
    log_write("buildData_items: item not encoded; region", id_rect + 1, "item", id_item, js_str(item, "type_item"));
    return ctx.fail(kErrNoCommand);
}

// The program header; empty (error set) when a value does not fit.
TBytes build_header(TEncodeCtx& ctx, const json& pro, const json* regions, bool bDel_cur, bool background, int height,
                    int width, int save, int bg_mode, int id_pro) {
    TStream fs;
    T::buildData_delete_pro(fs, id_pro, bDel_cur);
    T::buildData_type_save(fs, 1 - save);
    T::buildData_id(fs, 12, id_pro);
    TStream p;
    write_byte(p, uint8_t(bg_mode));
    if (js_int(pro, "type_pro") > 0)
        write_byte(p, 2);
    else
        tlv_cmd::write_play_model(p, pro, false);
    write_uint(p, 2, uint64_t(js_int(pro, "time_sync", 10)) & 0xFFFF);
    write_byte(fs, 28);
    write_byte(fs, uint8_t(p.size()));
    fs.write(p.data);
    if (const json* period = js_get(pro, "info_period_pro")) {
        if (!T::buildData_period(fs, period, 0)) {
            log_write("buildData_property_program: bad info_period_pro", js_dump(*period));
            return ctx.fail(kErrBadValue);
        }
    }
    size_t n = 0;
    if (regions && regions->is_array()) {
        for (const json& r : *regions) {
            const int id = region_id(r, n++);
            if (!id_ok(id)) return ctx.fail(kErrBadValue);
            write_region_property(fs, id, height, width, &r, save, js_flag(r, "background") ? bg_mode : 0);
        }
    }
    // No region yields one full-size region 0. A background adds another full-size region 0 with
    // mode 1.
    if (n == 0) write_region_property(fs, 0, height, width, nullptr, save, 0);
    if (background) write_region_property(fs, 0, height, width, nullptr, save, 1);
    return std::move(fs.data);
}

}  // namespace

void TData_deal_led_tlv::set_picture_gamma(double gamma) {
    if (std::isfinite(gamma) && gamma > 0) g_picture_gamma = gamma;
}

double TData_deal_led_tlv::picture_gamma() { return g_picture_gamma; }

// Builds every item of every region in order and concatenates them. The first invalid id, size or
// item returns empty with the error recorded. Region size comes from info_pos.w and .h, else from
// the program.
TBytes TData_deal_led_tlv::buildData_items(TEncodeCtx& ctx, const TProgramOptions& opt, const json* regions, int id_pro,
                                           const json* background, bool bDel_item, int height, int width, int gray,
                                           int type_color, int save) {
    if (!regions || !regions->is_array()) return ctx.fail(kErrNoRegions);
    TBytes out;
    int last_id = -1;
    size_t n = 0;
    for (const json& r : *regions) {
        const int id_rect = region_id(r, n++);
        if (!id_ok(id_rect)) return ctx.fail(kErrBadValue);
        last_id = id_rect;
        const int rsave = save == 1 ? 1 : (js_flag(r, "data_save") ? 1 : 0);
        int w = width, h = height;
        if (js_has(r, "info_pos.w")) w = int(js_int(r, "info_pos.w"));
        if (js_has(r, "info_pos.h")) h = int(js_int(r, "info_pos.h"));
        if (w == 0 || h == 0) {
            // Nothing of it could be shown: refuse rather than send the rest
            // with this region missing.
            log_write("buildData_items: region of width or height 0; region", id_rect + 1);
            return ctx.fail(kErrProgramSize);
        }
        if (w < 0 || h < 0 || w > 0xFFFF || h > 0xFFFF) return ctx.fail(kErrBadValue);
        const json* items = js_get(r, "list_item");
        if (!items || !items->is_array()) return ctx.fail(kErrNoItems);
        size_t k = 0;
        for (const json& it : *items) {
            // Unlike id_rect, id_item is taken as written, not minus 1. Without it the item's
            // position is used.
            const int64_t id_item = js_has(it, "id_item") ? js_int(it, "id_item") : int64_t(k);
            ++k;
            if (!id_ok(id_item)) return ctx.fail(kErrBadValue);
            const TBytes b =
                build_data_item(ctx, opt, it, id_pro, bDel_item, h, w, gray, type_color, rsave, int(id_item), id_rect);
            if (b.empty()) return item_failed(ctx, it, id_rect, id_item);
            out.insert(out.end(), b.begin(), b.end());
        }
    }
    // The background item takes the region id after the last one and the full program size, so
    // regions 0 and 1 put it in region 2.
    if (background) {
        if (!id_ok(last_id + 1)) return ctx.fail(kErrBadValue);
        const TBytes b = build_data_item(ctx, opt, *background, id_pro, bDel_item, height, width, gray, type_color,
                                         save, 0, last_id + 1);
        if (b.empty()) return item_failed(ctx, *background, last_id + 1, 0);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// id_pro counts from 1. type_pro 1, 2 and 3 force ids 127, 126 and 125, and type 1 also forces
// saving.
TBytes TData_deal_led_tlv::build_data_program(TEncodeCtx& ctx, const json& jsData, int& count_pkts) {
    count_pkts = 0;
    const json* pro = js_get(jsData, "property_pro");
    if (!pro || !pro->is_object()) return ctx.fail(kErrNoPropertyPro);
    if (!js_has(jsData, "id_pro")) return ctx.fail(kErrNoIdPro);
    int64_t id_pro = js_int(jsData, "id_pro") - 1;
    int save = js_flag(jsData, "data_save") ? 1 : 0;
    const int64_t kind = js_int(*pro, "type_pro");
    if (kind == 1) save = 1;
    if (kind >= 1 && kind <= 3) id_pro = 128 - kind;
    if (!id_ok(id_pro)) return ctx.fail(kErrBadValue);

    const TProgramOptions opt{js_flag(*pro, "send_gif_src"), int(js_int(*pro, "type_audio"))};

    int64_t type_color = js_has(*pro, "type_color") ? js_int(*pro, "type_color") : 1;
    int64_t gray = js_int(*pro, "gray");
    // A type_color above 15 carries gray in its high nibble: 0x32 gives gray 3 and colour type 2.
    if (type_color > 15) {
        gray = type_color / 16;
        type_color %= 16;
    }
    // Out-of-range values would shift planes by negative amounts.
    gray = std::clamp<int64_t>(gray, 0, 7);
    type_color = std::clamp<int64_t>(type_color, 1, 3);

    const json* bg = js_get(jsData, "background");
    const bool has_bg = bg && bg->is_object();
    const int bg_mode = int(has_bg ? js_int(*bg, "type_bg") : js_int(*pro, "type_bg"));
    const int64_t width = js_int(*pro, "width"), height = js_int(*pro, "height");
    if (width < 1 || height < 1) return ctx.fail(kErrProgramSize);
    if (width > 0xFFFF || height > 0xFFFF) return ctx.fail(kErrBadValue);

    const json* regions = js_get(jsData, "list_region");
    json single;
    // A lone "single_item" becomes one region holding that item.
    if (!regions) {
        if (const json* one = js_get(jsData, "single_item"); one && one->is_object()) {
            single = json::array({json{{"list_item", json::array({*one})}}});
            regions = &single;
        }
    }
    // no_del_cur 0 deletes the current program with tag 8; any other value uses tag 25.
    const TBytes head = build_header(ctx, *pro, regions, js_int(jsData, "no_del_cur") == 0, has_bg, int(height),
                                     int(width), save, bg_mode, int(id_pro));
    if (head.empty()) return {};

    TBytes items = buildData_items(ctx, opt, regions, int(id_pro), has_bg ? bg : nullptr, false, int(height),
                                   int(width), int(gray), int(type_color), save);
    if (items.empty()) {
        // Only a program without any item gets the empty one.
        if (ctx.error != kErrNone) return {};
        // The placeholder is a text item with no other fields, in region 0 with item id 0, at full
        // program size.
        items = build_data_item(ctx, opt, json{{"type_item", "text"}}, int(id_pro), false, int(height), int(width),
                                int(gray), int(type_color), save, 0, 0);
        if (items.empty()) return {};
    }
    // Each trailing block starts with a 2-byte length. The inspection block is 7 bytes (5 fixed
    // bytes and the version), and the type-1 play block is 8 bytes (5 fixed bytes, mode and
    // value). Mode 1 carries play_fixed_time; mode 0 carries a loop count of at least 1.
    TStream tail;
    if (js_has(jsData, "ver_inspect")) {
        write_uint(tail, 2, 7);
        tail.write(TBytes{43, 5, 2, uint8_t(id_pro), 0});
        write_uint(tail, 2, uint64_t(js_int(jsData, "ver_inspect")) & 0xFFFF);
    }
    if (kind == 1) {
        write_uint(tail, 2, 8);
        tail.write(TBytes{24, 6, 2, 0x7F, 0});
        if (js_has(*pro, "play_fixed_time")) {
            write_byte(tail, 1);
            write_uint(tail, 2, uint64_t(js_int(*pro, "play_fixed_time")) & 0xFFFF);
        } else {
            int64_t loop = js_int(*pro, "play_loop");
            if (loop <= 0) loop = 1;
            write_byte(tail, 0);
            write_uint(tail, 2, uint64_t(loop) & 0xFFFF);
        }
    }
    items.insert(items.end(), tail.data.begin(), tail.data.end());
    // merge_ppt_data sets count_pkts; it is reset to 0 when nothing was built.
    TBytes out = tlv_cmd::merge_ppt_data(ctx, head, items, true, count_pkts);
    if (out.empty()) count_pkts = 0;
    return out;
}

}  // namespace sd
