/*
 * Converts rich documents between QTextDocument and stored bytes, and prepares the copy and the
 * text runs the rendering works on. Saving clones the document, replaces resource pictures with
 * inline PNG data URLs, writes HTML and puts a meta element with per-fragment character spacing
 * right after the head tag. Loading checks size, UTF-8 and an HTML start before setHtml, then
 * merges that spacing back by document position. rich_layout_copy rebuilds the document in a fresh
 * TRichDocument with each run in its pixel LED font, and rich_runs cuts the copy's fragments into
 * runs at line separators.
 */
#include "program/render/rich_document.h"

#include "program/raster/font_map.h"

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTextFrame>
#include <QUrl>
#include <cmath>

namespace sd {

namespace {

// The scheme is compared without case, so "DATA:" also counts as inline; save, copy and
// loadResource all use this test to tell inline pictures from named resources.
bool is_data_url(const QUrl& url) { return url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0; }

// A picture resource as file bytes (PNG when it is an image object).
QByteArray picture_bytes(const QVariant& v) {
    // Stored bytes are returned as they are; an image or pixmap is encoded as PNG. Any other type,
    // or a null image, gives an empty array, which callers take as "leave this picture alone".
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
    QImage img;
    if (v.typeId() == QMetaType::QImage) img = v.value<QImage>();
    if (v.typeId() == QMetaType::QPixmap) img = v.value<QPixmap>().toImage();
    if (img.isNull()) return {};
    QByteArray raw;
    QBuffer buf(&raw);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return raw;
}

// A half-open range [from, to) of document positions and the format to give it. Formats are
// gathered while walking fragments and set afterwards, because setting them during the walk would
// change the fragments being iterated.
struct TFormatSpan {
    int from = 0, to = 0;
    QTextCharFormat format;
};

// setCharFormat replaces the range's whole format rather than merging, and the single edit block
// groups all spans into one change.
void apply_spans(QTextDocument& doc, const std::vector<TFormatSpan>& spans) {
    QTextCursor c(&doc);
    c.beginEditBlock();
    for (const TFormatSpan& s : spans) {
        c.setPosition(s.from);
        c.setPosition(s.to, QTextCursor::KeepAnchor);
        c.setCharFormat(s.format);
    }
    c.endEditBlock();
}

// The font a run is drawn with, character spacing in pixels included.
QFont led_font(const QTextCharFormat& fmt, const QFont& doc_font) {
    // resolve fills in what the run leaves unset from the document font. A run sized in points
    // converts at 96 dpi, so 12 pt gives lround(12 x 96 / 72) = 16 px; a negative point size
    // counts as 0 and is then raised to 1 px.
    const QFont src = fmt.font().resolve(doc_font);
    int px = src.pixelSize();
    if (px <= 0) px = int(std::lround(std::max(0.0, src.pointSizeF()) * kRichPixelsPerPoint));
    px = std::max(1, px);
    // Only the properties copied below carry over to the new font; everything else keeps QFont
    // defaults.
    QFont f(map_font_family(src.family()));
    f.setPixelSize(px);
    f.setWeight(src.weight());
    f.setItalic(src.italic());
    f.setUnderline(src.underline());
    f.setStrikeOut(src.strikeOut());
    f.setOverline(src.overline());
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    f.setHintingPreference(QFont::PreferFullHinting);
    // Characters are placed one by one, so pairs get no kerning anywhere.
    f.setKerning(false);
    int spacing = 0;
    // Spacing is taken only when the run sets it. Percentage spacing counts from 100 as normal: 16
    // px at 150 % gives lround(16 x 50 / 100) = 8 px, at 90 % gives -2 px, and a percentage of 0
    // or less gives 0.
    if (src.resolveMask() & QFont::LetterSpacingResolved) {
        if (src.letterSpacingType() == QFont::AbsoluteSpacing)
            spacing = int(std::lround(src.letterSpacing()));
        else if (src.letterSpacing() > 0)
            spacing = int(std::lround(px * (src.letterSpacing() - 100.0) / 100.0));
    }
    // Always stored as absolute pixels, which is what rich_runs reads back.
    f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

// Character spacing is the one run property Qt's HTML writer leaves out
// (its reader takes it); it travels in a meta element of its own as
// "position:length:type:value" entries.
const char* const kSpacingMeta = "sd-letter-spacing";

// One "position:length:type:value" entry for each fragment whose format sets letter spacing, with
// positions as they are in the document given; the empty string when no fragment has one.
QString spacing_meta(const QTextDocument& doc) {
    QStringList entries;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QTextCharFormat f = frag.charFormat();
            if (!f.hasProperty(QTextFormat::FontLetterSpacing)) continue;
            entries << QStringLiteral("%1:%2:%3:%4")
                           .arg(frag.position())
                           .arg(frag.length())
                           .arg(int(f.fontLetterSpacingType()))
                           .arg(f.fontLetterSpacing());
        }
    if (entries.isEmpty()) return {};
    return QStringLiteral("<meta name=\"%1\" content=\"%2\" />").arg(QLatin1String(kSpacingMeta), entries.join(';'));
}

void apply_spacing_meta(const QString& html, QTextDocument& doc) {
    // Only content made of digits, colons, semicolons, dots, e, E and signs matches, and only the
    // first such meta is used; anything else leaves the spacing as setHtml read it.
    static const QRegularExpression meta(QStringLiteral("<meta name=\"%1\" content=\"([0-9:;.eE+-]*)\"").arg(QLatin1String(kSpacingMeta)));
    const QRegularExpressionMatch m = meta.match(html);
    if (!m.hasMatch()) return;
    // end excludes the final paragraph separator, and pos > end - len rejects entries running past
    // the last character. For "abc" (characterCount 4, end 3), entry 1:2 is kept and 2:2 is
    // skipped.
    const int end = doc.characterCount() - 1;
    QTextCursor c(&doc);
    for (const QString& entry : m.captured(1).split(';', Qt::SkipEmptyParts)) {
        const QStringList v = entry.split(':');
        if (v.size() != 4) continue;
        const int pos = v[0].toInt(), len = v[1].toInt(), type = v[2].toInt();
        bool ok = false;
        const double value = v[3].toDouble(&ok);
        // A bad entry is skipped on its own; the rest still apply.
        if (!ok || pos < 0 || len < 1 || pos > end - len || (type != QFont::PercentageSpacing && type != QFont::AbsoluteSpacing))
            continue;
        QTextCharFormat f;
        f.setFontLetterSpacingType(QFont::SpacingType(type));
        f.setFontLetterSpacing(value);
        c.setPosition(pos);
        c.setPosition(pos + len, QTextCursor::KeepAnchor);
        // Merging adds only the spacing and keeps the font and colour the HTML gave the range.
        c.mergeCharFormat(f);
    }
}

// Blocks inside table cells have a cell frame as their current frame, not the root frame.
bool in_root_frame(const QTextDocument& doc, const QTextBlock& block) {
    return QTextCursor(block).currentFrame() == doc.rootFrame();
}

}  // namespace

// Names other than data URLs load to nothing, so a document can never pull in files; data URLs are
// decoded by the base class.
QVariant TRichDocument::loadResource(int type, const QUrl& name) {
    if (!is_data_url(name)) return {};
    return QTextDocument::loadResource(type, name);
}

// Edits go to a clone so the caller's document is not changed, while resources are looked up in
// the original.
TBytes save_rich_document(const QTextDocument& doc) {
    std::unique_ptr<QTextDocument> copy(doc.clone());
    std::vector<TFormatSpan> spans;
    for (QTextBlock b = copy->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.charFormat().isImageFormat()) continue;
            QTextImageFormat f = frag.charFormat().toImageFormat();
            const QUrl url(f.name());
            if (is_data_url(url)) continue;
            const QByteArray bytes = picture_bytes(doc.resource(QTextDocument::ImageResource, url));
            if (bytes.isEmpty()) continue;
            // The picture's name becomes a data URL, so the saved stream carries the picture
            // itself.
            f.setName(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64()));
            spans.push_back({frag.position(), frag.position() + frag.length(), f});
        }
    }
    apply_spans(*copy, spans);
    QString html = copy->toHtml();
    const QString meta = spacing_meta(*copy);
    // The meta goes right after "<head>" (6 characters); HTML without that tag is saved without
    // the spacing.
    const qsizetype head = html.indexOf(QLatin1String("<head>"));
    if (!meta.isEmpty() && head >= 0) html.insert(head + 6, meta);
    const QByteArray utf8 = html.toUtf8();
    return TBytes(utf8.begin(), utf8.end());
}

