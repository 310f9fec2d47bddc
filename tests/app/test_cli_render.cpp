// signdesk-cli render: every item's pages as PNG files and one line each.

#include "tests/support/cli_run.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using sdtest::cli;
using sdtest::CliResult;

// A 64x16 program with one region and two text items: "AB" shown still, and "ABCDEFGHIJ" scrolling
// left with no gap.
const char* const kDoc = R"({"id_pro":1,"property_pro":{"width":64,"height":16,"type_color":3,"gray":7},
  "list_region":[{"info_pos":{"x":0,"y":0,"w":64,"h":16},"list_item":[
    {"type_item":"text","info_animate":{"model_normal":1,"time_stay":3},"text":"AB","size":16,"font":"Unifont"},
    {"type_item":"text","info_animate":{"model_continue":"left","size_interval":0},"text":"ABCDEFGHIJ",
     "size":16,"font":"Unifont"}]}]})";

}  // namespace

TEST(CliRender, WritesEveryPageAndOneLinePerItem) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString out = tmp.filePath("pages");
    const CliResult r = cli({"render", kDoc, "--out", out});
    ASSERT_EQ(r.code, 0) << r.err;
    // 80 pixels of text over pages of 64: the last page uses 16, 48 stay empty.
    EXPECT_EQ(r.out,
              "region 0 item 0 pages 1 size 64x16 empty 0\n"
              "region 0 item 1 pages 2 size 64x16 empty 48\n");
    // Files are named r<region>_i<item>_p<page>.png and are sorted by name; item 1 needs two
    // pages.
    const QStringList files = QDir(out).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{"r0_i0_p0.png", "r0_i1_p0.png", "r0_i1_p1.png"}));
    // PNG files of the page size (IHDR width and height, big-endian).
    QFile png(QDir(out).filePath("r0_i1_p1.png"));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const QByteArray head = png.read(24);
    ASSERT_EQ(head.size(), 24);
    EXPECT_EQ(head.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    // After the 8-byte signature come the 4-byte chunk length and "IHDR", so the width sits at
    // offset 16 and the height at 20. Here 0x40 is 64 and 0x10 is 16, which is the page size.
    EXPECT_EQ(head.mid(16, 8), QByteArray("\0\0\0\x40\0\0\0\x10", 8));
}

// A missing document or --out, a dangling --out or an unknown option exits 1. Invalid JSON, a
// non-object or an unreadable file exits 2. Every failure must say something on stderr, and --help
// alone exits 0.
TEST(CliRender, BadArgumentsAndDocuments) {
    QTemporaryDir tmp;
    const QString out = tmp.filePath("x");
    struct Case {
        QStringList args;
        int code;
    } cases[] = {
        {{"render", kDoc}, 1},
        {{"render", "--out", out}, 1},
        {{"render", kDoc, "--out"}, 1},
        {{"render", kDoc, "--what", "--out", out}, 1},
        {{"render", "not json", "--out", out}, 2},
        {{"render", "[]", "--out", out}, 2},
        {{"render", "@/no/such/file", "--out", out}, 2},
    };
    for (const Case& c : cases) {
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_FALSE(r.err.empty()) << c.args.join(' ').toStdString();
    }
    EXPECT_EQ(cli({"render", "--help"}).code, 0);
}
