#pragma once
// Laid-out texts for the word-effect tests and the benchmark: real text set
// in the pinned fonts (no antialiasing) with its line and character records,
// and plain blocks whose places are known exactly.

#include "program/raster/raster_bitmap.h"
#include "program/raster/raster_glyphs.h"
#include "program/wordfx/word_layout.h"
#include "tests/program/raster_test_util.h"

#include <QString>
#include <vector>

namespace sd::test {

// Text in one font and colour laid out for a preview `width` wide: characters
// left to right at their advance, a new line at "\n" or where a character
// would end beyond the width, lines left-aligned and as high as the font,
// each character at its cell (its text extent); spaces advance but get no
// record. Nothing for a text of spaces only.
inline TWordLayout lay_out_text(const QString& text, int width, int size, QRgb color) {
    TQtGlyphSource glyphs;
    glyphs.set_font(TFontChoice{QStringLiteral("黑体"), size, false});
    const int line_h = glyphs.extent(QStringLiteral("字")).height();
    struct Placed {
        QString ch;
        QRect cell;
    };
    std::vector<std::vector<Placed>> lines(1);
    int x = 0;
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\n')) {
            lines.emplace_back();
            x = 0;
            continue;
        }
        const QSize e = glyphs.extent(QString(ch));
        if (x > 0 && x + e.width() > width) {
            lines.emplace_back();
            x = 0;
        }
        if (!ch.isSpace()) lines.back().push_back({QString(ch), QRect(x, int(lines.size() - 1) * line_h, e.width(), e.height())});
        x += e.width();
    }
    TWordLayout out;
    bool ink = false;
    for (const auto& l : lines) ink = ink || !l.empty();
    if (!ink) return out;
    out.bitmap = new_bitmap(width, int(lines.size()) * line_h);
    for (size_t i = 0; i < lines.size(); ++i) {
        TWordLine line;
        int right = 0;
        for (const Placed& p : lines[i]) {
            glyphs.draw(out.bitmap, p.cell.x(), p.cell.y(), p.ch, color);
            line.chars.push_back(p.cell);
            right = p.cell.right() + 1;
        }
        line.rect = QRect(0, int(i) * line_h, right, line_h);
        out.lines.push_back(std::move(line));
    }
    return out;
}

// `n` blocks of w x h in one colour on rows of `per_line`, one pixel apart,
// each one character (a bitmap just large enough). Each block lacks its
// top-left pixel, so a block turned or flipped over differs from itself.
inline TWordLayout lay_out_blocks(int n, int w, int h, int per_line, QRgb color) {
    TWordLayout out;
    const int lines = (n + per_line - 1) / per_line;
    out.bitmap = new_bitmap(std::min(n, per_line) * (w + 1), lines * h);
    for (int i = 0; i < n; ++i) {
        const int li = i / per_line;
        if (size_t(li) == out.lines.size()) out.lines.push_back(TWordLine{QRect(0, li * h, 0, h), {}});
        const QRect cell((i % per_line) * (w + 1), li * h, w, h);
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (x != cell.left() || y != cell.top() || w * h == 1) out.bitmap.setPixel(x, y, color);
        out.lines.back().chars.push_back(cell);
        out.lines.back().rect.setRight(cell.right());
    }
    return out;
}

}  // namespace sd::test
