// .xls workbooks (fixtures written by tests/data/sheets/make_xls.py), the
// choice of reader by content, cell references and the texts of numbers
// and dates.

#include "base/textfile.h"
#include "sheet_test_util.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sd;
using namespace sd::test;

namespace {

// Tests the workbook readers on fixture files and on bytes built inside the tests. The .xls reader
// gets intact, mini-stream, oversized and damaged files; read_workbook must pick its reader from
// the content; and the helpers that turn cell references, numbers and dates into text are checked.
// Oversized and damaged inputs are patched copies of book.xls, written into a QTemporaryDir that
// removes them when the test ends. fixture_bytes gives an empty array when reading fails, so a
// missing fixture shows up in the later assertions.
QString fixture(const char* name) {
    return QStringLiteral(SIGNDESK_SOURCE_DIR "/tests/data/sheets/") + QLatin1String(name);
}

QByteArray fixture_bytes(const char* name) {
    const auto bytes = read_file_bytes(fixture(name), 1 << 20);
    return bytes ? *bytes : QByteArray();
}

TEST(SheetXls, SheetsAndCells) {
    TWorkbook book;
    QString err;
    ASSERT_TRUE(read_xls_file(fixture("book.xls"), book, &err)) << err.toStdString();
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].name, QStringLiteral("节目表"));
    // grid lays out the whole sheet as rows of texts: the date cell comes out as a date text, and
    // the 13-digit number keeps all its digits instead of an exponent.
    EXPECT_EQ(grid(book.sheets[0]), (TGrid{{"名称", "数量"},
                                           {"欢迎光临", "42"},
                                           {"价格", "3.25"},
                                           {"日期", "2024-05-01"},
                                           {"设备", "1234567890123"}}));
    EXPECT_EQ(book.sheets[1].name, QStringLiteral("Sparse"));
    // The range reads as first row, first column, row count, column count: the cells D2 and C5
    // span rows 2 to 5 and columns C to D, which gives {1, 2, 4, 2}.
    EXPECT_EQ(book.sheets[1].used_range(), (TSheetRange{1, 2, 4, 2}));
    // Each cell of Sparse holds its own reference, so reading C5 at (4, 2) confirms the zero-based
    // row and column mapping.
    EXPECT_EQ(book.sheets[1].cell(4, 2), QStringLiteral("C5"));
    EXPECT_EQ(book.sheets[1].cell(1, 3), QStringLiteral("D2"));
}

// A workbook stream under 4096 bytes lies in the container's mini stream.
TEST(SheetXls, SmallWorkbookInTheMiniStream) {
    TWorkbook book;
    QString err;
    ASSERT_TRUE(read_xls_file(fixture("small.xls"), book, &err)) << err.toStdString();
    ASSERT_EQ(book.sheets.size(), 1u);
    // Cells that are absent come out as empty texts in the grid.
    EXPECT_EQ(grid(book.sheets[0]), (TGrid{{"小", ""}, {"", "7"}}));
}

// A sheet that declares 65535 x 255 cells in a file of a few kilobytes:
// the reading library would set aside room for all of them at once.
TEST(SheetXls, DeclaredSizeRefusedBeforeReading) {
    QByteArray bytes = fixture_bytes("book.xls");
    // The bytes right after the first occurrence of this marker are overwritten below; a miss
    // returns -1, which ASSERT_GT rejects.
    const qsizetype at = bytes.indexOf(QByteArray("\x00\x02\x0E\x00", 4));
    ASSERT_GT(at, 0);
    QByteArray dims;
    // Two 4-byte and two 2-byte little-endian fields, 0 and 65535 and then 0 and 255, give the
    // 65535 x 255 size named above.
    put_le(dims, 0, 4);
    put_le(dims, 65535, 4);
    put_le(dims, 0, 2);
    put_le(dims, 255, 2);
    // The patch has the same length as the bytes it replaces, so every other offset in the file
    // stays where it was.
    bytes.replace(at + 4, dims.size(), dims);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.xls"));
    ASSERT_TRUE(write_file_atomic(path, bytes));
    TWorkbook book;
    QString err;
    EXPECT_FALSE(read_xls_file(path, book, &err));
    // The error must name the declared-size limit, so the file is refused by that check and not by
    // some later read failure.
    EXPECT_TRUE(err.contains(QLatin1String("declare more than 1000000 cells"))) << err.toStdString();
}

