// Binary protocol: program documents -> packet lists. Rasterisation is
// replaced by a fake that turns every byte of a picture stream into one page
// (or one picture of pages), so the page data is known exactly.

#include "device/protocol/bin.h"

#include "base/blob.h"
#include "program/raster/bmp_pages.h"
#include "tests/render/rich_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace sd;
using B = TData_deal_led_bin_ex;

namespace {

// Page data of w x h single-colour pixels, filled with the page's byte.
TBinPage page(int w, int h, uint8_t fill) { return TBinPage{w, h, TBytes(size_t(w * h / 8), fill)}; }

// Swaps the global raster hooks for fakes that record the last colour, grey, direction, gap and
// border they receive. The hooks in place at construction are saved and put back by the
// destructor, so an instance must outlive every encode that relies on it.
struct FakeRaster {
    int calls = 0;
    // Each stays -1 until a hook that sets it is called.
    int last_colour = -1, last_grey = -1, last_dir = -1, last_gap = -1, last_border = -1;
    // When nonzero, stream pages take this width instead of the region's 64, so pages no longer
    // match the region.
    int page_w_override = 0;
    TBinRaster saved = B::raster();

    FakeRaster() {
        TBinRaster r;
        // Every stream byte b is a picture of b pages.
        r.picture_pages = [this](const TBytes& s, int w, int h, int ct, int grey, std::vector<TBinPage>& out) {
            ++calls;
            last_colour = ct;
            last_grey = grey;
            for (uint8_t b : s)
                for (int i = 0; i < b; ++i) out.push_back(page(w, h, b));
            return !out.empty();
        };
        // Every stream byte is one page of the region size (or of another
        // size, to show the check).
        r.stream_pages = [this](const TBytes& s, int ct, int grey, std::vector<TBinPage>& out) {
            ++calls;
            last_colour = ct;
            last_grey = grey;
            for (uint8_t b : s) out.push_back(page(page_w_override ? page_w_override : 64, 16, b));
            return true;
        };
        // Whatever the text, the hook returns two pages filled with 1 and 2 and a last-page length
        // of 46.
        r.text_pages = [this](const json& text, int w, int h, int dir, int gap, int border, int ct, int grey,
                              std::vector<TBinPage>& out, int& len_last) {
            ++calls;
            last_colour = ct;
            last_grey = grey;
            last_dir = dir;
            last_gap = gap;
            last_border = border;
            out = {page(w, h, 1), page(w, h, 2)};
            len_last = 46;
            return true;
        };
        // The raster is process-wide state, so it affects every encode until it is restored.
        B::set_raster(r);
    }
    ~FakeRaster() { B::set_raster(saved); }
};

// type_color is 1 by default. A null regions argument leaves out list_region entirely, which gives
// the empty-program case.
json program(int w, int h, json regions) {
    json doc;
    doc["id_pro"] = 1;
    doc["property_pro"] = json{{"width", w}, {"height", h}, {"type_color", 1}};
    if (!regions.is_null()) doc["list_region"] = std::move(regions);
    return doc;
}

json region(int x, int y, int w, int h, json items) {
    json r;
    r["info_pos"] = json{{"x", x}, {"y", y}, {"w", w}, {"h", h}};
    r["list_item"] = std::move(items);
    return r;
}

json text_item(const std::string& type, const std::string& text) {
    return json{{"type_item", type}, {"text", text}, {"size", 16}, {"color", 255}};
}

// Packs n bytes, each equal to pages_each. Under FakeRaster a picture stream then yields n *
// pages_each pages, and a page stream yields n pages.
std::string zip(size_t n, uint8_t pages_each) { return pack_blob(TBytes(n, pages_each)); }

// The binary protocol's settings (unit size changed when given) and a local
// clock that reads 2024-03-05 08:00.
TEncodeCtx binary_ctx(uint32_t unit = 1024) {
    TEncodeCtx ctx;
    ctx.frame = TFrameSettings::binary();
    ctx.frame.unit_size = unit;
    // The fixed clock makes date-dependent output, such as a timer with no target, come out the
    // same on every run.
    ctx.clock = [] { return QDateTime(QDate(2024, 3, 5), QTime(8, 0)); };
    return ctx;
}

// Encodes a program with the fixed clock. It reports ctx.error through err when err is given, and
// the unit size can be changed for slicing tests.
TBytes encode(const json& doc, int& count, uint8_t* err = nullptr, uint32_t unit = 1024) {
    TEncodeCtx ctx = binary_ctx(unit);
    TBytes out = B::build_data_program(ctx, doc, count);
    if (err) *err = ctx.error;
    return out;
}

// Item blocks have a 24-byte header, so the text starts at offset 24.
std::string text_of_block(const TBytes& block) { return hex_text(TBytes(block.begin() + 24, block.end()), " "); }

}  // namespace