// Every check runs before doc is touched, so doc only changes on success.
bool load_rich_document(const TBytes& stream, TRichDocument& doc, std::string* err) {
    auto fail = [&](const char* why) {
        if (err) *err = why;
        return false;
    };
    if (stream.empty()) return fail("the document is empty");
    if (stream.size() > kRichStreamCap) return fail("the document is too large");
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(QByteArrayView(reinterpret_cast<const char*>(stream.data()), qsizetype(stream.size())));
    // The stateless decoder flags any invalid byte sequence, so the whole stream must be valid
    // UTF-8.
    if (utf8.hasError()) return fail("the document is not in this program's format (not UTF-8 text)");
    QStringView v(text);
    // A leading byte-order mark and whitespace are skipped only for the format test; setHtml gets
    // the full text.
    if (v.startsWith(QChar(0xFEFF))) v = v.mid(1);
    v = v.trimmed();
    if (!v.startsWith(QLatin1String("<!doctype html"), Qt::CaseInsensitive) &&
        !v.startsWith(QLatin1String("<html"), Qt::CaseInsensitive))
        return fail("the document is not in this program's format (not HTML)");
    doc.setHtml(text);
    // Must follow setHtml, whose fresh content the saved positions refer to.
    apply_spacing_meta(text, doc);
    return true;
}

