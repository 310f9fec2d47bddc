/*
 * Tests TLED_editor_run::merge_rect, subtitle_pgm and merge_item by building program documents in
 * memory and decoding the pictures that come back. Each region holds an info_pos rectangle and
 * items whose zip_bmp field packs encoded BMP pages. The helpers build that nesting (filled,
 * item_of, region_at, program_of), and pages_of reverses it so pixels can be checked. An empty
 * string signals a refusal, and getting the input text back signals a pass-through. The
 * debug-picture test changes the current directory and the TLog singleton, then puts both back.
 */
#include "core/editor_run/led_editor_run.h"

#include "base/blob.h"
#include "base/log.h"
#include "program/raster/bmp_pages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sd;

namespace {

// Solid RGB888 page; colours are compared through px, so the alpha channel never matters.
QImage filled(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(c);
    return img;
}

// Encode then pack: the same chain pages_of undoes with unpack_blob and decode_bmp_pages.
std::string zip_of(const std::vector<QImage>& pages) { return pack_blob(encode_bmp_pages(pages)); }

// Items default to "text"; passing "graphic" is how the tests trigger refusals and the stop in
// merge_item.
json item_of(const std::vector<QImage>& pages, const char* type = "text") {
    return json{{"type_item", type}, {"zip_bmp", zip_of(pages)}};
}

// Lists as vectors: a braced list of one json value would be that value, not an array.
json region_at(int x, int y, int w, int h, std::vector<json> items) {
    // info_pos is nested as an object of x, y, w and h; list_item takes whatever vector is passed,
    // even an empty one.
    return json{{"info_pos", {{"x", x}, {"y", y}, {"w", w}, {"h", h}}}, {"list_item", json(std::move(items))}};
}

// id_pro is fixed at 7 so the merge test can check that the program number survives; type_pro
// starts at 0.
json program_of(int w, int h, std::vector<json> regions) {
    return json{{"id_pro", 7}, {"property_pro", {{"width", w}, {"height", h}, {"type_pro", 0}}}, {"list_region", json(std::move(regions))}};
}

// Any failure gives an empty vector: a missing path, a non-string value, a blob that will not
// unpack, or bytes that are not BMP pages. Tests therefore assert on the size before indexing.
std::vector<QImage> pages_of(const json& doc, const char* path) {
    const json* zip = js_get(doc, path);
    if (!zip || !zip->is_string()) return {};
    auto bytes = unpack_blob(zip->get<std::string>());
    if (!bytes) return {};
    auto pages = decode_bmp_pages(*bytes);
    return pages ? *pages : std::vector<QImage>{};
}

// Keeps only the 24 colour bits: an opaque red pixel 0xFFFF0000 becomes 0xFF0000, matching the
// literals used below.
QRgb px(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

// Reads a sample from the source tree and unwraps a pkts_program envelope when present. It returns
// an empty string if the file cannot be opened or parsed.
std::string sample_sending(const char* name) {
    QFile f(QStringLiteral(SIGNDESK_SOURCE_DIR "/share/samples/programs/") + name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    auto j = js_parse(f.readAll().toStdString());
    return j ? js_dump(j->contains("pkts_program") ? (*j)["pkts_program"] : *j) : std::string();
}

}  // namespace

TEST(EditorMerge, MergeRectRefusesOrPassesThrough) {
    const std::string one = sample_sending("text_pic.json");
    ASSERT_FALSE(one.empty());
    // The text_pic sample has a single region, so nothing is merged and the text is returned as
    // is.
    EXPECT_EQ(TLED_editor_run::merge_rect(one, "n"), one);  // one region: unchanged
    // Two valid 8x8 regions side by side. Each case below breaks one thing in an otherwise good
    // document.
    const std::vector<json> two = {region_at(0, 0, 8, 8, {item_of({filled(8, 8, Qt::red)})}),
                      region_at(8, 0, 8, 8, {item_of({filled(8, 8, Qt::red)})})};
    struct Case {
        const char* what;
        std::string doc;
    };
    // Covers screen size checks (one row too many, zero width, negative height, and sides of 2^30
    // whose product, 2^60, cannot fit in 32 bits). It also covers a graphic item, a region without
    // info_pos, a region with no items, and a zip_bmp whose two bytes are not a BMP.
    const Case cases[] = {
        {"not JSON", "{"},
        {"an array", "[]"},
        {"1024 x 1025", js_dump(program_of(1024, 1025, two))},
        {"no width", js_dump(program_of(0, 16, two))},
        {"negative height", js_dump(program_of(16, -16, two))},
        {"sides whose product overflows", js_dump(program_of(1 << 30, 1 << 30, two))},
        {"a graphic item", js_dump(program_of(16, 8, {two[0], region_at(0, 0, 8, 8, {item_of({filled(8, 8, Qt::red)}, "graphic")})}))},
        {"no info_pos", js_dump(program_of(16, 8, {two[0], json{{"list_item", two[1]["list_item"]}}}))},
        {"no items", js_dump(program_of(16, 8, {two[0], region_at(0, 0, 8, 8, {})}))},
        {"not a BMP", js_dump(program_of(16, 8, {two[0], region_at(0, 0, 8, 8, {json{{"type_item", "text"}, {"zip_bmp", pack_blob({'x', 'y'})}}})}))},
    };
    // Every case must be refused, which is an empty result, not the input returned unchanged.
    for (const Case& c : cases) EXPECT_EQ(TLED_editor_run::merge_rect(c.doc, "n"), "") << c.what;
}

TEST(EditorMerge, MergeRectComposesRegionsUnscaledAndClipped) {
    // Screen 16x8. A 10x10 red picture sits in an 8x4 region, a 4x2 green picture in an 8x4 region
    // at (8,4), and a 6x6 blue picture starts at x = -4 with an enormous size.
    const json doc = program_of(16, 8,
                                {region_at(0, 0, 8, 4, {item_of({filled(10, 10, Qt::red)})}),
                                 region_at(8, 4, 8, 4, {item_of({filled(4, 2, Qt::green)})}),
                                 // reaches past the screen and from before it
                                 region_at(-4, 6, 1000000000, 1000000000, {item_of({filled(6, 6, Qt::blue)})})});
    const auto out = js_parse(TLED_editor_run::merge_rect(js_dump(doc), "merged"));
    ASSERT_TRUE(out);
    EXPECT_EQ(js_str(*out, "name"), "merged");
    EXPECT_EQ(js_int(*out, "id_pro"), 7);
    // A merged program is marked by type_pro 128, while the width and the id keep their input
    // values.
    EXPECT_EQ(js_int(*out, "property_pro.type_pro"), 128);
    EXPECT_EQ(js_int(*out, "property_pro.width"), 16);
    // The output holds a single region with no position and a single graphic_merge item, whose one
    // page is the whole 16x8 screen.
    const json& region = (*out)["list_region"][0];
    EXPECT_FALSE(region.contains("info_pos"));
    ASSERT_EQ(region["list_item"].size(), 1u);
    EXPECT_EQ(js_str(region["list_item"][0], "type_item"), "graphic_merge");
    const auto pages = pages_of(region["list_item"][0], "zip_bmp");
    ASSERT_EQ(pages.size(), 1u);
    const QImage& p = pages[0];
    ASSERT_EQ(p.size(), QSize(16, 8));
    EXPECT_EQ(px(p, 0, 0), 0xFF0000u);
    EXPECT_EQ(px(p, 7, 3), 0xFF0000u);    // the red picture is cut to its region
    // Row 4 is below the red region (y 0 to 3), so the 10-row picture does not spill into it.
    EXPECT_EQ(px(p, 0, 4), 0x000000u);
    EXPECT_EQ(px(p, 8, 4), 0x00FF00u);
    EXPECT_EQ(px(p, 11, 5), 0x00FF00u);
    // Green occupies columns 8 to 11 and rows 4 to 5: the region origin plus the picture's own 4x2
    // size.
    EXPECT_EQ(px(p, 12, 5), 0x000000u);   // the green picture is smaller than its region: not stretched
    EXPECT_EQ(px(p, 0, 6), 0x0000FFu);    // columns 4 and 5 of the blue picture
    EXPECT_EQ(px(p, 1, 7), 0x0000FFu);
    // The blue picture is 6 wide and starts at -4, so it ends at -4 + 6 = 2: column 2 is black.
    EXPECT_EQ(px(p, 2, 6), 0x000000u);
}

// Region 0 has two items with three pages in total (red, green, then blue), and region 1 has one
// white 4x4 page. The subtitle gets three pages, and region 1's page is repeated on each of them.
TEST(EditorMerge, SubtitlePagesFollowTheLongestRegion) {
    const json doc = program_of(16, 8,
                                {region_at(0, 0, 8, 8, {item_of({filled(8, 8, Qt::red), filled(8, 8, Qt::green)}),
                                                        item_of({filled(8, 8, Qt::blue)})}),
                                 region_at(8, 0, 8, 8, {item_of({filled(4, 4, Qt::white)})})});
    // The first argument becomes property_pro.type_pro; false asks for no item merge.
    const auto out = js_parse(TLED_editor_run::subtitle_pgm(9, js_dump(doc), "sub", false));
    ASSERT_TRUE(out);
    EXPECT_EQ(js_int(*out, "property_pro.type_pro"), 9);
    EXPECT_EQ(js_str(*out, "subtitle.name"), "sub");
    EXPECT_EQ(js_str(*out, "subtitle.type_item"), "graphic_sub");
    EXPECT_EQ((*out)["list_region"], doc["list_region"]);  // the regions stay as they were
    const auto pages = pages_of(*out, "subtitle.zip_bmp");
    // Three pages come from region 0; region 1's single page does not shorten the output.
    ASSERT_EQ(pages.size(), 3u);
    const QRgb left[] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(px(pages[size_t(i)], 3, 3), left[i]);
        // Unlike merge_rect, this path stretches the 4x4 picture over the whole 8x8 rectangle, so
        // even the far corner (15,7) is white.
        EXPECT_EQ(px(pages[size_t(i)], 8, 0), 0xFFFFFFu);  // the one-page region, scaled to its rectangle
        EXPECT_EQ(px(pages[size_t(i)], 15, 7), 0xFFFFFFu);
    }
    // Merging the items afterwards joins each region's pictures.
    const auto merged = js_parse(TLED_editor_run::subtitle_pgm(9, js_dump(doc), "sub", true));
    ASSERT_TRUE(merged);
    ASSERT_EQ((*merged)["list_region"][0]["list_item"].size(), 1u);
    EXPECT_EQ(pages_of((*merged)["list_region"][0]["list_item"][0], "zip_bmp").size(), 3u);
}

// Refusals give an empty string. A program with no regions comes back unchanged when merge is
// false.
TEST(EditorMerge, SubtitleRefusals) {
    const json good = region_at(0, 0, 8, 8, {item_of({filled(8, 8, Qt::red)})});
    const json empty_regions = program_of(16, 8, {});
    struct Case {
        const char* what;
        std::string doc;
        bool merge;
        // With merge true, the no-regions document is checked below by parsed value rather than by
        // text.
        const char* expect;  // nullptr: the input comes back
    };
    const std::string pass = js_dump(empty_regions);
    const Case cases[] = {
        {"graphic item", js_dump(program_of(16, 8, {good, region_at(0, 0, 8, 8, {item_of({filled(8, 8, Qt::red)}, "graphic")})})), false, ""},
        {"region without pictures", js_dump(program_of(16, 8, {good, region_at(0, 0, 8, 8, {json{{"type_item", "text"}}})})), false, ""},
        {"too large", js_dump(program_of(2048, 1024, {good})), false, ""},
        {"no regions", pass, false, nullptr},
        {"not JSON", "nope", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TLED_editor_run::subtitle_pgm(1, c.doc, "n", c.merge), c.expect ? std::string(c.expect) : c.doc) << c.what;
    // Merging an empty region list must yield the same JSON value as the input.
    const auto merged = js_parse(TLED_editor_run::subtitle_pgm(1, pass, "n", true));
    ASSERT_TRUE(merged);
    EXPECT_EQ(*merged, empty_regions);
}

TEST(EditorMerge, SamplesKeepTheirPictures) {
    const std::string text_pic = sample_sending("text_pic.json");
    auto doc = js_parse(text_pic);
    ASSERT_TRUE(doc);
    // Source pages are those of the sample's first item in its first region.
    const auto source = pages_of((*doc)["list_region"][0]["list_item"][0], "zip_bmp");
    ASSERT_FALSE(source.empty());
    const auto out = js_parse(TLED_editor_run::subtitle_pgm(2, text_pic, "s", true));
    ASSERT_TRUE(out);
    const auto pages = pages_of(*out, "subtitle.zip_bmp");
    ASSERT_EQ(pages.size(), source.size());
    // Both sides are converted to RGB888 because decoded pages may differ in format. The expected
    // page is Qt's default scaled(), which ignores the aspect ratio, down to 64x16.
    EXPECT_EQ(pages[0].convertToFormat(QImage::Format_RGB888), source[0].scaled(64, 16).convertToFormat(QImage::Format_RGB888));
    // The picture sample is refused for subtitles.
    EXPECT_EQ(TLED_editor_run::subtitle_pgm(2, sample_sending("picture.json"), "s", true), "");
}

TEST(EditorMerge, MergeItemJoinsPicturesAndStopsAtGraphics) {
    // Three kinds of region: one item (nothing to join), two items with 1 + 2 pages, and one with
    // a graphic item.
    const json one = region_at(0, 0, 8, 8, {item_of({filled(8, 8, Qt::red)})});
    const json two = region_at(0, 0, 8, 8, {item_of({filled(8, 8, Qt::red)}), item_of({filled(8, 8, Qt::green), filled(8, 8, Qt::blue)})});
    const json graphic = region_at(0, 0, 8, 8, {item_of({filled(8, 8, Qt::red)}), item_of({filled(8, 8, Qt::red)}, "graphic")});
    json doc = program_of(16, 8, {one, two, graphic, two});
    // merge_item changes the document in place and returns nothing the test uses.
    TLED_editor_run::merge_item(doc);
    EXPECT_EQ(doc["list_region"][0], one);
    ASSERT_EQ(doc["list_region"][1]["list_item"].size(), 1u);
    const auto pages = pages_of(doc["list_region"][1]["list_item"][0], "zip_bmp");
    // Region 1 now has one item with 1 + 2 = 3 pages, in item order, so the last page is blue.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(px(pages[2], 0, 0), 0x0000FFu);
    EXPECT_EQ(doc["list_region"][2], graphic);  // the walk stops here
    // Region 3 equals region 1's input but lies after the graphic region, so it is left unjoined.
    EXPECT_EQ(doc["list_region"][3], two);
    // Pictures that cannot be read are not joined away.
    json broken = program_of(16, 8, {region_at(0, 0, 8, 8, {item_of({filled(8, 8, Qt::red)}), json{{"type_item", "text"}, {"zip_bmp", "!!"}}})});
    const json before = broken;
    TLED_editor_run::merge_item(broken);
    EXPECT_EQ(broken, before);
}

// A document from outside with rectangles and pictures of any size: refused
// or clipped, never a large allocation.
TEST(EditorMerge, HostileDocumentsAreRefusedCheaply) {
    // A BMP header that declares 60000 x 60000 pixels over a few bytes.
    TBytes bmp = encode_bmp_pages({filled(2, 2, Qt::red)});
    // Writes v little-endian at byte offset at. Offsets 18 and 22 are the width and height fields
    // of the BMP info header.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put32(18, 60000);
    put32(22, 60000);
    // The blob is valid to unpack, but its header claims a picture far larger than its data.
    const json huge_picture = json{{"type_item", "text"}, {"zip_bmp", pack_blob(bmp)}};
    const json small = item_of({filled(8, 8, Qt::red)});
    // The same bad picture is used on a small screen and on a 1024x1024 screen; both functions
    // must refuse both documents.
    const std::string docs[] = {
        js_dump(program_of(16, 8, {region_at(0, 0, 8, 8, {small}), region_at(0, 0, 8, 8, {huge_picture})})),
        js_dump(program_of(1024, 1024, {region_at(0, 0, 8, 8, {small}), region_at(0, 0, 8, 8, {huge_picture})})),
    };
    for (const std::string& d : docs) {
        EXPECT_EQ(TLED_editor_run::merge_rect(d, "n"), "");
        EXPECT_EQ(TLED_editor_run::subtitle_pgm(1, d, "n", false), "");
    }
    // Rectangles far off or reversed draw nothing and break nothing.
    const json odd = program_of(16, 8,
                                {region_at(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, {small}),
                                 region_at(-2000000000, -5, -10, -10, {small}),
                                 region_at(4, 4, 0, 0, {small})});
    // The regions lie far off screen, have negative sizes, or have zero size; each output must
    // still be a black 16x8 page.
    std::string doc = js_dump(odd);
    // Numbers beyond 32 bits, as text the way some peers send them.
    const std::string from = "\"x\":" + std::to_string(INT32_MAX);
    // Only the first "x":2147483647 is replaced, turning the first region's x into 2^63 - 1 in the
    // text.
    doc.replace(doc.find(from), from.size(), "\"x\":9223372036854775807");
    // Both results go through the same checks: merge_rect puts its page in the first item of the
    // first region, and subtitle_pgm puts it under subtitle.
    for (const std::string& out : {TLED_editor_run::merge_rect(doc, "n"), TLED_editor_run::subtitle_pgm(1, doc, "n", false)}) {
        auto j = js_parse(out);
        ASSERT_TRUE(j);
        // The "subtitle" key tells the two output shapes apart.
        const char* path = j->contains("subtitle") ? "subtitle.zip_bmp" : nullptr;
        const auto pages = path ? pages_of(*j, path) : pages_of((*j)["list_region"][0]["list_item"][0], "zip_bmp");
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].size(), QSize(16, 8));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) ASSERT_EQ(px(pages[0], x, y), 0u) << x << "," << y;
    }
}

