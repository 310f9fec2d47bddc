// The plain-text layout of rich documents and its records, in Unifont
// (8 x 16 Latin cells at 16 pixels): line breaks of the document and of the
// width, alignment, line and character spacing, empty paragraphs, one-line
// layout and turned characters.

#include "program/raster/raster_bitmap.h"
#include "program/render/rich_layout.h"
#include "program/render/rich_strip.h"
#include "rich_test_util.h"

#include <QTextCursor>
#include <gtest/gtest.h>

using namespace sd;
using namespace sd::test;

namespace {

struct WantChar {
    const char* name;
    int x, y, w, h;
};
struct WantLine {
    const char* name;
    int x, y, w, h, align;
    std::vector<WantChar> chars;
};

void expect_lines(const TTxtInfo& info, const std::vector<WantLine>& want) {
    ASSERT_EQ(info.FItems.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const TTxtLine& l = info.FItems[i];
        const WantLine& w = want[i];
        EXPECT_EQ(l.FName, QString::fromUtf8(w.name)) << "line " << i;
        EXPECT_EQ(l.FInfo.FPos, QPoint(w.x, w.y)) << "line " << i;
        EXPECT_EQ(l.FInfo.FSize, QSize(w.w, w.h)) << "line " << i;
        EXPECT_EQ(l.FInfo.FExpand, w.align) << "line " << i;
        ASSERT_EQ(l.FItems.size(), w.chars.size()) << "line " << i;
        for (size_t k = 0; k < w.chars.size(); ++k) {
            const WantChar& c = w.chars[k];
            EXPECT_EQ(l.FItems[k].FName, QString::fromUtf8(c.name)) << "line " << i << " char " << k;
            EXPECT_EQ(l.FItems[k].FInfo.FPos, QPoint(c.x, c.y)) << "line " << i << " char " << k;
            EXPECT_EQ(l.FItems[k].FInfo.FSize, QSize(c.w, c.h)) << "line " << i << " char " << k;
        }
    }
}

// Every inked pixel lies in some character's cell, and every cell holds ink.
void expect_ink_in_cells(const TPlainLayout& layout) {
    QImage mask(layout.bmp.size(), QImage::Format_Mono);
    mask.fill(0);
    for (const TTxtLine& l : layout.info.FItems)
        for (const TTxtChar& c : l.FItems) {
            const QRect cell(l.FInfo.FPos + c.FInfo.FPos, c.FInfo.FSize);
            EXPECT_FALSE(content_rect(layout.bmp.copy(cell)).isEmpty()) << c.FName.toStdString();
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x) mask.setPixel(x, y, 1);
        }
    const QImage rgb = layout.bmp.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if ((rgb.pixel(x, y) & 0xFFFFFF) != 0) {
                ASSERT_EQ(mask.pixelIndex(x, y), 1) << x << "," << y;
            }
}

const char* const kUnifont = "font-family:Unifont;font-size:16px";

QString para(const char* style, const char* text, const char* attrs = "") {
    return QStringLiteral("<p %1 style='%2;%3'>%4</p>")
        .arg(QString::fromUtf8(attrs), QString::fromUtf8(kUnifont), QString::fromUtf8(style), QString::fromUtf8(text));
}

TEST(RichLayout, LinesFollowParagraphsAlignmentSpacingAndWidth) {
    const QString html = para("", "AB CD") + para("line-height:200%", "EF", "align=center") +
                         para("", "GHIJKLMNOPQ", "align=right");
    auto doc = html_doc(html.toUtf8().constData());
    TPlainLayout out;
    ASSERT_TRUE(rich_plain_layout(*doc, 0, false, 64, out));
    EXPECT_EQ(out.bmp.size(), QSize(64, 80));
    EXPECT_EQ(out.info.FInfo.FSize, QSize(64, 80));
    // The space keeps its advance and gets no record; the 200 % line centres
    // its characters; the long paragraph wraps at the width.
    expect_lines(out.info,
                 {{"AB CD", 0, 0, 40, 16, la_left, {{"A", 0, 0, 8, 16}, {"B", 8, 0, 8, 16}, {"C", 24, 0, 8, 16}, {"D", 32, 0, 8, 16}}},
                  {"EF", 24, 16, 16, 32, la_center, {{"E", 0, 8, 8, 16}, {"F", 8, 8, 8, 16}}},
                  {"GHIJKLMN", 0, 48, 64, 16, la_right,
                   {{"G", 0, 0, 8, 16}, {"H", 8, 0, 8, 16}, {"I", 16, 0, 8, 16}, {"J", 24, 0, 8, 16},
                    {"K", 32, 0, 8, 16}, {"L", 40, 0, 8, 16}, {"M", 48, 0, 8, 16}, {"N", 56, 0, 8, 16}}},
                  {"OPQ", 40, 64, 24, 16, la_right, {{"O", 0, 0, 8, 16}, {"P", 8, 0, 8, 16}, {"Q", 16, 0, 8, 16}}}});
    expect_ink_in_cells(out);
}

