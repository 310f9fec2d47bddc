// buildFormat through the model: a program read from its document renders
// its text, text picture, picture and GIF items, with the last-page length
// and the empty length of continuous texts, and pages that pack to the same
// bytes every time.

#include "base/blob.h"
#include "program/model/items_graphic.h"
#include "program/model/items_text.h"
#include "program/model/led_group.h"
#include "program/render/raster_render.h"
#include "raster_test_util.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace sd;
using namespace sd::test;

namespace {

// Each test replaces the global item renderer with one that uses fake glyphs. TearDown puts the
// previous renderer back, so other tests are unaffected.
class RasterItems : public ::testing::Test {
protected:
    void SetUp() override {
        // The current renderer is saved before it is replaced, because TearDown restores exactly
        // this pointer.
        before_ = item_render();
        set_item_render(&render_);
    }
    void TearDown() override { set_item_render(before_); }

    // A 64 x 16 program with one region holding the items.
    static json program(const json& items, int w = 64, int h = 16) {
        json p = json::object();
        p["id_pro"] = 1;
        // The program size is also the region size. The region sits at 0,0 and covers the whole
        // program.
        p["property_pro"] = {{"width", w}, {"height", h}, {"type_color", 3}, {"gray", 7}};
        json region = {{"info_pos", {{"x", 0}, {"y", 0}, {"w", w}, {"h", h}}}, {"list_item", items}};
        p["list_region"] = json::array({region});
        return p;
    }

    // The members rely on their declaration order. The group is built first, then p is added to
    // it, and only then does ok run load_data_json on p in the initializer. Loading is what
    // renders the items, so their pages exist as soon as a Loaded is constructed.
    struct Loaded {
        TLEDGroup group;
        TLEDProgram* p = group.AddNewProgram();
        bool ok;
        explicit Loaded(const json& doc) : ok(p->load_data_json(doc)) {}
        // at() throws for a missing region or item instead of reading past the end.
        TLEDElement& item(size_t i) { return *p->FListRegion.at(0)->FListElement.at(i); }
    };

    // The factory gives the renderer a new TFakeGlyphs each time it asks for one, so widths follow
    // the fake extents used in the layout tests.
    TRasterRender render_{[] { return std::make_unique<TFakeGlyphs>(); }};
    IItemRender* before_ = nullptr;
};

json text_item(const std::string& text, const json& animate) {
    return {{"type_item", "text"}, {"info_animate", animate}, {"text", text}, {"size", 16}};
}

const json kPage = {{"model_normal", 1}, {"speed", 10}, {"time_stay", 3}};

}  // namespace

TEST_F(RasterItems, TextItemsByDirection) {
    // "aaaaaaaaaaaai" is 100 pixels wide with fake glyphs. With a 10% interval it occupies 106
    // pixels.
    const json left = {{"model_continue", "left"}, {"speed", 10}, {"size_interval", 10}};
    Loaded l(program(json::array({text_item("AB", kPage), text_item("aaaaaaaaaaaai", left),
                                  text_item("a\na\na", kPage)})));
    ASSERT_TRUE(l.ok) << l.p->FLastError;
    // Documents have no continuous move up; the editor sets it.
    l.item(2).FInsertSize = 50;
    // The pages checked below must reflect both FInsertSize and the continuous move up.
    l.item(2).SetanimateType(-1);
    // FiLenOff is the unused part of the last page: 64 − 42 = 22 for the left-moving text and 16 −
    // 8 = 8 for the upward text. A paged text has 0 for both values.
    struct Expect {
        int pages, len_last_page, len_off;
    } expect[] = {
        {1, 0, 0},        // pages: no last length
        {2, 42, 22},      // 100 + 10 % of 64 = 106: 42 on the second page
        {4, 8, 8},        // 48 rows + 50 % of 16 = 56: 8 on the fourth page
    };
    for (size_t i = 0; i < 3; ++i) {
        auto& item = static_cast<TLEDTextBase&>(l.item(i));
        EXPECT_EQ(item.GetpageCount(), expect[i].pages) << i;
        // The last-page length is stored in the item's FjsText, not in a field of its own.
        EXPECT_EQ(js_int(item.FjsText, "len_last_page"), expect[i].len_last_page) << i;
        EXPECT_EQ(item.FiLenOff, expect[i].len_off) << i;
        // The pages always have the region's size, whichever direction the text moves.
        for (const QImage& page : item.pages()) EXPECT_EQ(page.size(), QSize(64, 16));
    }
    // The first item draws exactly as the same text does in the direct layout test.
    EXPECT_EQ(art(l.item(0).pages()[0])[0].substr(0, 17), "o######.o######..");
}

