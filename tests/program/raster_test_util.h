#pragma once
// Helpers of the rasteriser tests: pages as text pictures, and a glyph source
// with known extents.

#include "program/raster/raster_bitmap.h"
#include "program/raster/raster_glyphs.h"

#include <QImage>
#include <string>
#include <vector>

namespace sd::test {

// One character per pixel: '.' black, '#' red, 'g' green, 'b' blue, 'o'
// white, '?' anything else.
inline std::vector<std::string> art(const QImage& img) {
    std::vector<std::string> rows;
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        std::string row;
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = rgb.pixel(x, y) & 0xFFFFFF;
            row += c == 0 ? '.' : c == 0xFF0000 ? '#' : c == 0x00FF00 ? 'g' : c == 0x0000FF ? 'b' : c == 0xFFFFFF ? 'o' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// The inverse of art() for building fixtures.
inline QImage from_art(const std::vector<std::string>& rows) {
    const int h = int(rows.size()), w = h ? int(rows[0].size()) : 0;
    QImage img = new_bitmap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const char ch = rows[size_t(y)][size_t(x)];
            img.setPixel(x, y, ch == '#' ? 0xFFFF0000 : ch == 'g' ? 0xFF00FF00 : ch == 'b' ? 0xFF0000FF
                                : ch == 'o' ? 0xFFFFFFFF : 0xFF000000);
        }
    return img;
}

// Glyphs of known extents for a cell height s: 'i' s/4 wide, 'W' 3s/2, CJK
// and '@' s, anything else s/2; the family "Tall" is two pixels taller than
// s. A glyph fills its box with the colour except its last column (when it
// is wider than one pixel), and marks
// its top-left pixel white, so cuts and turns can be seen.
class TFakeGlyphs : public IGlyphSource {
public:
    void set_font(const TFontChoice& choice) override {
        s_ = choice.size;
        tall_ = choice.family == QLatin1String("Tall");
        ++font_changes;
    }
    int width_of(QChar ch) const {
        if (ch == QLatin1Char('i')) return s_ / 4;
        if (ch == QLatin1Char('W')) return s_ * 3 / 2;
        if (ch == QLatin1Char('@') || ch.unicode() >= 0x2E80) return s_;
        return s_ / 2;
    }
    QSize extent(const QString& text) override {
        int w = 0;
        for (QChar ch : text) w += width_of(ch);
        return QSize(w, s_ + (tall_ ? 2 : 0));
    }
    void draw(QImage& dst, int x, int y, const QString& text, QRgb color) override {
        const int f = s_ + (tall_ ? 2 : 0);
        for (QChar ch : text) {
            const int e = width_of(ch);
            for (int yy = 0; yy < f; ++yy)
                for (int xx = 0; xx < (e >= 2 ? e - 1 : e); ++xx) {
                    const int px = x + xx, py = y + yy;
                    if (px < 0 || py < 0 || px >= dst.width() || py >= dst.height()) continue;
                    dst.setPixel(px, py, xx == 0 && yy == 0 ? 0xFFFFFFFF : color);
                }
            x += e;
        }
    }
    int font_changes = 0;

private:
    int s_ = 16;
    bool tall_ = false;
};

}  // namespace sd::test

#include "base/bytes.h"
#include "program/raster/raster_gif.h"

#include <QBuffer>

namespace sd::test {

// A picture file in one of Qt's formats.
inline TBytes encode_picture(const QImage& img, const char* format, int quality = -1) {
    QByteArray raw;
    QBuffer buf(&raw);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format, quality);
    return TBytes(raw.begin(), raw.end());
}

// A picture with a different colour in each quarter, so placement shows.
inline QImage quarters(int w, int h) {
    QImage img = new_bitmap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, x < w / 2 ? (y < h / 2 ? 0xFFFF0000 : 0xFF00FF00) : (y < h / 2 ? 0xFF0000FF : 0xFFFFFFFF));
    return img;
}

// A GIF of `delays.size()` frames of w x h, frame i a solid colour.
inline TBytes make_gif(int w, int h, const std::vector<int>& delays, int loop_count = -1) {
    static const QRgb colors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    std::vector<TGifFrame> frames;
    for (size_t i = 0; i < delays.size(); ++i) frames.push_back({new_bitmap(w, h, colors[i % 4]), delays[i]});
    return write_gif(frames, loop_count);
}

inline void append(TBytes& to, const TBytes& b) { to.insert(to.end(), b.begin(), b.end()); }

}  // namespace sd::test
