#include "base/codepage.h"
#include "base/datetime.h"
#include "base/md5.h"
#include "base/textfile.h"

#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace sd;

TEST(CodePage, ChineseRoundTripAndUnknownCharacters) {
    ASSERT_TRUE(set_codepage("GBK"));
    const QString text = QString::fromUtf8("一二三AB");
    const std::string bytes = to_codepage(text);
    EXPECT_EQ(bytes.size(), 8u);
    EXPECT_EQ(uint8_t(bytes[0]), 0xD2);
    EXPECT_EQ(from_codepage(bytes), text);
    EXPECT_EQ(codepage_length(text), 8u);
    // A character the code page lacks costs one '?', not the rest of the text.
    EXPECT_EQ(to_codepage(QString::fromUtf8("a😀b")), "a?b");
    EXPECT_FALSE(set_codepage("NO-SUCH-CODEPAGE"));
    EXPECT_EQ(codepage(), "GBK");
    // Invalid bytes decode to replacement characters, never to nothing.
    EXPECT_EQ(from_codepage(std::string("a\xFF", 2)).size(), 2);
}

TEST(TextFile, Utf16WithMarkAndLegacyFallback) {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.txt");
    const QString text = QString::fromUtf8("设备 ok\n");
    ASSERT_TRUE(write_text_file(path, text));
    auto raw = read_file_bytes(path, 1000);
    ASSERT_TRUE(raw);
    EXPECT_EQ(uchar((*raw)[0]), 0xFF);
    EXPECT_EQ(uchar((*raw)[1]), 0xFE);
    EXPECT_EQ(read_text_file(path), text);
    ASSERT_TRUE(write_file_atomic(path, QByteArray::fromStdString(to_codepage(text))));
    EXPECT_EQ(read_text_file(path), text);
    EXPECT_FALSE(read_text_file(dir.filePath("missing")));
    EXPECT_FALSE(read_text_file(path, 3));  // above the cap
}

TEST(DateTime, DayNumbersAndStamps) {
    EXPECT_EQ(day_number_to_unix(25569.0), 0);
    EXPECT_EQ(day_number_to_unix(25570.5), 86400 + 43200);
    EXPECT_EQ(day_number_to_unix_ms(25569.5), 43200000);
    EXPECT_DOUBLE_EQ(unix_to_day_number(86400, 8.0), 25570.0 + 8.0 / 24.0);
    const QDateTime dt(QDate(2024, 3, 5), QTime(8, 9, 10));
    EXPECT_EQ(display_text(dt), "2024-03-05 08:09:10");
    EXPECT_EQ(from_day_number(to_day_number(dt)), dt);
    // A local stamp counts the local clock reading as if it were UTC.
    EXPECT_EQ(local_stamp(dt), QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10), Qt::UTC).toSecsSinceEpoch());
    EXPECT_EQ(from_local_stamp(local_stamp(dt)), dt);
}

// "Now" is kept per second and per thread; it still follows the clock and
// agrees with the texts made from a date-time.
TEST(DateTime, NowFollowsTheClock) {
    for (int i = 0; i < 3; ++i) {
        const QDateTime before = QDateTime::currentDateTime();
        const QString text = now_display_text();
        const int64_t stamp = now_local_stamp();
        const QDateTime after = QDateTime::currentDateTime();
        EXPECT_TRUE(text == display_text(before) || text == display_text(after)) << text.toStdString();
        EXPECT_GE(stamp, local_stamp(before));
        EXPECT_LE(stamp, local_stamp(after));
        if (i == 1) QThread::msleep(1100);
    }
}

TEST(Md5, TextAndFile) {
    EXPECT_EQ(md5_hex(std::string_view("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5_hex(std::string_view("abc")), "900150983cd24fb0d6963f7d28e17f72");
    QTemporaryDir dir;
    write_file_atomic(dir.filePath("f"), "abc");
    EXPECT_EQ(md5_file(dir.filePath("f").toStdString()), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5_file(dir.filePath("none").toStdString()), "");
}
