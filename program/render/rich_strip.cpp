/*
 * Builds strip bitmaps and the black canvases they are drawn on. rich_canvas allocates within
 * kRichMaxSide and the pixel cap; content_rect and trim_bitmap cut a bitmap to its non-black
 * pixels. single_line_strip draws a document's runs side by side, trims them and centres them on a
 * band of the client height. finish_strip repeats a trimmed strip with a gap until it covers at
 * least one client length along the travel.
 */
#include "program/render/rich_strip.h"

#include "program/raster/raster_bitmap.h"
#include "program/render/rich_document.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstring>

namespace sd {

namespace {

bool has_ink(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
}

// n x percent / 100, halves to the even neighbour.
int percent_even(int n, int percent) {
    const int64_t v = int64_t(n) * percent;
    int64_t q = v / 100;
    const int64_t r = v % 100;
    if (r > 50 || (r == 50 && (q & 1))) ++q;
    return int(q);
}

}  // namespace

QImage rich_canvas(int w, int h) {
    // Null for a non-positive side, a side over kRichMaxSide or too many pixels.
    if (w <= 0 || h <= 0 || w > kRichMaxSide || h > kRichMaxSide || int64_t(w) * h > bitmap_pixel_cap()) return {};
    QImage img(w, h, QImage::Format_RGB888);
    // Zero in every byte is the black background that content_rect treats as empty.
    if (!img.isNull()) img.fill(0);
    return img;
}

QRect content_rect(const QImage& in) {
    if (in.isNull()) return {};
    const QImage bmp = picture_to_bitmap(in);
    const int w = bmp.width(), h = bmp.height();
    int top = -1, bottom = -1, left = w, right = -1;
    for (int y = 0; y < h; ++y) {
        const uchar* row = bmp.constScanLine(y);
        const uchar* end = row + 3 * w;
        // Scans bytes, so any non-zero channel counts; byte offsets divided by 3 give pixel
        // columns.
        const uchar* first = std::find_if(row, end, [](uchar b) { return b != 0; });
        if (first == end) continue;
        const uchar* last = end - 1;
        while (*last == 0) --last;
        if (top < 0) top = y;
        bottom = y;
        left = std::min(left, int(first - row) / 3);
        right = std::max(right, int(last - row) / 3);
    }
    if (top < 0) return {};
    // A QRect from two points includes both, so one ink pixel gives a 1 x 1 rect.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QImage trim_bitmap(const QImage& bmp) {
    const QRect r = content_rect(bmp);
    // An all-black bitmap, or one whose content fills it, comes back unchanged.
    if (r.isEmpty() || r == bmp.rect()) return bmp;
    return picture_to_bitmap(bmp).copy(r);
}

QImage single_line_strip(const QTextDocument& doc, int w, int h) {
    if (w <= 0 || h <= 0) return {};
    const auto copy = rich_layout_copy(doc);
    const std::vector<TRichRun> runs = rich_runs(*copy, true);
    struct TPiece {
        QFont font;
        int width = 0, height = 0, ascent = 0;
    };
    std::vector<TPiece> pieces;
    int64_t total = 0;
    int height = 0;
    bool ink = false;
    for (const TRichRun& r : runs) {
        TPiece p;
        p.font = r.font;
        p.font.setLetterSpacing(QFont::AbsoluteSpacing, r.spacing);
        const QFontMetrics fm(p.font);
        p.width = fm.horizontalAdvance(r.text);
        p.height = fm.height();
        p.ascent = fm.ascent();
        // Each run takes its spacing once more after its advance, and the same advance moves the
        // pen when drawing.
        total += p.width + r.spacing;
        height = std::max(height, p.height);
        ink = ink || has_ink(r.text);
        pieces.push_back(p);
    }
    // No strip for text of spaces only, an empty or oversized width, or no height.
    if (!ink || total <= 0 || total > kRichMaxSide || height <= 0) return {};
    QImage strip = rich_canvas(int(total), height);
    if (strip.isNull()) return {};
    {
        const bool rtl = rich_is_rtl(doc);
        QPainter p(&strip);
        // Glyph edges are not blended with the black background.
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        // Right-to-left runs start at the right end and move the pen left before each run.
        int x = rtl ? int(total) : 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            const int advance = pieces[i].width + runs[i].spacing;
            if (rtl) x -= advance;
            p.setFont(pieces[i].font);
            p.setPen(QColor::fromRgb(runs[i].color));
            // Runs are bottom-aligned: strip height 20 and a run 14 high with ascent 11 put the
            // baseline at 17.
            p.drawText(QPoint(x, height - pieces[i].height + pieces[i].ascent), runs[i].text);
            if (!rtl) x += advance;
        }
    }
    const QImage trimmed = trim_bitmap(strip);
    QImage band = rich_canvas(trimmed.width(), h);
    if (band.isNull()) return {};
    // The trimmed text is centred vertically on a band of the client height.
    blit(trimmed, band, 0, (h - trimmed.height()) / 2);
    // A band as wide as the client or wider is returned whole; a narrower one is centred on a
    // client-size page.
    if (band.width() >= w) return band;
    QImage page = rich_canvas(w, h);
    blit(band, page, (w - band.width()) / 2, 0);
    return page;
}

QImage finish_strip(const QImage& strip, TStripTravel travel, int w, int h, int insert_percent) {
    if (strip.isNull() || w <= 0 || h <= 0) return {};
    const QImage t = trim_bitmap(strip);
    const bool across_h = travel == st_horizontal;
    const int length = across_h ? w : h;  // client length along the travel
    const int own = across_h ? t.width() : t.height();
    // The gap is insert_percent of the client length: w = 64 at 25 percent gives 16.
    const int unit = own + percent_even(length, std::max(0, insert_percent));
    // A strip 20 wide gives unit 36 and two copies at 0 and 36, total 72, so the strip covers at
    // least one client length.
    const int64_t times = unit >= length ? 1 : (length + unit - 1) / unit;
    if (int64_t(unit) * times > kRichMaxSide) return {};
    const int total = int(unit * times);
    QImage out = across_h ? rich_canvas(total, h) : rich_canvas(w, total);
    if (out.isNull()) return {};
    // Each copy is centred across the travel.
    for (int64_t k = 0; k < times; ++k) {
        const int along = int(k * unit);
        if (across_h)
            blit(t, out, along, (h - t.height()) / 2);
        else
            blit(t, out, (w - t.width()) / 2, along);
    }
    return out;
}

}  // namespace sd
