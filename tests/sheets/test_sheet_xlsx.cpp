// .xlsx workbooks: cell kinds, shared and inline texts, dates by style,
// sparse rows and cells without references, part names resolved through
// the relationships; and the refusals: archives that are no workbook, zip
// bombs, too many entries, sheets beyond the caps.

#include "sheet_test_util.h"

#include <gtest/gtest.h>

using namespace sd;
using namespace sd::test;

namespace {

// Builds .xlsx archives in memory with the test helpers and reads them with read_xlsx_bytes. It
// checks what each kind of cell becomes, how parts are found through the relationship files, and
// how limits and malformed input are refused. Two parameterised suites keep the two kinds of
// failure apart. A workbook-level refusal returns false, sets err and leaves no sheets. A fault in
// one sheet keeps the workbook readable, puts the message in that sheet's error and lets its
// neighbours read normally. Each case starts from the default TSheetLimits, and with() changes a
// single field.
const char* const kShared =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"99\" uniqueCount=\"99\">"
    "<si><t>甲</t></si>"
    "<si><r><t>Hel</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">lo </t></r><rPh sb=\"0\" "
    "eb=\"1\"><t>guide</t></rPh></si>"
    "<si><t>line_x000A_two</t></si>"
    "</sst>";

// Style 1 a built-in date format, style 2 a format of the workbook's own
// with date and time; the cell-style list before them does not count.
const char* const kStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd hh:mm\"/></numFmts>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
    "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
    "<xf numFmtId=\"165\"/></cellXfs></styleSheet>";

TEST(SheetXlsx, CellsOfEveryKind) {
    // A1 and B1 point into the shared list. B1's rich runs join to "Hello " and its phonetic guide
    // text is dropped. A5's item 2 turns _x000A_ into a line feed. B2 uses style 1 (built-in
    // format 14, a date) and C2 uses style 2 (custom format 164, date and time).
    const QByteArray first = sheet_xml(
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
        "<c r=\"C1\" t=\"inlineStr\"><is><t>inline</t></is></c></row>"
        "<row r=\"2\"><c r=\"A2\"><v>42</v></c><c r=\"B2\" s=\"1\"><v>45413</v></c><c r=\"C2\" "
        "s=\"2\"><v>45413.5</v></c>"
        "<c r=\"D2\" t=\"b\"><v>1</v></c><c r=\"E2\" t=\"e\"><v>#DIV/0!</v></c>"
        "<c r=\"F2\" t=\"str\"><f>A1&amp;B1</f><v>ab</v></c><c r=\"G2\" s=\"0\"/></row>"
        "<row r=\"5\"><c t=\"s\"><v>2</v></c><c><v>0.30000000000000004</v></c></row>"
        "<row r=\"12\"><c r=\"AB12\"><v>1.5</v></c></row>");
    // Rows and cells without r follow on from the previous one: the empty <c/> still takes column
    // A, so 2 lands in B2.
    const QByteArray second = sheet_xml("<row><c><v>1</v></c></row><row><c/><c><v>2</v></c></row>");
    TWorkbook book;
    QString err;
    ASSERT_TRUE(read_xlsx_bytes(xlsx({{"计划", first}, {"Two & more", second}}, kShared, kStyles), book, &err))
        << err.toStdString();
    ASSERT_EQ(book.sheets.size(), 2u);
    const TSheet& s = book.sheets[0];
    EXPECT_EQ(s.name, QStringLiteral("计划"));
    EXPECT_TRUE(s.error.isEmpty()) << s.error.toStdString();
    // 12 rows and 28 columns from the top-left corner, because AB12 is zero-based row 11, column
    // 27.
    EXPECT_EQ(s.used_range(), (TSheetRange{0, 0, 12, 28}));
    const struct {
        const char* ref;
        const char* text;
    } cells[] = {{"A1", "甲"},         {"B1", "Hello "},
                 {"C1", "inline"},     {"A2", "42"},
                 {"B2", "2024-05-01"}, {"C2", "2024-05-01 12:00:00"},
                 {"D2", "TRUE"},       {"E2", "#DIV/0!"},
                 {"F2", "ab"},         {"G2", ""},
                 {"A5", "line\ntwo"},  {"B5", "0.3"},
                 {"AB12", "1.5"},      {"C5", ""}};
    for (const auto& c : cells) {
        int row = 0, col = 0;
        ASSERT_TRUE(parse_cell_ref(QString::fromLatin1(c.ref), &row, &col));
        // The row-5 cells without r take A5 and B5 in order; C5 is never written and reads as "".
        EXPECT_EQ(s.cell(row, col).toStdString(), c.text) << c.ref;
    }
    // Thirteen positions carry an element, but G2 has no value, so 12 cells are counted.
    EXPECT_EQ(s.cell_count(), 12);
    EXPECT_EQ(book.sheets[1].name, QStringLiteral("Two & more"));
    EXPECT_EQ(grid(book.sheets[1]), (TGrid{{"1", ""}, {"", "2"}}));
}

// Parts where the relationships put them: the workbook elsewhere than
// usual, sheet targets relative with ".." and absolute, a chart sheet
// (no cells) left out, the order that of the workbook's list.
TEST(SheetXlsx, PartsFoundThroughTheRelationships) {
    const QByteArray ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray rels_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
    // Each part is reached only through a relationship. The root file points at /book/main.xml,
    // and "../cells/one.xml" is resolved against book/ to cells/one.xml. "/cells/two%20b.xml" must
    // find the part stored as "CELLS/TWO B.XML", so the name is percent-decoded and compared
    // without regard to case. "./s.xml" finds the styles beside the workbook.
    const std::vector<TZipEntry> parts = {
        {"_rels/.rels", "<Relationships xmlns=\"" + rels_ns + "\"><Relationship Id=\"a\" Type=\"" + ns +
                            "/officeDocument\" Target=\"/book/main.xml\"/></Relationships>"},
        {"book/main.xml", "<workbook xmlns:r=\"" + ns +
                              "\"><workbookPr date1904=\"1\"/><sheets>"
                              "<sheet name=\"Second\" r:id=\"r2\"/><sheet name=\"Chart\" r:id=\"r3\"/>"
                              "<sheet name=\"First\" r:id=\"r1\"/></sheets></workbook>"},
        {"book/_rels/main.xml.rels", "<Relationships xmlns=\"" + rels_ns +
                                         "\">"
                                         "<Relationship Id=\"r1\" Type=\"" +
                                         ns +
                                         "/worksheet\" Target=\"../cells/one.xml\"/>"
                                         "<Relationship Id=\"r2\" Type=\"" +
                                         ns +
                                         "/worksheet\" Target=\"/cells/two%20b.xml\"/>"
                                         "<Relationship Id=\"r3\" Type=\"" +
                                         ns +
                                         "/chartsheet\" Target=\"charts/c.xml\"/>"
                                         "<Relationship Id=\"r4\" Type=\"" +
                                         ns +
                                         "/styles\" Target=\"./s.xml\"/>"
                                         "</Relationships>"},
        {"book/s.xml", "<styleSheet><cellXfs><xf numFmtId=\"14\"/></cellXfs></styleSheet>"},
        {"cells/one.xml", sheet_xml("<row><c><v>1</v></c></row>")},
        {"CELLS/TWO B.XML", sheet_xml("<row><c s=\"0\"><v>0</v></c></row>")},
    };
    TWorkbook book;
    QString err;
    ASSERT_TRUE(read_xlsx_bytes(zip_archive(parts), book, &err)) << err.toStdString();
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].name, QStringLiteral("Second"));
    // Style 0 of book/s.xml has number format 14, and under date1904 the value 0 is the first day
    // of 1904.
    EXPECT_EQ(book.sheets[0].cell(0, 0), QStringLiteral("1904-01-01"));  // the 1904 date system
    EXPECT_EQ(book.sheets[1].name, QStringLiteral("First"));
    // First's cell has no s attribute, so 1 stays a plain number.
    EXPECT_EQ(book.sheets[1].cell(0, 0), QStringLiteral("1"));
}

