// .xlsx workbooks: the package relationships lead to the workbook part, its
// relationships to the sheets, the shared texts and the styles (which tell
// dates from plain numbers). Part names come from the file and are only
// ever looked up inside the archive.

#include "program/sheets/sheet.h"
#include "program/sheets/sheet_read.h"
#include "program/sheets/sheet_zip.h"

#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>
#include <map>
#include <optional>

namespace sd {

namespace {

using sheets::TZipParts;
using TRead = TZipParts::TRead;

// One relationship kept from a relationships part. The map that holds these is keyed by the
// relationship Id, so a repeated Id keeps only the last entry read.
struct TRel {
    QString type;    // the last segment of the relationship type
    QString target;  // part name inside the archive
};

// Part name of a relationship target: relative to the folder of the part
// that holds the relationship unless it starts with "/"; "." and ".."
// resolved inside the archive (a ".." above its top is dropped).
QString resolve_part(const QString& folder, const QString& target) {
    // Targets are percent-decoded before splitting, so "sheet%201.xml" names "sheet 1.xml". Worked
    // cases from folder "xl/worksheets": "sheet1.xml" gives "xl/worksheets/sheet1.xml",
    // "../styles.xml" gives "xl/styles.xml", and "/xl/styles.xml" gives "xl/styles.xml".
    const QString t = QUrl::fromPercentEncoding(target.toUtf8());
    // With an empty folder, as for the package relationships, the join starts with "/". Splitting
    // with SkipEmptyParts drops that empty first segment, and any doubled slashes too.
    const QString joined = t.startsWith(QLatin1Char('/')) ? t : folder + QLatin1Char('/') + t;
    QStringList out;
    for (const QString& seg : joined.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (seg == QLatin1String(".")) continue;
        if (seg == QLatin1String("..")) {
            if (!out.isEmpty()) out.removeLast();
            continue;
        }
        out << seg;
    }
    return out.join(QLatin1Char('/'));
}

// "xl/workbook.xml" gives "xl"; a name without a slash lies at the archive's top and gives an
// empty folder.
QString folder_of(const QString& part) {
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

// The relationships part of a part: "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
QString rels_of(const QString& part) {
    const QString folder = folder_of(part);
    // A part at the top, such as "workbook.xml", gives "_rels/workbook.xml.rels" with no leading
    // slash.
    const QString file = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/") + file +
           QStringLiteral(".rels");
}

// Moves to the root element; a document type declaration is refused (no
// part of a workbook has one, and it could declare entities).
bool to_root(QXmlStreamReader& r) {
    // A false return leaves the caller to tell failure by hasError(): the DTD case raises an error
    // here, so it reaches the caller's xml_failure like any parse error.
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::DTD:
            r.raiseError(QStringLiteral("document type declarations are not allowed"));
            return false;
        case QXmlStreamReader::StartElement:
            return true;
        default:
            break;
        }
    }
    return false;
}

// Every part reader reports through this, so a broken part is named together with the reader's
// line and error text.
QString xml_failure(const QXmlStreamReader& r, const QString& part) {
    return QStringLiteral("The workbook part \"%1\" is not valid XML (line %2: %3).")
        .arg(part)
        .arg(r.lineNumber())
        .arg(r.errorString());
}

// Control characters and others that XML cannot hold are written as _xHHHH_.
QString unescape_text(const QString& s) {
    // Most texts hold no escape, and for those the regular expression is never run.
    if (!s.contains(QLatin1String("_x"))) return s;
    static const QRegularExpression re(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    for (auto it = re.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(s).mid(last, m.capturedStart() - last);
        // Each four-digit hex code becomes one UTF-16 unit: "_x000A_" becomes a line feed. Text
        // between matches, including "_x" not followed by four hex digits and "_", is copied
        // unchanged.
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        last = m.capturedEnd();
    }
    out += QStringView(s).mid(last);
    return out;
}

// Text of a rich or plain string element (<si>, <is>): its <t> runs, less
// the phonetic guide (<rPh>). The reader stands on the element's start and
// ends on its end.
QString string_item(QXmlStreamReader& r) {
    // depth starts at 1 for the element the reader stands on. readElementText consumes a <t>
    // through its end tag, so depth is lowered at once because no EndElement arrives for it.
    // phonetic counts open <rPh> elements, and any <t> read while it is above zero is dropped.
    QString text;
    int phonetic = 0;
    for (int depth = 1; depth > 0 && !r.atEnd();) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (r.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (r.name() == QLatin1String("t")) {
                const QString t = r.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth;
                if (!phonetic) text += t;
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            if (r.name() == QLatin1String("rPh")) --phonetic;
            break;
        default:
            break;
        }
    }
    // Escapes are undone once on the joined text, so an escape split across two runs is not
    // decoded.
    return unescape_text(text);
}

// err must not be null, because it is written on an XML error. The map is returned even then,
// holding what was read before the error, so callers test err rather than the map. The type keeps
// only its last "/" segment, so ".../relationships/worksheet" is stored as "worksheet".
std::map<QString, TRel> read_rels(const QByteArray& xml, const QString& folder, const QString& part, QString* err) {
    std::map<QString, TRel> rels;
    QXmlStreamReader r(xml);
    if (to_root(r))
        while (!r.atEnd()) {
            if (r.readNext() != QXmlStreamReader::StartElement || r.name() != QLatin1String("Relationship")) continue;
            const auto a = r.attributes();
            // External targets, such as links, are skipped, so they never become part names.
            if (a.value(QLatin1String("TargetMode")).compare(QLatin1String("External"), Qt::CaseInsensitive) == 0)
                continue;
            const QString type = a.value(QLatin1String("Type")).toString();
            rels[a.value(QLatin1String("Id")).toString()] = {
                type.mid(type.lastIndexOf(QLatin1Char('/')) + 1),
                resolve_part(folder, a.value(QLatin1String("Target")).toString())};
        }
    if (r.hasError()) *err = xml_failure(r, part);
    return rels;
}

// The map iterates in Id string order, so among two of one type the smaller Id wins, and "rId10"
// sorts before "rId2".
std::optional<QString> rel_of_type(const std::map<QString, TRel>& rels, const char* type) {
    for (const auto& [id, rel] : rels)
        if (rel.type == QLatin1String(type)) return rel.target;
    return std::nullopt;
}

// Whether a number format shows a date, a time or both; nullopt for none.
std::optional<TSheetTime> format_time(const QString& code) {
    QString plain;
    bool quoted = false, bracket = false, escaped = false;
    for (QChar c : code) {
        if (escaped) {
            escaped = false;
            continue;
        }
        if (quoted) {
            quoted = c != QLatin1Char('"');
            continue;
        }
        if (bracket) {
            // Elapsed hours, minutes and seconds ([h], [mm], [ss]) are times.
            if (c == QLatin1Char(']'))
                bracket = false;
            else if (QStringLiteral("hHsS").contains(c))
                plain += QLatin1Char('h');
            continue;
        }
        if (c == QLatin1Char(';')) break;  // the first section decides
        if (c == QLatin1Char('\\'))
            escaped = true;
        else if (c == QLatin1Char('"'))
            quoted = true;
        else if (c == QLatin1Char('['))
            bracket = true;
        else
            plain += c.toLower();
    }
    const bool date = plain.contains(QLatin1Char('y')) || plain.contains(QLatin1Char('d'));
    const bool time = plain.contains(QLatin1Char('h')) || plain.contains(QLatin1Char('s'));
    if (date && time) return TSheetTime::date_time;
    if (date) return TSheetTime::date;
    if (time) return TSheetTime::time;
    // An "m" with no date or time letter beside it is taken as a month, so "mmm" gives date.
    if (plain.contains(QLatin1Char('m')))
        return TSheetTime::date;  // "mmm-yy" without y is rare; "mmm" alone is a month
    return std::nullopt;
}

// Built-in number formats that show dates or times (the international ones
// and those of the East Asian editions).
std::optional<TSheetTime> builtin_time(int id) {
    // Any id not listed gives nullopt, so such a cell is printed as a plain number.
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 58)) return TSheetTime::date;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47)) return TSheetTime::time;
    if (id == 22) return TSheetTime::date_time;
    return std::nullopt;
}

