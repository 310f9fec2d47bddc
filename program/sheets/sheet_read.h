#pragma once
// What the readers of the three kinds share: the caps a cell is checked
// against before it is stored, and the texts of their refusals.

#include "program/sheets/sheet.h"

namespace sd::sheets {

// Why a cell may not be stored in the sheet (its row or column beyond the
// caps, its text too long, the sheet full); empty when it may.
QString cell_refusal(const TSheet& sheet, int row, int col, qsizetype text_len, const TSheetLimits& limits);

// Stores a cell after the check; on refusal the sheet is cleared and its
// error set. False then.
bool put_cell(TSheet& sheet, int row, int col, const QString& text, const TSheetLimits& limits);

// Marks a sheet as unreadable for a reason.
void fail_sheet(TSheet& sheet, const QString& why);

QString megabytes(int64_t bytes);
QString file_too_large(const TSheetLimits& limits);

// Cells the sheets of an .xls file declare (rows times columns of each),
// read from the workbook stream of its compound file; false when the
// container is broken or holds no workbook stream.
bool xls_declared_cells(const QByteArray& file, int64_t* cells);

// The little-endian number of width bytes at `at`; 0 past the end.
uint64_t le_uint(const QByteArray& bytes, qsizetype at, int width);

}  // namespace sd::sheets