TEST_F(RasterItems, WithoutTheIntervalSizeTheLastPageIsFull) {
    Loaded l(program(json::array({text_item("aaaaaaaaaaaai", {{"model_continue", "left"}, {"size_interval", 10}})})));
    ASSERT_TRUE(l.ok);
    auto& item = static_cast<TLEDTextBase&>(l.item(0));
    // Without the interval size, the expected result is 2 pages with the last one reported full
    // (64) and no unused length.
    item.FbUse_interval_size = false;
    // Loading already built the pages with the flag on, so buildFormat must run again for the
    // change to take effect.
    item.buildFormat();
    EXPECT_EQ(item.GetpageCount(), 2);
    EXPECT_EQ(js_int(item.FjsText, "len_last_page"), 64);
    EXPECT_EQ(item.FiLenOff, 0);
}

TEST_F(RasterItems, ItemBorderLeavesAMargin) {
    json item = text_item("a", kPage);
    // A fixed border of 1 is combined with size 4 so the glyph fits inside the 8 × 8 region.
    item["info_border"] = {{"type", "fixed"}, {"fixed_value", 1}};
    item["size"] = 4;
    Loaded l(program(json::array({item}), 8, 8));
    ASSERT_TRUE(l.ok);
    const auto a = art(l.item(0).pages().at(0));
    EXPECT_EQ(a[0], "........");
    // Row 0 is blank and the glyph starts at column 1 of row 1, which is a one-pixel margin at the
    // top and at the left.
    EXPECT_EQ(a[1], ".o......");
}

// A text picture's pages travel with it and come back byte for byte.
TEST_F(RasterItems, TextPicturePagesAreByteStable) {
    json item = text_item("中文 AB", kPage);
    item["type_item"] = "text_pic";
    const json doc = program(json::array({item}));
    // Two separate loads of the same document must produce identical packed pages.
    Loaded a(doc), b(doc);
    ASSERT_TRUE(a.ok && b.ok);
    // get_data_json(true) gives the form that includes the packed pages in zip_bmp.
    const json sent = a.p->get_data_json(true);
    const std::string zip = js_str(sent["list_region"][0]["list_item"][0], "zip_bmp");
    ASSERT_FALSE(zip.empty());
    EXPECT_EQ(zip, js_str(b.p->get_data_json(true)["list_region"][0]["list_item"][0], "zip_bmp"));
    auto bytes = unpack_blob(zip);
    ASSERT_TRUE(bytes);
    // Each page is a 54-byte BMP header plus 16 rows of 64 × 3 bytes. A 192-byte row is already a
    // multiple of 4, so there is no row padding. That makes 3126 bytes per page.
    EXPECT_EQ(bytes->size(), size_t(a.item(0).GetpageCount()) * (54 + 64 * 3 * 16));
}

TEST_F(RasterItems, PictureAndGifItemsFromTheirSources) {
    // With crop type 1, the 32 × 16 picture keeps its proportion in 64 × 16. It becomes 32 wide
    // with 16 black columns on each side. Row 0 shows the top two quarters.
    json pic = {{"type_item", "graphic_pic"}, {"info_animate", kPage}, {"type_crop", 1},
                {"zip_src", pack_blob(encode_picture(quarters(32, 16), "PNG"))}};
    // An 8 × 8 GIF with three frames of delay 10 is stretched to the region by crop type 0.
    json gif = {{"type_item", "graphic_gif"}, {"info_animate", {{"model_gif", 10}}}, {"type_crop", 0},
                {"zip_src", pack_blob(make_gif(8, 8, {10, 10, 10}))}};
    Loaded l(program(json::array({pic, gif})));
    ASSERT_TRUE(l.ok) << l.p->FLastError;
    ASSERT_EQ(l.item(0).GetpageCount(), 1);
    const auto a = art(l.item(0).pages()[0]);
    EXPECT_EQ(a[0], std::string(16, '.') + std::string(16, '#') + std::string(16, 'b') + std::string(16, '.'));
    // The GIF item has one page per frame.
    EXPECT_EQ(l.item(1).GetpageCount(), 3);
    // The third frame, stretched to 64 × 16, reaches the bottom-right pixel.
    EXPECT_EQ(l.item(1).pages()[2].pixel(63, 15) & 0xFFFFFF, 0x0000FFu);

    // Without a source the item keeps the pages it carries.
    json edit = l.p->get_data_json(false);
    edit["list_region"][0]["list_item"][0].erase("zip_src");
    Loaded back(edit);
    ASSERT_TRUE(back.ok) << back.p->FLastError;
    EXPECT_EQ(back.item(0).GetpageCount(), 1);
    // The reloaded item must show the same pixels as the item rendered from its source.
    EXPECT_EQ(art(back.item(0).pages()[0]), a);
}