// The date kind of each cell style (index of <xf> in <cellXfs>).
std::vector<std::optional<TSheetTime>> read_styles(const QByteArray& xml, const QString& part, QString* err) {
    // A custom format id shadows a built-in id with the same number. A missing numFmtId reads as
    // 0, which gives nullopt. An <xf> outside <cellXfs>, for example in <cellStyleXfs>, is
    // ignored, so a vector index equals the s attribute of a cell.
    std::map<int, QString> custom;
    std::vector<std::optional<TSheetTime>> kinds;
    QXmlStreamReader r(xml);
    bool in_cell_xfs = false;
    if (to_root(r))
        while (!r.atEnd()) {
            const auto token = r.readNext();
            // The end tag is checked before the StartElement filter; otherwise in_cell_xfs would
            // never be cleared.
            if (token == QXmlStreamReader::EndElement && r.name() == QLatin1String("cellXfs")) in_cell_xfs = false;
            if (token != QXmlStreamReader::StartElement) continue;
            const auto a = r.attributes();
            if (r.name() == QLatin1String("numFmt")) {
                custom[a.value(QLatin1String("numFmtId")).toInt()] = a.value(QLatin1String("formatCode")).toString();
            } else if (r.name() == QLatin1String("cellXfs")) {
                in_cell_xfs = true;
            } else if (in_cell_xfs && r.name() == QLatin1String("xf")) {
                const int id = a.value(QLatin1String("numFmtId")).toInt();
                const auto it = custom.find(id);
                kinds.push_back(it != custom.end() ? format_time(it->second) : builtin_time(id));
            }
        }
    if (r.hasError()) *err = xml_failure(r, part);
    return kinds;
}

