#pragma once
// Device numbers from a file the operator chose: a text file with one number
// per line, or one column of a workbook (.xlsx, .xls). A value gives its last
// ten characters when it has at least ten; what is refused or repeated is
// counted and logged so the caller can say so.

#include <QString>
#include <string>
#include <vector>

namespace sd {

// Characters of a device number.
constexpr int kDevNumberChars = 10;
// Files larger than this are not read.
constexpr qint64 kDevImportFileCap = qint64(16) << 20;

struct TDevNumbers {
    std::vector<std::string> numbers;  // in the file's order, each once
    int repeats = 0;                   // numbers given again
    int invalid = 0;                   // values holding a backslash
    int short_values = 0;              // non-empty values under ten characters
    int skipped() const { return repeats + invalid + short_values; }
};

// A text: numbers one per line; commas, semicolons and tabs separate too.
TDevNumbers dev_numbers_from_text(const QString& text);
// Whether the file is a workbook, whose column has to be chosen.
bool dev_numbers_file_is_sheet(const QString& path);
// Reads the file: a workbook's column (from 1) of its first sheet, a text
// file whole (column unused). False with the reason in err when the file
// cannot be read; an empty result is not a failure here.
bool read_dev_numbers(const QString& path, int column, TDevNumbers& out, QString* err = nullptr);

}  // namespace sd