struct RefusedCase {
    const char* name;
    QByteArray bytes;
    TSheetLimits limits;
    const char* message;  // part of the error
};

// Lets gtest print each case by its name instead of dumping the byte array.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// A captureless lambda converts to this function pointer, so each case states only the one limit
// it lowers.
TSheetLimits with(void (*set)(TSheetLimits&)) {
    TSheetLimits l;
    set(l);
    return l;
}

// Replaces the data of the only sheet and the size its directory entry declares, so the stored
// bytes and the stated size can disagree.
std::vector<TZipEntry> with_sheet_part(QByteArray data, int64_t declared) {
    std::vector<TZipEntry> parts = xlsx_parts({{"S", sheet_xml("")}});
    for (TZipEntry& e : parts)
        if (e.name == QLatin1String("xl/worksheets/sheet1.xml")) {
            e.data = std::move(data);
            e.declared = declared;
        }
    return parts;
}

std::vector<RefusedCase> refused_cases() {
    std::vector<TZipEntry> many = xlsx_parts({{"S", sheet_xml("")}});
    // 4100 extra empty entries put the archive over 4096 files, however many base parts there are.
    for (int i = 0; i < 4100; ++i) many.push_back({"pad/" + QString::number(i), "", -1, false});
    std::vector<TZipEntry> three =
        xlsx_parts({{"A", QByteArray(400000, ' ')}, {"B", QByteArray(400000, ' ')}, {"C", QByteArray(400000, ' ')}});
    return {
        {"not_a_zip", "plain text, not an archive", {}, "no zip directory"},
        {"no_workbook", zip_archive({{"readme.txt", "hello"}}), {}, "no workbook part"},
        {"doctype",
         zip_archive({{"xl/workbook.xml", "<!DOCTYPE workbook [<!ENTITY a \"aaaa\">]><workbook/>"}}),
         {},
         "document type declarations are not allowed"},
        {"too_many_entries", zip_archive(many), {}, "more than 4096 files"},
        // The directory states 100 MB: refused before anything is unpacked.
        {"bomb_declared",
         zip_archive(with_sheet_part("<worksheet/>", int64_t(100) << 20)),
         {},
         "\"xl/worksheets/sheet1.xml\" unpacks to more than 64 MB"},
        // The directory understates: 4 MB of zeros that claim 100 bytes stop at the cap while unpacking.
        {"bomb_understated", zip_archive(with_sheet_part(QByteArray(4 << 20, '\0'), 100)),
         with([](TSheetLimits& l) { l.entry_bytes = 1 << 20; }), "unpacks to more than 1 MB"},
        {"bomb_in_all", zip_archive(three), with([](TSheetLimits& l) { l.inflated_bytes = 1 << 20; }),
         "unpacks to more than 1 MB in all"},
        {"too_many_sheets", xlsx({{"A", sheet_xml("")}, {"B", sheet_xml("")}}),
         with([](TSheetLimits& l) { l.sheets = 1; }), "more than 1 sheets"},
    };
}

class SheetXlsxRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(SheetXlsxRefused, WithAClearMessage) {
    const RefusedCase& c = GetParam();
    TWorkbook book;
    QString err;
    EXPECT_FALSE(read_xlsx_bytes(c.bytes, book, &err, c.limits));
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.message))) << err.toStdString();
    // A refused workbook must also leave book without sheets, so no partial result reaches the
    // caller.
    EXPECT_TRUE(book.sheets.empty());
}

// The name lambda turns each case's name into the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Cases, SheetXlsxRefused, ::testing::ValuesIn(refused_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Sheets that cannot be read carry their error; the others are read.
struct BadSheetCase {
    const char* name;
    QByteArray xml;
    TSheetLimits limits;
    const char* message;
};

void PrintTo(const BadSheetCase& c, std::ostream* os) { *os << c.name; }

class SheetXlsxBadSheet : public ::testing::TestWithParam<BadSheetCase> {};

TEST_P(SheetXlsxBadSheet, RefusedAloneWithAClearMessage) {
    const BadSheetCase& c = GetParam();
    TWorkbook book;
    QString err;
    // Good comes first, so the test shows that a bad sheet stops neither the call nor the reading
    // of the other sheet.
    ASSERT_TRUE(read_xlsx_bytes(
        xlsx({{"Good", sheet_xml("<row><c><v>7</v></c></row>")}, {"Bad", c.xml}}, "<sst><si><t>x</t></si></sst>"), book,
        &err, c.limits))
        << err.toStdString();
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].cell(0, 0), QStringLiteral("7"));
    EXPECT_TRUE(book.sheets[0].error.isEmpty());
    EXPECT_TRUE(book.sheets[1].error.contains(QString::fromUtf8(c.message))) << book.sheets[1].error.toStdString();
    // A refused sheet keeps none of its cells, even those read before the fault, such as the first
    // two of too_many_cells.
    EXPECT_EQ(book.sheets[1].cell_count(), 0);
}