TEST_F(RasterItems, GifFileLoadedIntoAnItem) {
    TLEDGroup group;
    TLEDProgram* p = group.AddNewProgram();
    group.SetWidth(32);
    group.SetHeight(16);
    TLEDRegion* r = p->AddNewRegion();
    // addElement takes ownership of the new GIF item and returns a pointer to it, which is cast
    // back to its type.
    auto* gif = static_cast<TLEDGif*>(r->addElement(std::make_unique<TLEDGif>(r)));
    // loadGraphic takes a file path, so the GIF bytes are written to a temporary file first.
    const QString path = QDir::temp().filePath(QStringLiteral("raster_item_test.gif"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const TBytes bytes = make_gif(16, 16, {20, 40});
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    f.close();
    ASSERT_TRUE(gif->loadGraphic(path));
    // The file is removed right after loading, and the checks that follow still pass, so they do
    // not read the file again.
    QFile::remove(path);
    EXPECT_EQ(gif->GetpageCount(), 2);
    // The frame delays are kept per frame and in order.
    EXPECT_EQ(gif->FDelay_frame, (std::vector<int>{20, 40}));
    // Crop type 1: the 16 x 16 frames keep their proportion in 32 x 16.
    EXPECT_EQ(art(gif->pages()[0])[8], std::string(8, '.') + std::string(16, '#') + std::string(8, '.'));
}

// An animated word's pages come from its GIF, and follow the region when it
// is resized.
TEST_F(RasterItems, AnimatedWordFollowsItsRegion) {
    json word = {{"type_item", "animate_word"}, {"mode_word", 3}, {"zip_src", pack_blob(make_gif(32, 16, {10, 10}))}};
    Loaded l(program(json::array({word}), 32, 16));
    ASSERT_TRUE(l.ok) << l.p->FLastError;
    ASSERT_EQ(l.item(0).GetpageCount(), 2);
    EXPECT_EQ(l.item(0).pages()[0].size(), QSize(32, 16));
    // Resizing the region alone must rebuild the pages at the new width, with the frame count
    // unchanged.
    l.p->FListRegion[0]->SetWidth(16);
    ASSERT_EQ(l.item(0).GetpageCount(), 2);
    EXPECT_EQ(l.item(0).pages()[0].size(), QSize(16, 16));
    // After the resize, the second frame still fills the new 16 × 16 page down to its bottom-right
    // corner.
    EXPECT_EQ(l.item(0).pages()[1].pixel(15, 15) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(RasterItems, PictureCropTypes) {
    struct Case {
        int crop;
        std::vector<std::string> art;
    } cases[] = {
        {2, {"#b......", "go......", "........", "........"}},  // at its own size
        {3, {"#b#b#b#b", "gogogogo", "#b#b#b#b", "gogogogo"}},  // tiled
    };
    for (const Case& c : cases) {
        json pic = {{"type_item", "graphic_pic"}, {"info_animate", kPage}, {"type_crop", c.crop},
                    {"zip_src", pack_blob(encode_picture(quarters(2, 2), "PNG"))}};
        // A 2 × 2 picture in an 8 × 4 region: crop type 2 leaves it at the top left at its own
        // size, and crop type 3 repeats it over the whole region.
        Loaded l(program(json::array({pic}), 8, 4));
        ASSERT_TRUE(l.ok) << l.p->FLastError;
        ASSERT_EQ(l.item(0).GetpageCount(), 1);
        EXPECT_EQ(art(l.item(0).pages()[0]), c.art) << c.crop;
    }
}
