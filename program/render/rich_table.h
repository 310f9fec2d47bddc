#pragma once
// Tables of rich documents taken from work sheets: the rows and columns of
// a sheet's used range (or of a part of it) become a table of the rich
// text, one cell per sheet cell, so the rich item renders it like any table
// typed in.

#include "program/sheets/sheet.h"

#include <QString>
#include <QTextCursor>

namespace sd {

// Most rows, columns and characters an imported table may have: a sign shows
// a few dozen cells, and every cell is laid out on every render.
constexpr int kRichTableMaxRows = 256;
constexpr int kRichTableMaxCols = 64;
constexpr qsizetype kRichTableMaxChars = qsizetype(1) << 20;

// Inserts the cells of range (the used range when range is empty) as a
// table at the cursor, in the cursor's character format, with a one-pixel
// grid in its text colour, and leaves the cursor after the table. False,
// with the reason and the document unchanged, for a sheet that could not be
// read, an empty range, or one beyond the caps.
bool insert_sheet_table(QTextCursor& cursor, const TSheet& sheet, TSheetRange range = {}, QString* err = nullptr);

}  // namespace sd