// AMK is 1*676 + 13*26 + 11 = 1025, the first column past 1024; row 100001 is one past the 100000
// rows; index 5 points past the single shared item.
INSTANTIATE_TEST_SUITE_P(
    Cases, SheetXlsxBadSheet,
    ::testing::Values(BadSheetCase{"over_wide",
                                   sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"AMK1\"><v>2</v></c></row>"),
                                   {},
                                   "Sheet \"Bad\" is wider than 1024 columns (cell AMK1)"},
                      BadSheetCase{"over_long",
                                   sheet_xml("<row r=\"100001\"><c r=\"B100001\"><v>1</v></c></row>"),
                                   {},
                                   "Sheet \"Bad\" is longer than 100000 rows (cell B100001)"},
                      BadSheetCase{"long_text", sheet_xml("<row><c t=\"inlineStr\"><is><t>abcd</t></is></c></row>"),
                                   with([](TSheetLimits& l) { l.cell_chars = 3; }),
                                   "cell A1 holds more than 3 characters"},
                      BadSheetCase{"too_many_cells",
                                   sheet_xml("<row><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c></row>"),
                                   with([](TSheetLimits& l) { l.cells = 2; }), "holds more than 2 cells"},
                      BadSheetCase{"bad_reference",
                                   sheet_xml("<row><c r=\"A0\"><v>1</v></c></row>"),
                                   {},
                                   "cell reference \"A0\" is not valid"},
                      BadSheetCase{"shared_text_missing",
                                   sheet_xml("<row><c r=\"C3\" t=\"s\"><v>5</v></c></row>"),
                                   {},
                                   "cell C3 refers to a shared text that is not there"},
                      BadSheetCase{"not_xml", "<worksheet><sheetData><row>", {}, "is not valid XML"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SheetXlsx, MissingSheetPart) {
    std::vector<TZipEntry> parts = xlsx_parts({{"Gone", sheet_xml("")}});
    // With every worksheet part removed, the workbook's sheet list names a part that is absent;
    // the read still succeeds and only that sheet carries the error.
    std::erase_if(parts, [](const TZipEntry& e) { return e.name.startsWith(QLatin1String("xl/worksheets/")); });
    TWorkbook book;
    ASSERT_TRUE(read_xlsx_bytes(zip_archive(parts), book));
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_TRUE(book.sheets[0].error.contains(QLatin1String("its part is missing")))
        << book.sheets[0].error.toStdString();
}

}  // namespace
