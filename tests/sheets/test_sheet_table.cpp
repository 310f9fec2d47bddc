// Sheets imported as tables of a rich text: the cells of the used range or
// of a part of it, kept through the stored form, rendered into item pages;
// and the imports refused.

#include "program/render/rich_render.h"
#include "program/render/rich_table.h"
#include "sheet_test_util.h"
#include "tests/render/rich_test_util.h"

#include <QTextTable>
#include <climits>
#include <gtest/gtest.h>

using namespace sd;
using namespace sd::test;

namespace {

// The cells fill B2 to C3 and leave row 0 and column 0 empty, so a table that comes out 2 by 2
// shows that only the used range was taken, not everything from A1.
TSheet sample_sheet() {
    TSheet s;
    s.name = QStringLiteral("表");
    s.set_cell(1, 1, QStringLiteral("甲"));
    s.set_cell(1, 2, QStringLiteral("BB"));
    s.set_cell(2, 1, QStringLiteral("C"));
    s.set_cell(2, 2, QStringLiteral("丁丁"));
    return s;
}

// A 16-pixel font in one colour; the tests check that the table's border and cells inherit it.
QTextCharFormat led_format(const char* family, QRgb color) {
    QTextCharFormat f;
    f.setFontFamilies({QString::fromLatin1(family)});
    f.setProperty(QTextFormat::FontPixelSize, 16);
    f.setForeground(QColor::fromRgb(color));
    return f;
}

// Returns the first table among the top-level frames only, or nullptr when there is none.
QTextTable* first_table(QTextDocument& doc) {
    for (QTextFrame* f : doc.rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f)) return t;
    return nullptr;
}

