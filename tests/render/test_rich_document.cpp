// The stored form of rich documents: what the rendering reads survives a
// save and load, pictures travel inside the stream, documents of other
// editors are refused without touching the target, and a document cannot
// make the program read files it names.

#include "program/render/rich_document.h"
#include "rich_test_util.h"

#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextFragment>
#include <gtest/gtest.h>

using namespace sd;
using namespace sd::test;

namespace {

// Scans block by block and returns the format of the first fragment that is not an image, or a
// default format when there is none.
QTextCharFormat first_text_format(const QTextDocument& doc) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (!it.fragment().charFormat().isImageFormat()) return it.fragment().charFormat();
    return {};
}

TEST(RichDocument, SavedAndLoadedKeepsWhatRenderingReads) {
    // Holds every property the checks below read: centred alignment, 150% line height, letter
    // spacing, colour, a right-to-left block and a table.
    auto doc = html_doc(
        "<p align=center style='line-height:150%'><span style='font-family:SimSun;font-size:24px;letter-spacing:3px;"
        "color:#00ff00'>中文</span></p><p dir=rtl>שלום</p>"
        "<table border=1><tr><td>A</td><td>B</td></tr></table>");
    QImage pic = new_bitmap(5, 3, 0xFFFF0000);
    // The picture is only a resource in memory, so the loaded document can show it only if the
    // save put its pixels into the stream.
    doc->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("pic1")), pic);
    QTextCursor(doc.get()).insertImage(QStringLiteral("pic1"));
    const TBytes stream = save_rich_document(*doc);

    TRichDocument back;
    std::string err;
    ASSERT_TRUE(load_rich_document(stream, back, &err)) << err;
    EXPECT_TRUE(rich_is_rtl(back));
    EXPECT_TRUE(rich_has_objects(back));
    const QTextBlockFormat bf = back.begin().blockFormat();
    EXPECT_TRUE(bf.alignment() & Qt::AlignHCenter);
    EXPECT_EQ(bf.lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
    EXPECT_EQ(bf.lineHeight(), 150);
    const QTextCharFormat cf = first_text_format(back);
    EXPECT_EQ(cf.fontLetterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_EQ(cf.fontLetterSpacing(), 3);
    EXPECT_EQ(cf.foreground().color().rgb(), 0xFF00FF00u);
    EXPECT_EQ(back.begin().next().blockFormat().layoutDirection(), Qt::RightToLeft);
    // The picture came inside the stream.
    bool found = false;
    for (QTextBlock b = back.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat()) continue;
            // The resource may come back as an image or as encoded bytes; when no image is stored,
            // the bytes are decoded so that either form is measured.
            const QImage got = back.resource(QTextDocument::ImageResource, QUrl(f.toImageFormat().name())).value<QImage>();
            QImage decoded;
            if (got.isNull())
                decoded.loadFromData(back.resource(QTextDocument::ImageResource, QUrl(f.toImageFormat().name())).toByteArray());
            EXPECT_EQ((got.isNull() ? decoded : got).size(), QSize(5, 3));
            found = true;
        }
    EXPECT_TRUE(found);
    // Both documents render from the same text.
    EXPECT_EQ(back.toPlainText(), doc->toPlainText());
}

struct Foreign {
    const char* name;
    std::string bytes;
};

// Lets gtest print a case by its name rather than dump its bytes.
void PrintTo(const Foreign& f, std::ostream* os) { *os << f.name; }

class RichForeign : public ::testing::TestWithParam<Foreign> {};

TEST_P(RichForeign, RefusedAndTargetUntouched) {
    TRichDocument doc;
    // The target holds text before each load, so the test can show that a refused load leaves it
    // as it was.
    doc.setPlainText(QStringLiteral("kept"));
    const std::string& b = GetParam().bytes;
    std::string err;
    EXPECT_FALSE(load_rich_document(TBytes(b.begin(), b.end()), doc, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("kept"));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RichForeign,
    ::testing::Values(Foreign{"empty", ""}, Foreign{"rtf", "{\\rtf1\\ansi hello}"},
                      Foreign{"binary", std::string("\x00\x01\xFF\xFE-8 1 \x00", 9)},
                      // HTML in the legacy code page: not this program's UTF-8 form.
                      Foreign{"gbk_html", "<html><body>\xD6\xD0\xCE\xC4</body></html>"},
                      Foreign{"plain_text", "hello <b>world</b>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RichDocument, PicturesNamingFilesAreNotRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("p.png"));
    // A real picture file exists, so a resource left empty shows that it was not read, not that it
    // was missing.
    ASSERT_TRUE(new_bitmap(4, 4, 0xFFFF0000).save(path, "PNG"));
    const std::string html = "<html><body><img src=\"" + QUrl::fromLocalFile(path).toString().toStdString() +
                             "\"><img src=\"" + path.toStdString() + "\"></body></html>";
    TRichDocument doc;
    // The HTML itself is accepted; only the pictures it names by file URL and by plain path must
    // stay unread.
    ASSERT_TRUE(load_rich_document(TBytes(html.begin(), html.end()), doc));
    for (const QString& name : {QUrl::fromLocalFile(path).toString(), path}) {
        const QVariant v = doc.resource(QTextDocument::ImageResource, QUrl(name));
        // A resource counts as unread when it is null, or holds neither an image nor bytes.
        EXPECT_TRUE(v.isNull() || (v.value<QImage>().isNull() && v.toByteArray().isEmpty())) << name.toStdString();
    }
}

}  // namespace