// Any single right-to-left paragraph makes the whole document count as right-to-left.
bool rich_is_rtl(const QTextDocument& doc) {
    if (doc.defaultTextOption().textDirection() == Qt::RightToLeft) return true;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (b.blockFormat().layoutDirection() == Qt::RightToLeft) return true;
    return false;
}

bool rich_has_objects(const QTextDocument& doc) {
    // Root child frames are tables; pictures are found by the fragment walk below.
    if (!doc.rootFrame()->childFrames().isEmpty()) return true;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) return true;
    return false;
}

// A fresh TRichDocument with undo off, so the many format edits below keep no history and outside
// files stay unloadable.
std::unique_ptr<TRichDocument> rich_layout_copy(const QTextDocument& doc) {
    auto copy = std::make_unique<TRichDocument>();
    copy->setUndoRedoEnabled(false);
    copy->setDefaultFont(doc.defaultFont());
    QTextOption option = doc.defaultTextOption();
    if (rich_is_rtl(doc)) option.setTextDirection(Qt::RightToLeft);
    // The document's direction goes into the default option, so a document with one right-to-left
    // paragraph is laid out right-to-left throughout.
    copy->setDefaultTextOption(option);
    // Pictures the document holds as resources come along; inline ones load themselves.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat()) continue;
            const QUrl url(f.toImageFormat().name());
            if (is_data_url(url)) continue;
            const QVariant v = doc.resource(QTextDocument::ImageResource, url);
            // Resources are added before the content is inserted, so its pictures find them.
            if (v.isValid()) copy->addResource(QTextDocument::ImageResource, url, v);
        }
    // Inserting a fragment of an empty document is skipped.
    if (!doc.isEmpty()) QTextCursor(copy.get()).insertFragment(QTextDocumentFragment(&doc));
    copy->rootFrame()->setFrameFormat(doc.rootFrame()->frameFormat());
    // The margin is zeroed after the root frame format is copied, because that format brings the
    // original margin with it.
    copy->setDocumentMargin(0);

    std::vector<TFormatSpan> spans;
    QTextCursor c(copy.get());
    c.beginEditBlock();
    for (QTextBlock b = copy->begin(); b.isValid(); b = b.next()) {
        // Empty paragraphs take their height from the paragraph's own format.
        QTextCharFormat bf = b.charFormat();
        // A block's own char format is set too, so an empty paragraph gets the LED font's height.
        bf.setFont(led_font(bf, copy->defaultFont()));
        c.setPosition(b.position());
        c.setBlockCharFormat(bf);
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            QTextCharFormat f = frag.charFormat();
            if (f.isImageFormat()) continue;
            f.setFont(led_font(f, copy->defaultFont()));
            // Runs with no colour of their own get the program's default text colour instead of
            // the palette's.
            if (f.foreground().style() == Qt::NoBrush) f.setForeground(QColor::fromRgb(kRichDefaultColor));
            spans.push_back({frag.position(), frag.position() + frag.length(), f});
        }
    }
    c.endEditBlock();
    apply_spans(*copy, spans);
    return copy;
}

// With top_level_only, blocks inside table cells are skipped. Spacing is read from the absolute
// pixels led_font set and then cleared from the font, so drawing with the font adds none.
std::vector<TRichRun> rich_runs(const QTextDocument& copy, bool top_level_only) {
    std::vector<TRichRun> runs;
    for (QTextBlock b = copy.begin(); b.isValid(); b = b.next()) {
        if (top_level_only && !in_root_frame(copy, b)) continue;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QTextCharFormat f = frag.charFormat();
            if (f.isImageFormat()) continue;
            TRichRun base;
            base.font = f.font();
            base.spacing = base.font.letterSpacingType() == QFont::AbsoluteSpacing
                               ? int(std::lround(base.font.letterSpacing())) : 0;
            base.font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
            base.color = f.foreground().style() == Qt::NoBrush ? kRichDefaultColor : f.foreground().color().rgb();
            base.block = b;
            const QString text = frag.text();
            int start = 0;
            // The extra pass at i == text.size() closes the last piece. For "ab" U+2028 "c" at
            // position 10: runs "ab" at 10 and "c" at 13; adjacent separators give no empty run.
            for (int i = 0; i <= text.size(); ++i) {
                if (i < text.size() && text[i] != QChar::LineSeparator) continue;
                if (i > start) {
                    TRichRun r = base;
                    r.text = text.mid(start, i - start);
                    r.pos = frag.position() + start;
                    runs.push_back(std::move(r));
                }
                start = i + 1;
            }
        }
    }
    return runs;
}

}  // namespace sd