// Builds the value from the highest byte down, so the bytes 01 02 00 00 give 0x0201 = 513; the
// uint8_t cast stops bytes above 0x7F from sign-extending.
uint64_t le32(const QByteArray& b, qsizetype at) {
    uint64_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b[at + i]);
    return v;
}

// The cases are the first 1000 bytes, the first 512 bytes alone, and a copy whose sector chain
// loops back on itself.
TEST(SheetXls, DamagedFilesRefused) {
    const QByteArray whole = fixture_bytes("book.xls");
    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"truncated", whole.left(1000)},
        {"header_only", whole.left(512)},
        {"directory_loop",
         [&] {
             // The directory's sector names itself as the next one.
             QByteArray b = whole, self;
             // (fat + 1) * 512 puts sector fat after the first 512 bytes, and 4 * dir picks entry
             // dir inside it; for example fat 0 and dir 1 give offset 516. Writing dir into that
             // entry makes the chain point back at itself.
             const uint32_t dir = uint32_t(le32(b, 0x30)), fat = uint32_t(le32(b, 0x4C));
             put_le(self, dir, 4);
             b.replace(qsizetype(fat + 1) * 512 + 4 * dir, 4, self);
             return b;
         }()},
    };
    // Every damaged case must fail with the same opening words, whatever its fault.
    for (const auto& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name) + QStringLiteral(".xls"));
        ASSERT_TRUE(write_file_atomic(path, c.bytes));
        TWorkbook book;
        QString err;
        EXPECT_FALSE(read_xls_file(path, book, &err)) << c.name;
        EXPECT_TRUE(err.startsWith(QLatin1String("The .xls workbook cannot be read")))
            << c.name << ": " << err.toStdString();
    }
}

// The reader follows the content; the name decides only for text.
TEST(SheetWorkbook, ReaderChosenByContent) {
    QTemporaryDir dir;
    const struct {
        const char* file;
        QByteArray bytes;
        const char* a1;  // nullptr: refused
        const char* refused;
    } cases[] = {
        {"xls_named_dat.dat", fixture_bytes("book.xls"), "名称", nullptr},
        {"zip_named_csv.csv", xlsx({{"S", sheet_xml("<row><c t=\"inlineStr\"><is><t>z</t></is></c></row>")}}), "z",
         nullptr},
        {"list.txt", "10001,x\n", "10001", nullptr},
        {"fake.xlsx", "a,b\n", nullptr, "not a workbook"},
        {"fake.xls", "<html></html>", nullptr, "not a workbook"},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.file));
        ASSERT_TRUE(write_file_atomic(path, c.bytes));
        TWorkbook book;
        QString err;
        // The .xls bytes named .dat and the zip named .csv are read by their content. A .xlsx or
        // .xls name on bytes of the wrong kind is refused, not passed to a reader.
        const bool ok = read_workbook(path, book, &err);
        // A null a1 marks a case that must fail with the refused text.
        if (!c.a1) {
            EXPECT_FALSE(ok) << c.file;
            EXPECT_TRUE(err.contains(QLatin1String(c.refused))) << c.file << ": " << err.toStdString();
            continue;
        }
        ASSERT_TRUE(ok) << c.file << ": " << err.toStdString();
        ASSERT_FALSE(book.sheets.empty());
        // The first cell shows which reader parsed the file.
        EXPECT_EQ(book.sheets[0].cell(0, 0).toStdString(), c.a1) << c.file;
    }
    TWorkbook book;
    QString err;
    // A file that does not exist fails before any reader is chosen.
    EXPECT_FALSE(read_workbook(dir.filePath(QStringLiteral("absent.xlsx")), book, &err));
    EXPECT_TRUE(err.startsWith(QLatin1String("The file cannot be opened"))) << err.toStdString();
    TSheetLimits small;
    // A file_bytes cap of 4 against the 5-byte file "12345": the size check refuses it and names
    // the cap.
    small.file_bytes = 4;
    ASSERT_TRUE(write_file_atomic(dir.filePath(QStringLiteral("big.csv")), "12345"));
    EXPECT_FALSE(read_workbook(dir.filePath(QStringLiteral("big.csv")), book, &err, small));
    EXPECT_TRUE(err.contains(QLatin1String("larger than 4 bytes"))) << err.toStdString();
}