TEST(BinProgram, OneTextProgramExactBytes) {
    const json doc = program(64, 32, json::array({region(0, 0, 64, 32, json::array({text_item("text", "AB")}))}));
    int count = 0;
    const TBytes list = encode(doc, count);
    ASSERT_EQ(count, 2);
    // The count returned equals the number of length-prefixed blocks in the list.
    ASSERT_EQ(count_blocks(list), 2u);
    // The property block comes first, then the text item block, which ends with the characters AB
    // as 41 42.
    EXPECT_EQ(hex_text(nth_block(list, 0), " "),
              "00 00 00 4A 05 00 00 01 00 00 01 01 B0 06 05 FF 00 00 00 00 00 00 01 "
              "00 00 00 00 00 08 00 04 00 01");
    EXPECT_EQ(hex_text(nth_block(list, 1), " "),
              "00 00 00 4A 05 01 01 01 01 00 00 00 00 02 01 01 09 03 00 00 00 00 00 00 41 42");
}

TEST(BinProgram, PropertyBlockPlayAndPeriod) {
    struct Case {
        const char* name;
        json property;
        const char* hex;  // bytes 6 .. 6 + n of the property block
    } cases[] = {
        {"fixed time", json{{"play_fixed_time", 300}}, "01 2C 01 00 01 01 B0 06 05 FF 00"},
        {"loop wins", json{{"play_loop", 3}, {"play_fixed_time", 300}}, "00 03 00 00 01 01 B0 06 05 FF 00"},
        {"period", json{{"info_period_pro", {{"date_play", "2024-03-05 2025-12-31"}, {"week", {1, 7, 9}},
                                             {"period", {"07:30-22:00", "xx:00-23:5"}}}}},
         "00 01 00 18 03 05 19 0C 1F 41 02 07 1E 16 00 FF 00 17 FF"},
        {"date of 20 characters", json{{"info_period_pro", {{"date_play", "2024-03-05 2025-12-3"}}}},
         "00 01 00 00 01 01 B0 06 05 FF 00"},
        {"ignored period", json{{"info_period_pro", {{"date_play", "2024-03-05 2025-12-31"}, {"week", {1}},
                                                     {"ignore_time_control", 1}}}},
         "00 01 00 00 01 01 B0 06 05 FF 00"},
    };
    for (const auto& c : cases) {
        json pp = c.property;
        pp["width"] = 64;
        pp["height"] = 32;
        TEncodeCtx ctx = binary_ctx();
        // The compared hex starts at byte 6 of the block.
        const TBytes b = B::buildData_property_program(ctx, pp, 5, nullptr);
        ASSERT_FALSE(b.empty()) << c.name;
        const std::string hex = hex_text(TBytes(b.begin() + 6, b.end()), " ");
        // Only as many characters as the expected hex has are compared, so bytes after that prefix
        // are not checked.
        EXPECT_EQ(hex.substr(0, std::string(c.hex).size()), c.hex) << c.name;
    }
    // Years outside 2000..2255 do not fit the year byte.
    json pp{{"info_period_pro", {{"date_play", "2024-03-05 3000-12-31"}}}};
    TEncodeCtx ctx = binary_ctx();
    // The year 3000 cannot be stored as year - 2000 in one byte, so nothing is built and the error
    // is kErrBadValue.
    EXPECT_TRUE(B::buildData_property_program(ctx, pp, 5, nullptr).empty());
    EXPECT_EQ(ctx.error, kErrBadValue);
}

