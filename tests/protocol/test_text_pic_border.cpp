// Text pictures are laid out inside the frame of their fixed border, as thick
// in both program encoders as the program model draws it: the height of the
// pattern (one pixel for 1..15, the 8 x 4 arrow 49 four).

#include "device/protocol/bin.h"
#include "device/protocol/tlv.h"
#include "program/model/led_border.h"
#include "program/raster/device_bitmap.h"
#include "program/raster/raster_glyphs.h"
#include "program/raster/raster_text_layout.h"
#include "tests/program/raster_test_util.h"

#include <gtest/gtest.h>

using namespace sd;

namespace {

// The program and region are 64 x 16, the size given to both encoders and to the reference render.
constexpr int kW = 64, kH = 16;

json text_picture(int pattern) {
    // A 12-point text picture whose border is the fixed pattern under test.
    json item{{"type_item", "text_pic"}, {"text", "AB"}, {"size", 12}, {"color", 255}, {"font", "SimSun"}};
    item["info_border"] = json{{"type", "fixed"}, {"fixed_value", pattern}};
    return item;
}

// The planes of the TLV item's data packets (tag 0x13), joined.
TBytes tlv_item_data(const TBytes& blocks) {
    TBytes out;
    size_t pos = 0;
    for (TBytes b = next_block(blocks, pos); !b.empty(); b = next_block(blocks, pos)) {
        // Each step needs a tag byte and at least one length byte; read_tlv_len moves at past the
        // length field.
        for (size_t at = 0; at + 2 <= b.size();) {
            const uint8_t tag = b[at++];
            size_t len = 0;
            // The walk stops on a length it cannot read or one that runs past the block, so a bad
            // block gives a short result rather than a read past its end.
            if (!read_tlv_len(b.data(), b.size(), at, len) || len > b.size() - at) break;
            if (tag == 0x13) out.insert(out.end(), b.begin() + long(at), b.begin() + long(at + len));
            at += len;
        }
    }
    return out;
}

// The border thickness the binary encoder asks its renderer for.
int bin_border(const json& item) {
    // The binary encoder's renderer is global, so the real one is kept and put back at the end;
    // otherwise every later test would render through the fake.
    const TBinRaster saved = TData_deal_led_bin_ex::raster();
    TBinRaster fake = saved;
    int border = -1;
    // The fake renderer only records the border argument b and returns one blank page of w x h
    // bits, so no glyphs are drawn.
    fake.text_pages = [&](const json&, int w, int h, int, int, int b, int, int, std::vector<TBinPage>& pages,
                          int& len_last) {
        border = b;
        pages = {TBinPage{w, h, TBytes(size_t(w * h / 8), 0)}};
        len_last = 0;
        return true;
    };
    TData_deal_led_bin_ex::set_raster(fake);
    json doc{{"id_pro", 1}, {"property_pro", {{"width", kW}, {"height", kH}, {"type_color", 1}}}};
    doc["list_region"] = json::array({json{{"info_pos", {{"x", 0}, {"y", 0}, {"w", kW}, {"h", kH}}},
                                           {"list_item", json::array({item})}}});
    TEncodeCtx ctx;
    // The binary encoder gets binary frame settings; nothing of the result is kept, only the
    // border the fake saw.
    ctx.frame = TFrameSettings::binary();
    int count = 0;
    TData_deal_led_bin_ex::build_data_program(ctx, doc, count);
    TData_deal_led_bin_ex::set_raster(saved);
    return border;
}

}  // namespace

TEST(TextPictureBorder, BothEncodersUseThePatternHeight) {
    // The reference render needs Qt glyphs; without them the test stops here.
    ASSERT_TRUE(TQtGlyphSource::usable());
    struct Case {
        int pattern;
        int thickness;
    } cases[] = {{0, 0}, {1, 1}, {9, 1}, {15, 1}, {16, 1}, {17, 2}, {33, 3}, {49, 4}};
    for (const Case& c : cases) {
        ASSERT_EQ(border_pattern_height(c.pattern), c.thickness) << c.pattern;
        const json item = text_picture(c.pattern);
        TQtGlyphSource glyphs;
        // The reference picture is rendered with the expected thickness and turned into device
        // planes; the TLV item's tag 0x13 data must match these bytes exactly.
        const TTextResult want = render_text(item, kW, kH, c.thickness, 0, 0, glyphs);
        ASSERT_FALSE(want.pages.empty()) << c.pattern;
        TBytes planes;
        for (const QImage& page : want.pages) ASSERT_TRUE(append_device_planes(page, 0, 0, planes));

        TEncodeCtx ctx;
        // The TLV item is built straight from the JSON with a default context, and ctx.error
        // explains a refusal.
        const TBytes tlv = TData_deal_led_tlv::build_data_item(ctx, {}, item, 0, false, kH, kW, 0, 1, 0, 0, 0);
        ASSERT_FALSE(tlv.empty()) << c.pattern << " error " << int(ctx.error);
        EXPECT_EQ(tlv_item_data(tlv), planes) << "TLV, pattern " << c.pattern;
        EXPECT_EQ(bin_border(item), c.thickness) << "binary, pattern " << c.pattern;
    }
}