std::vector<QString> read_shared_strings(const QByteArray& xml, const QString& part, const TSheetLimits& limits,
                                         QString* err) {
    std::vector<QString> strings;
    QXmlStreamReader r(xml);
    if (to_root(r))
        while (!r.atEnd()) {
            if (r.readNext() != QXmlStreamReader::StartElement || r.name() != QLatin1String("si")) continue;
            if (int64_t(strings.size()) >= limits.cells) {
                *err = QStringLiteral("The workbook holds more than %1 shared texts; it is refused.").arg(limits.cells);
                return {};
            }
            strings.push_back(string_item(r));
        }
    if (r.hasError()) *err = xml_failure(r, part);
    return strings;
}

// Borrowed pointers to the shared texts and styles. read_xlsx_bytes sets them only after those
// parts are read, and the vectors outlive every sheet read.
struct TBookInfo {
    const std::vector<QString>* strings = nullptr;
    const std::vector<std::optional<TSheetTime>>* styles = nullptr;
    bool epoch_1904 = false;
};

// Text of one cell from its type, style and value (or inline string).
QString value_text(const QString& type, int style, const QString& value, const TBookInfo& book, bool* ok) {
    *ok = true;
    // The value must parse as an index below the number of shared texts. Otherwise ok is cleared,
    // which read_worksheet turns into a sheet error.
    if (type == QLatin1String("s")) {
        bool num = false;
        const qulonglong i = value.trimmed().toULongLong(&num);
        if (!num || i >= book.strings->size()) {
            *ok = false;
            return {};
        }
        return (*book.strings)[size_t(i)];
    }
    // Only "1" is TRUE; any other value, "true" included, gives FALSE.
    if (type == QLatin1String("b"))
        return value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (type == QLatin1String("inlineStr")) return value;  // unescaped with the string
    // Formula strings, errors and "d" values are shown as written, after unescaping.
    if (type == QLatin1String("str") || type == QLatin1String("e") || type == QLatin1String("d"))
        return unescape_text(value);
    // Any other type, or none, is read as a number; text that does not parse is returned
    // unchanged.
    bool num = false;
    const double v = value.trimmed().toDouble(&num);
    if (!num) return value;
    // A style of -1 (no s attribute), one past the end of the styles, or one without a date kind
    // gives plain number text.
    if (style >= 0 && size_t(style) < book.styles->size() && (*book.styles)[size_t(style)])
        return sheet_date_text(v, *(*book.styles)[size_t(style)], book.epoch_1904);
    return sheet_number_text(v);
}

