/*
 * Turns the rich renderer's plain-text layout into a word layout: the bitmap is taken as it is and
 * every line and character rectangle is placed in bitmap coordinates.
 */
#include "program/wordfx/word_from_rich.h"

namespace sd {

TWordLayout word_layout_from_plain(const TPlainLayout& plain) {
    TWordLayout out;
    if (plain.bmp.isNull()) return out;
    out.bitmap = plain.bmp;
    out.lines.reserve(plain.info.FItems.size());
    for (const TTxtLine& line : plain.info.FItems) {
        TWordLine l;
        const QPoint at = line.FInfo.FPos;
        l.rect = QRect(at, line.FInfo.FSize);
        l.chars.reserve(line.FItems.size());
        // Character positions are stored relative to their line, so the line's origin is added to
        // each.
        for (const TTxtChar& c : line.FItems) l.chars.push_back(QRect(at + c.FInfo.FPos, c.FInfo.FSize));
        out.lines.push_back(std::move(l));
    }
    return out;
}

TWordLayout word_layout_of_document(const QTextDocument& doc, int width) {
    TPlainLayout plain;
    if (!rich_plain_layout(doc, 0, false, width, plain)) return {};
    return word_layout_from_plain(plain);
}

}  // namespace sd
