/*
 * Holds a sheet's cells in a hash map keyed by row and column packed into one 64-bit number, and
 * tracks the cells' inclusive bounds so used_range() needs no scan. Only clearing a cell that lies
 * on a bound row or column rescans the map. Around the sheet, the file parses and prints A1-style
 * references and turns numbers and date serials into the texts a sheet shows. It also picks a
 * reader from a file's first bytes and name, and holds the cap checks the readers run before they
 * store a cell.
 */
#include "program/sheets/sheet.h"

#include "base/bytes.h"
#include "base/textfile.h"
#include "program/sheets/sheet_read.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace sd {

namespace {

// Columns A to XFD.
constexpr int kMaxColumn = 16384;
// The last row a reference may name; parse_cell_ref refuses any higher row.
constexpr int kMaxRow = 1048576;

}  // namespace

QString TSheet::cell(int row, int col) const {
    const auto it = cells_.find(key(row, col));
    return it == cells_.end() ? QString() : it->second;
}

void TSheet::set_cell(int row, int col, const QString& text) {
    if (row < 0 || col < 0) return;
    if (text.isEmpty()) {
        // Clearing a cell that holds nothing changes nothing. For example, erasing C3 when the
        // bounds are B2 to D5 touches no bound, so the rescan is skipped.
        if (cells_.erase(key(row, col)) == 0) return;
        // The bounds are found again only when a cell on them went.
        if (row != top_ && row != bottom_ && col != left_ && col != right_) return;
        top_ = left_ = 0;
        bottom_ = right_ = -1;
        bool first = true;
        for (const auto& [k, v] : cells_) {
            // The key puts the row in the high 32 bits and the column in the low 32, so this
            // unpacks it. When the map is left empty, the loop never runs and the bounds stay at
            // the reset values, which used_range() ignores.
            const int r = int(k >> 32), c = int(k & 0xFFFFFFFFu);
            top_ = first ? r : std::min(top_, r);
            left_ = first ? c : std::min(left_, c);
            bottom_ = first ? r : std::max(bottom_, r);
            right_ = first ? c : std::max(right_, c);
            first = false;
        }
        return;
    }
    // Whether the map was empty is taken before the store, so the first cell sets all four bounds.
    // Overwriting a cell that already has text leaves the bounds unchanged.
    const bool first = cells_.empty();
    cells_[key(row, col)] = text;
    top_ = first ? row : std::min(top_, row);
    left_ = first ? col : std::min(left_, col);
    bottom_ = first ? row : std::max(bottom_, row);
    right_ = first ? col : std::max(right_, col);
}

TSheetRange TSheet::used_range() const {
    if (cells_.empty()) return {};
    // Cells at B2 (1,1) and D5 (4,3) give {1, 1, 4, 3}: top-left B2, four rows, three columns.
    return {top_, left_, bottom_ - top_ + 1, right_ - left_ + 1};
}

void TSheet::clear() {
    cells_.clear();
    top_ = left_ = 0;
    bottom_ = right_ = -1;
}

bool parse_cell_ref(QStringView ref, int* row, int* col) {
    qsizetype i = 0;
    int c = 0;
    // At most four letters are read, and lowercase counts as uppercase. For "AB12", c = 1·26 + 2 =
    // 28.
    for (; i < ref.size() && i < 4; ++i) {
        const char16_t ch = ref[i].unicode();
        const char16_t up = (ch >= u'a' && ch <= u'z') ? char16_t(ch - 32) : ch;
        if (up < u'A' || up > u'Z') break;
        c = c * 26 + (up - u'A' + 1);
    }
    // No letters, or a column past XFD (16384), is refused; "XFE1" fails here.
    if (i == 0 || c > kMaxColumn) return false;
    int r = 0;
    const qsizetype digits = i;
    for (; i < ref.size(); ++i) {
        const char16_t ch = ref[i].unicode();
        // Testing r before each new digit keeps r·10 within int, because r is at most 1048576 at
        // that point. A letter after the digits, or a fifth letter, also fails here.
        if (ch < u'0' || ch > u'9' || r > kMaxRow) return false;
        r = r * 10 + (ch - u'0');
    }
    // An index still at the first non-letter means there were no digits. Row 0 is refused, while
    // leading zeros pass: "A01" is row 0, column 0.
    if (i == digits || r < 1 || r > kMaxRow) return false;
    if (row) *row = r - 1;
    if (col) *col = c - 1;
    return true;
}

QString column_name(int col) {
    QString out;
    // Bijective base 26: col 27 gives n = 28, which yields 'B', then n = 1, which yields 'A', so
    // the result is "AB". A negative col gives an empty name.
    for (int n = col + 1; n > 0; n = (n - 1) / 26) out.prepend(QChar(u'A' + (n - 1) % 26));
    return out;
}

QString cell_ref(int row, int col) { return column_name(col) + QString::number(row + 1); }

QString sheet_number_text(double v) {
    if (!std::isfinite(v)) return QString::number(v);
    // Below 10^15 the cast to int64_t is exact, so 42.0 prints as "42" and -0.0 as "0".
    if (v == std::trunc(v) && std::fabs(v) < 1e15) return QString::number(int64_t(v));
    QString s = QString::number(v, 'g', 15);
    // Anything else prints to 15 significant digits, so 0.1 stays "0.1".
    return s.toUpper();  // 1E+20, as sheets show exponents
}

