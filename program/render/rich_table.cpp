/*
 * Turns a rectangle of a sheet into a bordered table at a text cursor. Every check, including a
 * count of the characters over all cells of the range, runs before the first edit, so a refusal
 * leaves the document untouched.
 */
#include "program/render/rich_table.h"

#include "program/render/rich_document.h"

#include <QTextTable>
#include <climits>

namespace sd {

bool insert_sheet_table(QTextCursor& cursor, const TSheet& sheet, TSheetRange range, QString* err) {
    auto fail = [&](const QString& why) {
        if (err) *err = why;
        return false;
    };
    if (!sheet.error.isEmpty()) return fail(sheet.error);
    if (range.empty()) range = sheet.used_range();
    // An empty range given by the caller falls back to the used range, so an empty sheet fails
    // here. The INT_MAX tests keep range.row + r and range.col + c from overflowing in the cell
    // lookups below.
    if (range.empty() || range.row < 0 || range.col < 0 || range.row > INT_MAX - range.rows ||
        range.col > INT_MAX - range.cols)
        return fail(QStringLiteral("Sheet \"%1\" has no cells to make a table of.").arg(sheet.name));
    if (range.rows > kRichTableMaxRows)
        return fail(QStringLiteral("The table would have %1 rows; a rich text takes at most %2.")
                        .arg(range.rows)
                        .arg(kRichTableMaxRows));
    if (range.cols > kRichTableMaxCols)
        return fail(QStringLiteral("The table would have %1 columns; a rich text takes at most %2.")
                        .arg(range.cols)
                        .arg(kRichTableMaxCols));
    // Cells outside the used range read as empty, so a range larger than the sheet adds no
    // characters; the row and column caps above bound this loop to 256 × 64 lookups.
    qsizetype chars = 0;
    for (int r = 0; r < range.rows; ++r)
        for (int c = 0; c < range.cols; ++c) chars += sheet.cell(range.row + r, range.col + c).size();
    if (chars > kRichTableMaxChars)
        return fail(
            QStringLiteral("The table would hold more than %1 characters; it is refused.").arg(kRichTableMaxChars));

    const QTextCharFormat text_format = cursor.charFormat();
    const QBrush ink = text_format.foreground();
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    // A foreground with no brush means the cursor's format sets no colour, so the grid takes
    // kRichDefaultColor instead.
    format.setBorderBrush(ink.style() == Qt::NoBrush ? QBrush(QColor::fromRgb(kRichDefaultColor)) : ink);
    format.setCellSpacing(0);
    format.setCellPadding(1);
    cursor.beginEditBlock();
    QTextTable* table = cursor.insertTable(range.rows, range.cols, format);
    for (int r = 0; r < range.rows; ++r)
        for (int c = 0; c < range.cols; ++c) {
            const QString text = sheet.cell(range.row + r, range.col + c);
            if (text.isEmpty()) continue;
            QTextCursor in_cell = table->cellAt(r, c).firstCursorPosition();
            in_cell.insertText(text, text_format);
        }
    // The position just past the last cell is taken inside the edit block. Stepping one character
    // on leaves the table frame, so the caller's next insert lands after the table.
    QTextCursor after = table->lastCursorPosition();
    after.movePosition(QTextCursor::NextCharacter);
    cursor.endEditBlock();
    cursor = after;
    return true;
}

}  // namespace sd
