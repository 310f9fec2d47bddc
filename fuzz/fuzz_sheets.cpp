// Feeds workbooks to the sheet readers. The first byte chooses the form of
// the rest: 0 an .xlsx archive as it stands; 1 CSV text; 2 the XML parts of
// a workbook separated by NUL bytes (worksheet, shared texts, styles,
// workbook), packed here into an archive with sound checksums so that the
// XML reading is reached; 3 an .xls file, of which our own code reads the
// container and the declared sheet sizes (the library that reads the cells
// is not ours to fuzz). Whatever reads must keep to the caps; whatever
// fails must leave the workbook it was given as it was.

#include "program/sheets/sheet.h"
#include "program/sheets/sheet_read.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <cstdlib>
#include <zip.h>

namespace {

// Small caps, so that a run spends its time on shapes rather than sizes.
sd::TSheetLimits fuzz_limits() {
    sd::TSheetLimits l;
    l.file_bytes = 1 << 20;
    l.zip_entries = 64;
    l.entry_bytes = 1 << 20;
    l.inflated_bytes = 2 << 20;
    l.rows = 2000;
    l.cols = 200;
    l.cells = 20000;
    l.cell_chars = 1000;
    l.sheets = 8;
    return l;
}

QByteArray pack(const QList<QByteArray>& parts) {
    static const char* const names[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml",
                                        "xl/workbook.xml"};
    const QByteArray book = "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray rels =
        "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "</Relationships>";
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &ze);
    zip_t* za = out ? zip_open_from_source(out, ZIP_TRUNCATE, &ze) : nullptr;
    zip_error_fini(&ze);
    if (!za) {
        if (out) zip_source_free(out);
        return {};
    }
    zip_source_keep(out);
    auto add = [&](const char* name, const QByteArray& data) {
        zip_source_t* s = zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t i = s ? zip_file_add(za, name, s, ZIP_FL_OVERWRITE) : -1;
        if (i < 0 && s) zip_source_free(s);
        if (i >= 0) zip_set_file_compression(za, zip_uint64_t(i), ZIP_CM_STORE, 0);
    };
    for (qsizetype i = 0; i < parts.size() && i < 4; ++i) add(names[i], parts[i]);
    if (parts.size() < 4) add(names[3], book);
    add("xl/_rels/workbook.xml.rels", rels);
    QByteArray bytes;
    if (zip_close(za) == 0 && zip_source_open(out) == 0) {
        char chunk[4096];
        for (zip_int64_t n; (n = zip_source_read(out, chunk, sizeof chunk)) > 0;) bytes.append(chunk, qsizetype(n));
        zip_source_close(out);
    } else {
        zip_discard(za);
    }
    zip_source_free(out);
    return bytes;
}

void check(const sd::TWorkbook& book, const sd::TSheetLimits& l) {
    if (int(book.sheets.size()) > l.sheets) std::abort();
    for (const sd::TSheet& s : book.sheets) {
        const sd::TSheetRange u = s.used_range();
        if (!s.error.isEmpty() && s.cell_count() != 0) std::abort();  // a refused sheet keeps nothing
        if (s.cell_count() > l.cells || int64_t(u.rows) * u.cols < s.cell_count()) std::abort();
        if (s.cell_count() > 0 && (u.row < 0 || u.col < 0 || u.row + u.rows > l.rows || u.col + u.cols > l.cols))
            std::abort();
        if (u.rows == 1 && u.cols == 1 && s.cell(u.row, u.col).isEmpty())
            std::abort();  // a one-cell range is that cell
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const QByteArray in(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const sd::TSheetLimits limits = fuzz_limits();

    sd::TWorkbook book;
    book.sheets.resize(1);
    book.sheets[0].name = QStringLiteral("before");
    QString err;
    bool ok = false;
    if (data[0] % 4 == 3) {
        int64_t cells = -1;
        if (sd::sheets::xls_declared_cells(in, &cells) && cells < 0) std::abort();
        return 0;
    }
    switch (data[0] % 4) {
    case 0:
        ok = sd::read_xlsx_bytes(in, book, &err, limits);
        break;
    case 1:
        ok = sd::read_csv_bytes(in, QStringLiteral("csv"), book, &err, limits);
        break;
    default:
        ok = sd::read_xlsx_bytes(pack(in.split('\0')), book, &err, limits);
        break;
    }
    if (!ok) {
        if (err.isEmpty() || book.sheets.size() != 1 || book.sheets[0].name != QLatin1String("before")) std::abort();
        return 0;
    }
    check(book, limits);
    return 0;
}
