#pragma once
// The rich document of rich items: its stored form, the copy the rendering
// lays out (zero margins, every run in the font and colour it is drawn
// with), and the runs the rendering walks.

#include "base/bytes.h"

#include <QFont>
#include <QRgb>
#include <QTextBlock>
#include <QTextDocument>
#include <memory>
#include <string>
#include <vector>

namespace sd {

// A document that loads no outside resources: pictures come only from its
// own resources or inline data URLs, never from files a document names.
class TRichDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

// Most bytes a stored document may have.
constexpr size_t kRichStreamCap = size_t(32) * 1024 * 1024;

// Stored form: UTF-8 HTML in QTextDocument's own dialect, pictures inline
// as data URLs, so the stream stands alone, and the character spacing of
// runs in a meta element of the head.
TBytes save_rich_document(const QTextDocument& doc);
// Reads a stored document into doc. False with the reason when the bytes are
// not a document of that form (documents of other programs' editors); doc
// is then left as it was.
bool load_rich_document(const TBytes& stream, TRichDocument& doc, std::string* err = nullptr);

// Right-to-left: the document's default direction or any paragraph's.
bool rich_is_rtl(const QTextDocument& doc);
// Tables or pictures anywhere in the document.
bool rich_has_objects(const QTextDocument& doc);

// Pixels per point of document font sizes (the editors' 96 dots per inch).
constexpr double kRichPixelsPerPoint = 96.0 / 72.0;
// Colour of runs the document gives none: the program's default text colour.
constexpr QRgb kRichDefaultColor = 0xFFFF0000;

// The copy the rendering lays out: runs in their LED fonts (installed
// family, pixel size, no antialiasing, character spacing in pixels) and
// colours, zero margins, the document's direction, its pictures.
std::unique_ptr<TRichDocument> rich_layout_copy(const QTextDocument& doc);

// A text item of a layout copy: a run of one format inside one paragraph.
// Line separators end a run and are dropped.
struct TRichRun {
    QString text;
    QFont font;        // without character spacing
    int spacing = 0;   // character spacing, pixels
    QRgb color = kRichDefaultColor;
    QTextBlock block;  // its paragraph
    int pos = 0;       // document position of its first character
};
// The text runs in document order; pictures are left out. With
// top_level_only, runs inside tables too.
std::vector<TRichRun> rich_runs(const QTextDocument& copy, bool top_level_only);

}  // namespace sd