// Reads the cells of a worksheet part into the sheet; a refusal or a
// broken part leaves the sheet with its error.
void read_worksheet(const QByteArray& xml, const QString& part, const TBookInfo& book, const TSheetLimits& limits,
                    TSheet& sheet) {
    // row and col are zero-based; -1 means no row or column has been seen yet.
    QXmlStreamReader r(xml);
    int row = -1, col = -1;
    if (to_root(r))
        while (!r.atEnd()) {
            if (r.readNext() != QXmlStreamReader::StartElement) continue;
            if (r.name() == QLatin1String("row")) {
                // Rows and cells without a reference follow the one before.
                const QStringView ref = r.attributes().value(QLatin1String("r"));
                bool ok = true;
                // n is one-based and row zero-based, so a row without r gets row + 2. The first
                // such row gets 1, the next 2.
                const int n = ref.isEmpty() ? row + 2 : ref.toInt(&ok);
                if (!ok || n < 1 || n > 1048576)
                    return sheets::fail_sheet(sheet, QStringLiteral("Sheet \"%1\": row number \"%2\" is not valid.")
                                                         .arg(sheet.name, ref.toString()));
                row = n - 1;
                // Resetting col to -1 makes the first unreferenced cell of the row column 0.
                col = -1;
                continue;
            }
            if (r.name() != QLatin1String("c")) continue;
            const auto a = r.attributes();
            const QStringView ref = a.value(QLatin1String("r"));
            // A cell without r takes the next column. row is raised to 0 so a cell before any
            // <row> lands in the first row.
            if (ref.isEmpty()) {
                row = std::max(row, 0);
                ++col;
            } else if (!parse_cell_ref(ref, &row, &col)) {
                return sheets::fail_sheet(sheet, QStringLiteral("Sheet \"%1\": cell reference \"%2\" is not valid.")
                                                     .arg(sheet.name, ref.toString()));
            }
            const QString type = a.value(QLatin1String("t")).toString();
            bool style_ok = false;
            // A missing or non-numeric s gives -1, so no date style applies.
            int style = a.value(QLatin1String("s")).toInt(&style_ok);
            if (!style_ok) style = -1;
            QString value;
            bool has_value = false;
            // Consumes the cell's children down to its </c>. <v> and <is> are read through their
            // own end tags, and anything else, such as a formula, is skipped whole. The only
            // EndElement seen is therefore the cell's own, and the cached <v> value is what gets
            // shown.
            for (int depth = 1; depth > 0 && !r.atEnd();) {
                const auto token = r.readNext();
                if (token == QXmlStreamReader::EndElement) {
                    --depth;
                } else if (token == QXmlStreamReader::StartElement) {
                    if (r.name() == QLatin1String("v")) {
                        value = r.readElementText(QXmlStreamReader::IncludeChildElements);
                        has_value = true;
                    } else if (r.name() == QLatin1String("is")) {
                        value = string_item(r);
                        has_value = true;
                    } else {
                        r.skipCurrentElement();
                    }
                }
            }
            // A cell with a style but no value is not stored. On a reader error atEnd() turns
            // true, so the outer loop ends and the error is reported after it.
            if (!has_value || r.hasError()) continue;
            // The caps come before the text is built, so a cell far out is
            // refused for where it is.
            if (const QString why = sheets::cell_refusal(sheet, row, col, 0, limits); !why.isEmpty())
                return sheets::fail_sheet(sheet, why);
            bool ok = true;
            const QString text = value_text(type, style, value, book, &ok);
            if (!ok)
                return sheets::fail_sheet(
                    sheet, QStringLiteral("Sheet \"%1\": cell %2 refers to a shared text that is not there.")
                               .arg(sheet.name, cell_ref(row, col)));
            // A false from put_cell stops this sheet at once.
            if (!sheets::put_cell(sheet, row, col, text, limits)) return;
        }
    if (r.hasError()) sheets::fail_sheet(sheet, xml_failure(r, part));
}

}  // namespace

