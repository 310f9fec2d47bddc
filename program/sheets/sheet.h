#pragma once
// Workbooks read into sheets of cell texts: .xlsx (a zip of XML parts),
// .xls (the older binary form) and .csv. Cells are addressed from 0 for the
// first row and column (A1); a sheet knows the smallest rectangle holding
// every cell with text, its used range. Everything read from a file is
// capped before it is allocated; a refusal says which cap and where.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace sd {

// Caps of a read. The defaults suit every use of the program (tables for a
// sign, play plans, device-number lists) with a wide margin.
struct TSheetLimits {
    int64_t file_bytes = int64_t(64) << 20;       // the file itself
    int64_t zip_entries = 4096;                   // files inside an .xlsx
    int64_t entry_bytes = int64_t(64) << 20;      // one part of an .xlsx, unpacked
    int64_t inflated_bytes = int64_t(160) << 20;  // all parts read, unpacked
    int rows = 100000;                            // last row of a sheet
    int cols = 1024;                              // last column of a sheet
    int64_t cells = 1000000;                      // cells with text in a sheet
    int cell_chars = 32767;                       // text of one cell
    int sheets = 256;
};

// A rectangle of cells; empty when rows or cols is 0.
struct TSheetRange {
    int row = 0, col = 0;  // top-left cell, from 0
    int rows = 0, cols = 0;
    bool empty() const { return rows <= 0 || cols <= 0; }
    bool operator==(const TSheetRange&) const = default;
};

struct TSheet {
    QString name;
    // Why the sheet could not be read (a cap, a broken part); it then holds
    // no cells. The other sheets of the workbook are read all the same.
    QString error;

    // Text of a cell; empty outside the used range.
    QString cell(int row, int col) const;
    // Sets a cell (empty text clears it). Rows and columns from 0; the
    // readers check them against their caps first.
    void set_cell(int row, int col, const QString& text);
    TSheetRange used_range() const;
    int64_t cell_count() const { return int64_t(cells_.size()); }
    // Drops every cell (a sheet that failed keeps only its name and error).
    void clear();

private:
    static uint64_t key(int row, int col) { return (uint64_t(uint32_t(row)) << 32) | uint32_t(col); }
    std::unordered_map<uint64_t, QString> cells_;
    int top_ = 0, left_ = 0, bottom_ = -1, right_ = -1;  // inclusive bounds of the cells
};

struct TWorkbook {
    std::vector<TSheet> sheets;  // in the workbook's order
};

enum class TWorkbookKind { unknown, xlsx, xls, csv };

// What a file holds, by its first bytes (a zip is .xlsx, a compound file
// .xls); other content is CSV text unless the name says .xls or .xlsx.
TWorkbookKind workbook_kind(const QByteArray& head, const QString& file_name);

// Reads a workbook file of any of the three kinds. False with the reason in
// err, and out as it was, when the file as a whole cannot be read; sheets
// that cannot be read carry their own error. A CSV file has one sheet, so
// its refusals are the file's.
bool read_workbook(const QString& path, TWorkbook& out, QString* err = nullptr, const TSheetLimits& limits = {});

// The readers of each kind. A CSV file becomes one sheet named sheet_name.
// .xls files are read from disk only (the library reading them takes a path).
bool read_xlsx_bytes(const QByteArray& bytes, TWorkbook& out, QString* err = nullptr, const TSheetLimits& limits = {});
bool read_xls_file(const QString& path, TWorkbook& out, QString* err = nullptr, const TSheetLimits& limits = {});
bool read_csv_bytes(const QByteArray& bytes, const QString& sheet_name, TWorkbook& out, QString* err = nullptr,
                    const TSheetLimits& limits = {});

// Cell references: "AB12" is row 11, column 27. Columns A to XFD, rows from
// 1; false for anything else.
bool parse_cell_ref(QStringView ref, int* row, int* col);
QString column_name(int col);
QString cell_ref(int row, int col);

// Cell text of a number as the sheet shows it in its general format: whole
// numbers below 10^15 without a fraction, others to 15 significant digits.
QString sheet_number_text(double v);

// Cell text of a date serial (days since the workbook's epoch, the fraction
// the time of day): "yyyy-MM-dd", "hh:mm:ss" or both.
enum class TSheetTime { date, time, date_time };
QString sheet_date_text(double serial, TSheetTime kind, bool epoch_1904);

}  // namespace sd