TEST(BinProgram, TextFieldCodesAndHeaders) {
    struct Case {
        const char* name;
        json item;
        const char* text_hex;
        std::vector<std::pair<int, int>> header;  // offset, value
    } cases[] = {
        {"clock", text_item("text_clock", "{hh}:{mm}"), "11 12 3A 13 14", {{5, 2}, {15, 1}}},
        {"clock year", text_item("text_clock", "{YYYY}{YY}{w}{ss}"), "32 30 0B 0C 0B 0C 15 16 17 18", {}},
        {"sensor", text_item("text_temp_humid", "{T}/{H}"), "01 02 03 2F 04 05", {{5, 4}}},
        {"timer", [] {
             json i = text_item("text_timing", "{T}{N}");
             // Header bytes 19 to 21 hold the target as year - 2000, month and day, so 2030-01-02
             // gives 30 1 2.
             i["param_timing"] = json{{"target", "2030-01-02"}, {"isReserve", 0}};
             return i;
         }(),
         "32 30 33 30 2D 30 31 2D 30 32 1C 1D 1E 1F", {{5, 3}, {19, 30}, {20, 1}, {21, 2}, {22, 0}}},
        {"timer without target", text_item("text_timing", "{T}"), "32 30 32 34 2D 30 33 2D 30 35",
         {{19, 24}, {20, 3}, {21, 5}, {22, 1}}},
        {"control characters", text_item("text", std::string("a\tb\nc\r")), "61 62 0A 63", {{5, 1}}},
        {"pieces", json{{"type_item", "text"}, {"list_text", {{{"text", "A"}, {"color", 65280}}, {{"text", "B"}}}}},
         "41 42", {{13, 2}, {14, 2}}},
        {"speech", [] {
             json i = text_item("text_audio", "x");
             // Speed and tone share byte 20 as (tone << 4) | speed, so tone 2 and speed 5 give
             // 0x25.
             i["param_audio"] = json{{"speaker", 1}, {"speed", 5}, {"tone", 2}, {"volume", 9}};
             return i;
         }(),
         "78", {{5, 6}, {19, 1}, {20, 0x25}, {21, 0}, {22, 1}, {23, 9}}},
        {"effect and border", [] {
             json i = text_item("text", "x");
             i["size"] = 32;
             i["color"] = 0xFF00FF;
             // Byte 16 holds the speed minus one, so 3 becomes 2. That is why a speed of 0 fails
             // with kErrBadValue. Byte 17 holds time_stay and byte 18 holds the size.
             i["info_animate"] = json{{"model_normal", 30}, {"speed", 3}, {"time_stay", 7}};
             i["info_border"] = json{{"type", "fixed"}, {"fixed_value", 2}};
             return i;
         }(),
         "78", {{13, 4}, {14, 5}, {15, 26}, {16, 2}, {17, 7}, {18, 32}}},
        {"continuous", [] {
             json i = text_item("text", "x");
             i["info_animate"] = json{{"model_continue", "right"}, {"speed", 1}};
             return i;
         }(),
         "78", {{15, 28}, {16, 0}, {17, 0}}},
        {"clock effect forced to page", [] {
             json i = text_item("text_clock", "x");
             i["info_animate"] = json{{"model_continue", "top"}, {"speed", 4}};
             return i;
         }(),
         "78", {{15, 1}, {16, 3}, {17, 3}}},
    };
    for (const auto& c : cases) {
        const json doc = program(64, 32, json::array({region(0, 0, 64, 32, json::array({c.item}))}));
        int count = 0;
        const TBytes list = encode(doc, count);
        ASSERT_EQ(count, 2) << c.name;
        // Block 0 is the property block and block 1 is the single text item.
        const TBytes blk = nth_block(list, 1);
        EXPECT_EQ(text_of_block(blk), c.text_hex) << c.name;
        for (const auto& [at, v] : c.header) EXPECT_EQ(blk[size_t(at)], v) << c.name << " offset " << at;
    }
}

