// Program encoder of the TLV protocol: frames decoded element by element in
// the test, the edge cases of programs, items, borders, play lists and delays.

#include "base/blob.h"
#include "base/bytes.h"
#include "base/codepage.h"
#include "base/json.h"
#include "device/protocol/front.h"
#include "device/protocol/tlv.h"
#include "log_capture.h"
#include "program/raster/bmp_pages.h"
#include "program/raster/device_bitmap.h"
#include "tests/program/raster_test_util.h"
#include "tests/render/rich_test_util.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdio>

using namespace sd;
using T = TData_deal_led_tlv;

namespace {

// One decoded element: its tag byte and its value bytes, without the length bytes.
struct TElem {
    uint8_t tag = 0;
    TBytes value;
};

// Independent reader of a run of elements (1-to-3-byte lengths).
std::vector<TElem> elements(const TBytes& b, size_t from = 0, size_t to = SIZE_MAX) {
    std::vector<TElem> out;
    to = std::min(to, b.size());
    size_t p = from;
    while (p < to) {
        TElem e;
        // A tag that is the last byte in range is reported as a failure and ends the read.
        e.tag = b[p++];
        EXPECT_LT(p, to);
        if (p >= to) break;
        size_t n = b[p++];
        // 0x81 and 0x82 bring one or two more length bytes, the two read little-endian, and any
        // other byte is the length itself. at() throws when those length bytes lie past the data.
        if (n == 0x81) {
            n = b.at(p++);
        } else if (n == 0x82) {
            n = size_t(b.at(p)) | size_t(b.at(p + 1)) << 8;
            p += 2;
        }
        // An overrun is reported as a test failure and ends the read, while the elements before it
        // are still returned.
        EXPECT_LE(p + n, to) << "element " << int(e.tag) << " runs past the end";
        if (p + n > to) break;
        e.value.assign(b.begin() + long(p), b.begin() + long(p + n));
        p += n;
        out.push_back(e);
    }
    return out;
}

// The blocks of a packet list (2-byte lengths), checked to cover it exactly.
std::vector<TBytes> blocks(const TBytes& b) {
    std::vector<TBytes> out;
    size_t p = 0;
    // Each block starts with a little-endian two-byte length. A single trailing byte is never read
    // and then fails the coverage check below.
    while (p + 2 <= b.size()) {
        const size_t n = size_t(b[p]) | size_t(b[p + 1]) << 8;
        EXPECT_LE(p + 2 + n, b.size());
        // A block that overruns is cut at the end of the input after its failure is reported.
        out.emplace_back(b.begin() + long(p + 2), b.begin() + long(std::min(b.size(), p + 2 + n)));
        p += 2 + n;
    }
    EXPECT_EQ(p, b.size());
    return out;
}

std::string hex(const TBytes& b) { return hex_text(b, " "); }

// Renders elements as "tag:[hex]" joined by single spaces, the form in which the expected strings
// below are written.
std::string dump(const std::vector<TElem>& es) {
    std::string s;
    for (const TElem& e : es) s += std::to_string(e.tag) + ":[" + hex(e.value) + "] ";
    if (!s.empty()) s.pop_back();
    return s;
}

struct TEnc {
    TBytes data;
    // -1 shows that the encoder never set the count; the failure cases below expect 0.
    int count = -1;
    uint8_t err = 0;
};

TEnc encode(const json& doc) {
    TEncodeCtx ctx;
    TEnc r;
    // The encoder returns the bytes and reports the packet count through r.count; a failure code
    // is left in ctx.error.
    r.data = T::build_data_program(ctx, doc, r.count);
    r.err = ctx.error;
    return r;
}

// A command object's payload.
TEnc encode_cmd(const json& cmd) {
    TEncodeCtx ctx;
    TEnc r;
    uint8_t type = 0;
    // type receives the command's message type, which these tests do not check.
    r.data = T::build_data_cmd(ctx, &cmd, r.count, type);
    r.err = ctx.error;
    return r;
}

bool text_bin(const json& item, int code, TBytes& out, int type_audio = 0) {
    TEncodeCtx ctx;
    // Builds one item's text payload for field code `code`, with type_audio passed as the second
    // option.
    return T::build_text_bin(ctx, TProgramOptions{false, type_audio}, item, code, out);
}

json parse(const char* text) {
    auto j = js_parse(text);
    EXPECT_TRUE(j.has_value()) << text;
    // A failed parse is reported, and an empty json is returned so the test can still go on.
    return j ? *j : json();
}

// A packed picture stream of the given pages.
std::string packed(const std::vector<QImage>& pages) { return pack_blob(encode_bmp_pages(pages)); }

QImage picture(int w, int h, std::initializer_list<std::pair<int, int>> red) {
    QImage im(w, h, QImage::Format_RGB888);
    im.fill(Qt::black);
    // Every pixel not listed stays black, so a page has at most two colours.
    for (auto [x, y] : red) im.setPixelColor(x, y, QColor(255, 0, 0));
    return im;
}

// Builds a one-program document with a single region at 0,0 that covers the whole w x h program
// and holds only the given item.
json program(json item, int w = 16, int h = 8) {
    json doc = parse(R"({"id_pro":1,"property_pro":{"width":16,"height":8},"list_region":[]})");
    doc["property_pro"]["width"] = w;
    doc["property_pro"]["height"] = h;
    json region = parse(R"({"info_pos":{"x":0,"y":0,"w":16,"h":8},"list_item":[]})");
    region["info_pos"]["w"] = w;
    region["info_pos"]["h"] = h;
    region["list_item"].push_back(std::move(item));
    doc["list_region"].push_back(std::move(region));
    return doc;
}

// The header elements of program 0 with one 16 x 8 region.
const char* kHeader16x8 = "8:[00 00] 9:[01] 12:[00] 28:[00 00 01 00 0A 00] 9:[01] 13:[00] 29:[00 00 00 00 10 00 08 00 00]";

class TlvProgram : public ::testing::Test {
protected:
    // The code page is set to GBK before each test, so text bytes, Chinese included, encode the
    // same on every run.
    void SetUp() override { set_codepage("GBK"); }
};

// ---- golden programs, one per item kind ----

struct TGolden {
    const char* name;
    const char* item;          // the item document
    const char* head;          // the item head elements
    const char* data;          // hex of the item data (0x13 value)
};

// Lets gtest print each parameter by its name in the test output.
void PrintTo(const TGolden& g, std::ostream* os) { *os << g.name; }

class TlvGolden : public TlvProgram, public ::testing::WithParamInterface<TGolden> {};

TEST_P(TlvGolden, SinglePayloadDecodesElementByElement) {
    const TGolden& g = GetParam();
    json item = parse(g.item);
    // Pictures are made here: 16 x 8 with one red pixel at the top left.
    for (const char* key : {"zip_bmp"})
        if (item.contains(key) && item[key] == "PIC") item[key] = packed({picture(16, 8, {{0, 0}})});
    // The single item fits one packet, so the count must be 1; on failure the encoder's error code
    // is printed.
    const TEnc r = encode(program(item));
    ASSERT_EQ(r.count, 1) << int(r.err);
    const auto es = elements(r.data);
    const std::string all = dump(es);
    // rfind at position 0 only tests for a prefix: the dump must begin with the header.
    ASSERT_EQ(all.rfind(kHeader16x8, 0), 0u) << all;
    // The extra character skips the space between the header and the rest.
    const std::string rest = all.substr(std::string(kHeader16x8).size() + 1);
    // Item head, then the data packet with the ids, save type and packet element.
    const std::string expect = std::string(g.head) +
                               " 12:[00] 13:[00] 14:[00] 9:[01] 18:[01 00 00 00 00 04 00] 19:[" + g.data + "]";
    // Everything after the header must match exactly: the item head elements, then the repeated
    // ids and save type, then tag 18 and the item data under tag 19.
    EXPECT_EQ(rest, expect);
}

const TGolden kGolden[] = {
    {"text", R"({"type_item":"text","text":"AB"})",
     "9:[01] 12:[00] 13:[00] 14:[00] 20:[01 09 03] 17:[00 01 00 06 01 00 10 00 10 00]",
     "03 01 00 03 00 00 00 FF 00 00 00 00 00 41 42"},
    {"clock", R"({"type_item":"text_clock","text":"{hh}:{mm}","color":65280,"info_animate":{"model_normal":5,"speed":4,"time_stay":2}})",
     "9:[01] 12:[00] 13:[00] 14:[00] 20:[05 03 02] 17:[00 01 00 06 01 00 10 00 10 00]",
     "03 01 00 03 00 00 00 00 FF 00 00 00 00 06 02 03 3A 06 02 04"},
    {"temperature", R"({"type_item":"text_temp_humid","text":"{T}{H}","play_cmd":1})",
     "9:[01] 12:[00] 13:[00] 14:[00] 20:[01 09 03] 17:[02 06 01 00 10 00 10 00]",
     "03 01 00 03 00 00 00 FF 00 00 00 00 00 06 D2 0D 06 02 0C"},
    {"format", R"({"type_item":"text_format","text":"v{a}","info_format":[{"key":"a","data":{"ver":1,"len":1,"format":[{"type":2,"fill_zero":0}]}}]})",
     "9:[01] 12:[00] 13:[00] 14:[00] 20:[01 09 03] 17:[00 01 00 06 01 00 10 00 10 00]",
     "03 01 00 03 00 00 00 FF 00 00 00 00 00 76 30 2E 06 21 1E"},
    {"sensor", R"({"type_item":"text_sensor","text":"t=X","info_format":[{"key":"X","data":{"type_sensor":2,"index_sensor":1,"len":3,"signed":1,"show_plus":1,"unit":"C","format":[{"type":1,"fill_zero":0}]}}]})",
     "9:[01] 12:[00] 13:[00] 14:[00] 20:[01 09 03] 17:[00 01 00 09 01 00 10 00 10 00]",
     "03 01 00 03 00 00 00 FF 00 00 00 00 00 74 3D 07 04 00 02 F3 02 01 43"},
    // Parts with digits of their own: three integer digits with zeros, one decimal.
    {"sensor parts", R"({"type_item":"text_sensor","text":"X","info_format":[{"key":"X","data":{"type_sensor":2,"index_sensor":1,"len":9,"unit":"C","format":[{"type":1,"len":3,"fill_zero":1},{"type":2,"len":1,"fill_zero":1}]}}]})",
     "9:[01] 12:[00] 13:[00] 14:[00] 20:[01 09 03] 17:[00 01 00 09 01 00 10 00 10 00]",
     "03 01 00 03 00 00 00 FF 00 00 00 00 00 07 04 00 02 13 02 01 2E 07 04 00 02 01 02 81 43"},
    {"countdown", R"({"type_item":"text_timing","text":"{NN}","param_timing":{"target":"2025-12-31 00:00:00","isReserve":0}})",
     "9:[01] 12:[00] 13:[00] 14:[00] 20:[01 09 03] 17:[00 01 00 09 01 00 10 00 10 00]",
     "05 E9 07 0C 1F 00 00 00 03 01 00 03 00 00 00 FF 00 00 00 00 00 06 02 08"},
    {"picture", R"({"type_item":"graphic","gamma":1.0,"zip_bmp":"PIC"})",
     "9:[01] 12:[00] 13:[00] 14:[00] 20:[01 09 03] 17:[00 01 00 07 01 01 01 00 FF FF 10 00 08 00 10 00]",
     "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"text picture", R"({"type_item":"text_pic","zip_bmp":"PIC","info_border":{"fixed_value":11}})",
     "9:[01] 12:[00] 13:[00] 14:[00] 20:[01 09 03] 21:[09 00 00 FF 00] 17:[00 01 00 07 01 01 01 00 FF FF 10 00 08 00 10 00]",
     "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
};
// Each golden entry runs as its own test case, printed under its name field.
INSTANTIATE_TEST_SUITE_P(Kinds, TlvGolden, ::testing::ValuesIn(kGolden));

// Animation sources: the palette container of the pages.
TEST_F(TlvProgram, AnimationSourceIsPaletteContainer) {
    json item = parse(R"({"type_item":"graphic","len_last_page":5})");
    // Two lit pixels give a picture of two colours, so each row needs one bit per pixel: 16 pixels
    // fit in 2 bytes, and 8 rows in 16 bytes.
    item["zip_bmp"] = packed({picture(16, 8, {{0, 0}, {9, 1}})});
    json doc = program(item);
    // send_gif_src asks for the picture as a palette container instead of device planes.
    doc["property_pro"]["send_gif_src"] = 1;
    const TEnc r = encode(doc);
    ASSERT_EQ(r.count, 1);
    const auto es = elements(r.data);
    ASSERT_GE(es.size(), 2u);
    // Counting from the end, this is the element seven before the last one.
    EXPECT_EQ(hex(es[es.size() - 7].value), "00 01 00 0A");  // 0x11: play mode, kind 10
    const TBytes& d = es.back().value;
    // 6 bytes of magic, 9 header bytes, 6 palette bytes for two colours at three bytes each, and
    // 16 bytes of rows.
    ASSERT_EQ(d.size(), 6u + 8 + 1 + 6 + 16);
    EXPECT_EQ(std::string(d.begin(), d.begin() + 6), "KXTP01");
    EXPECT_EQ(hex(TBytes(d.begin() + 6, d.begin() + 15)), "10 00 08 00 01 00 05 00 01");
    // Black is the most frequent colour, red second; rows of 1-bit indices.
    EXPECT_EQ(hex(TBytes(d.begin() + 15, d.begin() + 21)), "00 00 00 FF 00 00");
    // x 0 of row 0 sets bit 0 of that row's first byte, and x 9 of row 1 sets bit 1 of that row's
    // second byte, so bits fill each byte from the lowest upward.
    EXPECT_EQ(hex(TBytes(d.begin() + 21, d.begin() + 25)), "01 00 00 02");
}

// A text picture without pages is rendered here: one 32 x 16 page of red
// text, planes for red and green (two colours) of which only red is lit.
TEST_F(TlvProgram, TextPictureWithoutPagesIsRendered) {
    json item = parse(R"({"type_item":"text_pic","text":"AB","size":16,"color":255,"font":"SimSun"})");
    json doc = program(item, 32, 16);
    // type_color 2 asks for two colour planes.
    doc["property_pro"]["type_color"] = 2;
    const TEnc r = encode(doc);
    ASSERT_EQ(r.count, 1) << int(r.err);
    TBytes param, planes;
    for (const TElem& e : elements(r.data)) {
        if (e.tag == 17) param = e.value;
        if (e.tag == 19) planes = e.value;
    }
    ASSERT_EQ(param.size(), 16u);
    EXPECT_EQ(hex(TBytes(param.begin() + 3, param.begin() + 10)), "07 02 01 01 00 FF FF") << "kind, colours, depth, one page, no delay";
    EXPECT_EQ(get_uint(param, 10, 2), 32u);
    EXPECT_EQ(get_uint(param, 12, 2), 16u);
    // The data element holds exactly the planes of one page.
    ASSERT_EQ(planes.size(), device_planes_size(32, 16, 1, 0));
    // decode_device_bitmap needs a head in front of the planes: a 0x01 byte, then width and height
    // as little-endian 16-bit values, here 32 and 16.
    TBytes bitmap{0x01, 32, 0, 16, 0};
    bitmap.insert(bitmap.end(), planes.begin(), planes.end());
    const auto page = decode_device_bitmap(bitmap);
    ASSERT_TRUE(page);
    int red = 0, other = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            // The alpha byte is masked off so that only RGB is compared.
            const QRgb c = page->pixel(x, y) & 0xFFFFFF;
            red += c == 0xFF0000;
            other += c != 0 && c != 0xFF0000;
        }
    EXPECT_GT(red, 20) << "two letters drawn";
    EXPECT_EQ(other, 0) << "no green, no grey";
}

// A rich item's pages, rendered from its document, go out as a picture
// item: every page with its planes, and for a continuous move the used
// length of the last page.
TEST_F(TlvProgram, RichItemPagesAreEncoded) {
    const char* html = "<p style='font-family:Unifont;font-size:16px'>ABCDEFGHIJ \xE4\xB8\xAD\xE6\x96\x87</p>";
    const json page = {{"model_normal", 1}, {"speed", 10}, {"time_stay", 3}};
    const json left = {{"model_continue", "left"}, {"size_interval", 10}, {"speed", 10}};
    for (const json& animate : {page, left}) {
        // The helper renders the HTML into 64 x 16 pages. Each animation must need more than one
        // page, so the multi-page path is exercised.
        const auto sent = sd::test::rich_program_sent(html, animate, 64, 16, 2);
        ASSERT_GT(sent.pages, 1) << animate.dump();
        const TEnc r = encode(sent.doc);
        ASSERT_GE(r.count, 1) << int(r.err);
        TBytes param, planes;
        for (const TElem& e : elements(r.data)) {
            if (e.tag == 17) param = e.value;
            // The planes may span several data packets, so every tag 19 value is joined in order.
            if (e.tag == 19) planes.insert(planes.end(), e.value.begin(), e.value.end());
        }
        ASSERT_EQ(param.size(), 16u);
        EXPECT_EQ(param[3], 7) << "picture item";
        EXPECT_EQ(get_uint(param, 6, 2), uint64_t(sent.pages));
        EXPECT_EQ(get_uint(param, 10, 2), 64u);
        EXPECT_EQ(get_uint(param, 12, 2), 16u);
        // Page count times the size of one page's planes, so no page is dropped or doubled.
        EXPECT_EQ(planes.size(), size_t(sent.pages) * device_planes_size(64, 16, 1, 0));
        EXPECT_NE(std::count(planes.begin(), planes.end(), 0), std::ptrdiff_t(planes.size())) << "text is lit";
        if (animate.contains("model_continue")) {
            ASSERT_GT(sent.len_off, 0);
            // For a continuous move, offset 14 holds the used length of the last page: the width
            // of 64 less len_off.
            EXPECT_EQ(get_uint(param, 14, 2), uint64_t(64 - sent.len_off));
        }
    }
}

TEST_F(TlvProgram, EmptyProgramGetsTheNullItem) {
    // A program with no regions at all.
    const TEnc r = encode(parse(R"({"id_pro":3,"property_pro":{"width":16,"height":8},"list_region":[]})"));
    ASSERT_EQ(r.count, 1);
    const std::string all = dump(elements(r.data));
    // The program still goes out as one packet, with a region of the full program size and the
    // null item's text data.
    EXPECT_NE(all.find("13:[00] 29:[00 00 00 00 10 00 08 00 00]"), std::string::npos) << all;
    EXPECT_NE(all.find("19:[03 01 00 03 00 00 00 FF 00 00 00 00 00]"), std::string::npos) << all;
}

// ---- program kinds, sizes and failures ----

struct TKind {
    int type_pro;
    uint8_t id_byte;
    bool trigger;
};

TEST_F(TlvProgram, ProgramKindsSetTheIdByteEverywhere) {
    // With id_pro 5 the ordinary kind writes 4, one less than the id. The other three kinds write
    // the fixed bytes 0x7F, 0x7E and 0x7D instead.
    const TKind kinds[] = {{0, 4, false}, {1, 0x7F, true}, {2, 0x7E, false}, {3, 0x7D, false}};
    for (const TKind& k : kinds) {
        json doc = program(parse(R"({"type_item":"text","text":"A"})"));
        doc["id_pro"] = 5;
        doc["property_pro"]["type_pro"] = k.type_pro;
        // play_fixed_time 30 appears as 0x1E in the trigger bytes, which only kind 1 produces.
        doc["property_pro"]["play_fixed_time"] = 30;
        const TEnc r = encode(doc);
        ASSERT_EQ(r.count, 1) << k.type_pro;
        for (const TElem& e : elements(r.data)) {
            if (e.tag == 12) {
                EXPECT_EQ(e.value.at(0), k.id_byte) << k.type_pro;
            }
            if (e.tag == 28) {
                // The second byte of tag 28 is 1 for the ordinary kind and 2 for every other kind.
                EXPECT_EQ(e.value.at(1), k.type_pro > 0 ? 2 : 1) << k.type_pro;
            }
        }
        const bool has_trigger = hex(r.data).find("18 06 02 7F 00 01 1E 00") != std::string::npos;
        EXPECT_EQ(has_trigger, k.trigger) << k.type_pro;
    }
}

TEST_F(TlvProgram, LongProgramIsAPacketListWithHeaderFirst) {
    json doc = program(parse(R"({"type_item":"text"})"));
    // 1500 characters make more than 1024 bytes of item data, so the program no longer fits one
    // packet and goes out as a list of blocks.
    doc["list_region"][0]["list_item"][0]["text"] = std::string(1500, 'x');
    const TEnc r = encode(doc);
    ASSERT_EQ(r.count, 4);  // header, item head, two data packets
    const auto bl = blocks(r.data);
    ASSERT_EQ(bl.size(), 4u);
    EXPECT_EQ(dump(elements(bl[0])), kHeader16x8);
    EXPECT_EQ(elements(bl[1]).back().tag, 17);
    const auto p1 = elements(bl[2]), p2 = elements(bl[3]);
    // Element 4 of each data packet carries count 2, with index 0 in the first packet and index 1
    // in the second.
    EXPECT_EQ(hex(p1[4].value), "02 00 00 00 00 04 00");
    EXPECT_EQ(hex(p2[4].value), "02 00 01 00 00 04 00");
    // Together the two pieces hold the 13-byte text head and the 1500 characters.
    EXPECT_EQ(p1[5].value.size() + p2[5].value.size(), 13u + 1500u);
}

TEST_F(TlvProgram, RegionPositionFromTheRegionItself) {
    json doc = program(parse(R"({"type_item":"text","text":"A"})"));
    // Replaces the region with one that has x, y, w and h at its top level and no info_pos.
    doc["list_region"][0] = parse(R"({"x":2,"y":1,"w":8,"h":4,"list_item":[{"type_item":"text","text":"A"}]})");
    const TEnc r = encode(doc);
    ASSERT_EQ(r.count, 1);
    // The region element carries x 2, y 1, w 8 and h 4 as little-endian 16-bit values.
    EXPECT_NE(dump(elements(r.data)).find("29:[02 00 01 00 08 00 04 00 00]"), std::string::npos);
}

struct TFail {
    const char* doc;
    uint8_t err;
};

TEST_F(TlvProgram, FailuresRecordTheirCode) {
    const TFail cases[] = {
        {R"({"id_pro":1})", 112},
        {R"({"property_pro":{"width":8,"height":8}})", 113},
        {R"({"id_pro":1,"property_pro":{"width":0,"height":8},"list_region":[]})", 114},
        {R"({"id_pro":1,"property_pro":{"width":8,"height":8}})", 115},
        {R"({"id_pro":1,"property_pro":{"width":8,"height":8},"list_region":[{"info_pos":{"w":8,"h":8}}]})", 117},
        {R"({"id_pro":1,"property_pro":{"width":8,"height":8},"list_region":[{"info_pos":{"w":8,"h":8},"list_item":[{"type_item":"graphic","zip_bmp":"!!"}]}]})", 121},
        {R"({"id_pro":1,"property_pro":{"width":8,"height":8},"list_region":[{"info_pos":{"w":8,"h":8},"list_item":[{"type_item":"graphic","zip_bmp":"eJwDAAAAAAE="}]}]})", 121},
        // A computed interval above two bytes fails instead of wrapping.
        {R"({"id_pro":1,"property_pro":{"width":8,"height":8},"list_region":[{"info_pos":{"w":8,"h":8},"list_item":[{"type_item":"text","size_interval":1e7,"info_animate":{"model_continue":"left"}}]}]})", 105},
        {R"({"id_pro":300,"property_pro":{"width":8,"height":8},"list_region":[]})", 105},
    };
    // Every failure leaves no bytes, a count of 0 and the expected code in the context.
    for (const TFail& f : cases) {
        const TEnc r = encode(parse(f.doc));
        EXPECT_TRUE(r.data.empty()) << f.doc;
        EXPECT_EQ(r.count, 0) << f.doc;
        EXPECT_EQ(int(r.err), int(f.err)) << f.doc;
    }
    // A picture blob that unpacks but holds no picture.
    json item = parse(R"({"type_item":"graphic"})");
    // pack_blob succeeds here, so this failure comes from reading the picture: code 120, not the
    // 121 of the unreadable blobs above.
    item["zip_bmp"] = pack_blob(to_bytes("not a picture"));
    EXPECT_EQ(int(encode(program(item)).err), 120);
}

// A program whose text goes with an item this encoder builds nothing for
// fails as a whole, with a code and a log line naming the item, instead of
// going out as the empty item (a blank sign reported as sent).
TEST_F(TlvProgram, AnItemThatBuildsNothingFailsTheProgram) {
    const json text = parse(R"({"type_item":"text","text":"hello"})");
    auto with_item = [&](json second) {
        json doc = program(text);
        doc["list_region"][0]["list_item"].push_back(std::move(second));
        return doc;
    };
    json pic_item = parse(R"({"type_item":"text_pic"})");
    // The 8 x 8 picture does not match the size of its 16 x 8 region.
    pic_item["zip_bmp"] = packed({picture(8, 8, {{0, 0}})});  // the region is 16 x 8
    json zero_region = program(text);
    // A second region of width 0 holding a text item, so the failure is found in region 2 while
    // region 1 is valid.
    zero_region["list_region"].push_back(parse(R"({"info_pos":{"x":0,"y":0,"w":0,"h":8},"list_item":[]})"));
    zero_region["list_region"][1]["list_item"].push_back(text);
    struct TCase {
        const char* name;
        json doc;
        uint8_t err;
        const char* logged;
    } cases[] = {
        {"clock", with_item(parse(R"({"type_item":"graphic_clock"})")), kErrItemKind, "graphic_clock"},
        {"timer", with_item(parse(R"({"type_item":"graphic_timing"})")), kErrItemKind, "graphic_timing"},
        {"sensor", with_item(parse(R"({"type_item":"graphic_temp_humid"})")), kErrItemKind, "graphic_temp_humid"},
        {"text picture", with_item(pic_item), kErrPicture, "item 1 text_pic"},
        {"empty region", zero_region, kErrProgramSize, "width or height 0; region 2"},
    };
    for (const TCase& c : cases) {
        TEnc r;
        // captured_log returns what the encoder logs while the lambda runs.
        const std::string log = sdtest::captured_log([&] { r = encode(c.doc); });
        EXPECT_TRUE(r.data.empty()) << c.name;
        EXPECT_EQ(int(r.err), int(c.err)) << c.name;
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << ": " << log;
        // The same document sent through the front must fail the same way: no frames and the same
        // code.
        TLED_Parse_tlv front;
        json msg;
        msg["pkts_program"] = c.doc;
        const TEncoded e = front.parse_json(js_dump(msg));
        EXPECT_FALSE(e.ok()) << c.name;
        EXPECT_TRUE(e.frames.empty()) << c.name;
        EXPECT_EQ(int(e.error), int(c.err)) << c.name;
    }
}

TEST_F(TlvProgram, GreyDepthIsClamped) {
    json item = parse(R"({"type_item":"graphic","gamma":1.0})");
    item["zip_bmp"] = packed({picture(16, 8, {})});
    json doc = program(item);
    doc["property_pro"]["type_color"] = 1;
    // gray 12 lies outside the accepted depths, and the byte checked below holds the clamped depth
    // plus one.
    doc["property_pro"]["gray"] = 12;
    const TEnc r = encode(doc);
    ASSERT_GT(r.count, 0) << int(r.err);
    ASSERT_EQ(r.count, 1);
    for (const TElem& e : elements(r.data)) {
        if (e.tag == 17) {
            EXPECT_EQ(e.value.at(5), 8);  // grey depth 7 + 1
        }
    }
}

// ---- item elements ----

TEST_F(TlvProgram, BorderPatterns) {
    struct TB {
        bool src;
        const char* border;
        const char* bytes;
    } cases[] = {
        {false, R"({"fixed_value":5,"speed":3})", "15 09 02 05 08 01 03 01 00 11 00"},
        {false, R"({"fixed_value":11})", "15 05 09 00 00 FF 00"},
        {false, R"({"fixed_value":16})", ""},
        {false, R"({"fixed_value":0})", ""},
        {false, R"({"fixed_value":49,"speed":1})", "15 12 00 05 08 04 03 01 08 1C 3E 7F 00 00 00 00 00 00 00 00"},
        {true, R"({"fixed_value":7,"speed":2})",
         "15 1E 01 03 08 01 00 01 FF 00 00 FF 00 00 FF 00 00 FF 00 00 FF 00 00 FF 00 00 FF 00 00 FF 00 00 "
         "15 09 01 03 08 01 03 01 FF 00 00"},
    };
    for (const TB& c : cases) {
        TStream fs;
        const json b = parse(c.border);
        // Each border goes to a new stream. With src true a second tag 0x15 element follows the
        // first; fixed values 16 and 0 write nothing.
        T::write_border(fs, &b, c.src);
        EXPECT_EQ(hex(fs.data), c.bytes) << c.border;
    }
}

TEST_F(TlvProgram, EffectElement) {
    struct TA {
        const char* animate;
        const char* bytes;
    } cases[] = {
        {"null", "14 03 01 09 03"},
        {R"({"model_gif":7,"speed":2})", "14 03 01 01 07"},
        {R"({"model_continue":"left"})", "14 03 00 09 00"},
        {R"({"model_continue":"top","speed":1})", "14 03 04 00 00"},
        {R"({"model_continue":"right"})", "14 03 03 09 00"},
    };
    for (const TA& c : cases) {
        TStream fs;
        const json a = parse(c.animate);
        // A null document is passed as a null pointer, which writes the default effect.
        T::write_animate(fs, a.is_null() ? nullptr : &a);
        EXPECT_EQ(hex(fs.data), c.bytes) << c.animate;
    }
}

TEST_F(TlvProgram, FrameDelays) {
    struct TD {
        const char* delays;
        uint8_t kind;
        const char* delay_field;  // kind 7: the delay; kind 8: the table
    } cases[] = {
        {"[10,10,10]", 7, "64 00"},
        {"[]", 7, "2C 01"},
        {"null", 7, "FF FF"},
        {"[10,20]", 8, "64 00 C8 00"},
    };
    for (const TD& c : cases) {
        json item = parse(R"({"type_item":"graphic","gamma":1.0})");
        // A 32 x 8 picture in the 16 x 8 region gives two pages, which the page count at offset 6
        // confirms.
        item["zip_bmp"] = packed({picture(32, 8, {})});  // two pages
        const json d = parse(c.delays);
        // For "null", delay_frame is left out entirely, unlike the empty list.
        if (!d.is_null()) item["delay_frame"] = d;
        const TEnc r = encode(program(item));
        ASSERT_EQ(r.count, 1) << c.delays;
        const auto es = elements(r.data);
        const TElem* p17 = nullptr;
        for (const TElem& e : es)
            if (e.tag == 17) p17 = &e;
        ASSERT_TRUE(p17);
        EXPECT_EQ(p17->value.at(3), c.kind) << c.delays;
        EXPECT_EQ(hex(TBytes(p17->value.begin() + 6, p17->value.begin() + 8)), "02 00");
        if (c.kind == 7) {
            // Equal delays collapse into one field: 10 becomes 0x0064, or 100, so delays are
            // scaled by 10. An empty list gives 300, and a missing list gives 0xFFFF.
            EXPECT_EQ(hex(TBytes(p17->value.begin() + 8, p17->value.begin() + 10)), c.delay_field) << c.delays;
        } else {
            // Unequal delays switch to kind 8. The parameter element shrinks to 12 bytes, and a
            // table of 2-byte delays starts the data, followed by 16 bytes of planes for each
            // page.
            EXPECT_EQ(p17->value.size(), 12u);
            EXPECT_EQ(hex(TBytes(es.back().value.begin(), es.back().value.begin() + 4)), c.delay_field);
            EXPECT_EQ(es.back().value.size(), 4u + 2 * 16);
        }
    }
}

// ---- text payload ----

TEST_F(TlvProgram, TextPayloadExamples) {
    struct TP {
        int code;
        const char* item;
        const char* bytes;
    } cases[] = {
        {16, R"({"text":"AB"})", "03 01 00 03 00 00 00 FF 00 00 00 00 00 41 42"},
        {16, R"({"text":"","rotate":270,"align_horizontal":"center","align_vertical":"bottom"})",
         "03 01 02 03 00 01 02 03 03 02 01 00 FF 00 00 00 00 00"},
        {16, R"({"text":"","space_line":2,"space_font":1,"rotate":-270})",
         "03 01 00 03 00 00 02 01 04 00 02 04 01 01 00 FF 00 00 00 00 00"},
        // Colours carry over to entries without one.
        {16, R"({"color_bg":1,"list_text":[{"text":"a","color":65280},{"text":"b"}]})",
         "03 01 00 03 00 00 00 00 FF 00 01 00 00 61 00 00 FF 00 01 00 00 62"},
        {17, R"({"text":"AB"})", "03 01 00 03 00 00 00 FF 00 00 00 00 00"},
    };
    for (const TP& c : cases) {
        TBytes out;
        // Codes 16 and 17 write the same head, but 17 leaves out the text bytes.
        ASSERT_TRUE(text_bin(parse(c.item), c.code, out));
        EXPECT_EQ(hex(out), c.bytes) << c.item;
    }
}

// Field codes go in after the literal text is in the code page.
TEST_F(TlvProgram, FieldCodesUnderTheCodePage) {
    // In GBK each of the two characters takes two bytes.
    const std::string wendu = to_codepage(QString::fromUtf8("温度"));
    ASSERT_EQ(wendu.size(), 4u);
    TBytes out;
    ASSERT_TRUE(text_bin(parse(R"({"text":"温度{T}℃"})"), 20, out));
    TBytes expect = {3, 1, 0, 3, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0};
    expect.insert(expect.end(), wendu.begin(), wendu.end());
    // The field {T} becomes 6, 0xD2, 13, placed between the code-page bytes of the text around it.
    expect.insert(expect.end(), {6, 0xD2, 13});
    const std::string c = to_codepage(QString::fromUtf8("℃"));
    expect.insert(expect.end(), c.begin(), c.end());
    EXPECT_EQ(hex(out), hex(expect));

    // A character whose trail byte is '{' followed by "T}" is text, not a field.
    QChar brace;
    // Searches the common CJK range for a character whose GBK trail byte is '{', stopping at the
    // first one found.
    for (char16_t u = 0x4E00; u < 0x9FA5 && brace.isNull(); ++u) {
        const std::string b = to_codepage(QString(QChar(u)));
        if (b.size() == 2 && b[1] == '{') brace = QChar(u);
    }
    ASSERT_FALSE(brace.isNull());
    const QString text = QString(brace) + "T}";
    json item;
    item["text"] = text.toStdString();
    ASSERT_TRUE(text_bin(item, 20, out));
    const std::string lit = to_codepage(text);
    // The whole text must come out as plain code-page bytes after the 13-byte head, so fields are
    // looked for only in the converted literal text.
    EXPECT_EQ(hex(TBytes(out.begin() + 13, out.end())), hex(to_bytes(lit)));

    // Week day names and a clock after Chinese text.
    ASSERT_TRUE(text_bin(parse(R"({"text":"星期{w}"})"), 18, out));
    TBytes week = to_bytes(to_codepage(QString::fromUtf8("星期")));
    // {w} is written as 6, 0, 6, 2, 7, followed by the code-page bytes of the seven day names.
    week.insert(week.end(), {6, 0, 6, 2, 7});
    const std::string names = to_codepage(QString::fromUtf8("一二三四五六日"));
    week.insert(week.end(), names.begin(), names.end());
    EXPECT_EQ(hex(TBytes(out.begin() + 13, out.end())), hex(week));
}

TEST_F(TlvProgram, SpeechParameters) {
    TBytes out;
    // type_audio 1 with volume, speed and tone produces these 14 bytes, ending with "AB".
    ASSERT_TRUE(text_bin(parse(R"({"text":"AB","param_audio":{"volume":6,"speed":0,"tone":12}})"), 22, out, 1));
    EXPECT_EQ(hex(TBytes(out.begin(), out.begin() + 14)), "07 0B 00 00 01 01 35 01 64 01 00 02 41 42");
    ASSERT_TRUE(text_bin(parse(R"({"audio":"hi","param_audio":{"hint":5,"speaker":1,"count_play":2}})"), 22, out));
    // With type_audio 0 the speech text is built as a string of control marks ahead of the audio
    // text; the head's length byte is the string's length less 3.
    const std::string t = "0000000[x1]sound105[m51][v0][s0][t0]hi";
    ASSERT_GE(out.size(), t.size());
    EXPECT_EQ(hex(TBytes(out.begin(), out.begin() + 7)), "07 " + hex({uint8_t(t.size() - 3), 0}) + " 00 02 00 00");
    // The first seven bytes are the binary head; from offset 7 on, the bytes must equal the
    // string.
    EXPECT_EQ(std::string(out.begin() + 7, out.begin() + long(t.size())), t.substr(7));
}

// ---- play list ----

TEST_F(TlvProgram, PlayListRuns) {
    struct TL {
        const char* list;
        const char* runs;  // count then runs
    } cases[] = {
        {R"([{"ts_begin":"00:00:10","id_pro":2,"time":300}])", "03 00 09 FF FF 01 2D 01"},
        {R"([{"ts_begin":"00:00:00","id_pro":1,"time":5},{"ts_begin":"00:00:02","id_pro":1,"time":3}])",
         "02 00 01 FF 03 00"},
        // No play time: skipped, the timeline never goes back.
        {R"([{"ts_begin":"00:00:05","id_pro":1,"time":0},{"ts_begin":"00:00:03","id_pro":2,"time":2}])",
         "02 00 02 FF 02 01"},
        {R"([{"ts_begin":"bad","id_pro":1,"time":5}])", "00 00"},
    };
    for (const TL& c : cases) {
        json cmd;
        // Each list is sent as a play_list command.
        cmd["play_list"] = parse(c.list);
        const TEnc r = encode_cmd(cmd);
        ASSERT_EQ(r.count, 1) << c.list;
        const auto es = elements(r.data);
        ASSERT_EQ(es.size(), 2u);
        // For a list that fits one packet, the first element ends in 5.
        EXPECT_EQ(es[0].value.back(), 5);
        EXPECT_EQ(hex(es[1].value), c.runs) << c.list;
    }
}

TEST_F(TlvProgram, PlayListCapKeepsSixThousandRuns) {
    json list = json::array();
    // One-second programs, one run each: 6100 runs, the last 100 are cut.
    for (int s = 1; s <= 6100; ++s) {
        char ts[16];
        // Times run from 00:00:01 to 01:41:40, one second apart.
        std::snprintf(ts, sizeof ts, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
        list.push_back(json{{"ts_begin", ts}, {"id_pro", 1}, {"time", 1}});
    }
    json cmd;
    cmd["play_list"] = list;
    const TEnc r = encode_cmd(cmd);
    // 6100 runs no longer fit one packet.
    ASSERT_GT(r.count, 1);
    const auto bl = blocks(r.data);
    const auto first = elements(bl.at(0));
    // Once the list is split, the first element ends in 3 instead of 5.
    EXPECT_EQ(first.at(0).value.back(), 3);
    // The run count holds 6000, little-endian 0x1770, not 6100.
    EXPECT_EQ(hex(TBytes(first.at(1).value.begin(), first.at(1).value.begin() + 2)), "70 17");  // 6000
}

// ---- program-based commands and the front ----

TEST_F(TlvProgram, TextPartUpdateIsOneTextItem) {
    json cmd;
    cmd["text_part_update"] = parse(R"({"id_pro":2,"id_rect":3,"id_item":4,"width":16,"height":8,"text":"A"})");
    const TEnc r = encode_cmd(cmd);
    ASSERT_EQ(r.count, 1);
    // One text item, with each id written one less than given: id_pro 2 as 1, id_rect 3 as 2 and
    // id_item 4 as 3.
    EXPECT_EQ(dump(elements(r.data)),
              "9:[01] 12:[01] 13:[02] 14:[03] 20:[01 09 03] 17:[00 01 00 06 01 00 10 00 10 00] 12:[01] 13:[02] "
              "14:[03] 9:[01] 18:[01 00 00 00 00 04 00] 19:[03 01 00 03 00 00 00 FF 00 00 00 00 00 41]");
}

TEST_F(TlvProgram, RtShowAndStatusLed) {
    json rt;
    rt["rt_show"] = parse(R"({"id_pro":1,"width":16,"height":8,"res_show":[{"info_pos":{"w":16,"h":8},"list_item":[{"text":"A"}]}]})");
    // Each call encodes the same document again with a new context.
    EXPECT_FALSE(encode_cmd(rt).data.empty());
    EXPECT_EQ(encode_cmd(rt).count, 1);

    json st;
    st["param_status_led"] = parse(
        R"({"param_dev":{"tab_scan":{"w":2,"h":2,"data":[0,1,2,3]}},"pkts_program":{"property_pro":{"width":8,"height":2,"type_color":1},"list_region":[{"info_pos":{"x":0,"y":0,"w":8,"h":2},"list_item":[{}]}]}})");
    // The status picture is 8 x 2 with one lit pixel, matching the program size.
    st["param_status_led"]["pkts_program"]["list_region"][0]["list_item"][0]["zip_bmp"] = packed({picture(8, 2, {{1, 0}})});
    const TEnc d = encode_cmd(st);
    ASSERT_EQ(d.count, 1) << int(d.err);
    const auto es = elements(d.data);
    ASSERT_EQ(es.size(), 2u);
    const TBytes& v = es[1].value;
    // The payload opens with its 6-byte magic.
    EXPECT_EQ(std::string(v.begin(), v.begin() + 6), "KXZT01");
    // head 6 + 10, outputs 16, table 2 + 8, block 2 + 8 + 2 rows
    ASSERT_EQ(v.size(), 16u + 16 + 10 + 12);
    EXPECT_EQ(hex(TBytes(v.end() - 12, v.end())), "5A 01 00 00 00 00 08 00 02 00 02 00");

    // Without param_dev the command fails with code 103 and produces no bytes.
    st["param_status_led"].erase("param_dev");
    EXPECT_TRUE(encode_cmd(st).data.empty());
    EXPECT_EQ(encode_cmd(st).err, 103);
}

TEST_F(TlvProgram, FrontEncodesProgramDocuments) {
    TLED_Parse_tlv front;
    json doc;
    doc["pkts_program"] = program(parse(R"({"type_item":"text","text":"AB"})"));
    const TEncoded e = front.parse_json(js_dump(doc));
    ASSERT_TRUE(e.ok()) << int(e.error);
    EXPECT_EQ(e.count, 1u);
    const auto bl = blocks(e.frames);
    ASSERT_EQ(bl.size(), 1u);
    // Byte 9 of the frame is the message type, 2 for a program.
    EXPECT_EQ(bl[0].at(9), 2);  // message type
    // The frame counter at offset 6 holds the low 16 bits of e.first.
    EXPECT_EQ(get_uint(bl[0], 6, 2), e.first & 0xFFFF);
    // One frame used one sequence number, so the shared counter now sits one past e.first.
    EXPECT_EQ(sequence().counter(), e.first + 1);
    // Elements start after the 10-byte frame head.
    const auto es = elements(bl[0], 10);
    EXPECT_EQ(hex(es.back().value), "03 01 00 03 00 00 00 FF 00 00 00 00 00 41 42");
}

}  // namespace