TEST(SheetRefs, ParsedAndNamed) {
    const struct {
        const char* ref;
        int row, col;  // -1: not a reference
    } cases[] = {
        {"A1", 0, 0},     {"Z9", 8, 25},        {"AA1", 0, 26},    {"ab12", 11, 27}, {"XFD1048576", 1048575, 16383},
        {"XFE1", -1, -1}, {"A1048577", -1, -1}, {"A0", -1, -1},    {"1A", -1, -1},   {"A", -1, -1},
        {"", -1, -1},     {"A1 ", -1, -1},      {"AAAA1", -1, -1}, {"A-1", -1, -1},  {"A99999999999", -1, -1}};
    for (const auto& c : cases) {
        // The -7 sentinels make sure a refused reference is not read back with leftover values.
        int row = -7, col = -7;
        // The letters count in base 26 from A = 1, minus one, so AB is 1*26 + 2 - 1 = 27, and the
        // row goes from 12 to 11. XFD1048576 is the largest reference accepted. One more column or
        // row is refused, and so are row 0, digits before letters, a trailing space, four letters,
        // a sign and a row that overflows.
        const bool ok = parse_cell_ref(QString::fromLatin1(c.ref), &row, &col);
        EXPECT_EQ(ok, c.row >= 0) << c.ref;
        if (!ok) continue;
        EXPECT_EQ(row, c.row) << c.ref;
        EXPECT_EQ(col, c.col) << c.ref;
        // cell_ref gives back the upper-case form, so "ab12" comes back as "AB12".
        EXPECT_EQ(cell_ref(row, col), QString::fromLatin1(c.ref).toUpper());
    }
}

TEST(SheetTexts, NumbersAndDates) {
    const struct {
        double v;
        const char* text;
    } numbers[] = {{42, "42"},
                   {-0.5, "-0.5"},
                   {3.25, "3.25"},
                   {1234567890123, "1234567890123"},
                   {0.1 + 0.2, "0.3"},
                   {1e20, "1E+20"},
                   {123456789012345678.0, "1.23456789012346E+17"}};
    // Texts keep 15 significant digits, so 0.1 + 0.2 prints as 0.3 and 123456789012345678 rounds
    // to 1.23456789012346E+17; 1e20 switches to E notation while 1234567890123 stays whole.
    for (const auto& n : numbers) EXPECT_EQ(sheet_number_text(n.v).toStdString(), n.text) << n.text;
    EXPECT_EQ(sheet_date_text(45413, TSheetTime::date, false), QStringLiteral("2024-05-01"));
    // The fraction of the day gives the time: 0.75 of 24 hours is 18:00:00.
    EXPECT_EQ(sheet_date_text(45413.75, TSheetTime::time, false), QStringLiteral("18:00:00"));
    EXPECT_EQ(sheet_date_text(45413.5, TSheetTime::date_time, false), QStringLiteral("2024-05-01 12:00:00"));
    EXPECT_EQ(sheet_date_text(1, TSheetTime::date, false), QStringLiteral("1900-01-01"));
    // Serial 1 is 1900-01-01 and 59 is February 28, yet 61 is March 1 and not March 2, so one
    // serial between them is skipped.
    EXPECT_EQ(sheet_date_text(59, TSheetTime::date, false), QStringLiteral("1900-02-28"));
    EXPECT_EQ(sheet_date_text(61, TSheetTime::date, false), QStringLiteral("1900-03-01"));
    // In the 1904 system, serial 0 is already a date, 1904-01-01.
    EXPECT_EQ(sheet_date_text(0, TSheetTime::date, true), QStringLiteral("1904-01-01"));
    EXPECT_EQ(sheet_date_text(-1, TSheetTime::date, false), QStringLiteral("-1"));  // no date: the number
}

}  // namespace
