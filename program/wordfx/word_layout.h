#pragma once
// What the animated-word effects take from the plain-text layout: the text
// bitmap (coloured text on black) and, in text order, its lines and the cells
// of their non-space characters. Every rectangle is in bitmap coordinates.

#include <QImage>
#include <QRect>
#include <vector>

namespace sd {

struct TWordLine {
    QRect rect;               // the line's place, width and height
    std::vector<QRect> chars; // its non-space characters, left to right
};

struct TWordLayout {
    QImage bitmap;
    std::vector<TWordLine> lines;

    // An empty layout has no bitmap (the text was empty or only spaces).
    bool empty() const { return bitmap.isNull() || bitmap.width() < 1 || bitmap.height() < 1; }
    int char_count() const {
        int n = 0;
        for (const TWordLine& l : lines) n += int(l.chars.size());
        return n;
    }
};

}  // namespace sd