// err may be null, and out is replaced only on success. Per-sheet problems are kept as errors on
// the sheets, while a refused unpack, or a broken package or workbook part, fails the whole read.
bool read_xlsx_bytes(const QByteArray& bytes, TWorkbook& out, QString* err, const TSheetLimits& limits) {
    QString why;
    auto fail = [&](const QString& reason) {
        if (err) *err = reason;
        return false;
    };
    // The raw size is checked before any zip structure is parsed.
    if (bytes.size() > limits.file_bytes) return fail(sheets::file_too_large(limits));
    TZipParts zip;
    if (!zip.open(bytes, limits, &why)) return fail(why);

    // The package relationships name the workbook part.
    QString book_part = QStringLiteral("xl/workbook.xml");
    QByteArray xml;
    if (zip.has(QStringLiteral("_rels/.rels"))) {
        if (zip.read(QStringLiteral("_rels/.rels"), xml, &why) != TRead::ok) return fail(why);
        // An empty folder makes package targets resolve from the archive's top.
        const auto rels = read_rels(xml, QString(), QStringLiteral("_rels/.rels"), &why);
        if (!why.isEmpty()) return fail(why);
        // Without package relationships, or without an officeDocument relationship, the default
        // "xl/workbook.xml" stays.
        if (const auto target = rel_of_type(rels, "officeDocument")) book_part = *target;
    }
    if (!zip.has(book_part))
        return fail(QStringLiteral("The file is not an .xlsx workbook (it has no workbook part)."));
    if (zip.read(book_part, xml, &why) != TRead::ok) return fail(why);

    struct TSheetRef {
        QString name, rel_id;
    };
    std::vector<TSheetRef> refs;
    TBookInfo book;
    {
        QXmlStreamReader r(xml);
        if (to_root(r))
            while (!r.atEnd()) {
                if (r.readNext() != QXmlStreamReader::StartElement) continue;
                const auto a = r.attributes();
                if (r.name() == QLatin1String("workbookPr")) {
                    const QStringView v = a.value(QLatin1String("date1904"));
                    // Only "1" and "true" turn on the 1904 date system.
                    book.epoch_1904 = v == QLatin1String("1") || v == QLatin1String("true");
                } else if (r.name() == QLatin1String("sheet")) {
                    // The cap is checked before each push, so at most limits.sheets references are
                    // kept.
                    if (int(refs.size()) >= limits.sheets)
                        return fail(QStringLiteral("The workbook holds more than %1 sheets; it is refused.")
                                        .arg(limits.sheets));
                    // The relationship id is an attribute "id" in the relationships namespace.
                    QString id;
                    // Matched by local name, so "r:id" works with any prefix; when several
                    // attributes are named id, the last one wins.
                    for (const QXmlStreamAttribute& at : a)
                        if (at.name() == QLatin1String("id")) id = at.value().toString();
                    refs.push_back({a.value(QLatin1String("name")).toString(), id});
                }
            }
        if (r.hasError()) return fail(xml_failure(r, book_part));
    }

    std::map<QString, TRel> rels;
    const QString rels_part = rels_of(book_part);
    // Without workbook relationships the map stays empty, and every sheet is later kept with a
    // missing-part error.
    if (zip.has(rels_part)) {
        if (zip.read(rels_part, xml, &why) != TRead::ok) return fail(why);
        rels = read_rels(xml, folder_of(book_part), rels_part, &why);
        if (!why.isEmpty()) return fail(why);
    }

    std::vector<QString> strings;
    // Without a sharedStrings relationship, the name beside the workbook is tried:
    // "xl/workbook.xml" gives "xl/sharedStrings.xml".
    const QString strings_part = rel_of_type(rels, "sharedStrings")
                                     .value_or(resolve_part(folder_of(book_part), QStringLiteral("sharedStrings.xml")));
    // A workbook without shared texts is accepted. Any "s" cell then fails its sheet.
    if (zip.has(strings_part)) {
        if (zip.read(strings_part, xml, &why) != TRead::ok) return fail(why);
        strings = read_shared_strings(xml, strings_part, limits, &why);
        if (!why.isEmpty()) return fail(why);
    }
    std::vector<std::optional<TSheetTime>> styles;
    const QString styles_part =
        rel_of_type(rels, "styles").value_or(resolve_part(folder_of(book_part), QStringLiteral("styles.xml")));
    // Without styles every number prints as a number, never as a date.
    if (zip.has(styles_part)) {
        if (zip.read(styles_part, xml, &why) != TRead::ok) return fail(why);
        styles = read_styles(xml, styles_part, &why);
        if (!why.isEmpty()) return fail(why);
    }
    // The last part's bytes are released before the sheets are unpacked.
    xml.clear();
    book.strings = &strings;
    book.styles = &styles;

    TWorkbook result;
    for (const TSheetRef& ref : refs) {
        const auto it = rels.find(ref.rel_id);
        // Chart and dialog sheets hold no cells.
        if (it != rels.end() && it->second.type != QLatin1String("worksheet")) continue;
        TSheet sheet;
        sheet.name = ref.name;
        // A sheet whose part is missing is still kept, with an error, so the result follows the
        // workbook's sheet order.
        if (it == rels.end() || !zip.has(it->second.target)) {
            sheets::fail_sheet(sheet,
                               QStringLiteral("Sheet \"%1\": its part is missing from the workbook.").arg(ref.name));
        } else {
            QByteArray part;
            switch (zip.read(it->second.target, part, &why)) {
            case TRead::ok:
                read_worksheet(part, it->second.target, book, limits, sheet);
                break;
            case TRead::failed:
                sheets::fail_sheet(sheet, why);
                break;
            // Caps on the unpacked size hold for the whole workbook.
            case TRead::refused:
                return fail(why);
            }
        }
        result.sheets.push_back(std::move(sheet));
    }
    // Sheets that carry errors count here; only a workbook with no worksheet at all fails.
    if (result.sheets.empty()) return fail(QStringLiteral("The workbook holds no work sheets."));
    out = std::move(result);
    return true;
}

}  // namespace sd