TEST(BinProgram, PartTextPositionAndCutAtCharacterBoundary) {
    std::string text = "A";
    for (int i = 0; i < 600; ++i) text += "\xE4\xB8\xAD";  // two bytes each in the code page
    // This region has no info_pos, so it covers the whole 64 x 32 program, and that is why the
    // position prefix reads 0, 0, 8, 4.
    json doc = program(64, 32, json::array({json{{"list_item", json::array({text_item("text_part", text)})}}}));
    doc["ver"] = 3;
    int count = 0;
    // The converted text would be 1 + 2 * 600 = 1201 bytes, more than fits, so it gets cut.
    const TBytes list = encode(doc, count);
    ASSERT_EQ(count, 2);
    const TBytes blk = nth_block(list, 1);
    EXPECT_EQ(blk[5], 0x81);
    // Position prefix (0, 0, 64/8, 32/8), then the text cut to 978 bytes in
    // all without splitting a character: 8 + 1 + 2 * 484 = 977.
    EXPECT_EQ(hex_text(TBytes(blk.begin() + 24, blk.begin() + 32), " "), "00 00 00 00 08 00 04 00");
    EXPECT_EQ(blk.size(), 24u + 977u);
    // Without "ver" 3 there is no position.
    doc.erase("ver");
    const TBytes plain = nth_block(encode(doc, count), 1);
    // Without the prefix the text begins right after the 24-byte header.
    EXPECT_EQ(plain[24], 'A');
}

