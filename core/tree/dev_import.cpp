/*
 * Turns a pasted text or a chosen file into a list of device numbers. Both paths pass each raw
 * value to one collector. The collector trims the value, refuses it if it holds a backslash or is
 * too short, keeps its last kDevNumberChars characters, and drops repeats by checking a set of
 * numbers already taken. read_dev_numbers first sorts the file by its first eight bytes and path.
 * Text files are size-checked and read whole. Workbooks give one column of their first sheet over
 * the used rows. The caller's result is replaced only when the read succeeds.
 */
#include "core/tree/dev_import.h"

#include "base/log.h"
#include "base/textfile.h"
#include "program/sheets/sheet.h"

#include <QFile>
#include <QRegularExpression>
#include <unordered_set>

namespace sd {

namespace {

// Repeats are found through the numbers already taken; kept beside the
// result only while one file is read.
struct TCollector {
    // A reference, so every count lands straight in the result the caller returns.
    TDevNumbers& out;
    std::unordered_set<std::string> seen;
    void add(const QString& raw) {
        const QString v = raw.trimmed();
        if (v.isEmpty()) return;
        if (v.contains(u'\\')) {
            log_write("err dev:", v.toStdString());
            ++out.invalid;
            return;
        }
        if (v.size() < kDevNumberChars) {
            ++out.short_values;
            return;
        }
        // Example: " 0012345678901 " trims to 13 characters and keeps "2345678901".
        std::string no = v.right(kDevNumberChars).toStdString();
        // Repeats are judged on the kept ten characters, so two values that differ only in their
        // leading characters give one number and one repeat.
        if (!seen.insert(no).second) {
            log_write("repeat_dev:", no);
            ++out.repeats;
            return;
        }
        out.numbers.push_back(std::move(no));
    }
};

void collect_text(TCollector& c, const QString& text) {
    // Static, so the pattern is built once. SkipEmptyParts drops the empty pieces that ",," or a
    // CRLF line end would give.
    static const QRegularExpression separators(QStringLiteral("[\\r\\n,;\\t]"));
    for (const QString& v : text.split(separators, Qt::SkipEmptyParts)) c.add(v);
}

}  // namespace

TDevNumbers dev_numbers_from_text(const QString& text) {
    TDevNumbers out;
    TCollector c{out, {}};
    collect_text(c, text);
    return out;
}

bool dev_numbers_file_is_sheet(const QString& path) {
    QFile f(path);
    // A file that cannot be opened passes an empty head to workbook_kind.
    const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(8) : QByteArray();
    return workbook_kind(head, path) != TWorkbookKind::csv;
}

bool read_dev_numbers(const QString& path, int column, TDevNumbers& out, QString* err) {
    auto fail = [&](const QString& why) {
        if (err) *err = why;
        return false;
    };
    TDevNumbers got;
    TCollector c{got, {}};
    if (!dev_numbers_file_is_sheet(path)) {
        // Checked before any read. The shift turns the byte cap into megabytes, 16 here.
        if (QFile(path).size() > kDevImportFileCap) return fail(QStringLiteral("The file is larger than %1 MB.").arg(kDevImportFileCap >> 20));
        const std::optional<QString> text = read_text_file(path, kDevImportFileCap);
        if (!text) return fail(QStringLiteral("The file cannot be read."));
        collect_text(c, *text);
        // got is moved into out only after the whole read, so any failure leaves out as the caller
        // had it.
        out = std::move(got);
        return true;
    }
    TSheetLimits limits;
    // The column is checked against the sheet limits before the workbook is read.
    if (column < 1 || column > limits.cols) return fail(QStringLiteral("There is no column %1.").arg(column));
    TWorkbook book;
    QString why;
    if (!read_workbook(path, book, &why, limits)) return fail(why);
    if (book.sheets.empty()) return fail(QStringLiteral("The workbook has no sheet."));
    const TSheet& sheet = book.sheets.front();
    if (!sheet.error.isEmpty()) return fail(sheet.error);
    // Every used row; a column beyond the used range reads nothing.
    const TSheetRange used = sheet.used_range();
    // column counts from 1 for the caller, while cell takes it from 0.
    for (int r = used.row; r < used.row + used.rows; ++r) c.add(sheet.cell(r, column - 1));
    out = std::move(got);
    return true;
}

}  // namespace sd
