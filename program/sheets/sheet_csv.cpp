// CSV text: fields split by the separator the first line uses most (comma,
// semicolon or tab; a first line "sep=X" names it), quoted fields holding
// separators, doubled quotes and line ends, lines ending in CR LF, LF or CR.
// The text is UTF-8 or UTF-16 after a byte-order mark, UTF-8 when it is
// valid UTF-8, else in the legacy code page.

#include "base/textfile.h"
#include "program/sheets/sheet.h"
#include "program/sheets/sheet_read.h"

#include <QStringDecoder>

namespace sd {

namespace {

QString decode_csv(const QByteArray& bytes) {
    const bool marked = bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE");
    if (!marked) {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString text = utf8(bytes);
        if (!utf8.hasError()) return text;
    }
    return decode_text_bytes(bytes);
}

QChar detect_separator(QStringView text, qsizetype* skip) {
    *skip = 0;
    if (text.size() >= 5 && text.left(4).compare(QLatin1String("sep="), Qt::CaseInsensitive) == 0 &&
        (text.size() == 5 || text[5] == QLatin1Char('\r') || text[5] == QLatin1Char('\n'))) {
        *skip = 5;
        if (*skip < text.size() && text[*skip] == QLatin1Char('\r')) ++*skip;
        if (*skip < text.size() && text[*skip] == QLatin1Char('\n')) ++*skip;
        return text[4];
    }
    int comma = 0, semicolon = 0, tab = 0;
    bool quoted = false;
    for (QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r')))
            break;
        else if (!quoted && c == QLatin1Char(','))
            ++comma;
        else if (!quoted && c == QLatin1Char(';'))
            ++semicolon;
        else if (!quoted && c == QLatin1Char('\t'))
            ++tab;
    }
    if (semicolon > comma && semicolon >= tab) return QLatin1Char(';');
    if (tab > comma && tab > semicolon) return QLatin1Char('\t');
    return QLatin1Char(',');
}

}  // namespace

bool read_csv_bytes(const QByteArray& bytes, const QString& sheet_name, TWorkbook& out, QString* err,
                    const TSheetLimits& limits) {
    auto fail = [&](const QString& why) {
        if (err) *err = why;
        return false;
    };
    if (bytes.size() > limits.file_bytes) return fail(sheets::file_too_large(limits));
    const QString text = decode_csv(bytes);
    qsizetype i = 0;
    const QChar sep = detect_separator(text, &i);
    const QChar quote = QLatin1Char('"'), cr = QLatin1Char('\r'), lf = QLatin1Char('\n');

    TSheet sheet;
    sheet.name = sheet_name;
    int row = 0, col = 0, line = 1;
    QString field;
    const qsizetype n = text.size();
    auto too_long = [&] { return sheets::cell_refusal(sheet, row, col, field.size(), limits); };
    while (i < n) {
        // One field, from i to the separator or line end after it.
        field.clear();
        const int field_line = line;
        if (text[i] == quote) {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = text[i++];
                if (c == quote) {
                    if (i < n && text[i] == quote) {
                        field += quote;
                        ++i;
                        continue;
                    }
                    closed = true;
                    break;
                }
                if (c == lf || (c == cr && (i >= n || text[i] != lf))) ++line;
                field += c;
                if (field.size() > limits.cell_chars) return fail(too_long());
            }
            if (!closed)
                return fail(QStringLiteral("Sheet \"%1\": the quoted field that starts on line %2 is not closed.")
                                .arg(sheet_name)
                                .arg(field_line));
        }
        // Unquoted text, or what follows a closing quote, up to the separator.
        while (i < n && text[i] != sep && text[i] != cr && text[i] != lf) {
            field += text[i++];
            if (field.size() > limits.cell_chars) return fail(too_long());
        }
        if (!sheets::put_cell(sheet, row, col, field, limits)) return fail(sheet.error);
        if (i < n && text[i] == sep) {
            ++i;
            ++col;
            if (i == n) break;
            continue;
        }
        // Line end: CR LF, LF or CR.
        if (i < n && text[i] == cr) {
            ++i;
            if (i < n && text[i] == lf) ++i;
        } else if (i < n && text[i] == lf) {
            ++i;
        }
        ++line;
        ++row;
        col = 0;
    }
    out.sheets.clear();
    out.sheets.push_back(std::move(sheet));
    return true;
}

}  // namespace sd
