// The writer reproduces hand-written documents of every item kind, in both
// forms, byte for byte, and reading what it wrote changes nothing.

#include "program/model/items_graphic.h"
#include "program/model/items_text.h"
#include "program/raster/bmp_pages.h"
#include "program_test_util.h"

#include <gtest/gtest.h>

namespace sd::test {
namespace {

// The parameter is a kind name, and each kind has a pair of data files: <kind>.edit.json and
// <kind>.send.json.
class GoldenKind : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenKind, EditingFormIsReproducedAndSendingFormFollows) {
    const std::string kind = GetParam();
    const std::string edit = read_data(kind + ".edit.json");
    const std::string send = read_data(kind + ".send.json");
    // An empty read fails here, before the comparisons can pass on empty strings.
    ASSERT_FALSE(edit.empty());
    ASSERT_FALSE(send.empty());

    // Loaded parses the editing form; when ok is false, the reason is in the program's FLastError.
    Loaded p(edit);
    ASSERT_TRUE(p.ok) << p.program->FLastError;
    // One parse must give both forms byte for byte: edit() rewrites the editing form and send()
    // derives the sending form.
    EXPECT_EQ(p.edit(), edit);
    EXPECT_EQ(p.send(), send);

    // Written again from its own output the document does not move.
    Loaded again(p.edit());
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.edit(), edit);
    EXPECT_EQ(again.send(), send);
}

// The last argument names each instance after its kind, so a failure reads e.g.
// AllKinds/GoldenKind.Test/text_clock.
INSTANTIATE_TEST_SUITE_P(AllKinds, GoldenKind,
                         ::testing::Values("text", "text_rt", "text_part", "text_audio", "text_clock",
                                           "text_timing", "text_temp_humid", "text_weather", "graphic_pic",
                                           "graphic_gif", "animate_word", "graphic_rich", "rich_clock",
                                           "rich_timing", "rich_temp_humid", "dial", "text_pic", "text_sensor",
                                           "text_sensor_templet", "period_border_background"),
                         [](const auto& info) { return std::string(info.param); });

// The same program built through the model API.
TEST(Golden, ProgramBuiltInCodeMatchesTheDocument) {
    const std::string edit = read_data("period_border_background.edit.json");
    const std::string send = read_data("period_border_background.send.json");
    // The pages of the background picture, as the reader restores them.
    Loaded ref(edit);
    ASSERT_TRUE(ref.ok);
    // Region 1 is the background region and item 0 its picture; the test reuses its two decoded
    // pages instead of building images itself.
    const std::vector<QImage> pages = ref.program->FListRegion[1]->FListElement[0]->pages();
    ASSERT_EQ(pages.size(), 2u);

    TLEDGroup group;
    TLEDProgram* p = group.AddNewProgram();
    p->FName = QStringLiteral("Plan 计划");
    p->FNO = 3;
    p->FbRam = true;
    p->SetWidth(128);
    p->SetHeight(32);
    p->SetColorType(2);
    p->SetGray(7);
    p->FPlayModel_ex = 2;
    p->FPlayModel = 1;
    p->FPlayValue_fixTime = 60;
    p->FbPeriod = true;
    p->FWeeks = 0x55;
    p->FdtBegin = QDate(2024, 1, 1);
    p->FdtEnd = QDate(2024, 12, 31);
    p->FListPeriod = QStringList{QStringLiteral("08:00-12:00"), QStringLiteral("13:30-18:00")};
    p->FLEDBorder.set_style(TLEDBorderStyle::lbsFixed);
    p->FLEDBorder.set_fixed_type(49);
    p->FTime_sync_ex = 2;

    // The regions are added in the document's order, main first, so index 1 stays the background.
    TLEDRegion* main = p->AddNewRegion();
    main->FName = QStringLiteral("main");
    main->set_ram(true);
    auto text = std::make_unique<TLEDText>(main);
    text->FName = QStringLiteral("hello");
    text->FjsText["text"] = "Hello 世界";
    text->FbRam = false;
    main->addElement(std::move(text));

    TLEDRegion* bg = p->AddNewRegion();
    bg->FName = QStringLiteral("background");
    bg->SetWidth(16);
    bg->SetHeight(8);
    // Type 2 marks this region as the program's single background region.
    bg->set_background(2);
    auto pic = std::make_unique<TLEDPic>(bg);
    pic->FName = QStringLiteral("bg");
    pic->set_pages(pages, 0);
    bg->addElement(std::move(pic));

    // get_data_json(false) gives the editing form and true gives the sending form; both must match
    // the files exactly.
    EXPECT_EQ(js_dump(p->get_data_json(false)), edit);
    EXPECT_EQ(js_dump(p->get_data_json(true)), send);
}

TEST(Golden, TextPictureCarriesItsPagesWhenSent) {
    Loaded p(read_data("text_pic.edit.json"));
    ASSERT_TRUE(p.ok);
    auto* item = dynamic_cast<TLEDText_pic*>(p.program->FListRegion[0]->FListElement[0].get());
    ASSERT_NE(item, nullptr);
    QImage page(64, 16, QImage::Format_RGB888);
    page.fill(Qt::red);
    // A single 64 x 16 red page replaces the document's pages before sending.
    item->set_pages({page}, 0);
    const json sent = p.program->get_data_json(true);
    const json& ji = sent["list_region"][0]["list_item"][0];
    ASSERT_TRUE(ji.contains("zip_bmp"));
    // The pages travel under zip_bmp, which comes last in the item's key order, and only in the
    // sending form, as the next line checks.
    EXPECT_EQ(std::prev(ji.end()).key(), "zip_bmp");
    EXPECT_FALSE(p.program->get_data_json(false)["list_region"][0]["list_item"][0].contains("zip_bmp"));
}

}  // namespace
}  // namespace sd::test