TEST(EditorMerge, DebugPicturesOnlyWithTheDebugLogAndInItsFolder) {
    const json doc = program_of(16, 8, {region_at(0, 0, 8, 8, {item_of({filled(8, 8, Qt::red)})}),
                                        region_at(8, 0, 8, 8, {item_of({filled(8, 8, Qt::red)})})});
    // work becomes the current directory so any debug picture written relative to it would show up
    // there.
    QTemporaryDir work, logs;
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    TLog& log = TLog::instance();
    log.set_console(false);
    // With the log off, both calls still succeed and leave the work directory empty.
    EXPECT_FALSE(TLED_editor_run::merge_rect(js_dump(doc), "n").empty());
    EXPECT_FALSE(TLED_editor_run::subtitle_pgm(1, js_dump(doc), "n", false).empty());
    EXPECT_TRUE(QDir(work.path()).entryList(QDir::Files).isEmpty());

    // Enabling and opening the log on the logs folder is what turns on the debug pictures.
    log.set_enabled(true);
    ASSERT_TRUE(log.open(logs.path().toStdString(), "editor"));
    EXPECT_FALSE(TLED_editor_run::merge_rect(js_dump(doc), "n").empty());
    EXPECT_FALSE(TLED_editor_run::subtitle_pgm(1, js_dump(doc), "n", false).empty());
    log.close();
    log.set_enabled(false);
    // The singleton log is closed and disabled, and the directory restored, so later tests start
    // from the same state.
    QDir::setCurrent(cwd);
    EXPECT_TRUE(QDir(work.path()).entryList(QDir::Files).isEmpty());
    const QStringList files = QDir(logs.path()).entryList({"*.bmp"}, QDir::Files, QDir::Name);
    // Sorted by name, these are the pictures the two calls wrote, all in the log folder and none
    // in work.
    EXPECT_EQ(files, QStringList({"bmp_merge.bmp", "bmp_merge_0.bmp", "bmp_temp.bmp"}));
}
