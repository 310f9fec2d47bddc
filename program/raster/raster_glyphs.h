#pragma once
// Where the text layout gets its glyphs from. The layout only measures text
// and has it drawn; the real source uses the system's fonts through Qt with
// antialiasing off (grey edges would become wrong LED colours), tests use a
// fake one with known extents.

#include <QFont>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <memory>

namespace sd {

struct TFontChoice {
    QString family;  // as the document names it
    int size = 16;   // character cell height in pixels
    bool bold = false;
    bool operator==(const TFontChoice& o) const { return family == o.family && size == o.size && bold == o.bold; }
};

class IGlyphSource {
public:
    virtual ~IGlyphSource() = default;
    virtual void set_font(const TFontChoice& choice) = 0;
    // True when bold is drawn by thickening a regular face (its extents are
    // one pixel wider than the ink).
    virtual bool synthetic_bold() const { return false; }
    // Advance width and height of the text with the current font.
    virtual QSize extent(const QString& text) = 0;
    // Draws the text in the colour with its extent box at (x, y) of dst (a
    // 24-bit bitmap), clipped; only inked pixels change.
    virtual void draw(QImage& dst, int x, int y, const QString& text, QRgb color) = 0;
    // Character cells the layout may keep across renderings with this
    // source, by a key naming everything they depend on; nullptr when the
    // source's drawing may change for the same font and text.
    virtual QHash<QString, QImage>* kept_cells() { return nullptr; }
};

// Qt fonts. Needs a QGuiApplication (usable() tells).
class TQtGlyphSource : public IGlyphSource {
public:
    static bool usable();
    void set_font(const TFontChoice& choice) override;
    bool synthetic_bold() const override { return synthetic_bold_; }
    QSize extent(const QString& text) override;
    void draw(QImage& dst, int x, int y, const QString& text, QRgb color) override;
    QHash<QString, QImage>* kept_cells() override { return &cells_; }
    const QFont& font() const { return font_; }

private:
    QHash<QString, QImage> cells_;
    TFontChoice choice_;
    bool have_choice_ = false;
    QFont font_;
    int ascent_ = 0;
    int height_ = 0;
    bool synthetic_bold_ = false;
};

// The font a document font name and cell height give: the mapped family,
// pixel size chosen so the font's height does not exceed the cell, no
// antialiasing, a narrow width for the narrow fonts.
QFont make_led_font(const TFontChoice& choice);

}  // namespace sd
