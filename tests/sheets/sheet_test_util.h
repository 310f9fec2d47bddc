/*
 * Builds test input for the sheet readers. zip_archive writes a local header and the data for each
 * entry, collects matching central-directory records, and closes with an end record. A declared
 * size can stand in for the real one, so a test can make an archive that lies about its sizes.
 * xlsx_parts produces the package relations, the workbook, its relations and one worksheet part
 * per sheet, and xlsx zips them in one step. grid turns a read sheet back into texts so a test can
 * compare it with a literal table.
 */
#pragma once
// Helpers of the sheet tests: zip archives written by hand (so a test can
// make the directory say what it likes about sizes and counts), small .xlsx
// workbooks from their XML parts, and a sheet as a grid of texts.

#include "program/sheets/sheet.h"

#include <QByteArray>
#include <QString>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

namespace sd::test {

struct TZipEntry {
    QString name;
    QByteArray data;
    int64_t declared = -1;  // unpacked size the archive states; -1: the real one
    // When false, the data is stored as it is with method 0 instead of deflated.
    bool deflate = true;
};

// Writes the low "width" bytes of v, least significant first, so put_le(b, 0x0800, 2) appends 00
// 08. Any higher bits are dropped.
inline void put_le(QByteArray& out, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}

inline QByteArray raw_deflate(const QByteArray& data) {
    z_stream z{};
    // Window bits of -15 give a raw deflate stream with no zlib header or trailer, which is what
    // zip method 8 holds.
    deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The buffer is sized by deflateBound, so a single Z_FINISH call completes the stream; it is
    // then cut to the bytes actually written.
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

inline QByteArray zip_archive(const std::vector<TZipEntry>& entries) {
    QByteArray out, dir;
    for (const TZipEntry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        const QByteArray packed = e.deflate ? raw_deflate(e.data) : e.data;
        // The CRC is always taken over the unpacked data, even when the declared size is false.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.constData()), uInt(e.data.size()));
        // Only the unpacked-size field takes the declared value; the packed size stays real, so
        // the data can still be located.
        const uint64_t size = e.declared >= 0 ? uint64_t(e.declared) : uint64_t(e.data.size());
        // The offset of the local header is recorded before the header is written, for the
        // central-directory record.
        const uint64_t offset = uint64_t(out.size());
        // These fields are the same in the local header and the central record, so both tell the
        // same story about an entry.
        auto common = [&](QByteArray& b) {
            put_le(b, 20, 2);                 // version needed
            put_le(b, 0x0800, 2);             // names in UTF-8
            put_le(b, e.deflate ? 8 : 0, 2);  // method
            put_le(b, 0, 4);                  // time and date
            put_le(b, crc, 4);
            put_le(b, uint64_t(packed.size()), 4);
            put_le(b, size, 4);
            put_le(b, uint64_t(name.size()), 2);
            put_le(b, 0, 2);  // extra field
        };
        put_le(out, 0x04034b50, 4);
        common(out);
        out += name;
        out += packed;
        put_le(dir, 0x02014b50, 4);
        put_le(dir, 20, 2);  // made by
        common(dir);
        put_le(dir, 0, 2);  // comment
        put_le(dir, 0, 2);  // disk
        put_le(dir, 0, 2);  // internal attributes
        put_le(dir, 0, 4);  // external attributes
        put_le(dir, offset, 4);
        dir += name;
    }
    // The directory starts right after the last entry's data, and the end record points there.
    const uint64_t dir_at = uint64_t(out.size());
    out += dir;
    put_le(out, 0x06054b50, 4);
    // Disk numbers are 0: the archive is a single file.
    put_le(out, 0, 4);
    // The count of entries on this disk and the total count are both the number of entries, cut to
    // 2 bytes; there is no zip64 form, so every size and offset field holds 32 bits.
    put_le(out, entries.size(), 2);
    put_le(out, entries.size(), 2);
    put_le(out, uint64_t(dir.size()), 4);
    put_le(out, dir_at, 4);
    put_le(out, 0, 2);
    return out;
}

// The caller supplies the <row> elements, and they are wrapped in a worksheet of the main
// spreadsheet namespace.
inline QByteArray sheet_xml(const char* rows) {
    return QByteArray(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
               "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>") +
           rows + "</sheetData></worksheet>";
}

struct TXlsxSheet {
    QString name;
    QByteArray xml;  // the worksheet part
};

// A workbook of the given sheets (parts xl/worksheets/sheetN.xml), with
// shared texts and styles when given, and any further parts.
inline std::vector<TZipEntry> xlsx_parts(const std::vector<TXlsxSheet>& sheets, const QByteArray& shared = {},
                                         const QByteArray& styles = {}) {
    const QByteArray rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::vector<TZipEntry> parts;
    // The package relation points at xl/workbook.xml, the entry point a reader follows first.
    parts.push_back({"_rels/.rels",
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"" +
                         rel_ns +
                         "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                         "</Relationships>"});
    QByteArray book = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" +
                      rel_ns + "\"><sheets>";
    QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // Sheet i gets sheetId i+1, relation id "rId" plus i+1 and part sheet(i+1).xml. The name is
    // HTML-escaped because it sits inside an attribute.
    for (size_t i = 0; i < sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(qulonglong(i + 1));
        book += "<sheet name=\"" + sheets[i].name.toHtmlEscaped().toUtf8() + "\" sheetId=\"" + n + "\" r:id=\"rId" + n +
                "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel_ns + "/worksheet\" Target=\"worksheets/sheet" + n +
                ".xml\"/>";
        parts.push_back({"xl/worksheets/sheet" + QString::number(i + 1) + ".xml", sheets[i].xml});
    }
    book += "</sheets></workbook>";
    // The shared-text and style relations use ids rS and rT, which cannot clash with the rIdN ids
    // of the sheets.
    if (!shared.isEmpty()) {
        rels += "<Relationship Id=\"rS\" Type=\"" + rel_ns + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        parts.push_back({"xl/sharedStrings.xml", shared});
    }
    if (!styles.isEmpty()) {
        rels += "<Relationship Id=\"rT\" Type=\"" + rel_ns + "/styles\" Target=\"styles.xml\"/>";
        parts.push_back({"xl/styles.xml", styles});
    }
    rels += "</Relationships>";
    // The workbook and its relations are added after the sheet parts, so they come last in the
    // archive.
    parts.push_back({"xl/workbook.xml", book});
    parts.push_back({"xl/_rels/workbook.xml.rels", rels});
    return parts;
}

inline QByteArray xlsx(const std::vector<TXlsxSheet>& sheets, const QByteArray& shared = {},
                       const QByteArray& styles = {}) {
    return zip_archive(xlsx_parts(sheets, shared, styles));
}

using TGrid = std::vector<std::vector<std::string>>;

// The cells from A1 to the far corner of the used range.
inline TGrid grid(const TSheet& s) {
    // Rows and columns run from 0 up to the far edge of the used range, so empty leading rows and
    // columns appear as empty texts. A 2-by-2 range starting at B2 gives a 3-by-3 grid.
    const TSheetRange u = s.used_range();
    TGrid g;
    for (int r = 0; r < u.row + u.rows; ++r) {
        g.emplace_back();
        for (int c = 0; c < u.col + u.cols; ++c) g.back().push_back(s.cell(r, c).toStdString());
    }
    return g;
}

}  // namespace sd::test
