// Device numbers read from the files an operator imports: text files, one
// column of an .xlsx or .xls workbook, and files that cannot be read.

#include "core/tree/dev_import.h"

#include "base/textfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sd;

namespace {

using Numbers = std::vector<std::string>;

// Workbooks of tests/data/sheets: devs.xlsx (make_devs_xlsx.py) and the .xls
// of the sheet reader tests, written by a spreadsheet writer.
QString fixture(const char* name) { return QStringLiteral(SIGNDESK_SOURCE_DIR "/tests/data/sheets/") + QLatin1String(name); }

QString put(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    return path;
}

}  // namespace

TEST(DevImport, TextValues) {
    struct Case {
        const char* text;
        Numbers numbers;
        int short_values, invalid, repeats;
    } cases[] = {
        {"AB00000001\nAB00000002\n", {"AB00000001", "AB00000002"}, 0, 0, 0},
        {"  AB00000001 \r\n\r\nAB0000002\r\n", {"AB00000001"}, 1, 0, 0},       // nine characters: skipped
        {"XYZ1000000001\n", {"1000000001"}, 0, 0, 0},                           // the last ten of a longer value
        {"AB00000001,AB00000002;AB00000003\tAB00000004", {"AB00000001", "AB00000002", "AB00000003", "AB00000004"}, 0, 0, 0},
        {"AB\\0000001\nAB00000001\nAB00000001\nXXAB00000001\n", {"AB00000001"}, 0, 1, 2},
        {"", {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const TDevNumbers got = dev_numbers_from_text(QString::fromUtf8(c.text));
        EXPECT_EQ(got.numbers, c.numbers) << c.text;
        EXPECT_EQ(got.short_values, c.short_values) << c.text;
        EXPECT_EQ(got.invalid, c.invalid) << c.text;
        EXPECT_EQ(got.repeats, c.repeats) << c.text;
    }
}

TEST(DevImport, TextFileInUtf16) {
    QTemporaryDir dir;
    const QString path = dir.filePath("devs.txt");
    ASSERT_TRUE(write_text_file(path, QStringLiteral("设备编号\r\n1000000001\r\n1000000002\r\n")));
    EXPECT_FALSE(dev_numbers_file_is_sheet(path));
    TDevNumbers got;
    QString err;
    ASSERT_TRUE(read_dev_numbers(path, 7, got, &err)) << err.toStdString();  // a text file has no columns
    EXPECT_EQ(got.numbers, (Numbers{"1000000001", "1000000002"}));
    EXPECT_EQ(got.short_values, 1);
}

TEST(DevImport, WorkbookColumn) {
    const QString xlsx = fixture("devs.xlsx");
    const QString xls = fixture("book.xls");
    struct Case {
        QString path;
        int column;
        Numbers numbers;
        int short_values;
    } cases[] = {
        {xlsx, 2, {"1000000001", "AB00000002"}, 1},  // the first sheet only; the header is too short
        {xlsx, 1, {}, 2},
        {xlsx, 9, {}, 0},                                  // beyond the used range: nothing
        {xls, 2, {"2024-05-01", "4567890123"}, 3},        // any text of ten characters counts, as the rule says
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(dev_numbers_file_is_sheet(c.path));
        TDevNumbers got;
        QString err;
        ASSERT_TRUE(read_dev_numbers(c.path, c.column, got, &err)) << err.toStdString();
        EXPECT_EQ(got.numbers, c.numbers) << c.path.toStdString() << " column " << c.column;
        EXPECT_EQ(got.short_values, c.short_values) << c.path.toStdString() << " column " << c.column;
    }
}

TEST(DevImport, UnreadableFilesSayWhy) {
    QTemporaryDir dir;
    const QString good = fixture("devs.xlsx");
    struct Case {
        QString path;
        int column;
    } cases[] = {
        {dir.filePath("missing.txt"), 1},
        {put(dir, "broken.xlsx", QByteArray("PK\x03\x04") + " not a zip at all"), 1},
        {put(dir, "named.xls", "plain text in a file named .xls"), 1},
        {good, 0},
        {good, 100000},
    };
    for (const Case& c : cases) {
        TDevNumbers got;
        got.numbers = {"kept"};
        QString err;
        EXPECT_FALSE(read_dev_numbers(c.path, c.column, got, &err)) << c.path.toStdString();
        EXPECT_FALSE(err.isEmpty()) << c.path.toStdString();
        EXPECT_EQ(got.numbers, Numbers{"kept"}) << c.path.toStdString();
    }
}
