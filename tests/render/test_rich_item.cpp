// Rich items through the model: a rich text renders its stored document
// with the item's size, effect and gap; an item whose document is missing,
// renders nothing or cannot be read keeps its pages (and the document), the
// last two with a load warning; rich counters show their value.

#include "base/blob.h"
#include "program/model/items_graphic.h"
#include "program/model/items_rich.h"
#include "program/model/led_group.h"
#include "program/raster/bmp_pages.h"
#include "program/render/raster_render.h"
#include "program/render/rich_render.h"
#include "program/xml/program_xml.h"
#include "rich_test_util.h"

#include <gtest/gtest.h>

using namespace sd;
using namespace sd::test;

namespace {

// Each test builds a program with one region holding one item from JSON, then reaches that item
// and the program's load warnings through these helpers.
class RichItems : public ::testing::Test {
protected:
    static json program(const json& item) { return one_region_program(json::array({item})); }
    // at(0) throws if loading left no region or no item, so a dropped item fails the test instead
    // of reading out of range.
    static TLEDElement& item_of(Loaded& l) { return *l.program->FListRegion.at(0)->FListElement.at(0); }
    // Each warning is followed by a newline, so an empty result means no warnings at all.
    static std::string warnings_of(const Loaded& l) {
        std::string all;
        for (const std::string& w : l.program->FLoadWarnings) all += w + "\n";
        return all;
    }

    TRasterRender render_;
    // The scope is constructed from render_, which is declared first. Members are built in
    // declaration order, so swapping these two lines would hand the scope an unbuilt object.
    TRenderScope scope_{&render_};
};

// This produces the packed form of a saved document that zip_src takes.
std::string stored(const char* html) { return pack_blob(save_rich_document(*html_doc(html))); }

// This is the smallest rich item. Callers add the animation settings and the zip_src or zip_bmp
// fields.
json rich_item(const json& animate) {
    return {{"type_item", "graphic_rich"}, {"info_animate", animate},
            {"info_rich", {{"isline", 0}, {"angle", 0}, {"color_bg", 0}}}};
}

const char* const kText = "<p style='font-family:Unifont;font-size:16px'>ABCDE</p>";

// The wanted pages come from render_rich with the same document, effect 0 and a gap of 10. The
// loaded item must produce the same pages, which assumes its size is the 64 x 16 used here.
TEST_F(RichItems, RendersItsDocumentWithTheItemsSizeEffectAndGap) {
    json item = rich_item({{"model_continue", "left"}, {"size_interval", 10}, {"speed", 10}});
    item["zip_src"] = stored(kText);
    Loaded l(program(item));
    ASSERT_TRUE(l.ok);
    TRichParams p;
    p.w = 64;
    p.h = 16;
    p.effect = 0;
    p.insert_size = 10;
    const TRichResult want = render_rich(*html_doc(kText), p);
    // Two pages are required so that the loop below compares more than one page.
    ASSERT_EQ(want.pages.size(), 2u);
    const TLEDElement& e = item_of(l);
    ASSERT_EQ(e.GetpageCount(), 2);
    EXPECT_EQ(e.FiLenOff, want.len_off);
    // A positive len_off keeps the equality above from passing only because both values are zero.
    EXPECT_GT(e.FiLenOff, 0);
    for (size_t k = 0; k < 2; ++k) EXPECT_EQ(e.pages()[k], want.pages[k]) << k;
    EXPECT_TRUE(e.render_warning().empty());
    // The sending form carries the pages.
    const json sent = l.program->get_data_json(true)["list_region"][0]["list_item"][0];
    EXPECT_EQ(js_str(sent, "type_item"), "graphic");
    const auto bytes = unpack_blob(js_str(sent, "zip_bmp"));
    ASSERT_TRUE(bytes);
    const auto sent_pages = decode_bmp_pages(*bytes);
    ASSERT_TRUE(sent_pages);
    EXPECT_EQ(sent_pages->size(), 2u);
}

// An empty zip_src means the field is left out of the item. An empty warning means the load must
// produce no warnings.
struct KeepCase {
    const char* name;
    std::string zip_src;  // "" for none
    const char* warning;  // part of the load warning, "" for none
};

void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }

class RichKeeps : public RichItems, public ::testing::WithParamInterface<KeepCase> {};

// Two solid pages, one red and one green, are stored in zip_bmp. Whatever zip_src holds, the
// loaded item must still show exactly those pages and return zip_src unchanged.
TEST_P(RichKeeps, PagesAndDocumentStay) {
    const KeepCase& c = GetParam();
    const std::vector<QImage> pages = {new_bitmap(64, 16, 0xFFFF0000), new_bitmap(64, 16, 0xFF00FF00)};
    json item = rich_item({{"model_normal", 1}, {"speed", 10}, {"time_stay", 3}});
    item["zip_bmp"] = pack_blob(encode_bmp_pages(pages));
    if (!c.zip_src.empty()) item["zip_src"] = c.zip_src;
    Loaded l(program(item));
    ASSERT_TRUE(l.ok);
    const TLEDElement& e = item_of(l);
    ASSERT_EQ(e.GetpageCount(), 2);
    // Both sides are converted to RGB32 so that the check compares pixels, not the image format
    // the decoding chose.
    EXPECT_EQ(e.pages()[0].convertToFormat(QImage::Format_RGB32), pages[0].convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(e.pages()[1].convertToFormat(QImage::Format_RGB32), pages[1].convertToFormat(QImage::Format_RGB32));
    // When there is no document, the saved item's zip_src must come back empty.
    EXPECT_EQ(js_str(l.program->get_data_json(false)["list_region"][0]["list_item"][0], "zip_src"), c.zip_src);
    if (*c.warning == 0) {
        EXPECT_EQ(warnings_of(l), "");
    } else {
        EXPECT_NE(warnings_of(l).find(c.warning), std::string::npos) << warnings_of(l);
    }
}

// The raw bytes are packed without going through document saving, which yields documents the
// loader cannot read.
std::string packed(const std::string& bytes) { return pack_blob(TBytes(bytes.begin(), bytes.end())); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RichKeeps,
    ::testing::Values(KeepCase{"no_document", "", ""},
                      KeepCase{"document_of_spaces", stored("<p>   </p>"), "renders no pages"},
                      KeepCase{"foreign_document", packed("-8 1 0\n{\\rtf1 foreign}"), "cannot be read"}),
    [](const auto& info) { return std::string(info.param.name); });

// The program file reader reports a document it cannot read the same way.
TEST_F(RichItems, ProgramFileReportsForeignDocument) {
    // The same foreign document goes through an XML save and load. The XML reader must give the
    // same "cannot be read" warning and keep the item's pages.
    json item = rich_item({{"model_normal", 1}, {"speed", 10}, {"time_stay", 3}});
    item["zip_src"] = packed("{\\rtf1 foreign}");
    item["zip_bmp"] = pack_blob(encode_bmp_pages({new_bitmap(64, 16, 0xFFFF0000)}));
    Loaded l(program(item));
    ASSERT_TRUE(l.ok);
    QStringList out_warnings;
    const FreeNode xml = SaveToXML(*l.program, &out_warnings);
    TLEDGroup group;
    TLEDProgram* back = group.AddNewProgram();
    QString err;
    QStringList warnings;
    ASSERT_TRUE(loadFromXML(*back, xml, &err, &warnings)) << err.toStdString();
    EXPECT_TRUE(warnings.join('\n').contains(QStringLiteral("cannot be read"))) << warnings.join('\n').toStdString();
    const TLEDElement& e = *back->FListRegion.at(0)->FListElement.at(0);
    EXPECT_GT(e.GetpageCount(), 0);
}

// Rich counters at 2024-03-05 (a Tuesday) 08:09:10.
struct CounterCase {
    const char* name;
    json item;
    const char* text;
};

void PrintTo(const CounterCase& c, std::ostream* os) { *os << c.name; }

class RichCounter : public RichItems, public ::testing::WithParamInterface<CounterCase> {};

// The fixed time makes every counter's text predictable.
TEST_P(RichCounter, ShowsItsValue) {
    Loaded l(program(GetParam().item));
    ASSERT_TRUE(l.ok);
    const auto& item = dynamic_cast<const TLEDRich_format&>(item_of(l));
    const QDateTime now(QDate(2024, 3, 5), QTime(8, 9, 10));
    EXPECT_EQ(rich_format_text(item, now), QString::fromUtf8(GetParam().text));
}

// isline is written as 1 or 0 into the format object, which is placed under info_rich_format.
json counter(const char* kind, bool line, json format) {
    format["isline"] = line ? 1 : 0;
    return {{"type_item", kind}, {"info_rich_format", format}};
}

// From 08:09:10 on the 5th to 10:00:00 on the 7th is 2 days 1:50:50. With four digits for days
// this gives "0002天…". Starting from hours gives 49 hours 50 minutes, with the seconds dropped.
// Counting up from 08:00:00 gives 9 minutes 10 seconds, padded to "009".
INSTANTIATE_TEST_SUITE_P(
    Cases, RichCounter,
    ::testing::Values(
        CounterCase{"clock_lines", counter("rich_clock", false, {{"front", "T:"}, {"behind", "!"}}),
                    "T:\n2024-03-05\nTUES \n08:09:10\n!"},
        CounterCase{"clock_one_line", counter("rich_clock", true, {{"front", "["}, {"behind", "]"}, {"enable_date", 0}}),
                    "[TUES 08:09:10]"},
        CounterCase{"countdown_days",
                    counter("rich_timing", true, {{"front", ""}, {"target", "2024-03-07 10:00:00"}, {"isReserve", 1},
                                                  {"unit_max", 0}, {"unit_min", 3}, {"len_unit_max", 4}}),
                    "0002天01时50分50秒"},
        CounterCase{"countdown_hours_to_minutes",
                    counter("rich_timing", true, {{"front", ""}, {"target", "2024-03-07 10:00:00"}, {"isReserve", 1},
                                                  {"unit_max", 1}, {"unit_min", 2}, {"len_unit_max", 2}}),
                    "49时50分"},
        CounterCase{"count_up_past_target",
                    counter("rich_timing", true, {{"front", "+"}, {"target", "2024-03-05 08:00:00"}, {"isReserve", 0},
                                                  {"unit_max", 2}, {"unit_min", 3}, {"len_unit_max", 3},
                                                  {"format", "0m0s"}}),
                    "+009m10s"},
        CounterCase{"countdown_passed", counter("rich_timing", true, {{"front", ""}, {"target", "2024-03-01 00:00:00"}}),
                    "0000天00时00分00秒"},
        CounterCase{"temp_humid", counter("rich_temp_humid", false, {{"enable_humid", 0}}), "TT℃"}),
    [](const auto& info) { return std::string(info.param.name); });

// The clock is drawn in green 12-pixel Unifont. Every pixel must be either black or exactly green,
// so any blended edge pixel fails, and at least one pixel must be green.
TEST_F(RichItems, CounterRendersInItsFont) {
    json item = counter("rich_clock", true, {{"font", {{"font", "Unifont"}, {"size", 12}, {"color", 0x00FF00}}}});
    Loaded l(program(item));
    ASSERT_TRUE(l.ok);
    auto& c = dynamic_cast<TLEDRich_format&>(item_of(l));
    build_rich_format_item(c, QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10)));
    ASSERT_GT(c.GetpageCount(), 0);
    bool green = false;
    for (const QImage& page : c.pages()) {
        const QImage rgb = page.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x) {
                // The alpha byte is masked off so that only the colour is compared.
                const QRgb px = rgb.pixel(x, y) & 0xFFFFFF;
                ASSERT_TRUE(px == 0 || px == 0x00FF00) << x << "," << y;
                green = green || px != 0;
            }
    }
    EXPECT_TRUE(green);
}

}  // namespace
