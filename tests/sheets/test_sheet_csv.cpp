// CSV files: separators, quoting, line ends, encodings, and the refusals.

#include "base/codepage.h"
#include "sheet_test_util.h"

#include <gtest/gtest.h>

using namespace sd;
using namespace sd::test;

namespace {

// One case of the table: input bytes and either the expected cells or part of the expected error,
// read under the given limits; {} means the default limits.
struct CsvCase {
    const char* name;
    QByteArray bytes;
    TGrid cells;          // from A1; empty when refused
    const char* refused;  // part of the error, or nullptr
    TSheetLimits limits;
};

// Makes gtest print the case name instead of dumping the raw bytes.
void PrintTo(const CsvCase& c, std::ostream* os) { *os << c.name; }

// Three columns and five characters per cell, small enough that the refusal cases can reach both
// limits with a few bytes.
TSheetLimits narrow() {
    TSheetLimits l;
    l.cols = 3;
    l.cell_chars = 5;
    return l;
}

// Writes the FF FE mark, then each UTF-16 code unit with its low byte first.
QByteArray utf16le(const QString& s) {
    QByteArray out("\xFF\xFE", 2);
    for (QChar c : s) out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return out;
}

// The grid only reaches the used range, so trailing empty fields vanish (",,x," gives three cells)
// and short rows are padded to the widest ("z" gets an empty second cell). A semicolon or tab
// separator is detected from the text, and "sep=;" names one outright. Empty fields beyond the
// column cap do not count against it, while a real value in column D does.
std::vector<CsvCase> csv_cases() {
    return {
        {"plain", "a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}, nullptr, {}},
        {"crlf_and_no_final_end", "a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}, nullptr, {}},
        {"cr_only", "a\rb\r", {{"a"}, {"b"}}, nullptr, {}},
        {"semicolons_detected", "a;b,c;d\n1;2,5;3", {{"a", "b,c", "d"}, {"1", "2,5", "3"}}, nullptr, {}},
        {"tabs_detected", "a\tb\n1\t2", {{"a", "b"}, {"1", "2"}}, nullptr, {}},
        {"separator_named", "sep=;\r\na;b,c", {{"a", "b,c"}}, nullptr, {}},
        {"quoted_separator_and_quotes", "\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}, nullptr, {}},
        {"quoted_line_ends", "\"one\r\ntwo\",\"3\nfour\"\nz", {{"one\r\ntwo", "3\nfour"}, {"z", ""}}, nullptr, {}},
        {"text_after_closing_quote_kept", "\"ab\"cd,e", {{"abcd", "e"}}, nullptr, {}},
        {"quote_inside_unquoted_field", "5\" disc,x", {{"5\" disc", "x"}}, nullptr, {}},
        {"empty_lines_are_empty_rows", "a\n\n\nb\n", {{"a"}, {""}, {""}, {"b"}}, nullptr, {}},
        {"empty_fields", ",,x,\n", {{"", "", "x"}}, nullptr, {}},
        {"utf8_mark", "\xEF\xBB\xBF名称,数量\n", {{"名称", "数量"}}, nullptr, {}},
        {"utf8_without_mark", "名称,数量\n", {{"名称", "数量"}}, nullptr, {}},
        {"utf16_mark", utf16le(QStringLiteral("甲,乙\r\n1,2")), {{"甲", "乙"}, {"1", "2"}}, nullptr, {}},
        {"code_page",
         QByteArray::fromStdString(to_codepage(QStringLiteral("设备,编号"))),
         {{"设备", "编号"}},
         nullptr,
         {}},
        {"nothing", "", {}, nullptr, {}},
        {"quote_not_closed", "a,b\n\"open,\nstill", {}, "the quoted field that starts on line 2 is not closed", {}},
        {"too_wide", "1,2,3\n1,2,3,4", {}, "Sheet \"t\" is wider than 3 columns (cell D2)", narrow()},
        {"empty_fields_past_the_cap_cost_nothing", "1,,,,,,\n", {{"1"}}, nullptr, narrow()},
        {"too_long", "abc,\"abcdef\"", {}, "cell B1 holds more than 5 characters", narrow()},
    };
}

class SheetCsv : public ::testing::TestWithParam<CsvCase> {};

TEST_P(SheetCsv, Cells) {
    const CsvCase& c = GetParam();
    // The code-page case is encoded with to_codepage and only decodes as expected when that code
    // page is GBK, so the test first checks it.
    ASSERT_EQ(codepage(), "GBK");
    TWorkbook book;
    QString err;
    const bool ok = read_csv_bytes(c.bytes, QStringLiteral("t"), book, &err, c.limits);
    if (c.refused) {
        EXPECT_FALSE(ok);
        // A refusal only has to contain the expected phrase, not match the whole message.
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.refused))) << err.toStdString();
        return;
    }
    ASSERT_TRUE(ok) << err.toStdString();
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_EQ(book.sheets[0].name, QStringLiteral("t"));
    EXPECT_EQ(grid(book.sheets[0]), c.cells);
}

// Each instance is named after its case, so every name must be a valid gtest name made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SheetCsv, ::testing::ValuesIn(csv_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