QString sheet_date_text(double serial, TSheetTime kind, bool epoch_1904) {
    // Negative, non-finite and out-of-range serials fall back to the number text. This keeps the
    // day count non-negative for the division below.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466.0) return sheet_number_text(serial);
    // Rounding to whole seconds first lets a time just below midnight roll over into the next day.
    // For example, serial 1.5 becomes 129600 s, which is day 1 at 12:00:00.
    int64_t seconds = std::llround(serial * 86400.0);
    int64_t days = seconds / 86400;
    seconds %= 86400;
    // The 1900 system counts a 29 February 1900 that never was: serials
    // before it are a day short of the plain count from 30 December 1899.
    QDate epoch = epoch_1904 ? QDate(1904, 1, 1) : QDate(1899, 12, days < 61 ? 31 : 30);
    // In the 1900 system, serial 1 is 31 December 1899 plus 1 day, which is 1900-01-01. Serial 61
    // is 30 December 1899 plus 61 days, which is 1900-03-01.
    const QString date = epoch.addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    const QString time =
        QString::asprintf("%02d:%02d:%02d", int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
    switch (kind) {
    case TSheetTime::date:
        return date;
    case TSheetTime::time:
        return time;
    case TSheetTime::date_time:
        break;
    }
    return date + QLatin1Char(' ') + time;
}

TWorkbookKind workbook_kind(const QByteArray& head, const QString& file_name) {
    if (head.startsWith("PK\x03\x04")) return TWorkbookKind::xlsx;
    if (head.startsWith(QByteArrayLiteral("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))) return TWorkbookKind::xls;
    const QString suffix = QFileInfo(file_name).suffix().toLower();
    // A name that says .xls, .xlsx or .xlsm without the matching signature is refused, not read as
    // CSV.
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xls") || suffix == QLatin1String("xlsm"))
        return TWorkbookKind::unknown;
    return TWorkbookKind::csv;
}

bool read_workbook(const QString& path, TWorkbook& out, QString* err, const TSheetLimits& limits) {
    auto fail = [&](const QString& why) {
        if (err) *err = why;
        return false;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return fail(QStringLiteral("The file cannot be opened: %1").arg(f.errorString()));
    // The size is checked against the cap before any byte is read.
    if (f.size() > limits.file_bytes) return fail(sheets::file_too_large(limits));
    // peek() reads the first bytes without moving the file position.
    const QByteArray head = f.peek(8);
    switch (workbook_kind(head, path)) {
    case TWorkbookKind::xls:
        // The .xls reader takes a path and opens the file on its own, so this handle is closed
        // first.
        f.close();
        return read_xls_file(path, out, err, limits);
    case TWorkbookKind::unknown:
        return fail(QStringLiteral("The file is not a workbook (neither of the .xlsx nor of the .xls form)."));
    case TWorkbookKind::xlsx:
    case TWorkbookKind::csv:
        break;
    }
    const std::optional<QByteArray> bytes = read_file_bytes(path, limits.file_bytes);
    if (!bytes) return fail(QStringLiteral("The file cannot be read."));
    // The kind is found again from the same bytes and name, so it is the one the switch let
    // through.
    if (workbook_kind(head, path) == TWorkbookKind::xlsx) return read_xlsx_bytes(*bytes, out, err, limits);
    return read_csv_bytes(*bytes, QFileInfo(path).completeBaseName(), out, err, limits);
}

namespace sheets {

uint64_t le_uint(const QByteArray& bytes, qsizetype at, int width) {
    if (at < 0) return 0;
    return get_uint(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), size_t(at), width);
}

QString megabytes(int64_t bytes) {
    // Exact multiples of a mebibyte print in MB, so the default cap reads "64 MB". Any other
    // value, such as 1000, prints as "1000 bytes".
    if (bytes % (int64_t(1) << 20) == 0) return QStringLiteral("%1 MB").arg(bytes >> 20);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString file_too_large(const TSheetLimits& limits) {
    return QStringLiteral("The file is larger than %1; it is refused.").arg(megabytes(limits.file_bytes));
}

QString cell_refusal(const TSheet& sheet, int row, int col, qsizetype text_len, const TSheetLimits& limits) {
    const QString where = QStringLiteral("Sheet \"%1\"").arg(sheet.name);
    if (col >= limits.cols)
        return QStringLiteral("%1 is wider than %2 columns (cell %3); it is refused.")
            .arg(where)
            .arg(limits.cols)
            .arg(cell_ref(row, col));
    if (row >= limits.rows)
        return QStringLiteral("%1 is longer than %2 rows (cell %3); it is refused.")
            .arg(where)
            .arg(limits.rows)
            .arg(cell_ref(row, col));
    if (text_len > limits.cell_chars)
        return QStringLiteral("%1: cell %2 holds more than %3 characters; the sheet is refused.")
            .arg(where, cell_ref(row, col))
            .arg(limits.cell_chars);
    // The full-sheet check applies only to a new cell; replacing the text of a stored cell adds no
    // cell.
    if (sheet.cell_count() >= limits.cells && sheet.cell(row, col).isEmpty())
        return QStringLiteral("%1 holds more than %2 cells; it is refused.").arg(where).arg(limits.cells);
    return {};
}

bool put_cell(TSheet& sheet, int row, int col, const QString& text, const TSheetLimits& limits) {
    // Empty text is neither checked nor stored, so an existing cell keeps its text and the call
    // still succeeds.
    if (text.isEmpty()) return true;
    const QString why = cell_refusal(sheet, row, col, text.size(), limits);
    if (!why.isEmpty()) {
        fail_sheet(sheet, why);
        return false;
    }
    sheet.set_cell(row, col, text);
    return true;
}

void fail_sheet(TSheet& sheet, const QString& why) {
    sheet.clear();
    sheet.error = why;
}

}  // namespace sheets

}  // namespace sd