// Each cell's text is taken by selecting from its first cursor position to its last.
std::vector<std::vector<std::string>> table_texts(QTextTable* t) {
    std::vector<std::vector<std::string>> out;
    for (int r = 0; r < t->rows(); ++r) {
        out.emplace_back();
        for (int c = 0; c < t->columns(); ++c) {
            QTextCursor a = t->cellAt(r, c).firstCursorPosition();
            a.setPosition(t->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
            out.back().push_back(a.selectedText().toStdString());
        }
    }
    return out;
}

TEST(SheetTable, UsedRangeKeptThroughTheStoredForm) {
    TRichDocument doc;
    QTextCursor c(&doc);
    // The cursor's format, set before the insert, has to become the border colour and the format
    // of the cells.
    c.setCharFormat(led_format("SimSun", 0xFF00FF00));
    QString err;
    ASSERT_TRUE(insert_sheet_table(c, sample_sheet(), {}, &err)) << err.toStdString();
    c.insertText(QStringLiteral("after"));

    TRichDocument loaded;
    // The checks run on the reloaded document, so the table and its formats must survive being
    // saved and loaded.
    ASSERT_TRUE(load_rich_document(save_rich_document(doc), loaded));
    QTextTable* t = first_table(loaded);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(table_texts(t), (TGrid{{"甲", "BB"}, {"C", "丁丁"}}));
    EXPECT_EQ(t->format().border(), 1);
    EXPECT_EQ(t->format().borderBrush().color(), QColor::fromRgb(0xFF00FF00));
    const QTextCharFormat cell_format = t->cellAt(1, 1).firstCursorPosition().charFormat();
    EXPECT_EQ(cell_format.foreground().color(), QColor::fromRgb(0xFF00FF00));
    EXPECT_EQ(cell_format.intProperty(QTextFormat::FontPixelSize), 16);
    // The cursor was left after the table.
    EXPECT_TRUE(loaded.lastBlock().text() == QLatin1String("after"));
}

TEST(SheetTable, PartOfTheSheet) {
    TSheet s = sample_sheet();
    s.set_cell(40, 30, QStringLiteral("far"));
    TRichDocument doc;
    QTextCursor c(&doc);
    // The range is row, column, rows, columns: row 2 from column 1, three wide. The far cell lies
    // outside it, and column 3 comes out as an empty cell.
    ASSERT_TRUE(insert_sheet_table(c, s, {2, 1, 1, 3}));
    QTextTable* t = first_table(doc);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(table_texts(t), (TGrid{{"C", "丁丁", ""}}));
}

// The rich item of a program renders the imported table into its pages,
// as it does a table typed in.
TEST(SheetTable, RenderedIntoPages) {
    TRichDocument doc;
    QTextCursor c(&doc);
    c.setCharFormat(led_format("SimSun", 0xFFFFFF00));
    ASSERT_TRUE(insert_sheet_table(c, sample_sheet()));
    TRichParams p;
    // The page size given to the renderer, 64 by 32 pixels.
    p.w = 64;
    p.h = 32;
    const TRichResult r = render_rich(doc, p);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_FALSE(r.pages.empty());
    // The stacked pages must match the stored image named "sheet_table".
    expect_golden(stack_pages(r.pages), QStringLiteral("sheet_table"));

    const std::string html = to_string(save_rich_document(doc));
    // Sending the saved HTML as a program must yield as many pages as rendering the document
    // directly.
    const TRichSent sent =
        rich_program_sent(html.c_str(), {{"model_normal", 1}, {"speed", 10}, {"time_stay", 3}}, 64, 32, 2);
    EXPECT_EQ(sent.pages, int(r.pages.size()));
}

TEST(SheetTable, RefusedImportsLeaveTheDocument) {
    TSheet failed;
    failed.name = QStringLiteral("F");
    // A sheet that carries a read error is refused with that error.
    failed.error = QStringLiteral("Sheet \"F\" is wider than 1024 columns (cell AMK1); it is refused.");
    TSheet tall, wide, wordy, empty;
    // A cell at row kRichTableMaxRows makes one row too many (257), and the cell at A1 makes the
    // range start at row 0; the wide sheet does the same with columns.
    tall.set_cell(kRichTableMaxRows, 0, QStringLiteral("x"));
    tall.set_cell(0, 0, QStringLiteral("x"));
    wide.set_cell(0, kRichTableMaxCols, QStringLiteral("x"));
    wide.set_cell(0, 0, QStringLiteral("x"));
    // 40 cells of 30000 characters make 1200000 characters, more than the 1048576 allowed.
    for (int i = 0; i < 40; ++i) wordy.set_cell(i, 0, QString(30000, QLatin1Char('w')));
    empty.name = QStringLiteral("E");
    const struct {
        const char* name;
        const TSheet& sheet;
        TSheetRange range;
        const char* message;
    } cases[] = {
        {"failed", failed, {}, "wider than 1024 columns"},
        {"empty", empty, {}, "Sheet \"E\" has no cells"},
        {"tall", tall, {}, "257 rows; a rich text takes at most 256"},
        {"wide", wide, {}, "65 columns; a rich text takes at most 64"},
        {"wordy", wordy, {}, "more than 1048576 characters"},
        {"negative_range", tall, {-1, 0, 2, 2}, "has no cells"},
        {"range_past_the_last_row", tall, {INT_MAX, 0, 2, 2}, "has no cells"},
    };
    for (const auto& k : cases) {
        TRichDocument doc;
        // Each case starts from text with the cursor at its end. A refused insert must leave that
        // text as it was and add no table.
        doc.setPlainText(QStringLiteral("kept"));
        QTextCursor c(&doc);
        c.movePosition(QTextCursor::End);
        QString err;
        EXPECT_FALSE(insert_sheet_table(c, k.sheet, k.range, &err)) << k.name;
        EXPECT_TRUE(err.contains(QString::fromUtf8(k.message))) << k.name << ": " << err.toStdString();
        EXPECT_EQ(doc.toPlainText(), QStringLiteral("kept")) << k.name;
        EXPECT_EQ(first_table(doc), nullptr) << k.name;
    }
}

}  // namespace
