/*
 * Measures and draws text with system fonts through Qt for the LED layout: set_font builds the
 * font once per distinct choice and caches its ascent, height and whether bold must be
 * synthesised, and extent and draw use that cached state, so set_font must be called before them.
 */
#include "program/raster/raster_glyphs.h"

#include "program/raster/font_map.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>

namespace sd {

// Qt font work needs a GUI application instance; a core application alone does not count.
bool TQtGlyphSource::usable() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

QFont make_led_font(const TFontChoice& choice) {
    QFont f(map_font_family(choice.family));
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    f.setHintingPreference(QFont::PreferFullHinting);
    f.setKerning(false);
    f.setWeight(choice.bold ? QFont::Bold : QFont::Normal);
    if (is_narrow_font(choice.family)) f.setStretch(50);
    const int s = std::max(1, choice.size);
    f.setPixelSize(s);
    // The size names the cell height; faces whose ascent and descent exceed
    // their em get a smaller em.
    const int h = QFontMetrics(f).height();
    // E.g. size 16 in a face whose height is 20 gives 16 * 16 / 20 = 12 pixels; the 64-bit product
    // keeps sizes up to 65535 from overflowing.
    if (h > s) f.setPixelSize(std::max(1, int(int64_t(s) * s / h)));
    return f;
}

void TQtGlyphSource::set_font(const TFontChoice& choice) {
    // Repeated calls with an unchanged choice keep the font and cached metrics.
    if (have_choice_ && choice == choice_) return;
    choice_ = choice;
    have_choice_ = true;
    font_ = make_led_font(choice);
    const QFontMetrics fm(font_);
    ascent_ = fm.ascent();
    height_ = fm.height();
    synthetic_bold_ = false;
    if (choice.bold) {
        const QString family = QFontInfo(font_).family();
        bool has_bold = false;
        for (const QString& style : QFontDatabase::styles(family))
            if (QFontDatabase::weight(family, style) >= QFont::DemiBold) has_bold = true;
        synthetic_bold_ = !has_bold;
    }
}

QSize TQtGlyphSource::extent(const QString& text) {
    const QFontMetrics fm(font_);
    return QSize(fm.horizontalAdvance(text), height_);
}

void TQtGlyphSource::draw(QImage& dst, int x, int y, const QString& text, QRgb color) {
    if (dst.isNull() || text.isEmpty()) return;
    QPainter p(&dst);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setFont(font_);
    p.setPen(QColor::fromRgb(color));
    // drawText takes a baseline, so adding the ascent puts the top of the extent box at y.
    p.drawText(QPoint(x, y + ascent_), text);
}

}  // namespace sd