// An empty paragraph leaves a line of the previous height; a line separator
// starts a line of its own.
TEST(RichLayout, EmptyParagraphsAndLineSeparators) {
    auto doc = html_doc(para("", "A").toUtf8().constData());
    QTextCursor c(doc.get());
    c.movePosition(QTextCursor::End);
    c.insertBlock();
    c.insertBlock();
    c.insertText(QStringLiteral("B") + QChar(QChar::LineSeparator) + QStringLiteral("C"));
    TPlainLayout out;
    ASSERT_TRUE(rich_plain_layout(*doc, 0, false, 64, out));
    expect_lines(out.info, {{"A", 0, 0, 8, 16, la_left, {{"A", 0, 0, 8, 16}}},
                            {"B", 0, 32, 8, 16, la_left, {{"B", 0, 0, 8, 16}}},
                            {"C", 0, 48, 8, 16, la_left, {{"C", 0, 0, 8, 16}}}});
    EXPECT_EQ(out.bmp.size(), QSize(64, 64));
}

// One line: the advance counts the character spacing, the record's width
// drops the last one; text sits on the bottom of the tallest run.
TEST(RichLayout, SingleLineWithCharacterSpacing) {
    const QString html = QStringLiteral("<p><span style='%1;letter-spacing:2px'>AB</span>"
                                        "<span style='font-family:Unifont;font-size:32px'>C</span></p>")
                             .arg(QString::fromUtf8(kUnifont));
    auto doc = html_doc(html.toUtf8().constData());
    TPlainLayout out;
    ASSERT_TRUE(rich_plain_layout(*doc, 0, true, 0, out));
    EXPECT_EQ(out.bmp.size(), QSize(36, 32));
    expect_lines(out.info, {{"ABC", 0, 0, 36, 32, la_left, {{"A", 0, 16, 8, 16}, {"B", 10, 16, 8, 16}, {"C", 20, 0, 16, 32}}}});
    expect_ink_in_cells(out);
}

// A quarter turn: each character is its trimmed glyph turned clockwise,
// centred on the line, and advances by its cell; spaces keep their width.
TEST(RichLayout, QuarterTurnTurnsEachCharacter) {
    auto doc = html_doc(para("", "A B").toUtf8().constData());
    TPlainLayout flat, turned;
    ASSERT_TRUE(rich_plain_layout(*doc, 0, true, 0, flat));
    ASSERT_TRUE(rich_plain_layout(*doc, 90, true, 0, turned));
    ASSERT_EQ(flat.info.FItems.size(), 1u);
    ASSERT_EQ(turned.info.FItems.size(), 1u);
    const auto& fc = flat.info.FItems[0].FItems;
    const auto& tc = turned.info.FItems[0].FItems;
    ASSERT_EQ(fc.size(), 2u);
    ASSERT_EQ(tc.size(), 2u);
    int x = 0;
    for (size_t k = 0; k < 2; ++k) {
        QImage glyph = trim_bitmap(flat.bmp.copy(QRect(fc[k].FInfo.FPos, fc[k].FInfo.FSize)));
        rotate_bitmap(glyph, 90);
        EXPECT_EQ(tc[k].FInfo.FPos.x(), x);
        x += glyph.width() + 8;  // the space between keeps its 8 pixels
        EXPECT_EQ(tc[k].FInfo.FSize, glyph.size());
        EXPECT_EQ(tc[k].FInfo.FPos.y(), (turned.bmp.height() - glyph.height()) / 2);
        EXPECT_EQ(art(turned.bmp.copy(QRect(tc[k].FInfo.FPos, tc[k].FInfo.FSize))), art(glyph));
    }
    EXPECT_EQ(turned.bmp.width(), x - 8);
}

TEST(RichLayout, NothingForSpacesOrNoWidth) {
    TPlainLayout out;
    EXPECT_FALSE(rich_plain_layout(*html_doc("<p>   </p>"), 0, false, 64, out));
    EXPECT_TRUE(out.bmp.isNull());
    EXPECT_FALSE(rich_plain_layout(*html_doc("<p>A</p>"), 0, false, 0, out));
}

TEST(RichLayout, TurnsByOtherAnglesIntoTheBoundingBox) {
    const QImage bar = from_art({"##########", "##########", "##########", "##########"});
    const QImage t45 = turn_cell(bar, 45);
    EXPECT_EQ(t45.size(), QSize(10, 10));  // round(7.07 + 2.83) both ways
    EXPECT_EQ(art(t45)[5][5], '#');
    EXPECT_EQ(art(t45)[0][0], '.');
    EXPECT_EQ(turn_cell(bar, 30).size(), QSize(11, 8));  // round(8.66 + 2), round(5 + 3.46)
    const QImage l = from_art({"#.", ".."});
    EXPECT_EQ(art(turn_cell(l, 180)), (std::vector<std::string>{"..", ".#"}));
    EXPECT_EQ(art(turn_cell(l, 90)), (std::vector<std::string>{".#", ".."}));
}

}  // namespace