TEST(BinProgram, EmptyProgramSendsOneEmptyText) {
    int count = 0;
    const TBytes list = encode(program(64, 32, nullptr), count);
    ASSERT_EQ(count, 2);
    const TBytes prop = nth_block(list, 0);
    // The property block describes one region covering 64/8 by 32/8, even though the program gave
    // none.
    EXPECT_EQ(hex_text(TBytes(prop.end() - 11, prop.end()), " "), "01 00 00 00 00 00 08 00 04 00 01");
    const TBytes item = nth_block(list, 1);
    // The item block is a bare 24-byte header with no text after it, and its byte 5 is the same 1
    // that the plain-text cases show.
    EXPECT_EQ(item.size(), 24u);
    EXPECT_EQ(item[5], 1);
    // A single item stands for a one-region program.
    json single = program(64, 32, nullptr);
    single["single_item"] = text_item("text", "Z");
    const TBytes s = encode(single, count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(nth_block(s, 1).back(), 'Z');
}

TEST(BinProgram, AnItemThatCannotBeEncodedFailsTheWholeProgram) {
    // The fake is needed because the first case reaches the picture rasteriser.
    FakeRaster fake;
    const json ok_text = text_item("text", "ok");
    const json picture{{"type_item", "graphic"}, {"zip_bmp", zip(1, 1)}};
    struct Case {
        const char* name;
        json doc;
        uint8_t error;
    } cases[] = {
        {"picture region 60 pixels wide",
         program(128, 32, json::array({region(0, 0, 60, 32, json::array({picture})),
                                       region(64, 0, 64, 32, json::array({ok_text}))})),
         kErrBinNotEighth},
        {"kind not carried", program(64, 32, json::array({region(0, 0, 64, 32, json::array({ok_text,
             json{{"type_item", "graphic_clock"}}}))})), kErrItemKind},
        {"region without items", program(64, 32, json::array({region(0, 0, 64, 32, json::array({ok_text})),
             json{{"info_pos", {{"x", 0}, {"y", 0}, {"w", 64}, {"h", 32}}}}})), kErrItemKind},
        {"speed 0 does not fit", program(64, 32, json::array({region(0, 0, 64, 32, json::array({[] {
             json i = text_item("text", "x");
             i["info_animate"] = json{{"model_normal", 2}, {"speed", 0}};
             return i;
         }()}))})), kErrBadValue},
        {"border pattern beyond a byte", program(64, 32, json::array({region(0, 0, 64, 32, json::array({[] {
             json i = text_item("text", "x");
             i["info_border"] = json{{"type", "fixed"}, {"fixed_value", 49}};
             return i;
         }()}))})), kErrBadValue},
        {"resource key", program(64, 32, json::array({region(0, 0, 64, 32, json::array({json{{"type_item", "graphic"},
             {"key_res", "abc"}}}))})), kErrPicture},
        {"packed field", program(64, 32, json::array({region(0, 0, 64, 32, json::array({json{{"type_item", "graphic"},
             {"zip_bmp", "not base64!"}}}))})), kErrUnpack},
        {"program id", [] {
             json d = program(64, 32, nullptr);
             d["id_pro"] = 252;
             return d;
         }(), kErrBadValue},
        {"no property", json{{"id_pro", 1}}, kErrNoPropertyPro},
        {"no id", json{{"property_pro", {{"width", 64}}}}, kErrNoIdPro},
    };
    for (const auto& c : cases) {
        // count starts at 5 so the test can show that a failure resets it to 0.
        int count = 5;
        uint8_t err = 0;
        EXPECT_TRUE(encode(c.doc, count, &err).empty()) << c.name;
        EXPECT_EQ(count, 0) << c.name;
        EXPECT_EQ(err, c.error) << c.name;
    }
}

TEST(BinProgram, PictureBlocks) {
    FakeRaster fake;
    // Units of 256 bytes. A 64 x 16 region: a page is 128 bytes. Two pictures of 3 pages: 768
    // bytes, three slices of 256.
    json pic{{"type_item", "graphic"}, {"zip_bmp", zip(2, 3)}, {"len_valid", 40}, {"isGif", 1}};
    json doc = program(64, 16, json::array({region(0, 0, 64, 16, json::array({pic}))}));
    doc["property_pro"]["type_color"] = 3;
    int count = 0;
    const TBytes list = encode(doc, count, nullptr, 256);
    // Four blocks in all: the property block and three 256-byte slices.
    ASSERT_EQ(count, 4);
    EXPECT_EQ(fake.last_colour, 2);
    EXPECT_EQ(fake.last_grey, 0);
    for (size_t k = 0; k < 3; ++k) {
        const TBytes b = nth_block(list, 1 + k);
        ASSERT_EQ(b.size(), 24u + 256u) << k;
        EXPECT_EQ(b[5], 5);
        // The slice count sits at offset 9 and the slice index at offset 11, each in two bytes.
        EXPECT_EQ(get_uint(b, 9, 2), 3u);
        EXPECT_EQ(get_uint(b, 11, 2), k);
        EXPECT_EQ(b[13], 6) << "page count";
        EXPECT_EQ(b[14], 1) << "gif";
        EXPECT_EQ(get_uint(b, 22, 2), 40u);
    }
    // Without a rasteriser a picture cannot be sent.
    B::set_raster({});
    uint8_t err = 0;
    EXPECT_TRUE(encode(doc, count, &err, 256).empty());
    EXPECT_EQ(err, kErrBinNoRaster);
}

TEST(BinProgram, TextPictures) {
    FakeRaster fake;
    // Rendered now: direction and gap from the effect.
    json item = text_item("text_pic", "hello");
    item["info_animate"] = json{{"model_continue", "left"}, {"speed", 5}, {"size_interval", 50}};
    item["info_border"] = json{{"type", "fixed"}, {"fixed_value", 1}};
    json doc = program(64, 16, json::array({region(0, 0, 64, 16, json::array({item}))}));
    doc["property_pro"]["type_color"] = 0x12;  // packed: two colours, grey depth 1
    int count = 0;
    TBytes list = encode(doc, count);
    ASSERT_EQ(count, 2);
    // model_continue "left" reaches the renderer as direction 1, and size_interval 50 reaches it
    // as a gap of 32.
    EXPECT_EQ(fake.last_dir, 1);
    EXPECT_EQ(fake.last_gap, 32);
    EXPECT_EQ(fake.last_border, 1);
    EXPECT_EQ(fake.last_colour, 1);
    EXPECT_EQ(fake.last_grey, 1);
    const TBytes b = nth_block(list, 1);
    EXPECT_EQ(b[13], 2);
    EXPECT_EQ(get_uint(b, 22, 2), 46u) << "the renderer's last-page length";

    // Pages carried in zip_bmp must be the region size.
    item.erase("info_animate");
    item["zip_bmp"] = zip(3, 7);
    item["len_last_page"] = 64;
    doc["list_region"][0]["list_item"][0] = item;
    list = encode(doc, count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(nth_block(list, 1)[13], 3);
    EXPECT_EQ(get_uint(nth_block(list, 1), 22, 2), 64u);
    // Pages 32 wide no longer match the 64-wide region, so the item, and with it the whole
    // program, fails.
    fake.page_w_override = 32;
    uint8_t err = 0;
    EXPECT_TRUE(encode(doc, count, &err).empty());
    EXPECT_EQ(err, kErrPicture);
}

TEST(BinProgram, SubtitleFlags) {
    FakeRaster fake;
    // 64 x 32 subtitle pages are 256 bytes; 8 pages make exactly 2U.
    json doc = program(64, 32, json::array({region(0, 0, 64, 32, json::array({text_item("text", "AB")}))}));
    doc["subtitle"] = json{{"name", "sub"}, {"zip_bmp", zip(1, 8)}};
    struct Case {
        int type_pro;
        size_t blocks;
        int prop_id;  // program id in the property block, 0 when there is none
    } cases[] = {{0x80, 2, 0}, {0xC0, 4, 5}, {0xC3, 4, 3}, {0x00, 2, 5}, {0x03, 2, 3}};
    for (const auto& c : cases) {
        doc["property_pro"]["type_pro"] = c.type_pro;
        int count = 0;
        const TBytes list = encode(doc, count);
        ASSERT_EQ(size_t(count), c.blocks) << c.type_pro;
        const bool sub = c.type_pro & 0x80;
        if (sub) {
            const TBytes p0 = nth_block(list, 0), p1 = nth_block(list, 1);
            // The first subtitle block carries the name "sub" after its length 03, then a two-byte
            // slice size of 1024, then 1024 bytes of data.
            EXPECT_EQ(hex_text(TBytes(p0.begin(), p0.begin() + 12), " "), "00 00 00 01 02 00 05 00 03 73 75 62");
            EXPECT_EQ(get_uint(p0, 12, 2), 1024u);
            EXPECT_EQ(p0.size(), 14u + 1024u);
            // The second block has a shorter 10-byte header. Its byte 5 is the slice index 1.
            EXPECT_EQ(hex_text(TBytes(p1.begin(), p1.begin() + 10), " "), "00 00 00 01 02 01 05 00 00 04");
            EXPECT_EQ(p1.size(), 10u + 1024u);
        }
        if (c.prop_id) {
            EXPECT_EQ(nth_block(list, sub ? 2 : 0)[4], c.prop_id) << c.type_pro;
        }
    }
    // A subtitle asked for but missing fails the program.
    doc.erase("subtitle");
    doc["property_pro"]["type_pro"] = 0xC0;
    int count = 0;
    // With type_pro 0xC0 asking for a subtitle and no subtitle given, the whole program fails.
    EXPECT_TRUE(encode(doc, count).empty());
}

// A rich item's pages, rendered from its document, go out as one picture
// block of all of them.
TEST(BinProgram, RichItemPagesAreEncoded) {
    const auto sent = sd::test::rich_program_sent(
        "<p style='font-family:Unifont;font-size:16px'>ABCDEFGHIJ \xE4\xB8\xAD\xE6\x96\x87</p>",
        {{"model_normal", 1}, {"speed", 10}, {"time_stay", 3}}, 64, 16, 1);
    // More than one page has to come out of the render for the page count below to mean anything.
    ASSERT_GT(sent.pages, 1);
    int count = 0;
    uint8_t err = 0;
    const TBytes list = encode(sent.doc, count, &err);
    ASSERT_EQ(count, 2) << int(err);
    const TBytes b = nth_block(list, 1);
    EXPECT_EQ(b[5], 5) << "picture block";
    EXPECT_EQ(b[13], sent.pages) << "page count";
    // Each 64 x 16 page holds 128 bytes, and all pages follow the 24-byte header in a single
    // block.
    ASSERT_EQ(b.size(), 24u + size_t(sent.pages) * 128u);
    // The page data must not be all zero, which shows that some pixels of the text are lit.
    EXPECT_NE(std::count(b.begin() + 24, b.end(), 0), std::ptrdiff_t(b.size() - 24)) << "text is lit";
}

TEST(BinProgram, DefaultRasterCutsPicturesIntoDevicePlanes) {
    // A red picture twice the region width: two pages of 64 x 16 planes.
    QImage pic(128, 16, QImage::Format_RGB888);
    pic.fill(qRgb(255, 0, 0));
    const std::string packed = pack_blob(encode_bmp_pages({pic}));
    json doc = program(64, 16, json::array({region(0, 0, 64, 16, json::array({json{{"type_item", "graphic"},
                                                                                   {"zip_bmp", packed}}}))}));
    int count = 0;
    uint8_t err = 0;
    const TBytes list = encode(doc, count, &err);
    ASSERT_EQ(count, 2) << int(err);
    const TBytes b = nth_block(list, 1);
    EXPECT_EQ(b[13], 2) << "page count";
    ASSERT_EQ(b.size(), 24u + 2u * 128u);
    // With the single colour of type_color 1, every pixel of the red picture is lit, so all 256
    // bytes are FF.
    EXPECT_EQ(TBytes(b.begin() + 24, b.end()), TBytes(256, 0xFF));
}
