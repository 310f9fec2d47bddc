#pragma once
// The plain-text layout of rich documents that hold only text: characters
// placed one by one in their run's font, colour and character spacing,
// optionally turned, on one line or in lines of a given width that follow
// the document's own line breaks, paragraph alignment and line spacing.
// It gives the bitmap and the line and character records.

#include "program/render/rich_records.h"

#include <QImage>
#include <QTextDocument>

namespace sd {

struct TPlainLayout {
    QImage bmp;     // 24-bit, black background
    TTxtInfo info;  // FInfo.FSize is the bitmap's size
};

// Lays the document's text runs out (tables and pictures are not part of
// it). angle: degrees clockwise, 0 draws characters as text; 90, 180 and
// 270 turn each trimmed character exactly, other angles by nearest-neighbour
// sampling. single_line: everything on one line, else lines of `width`.
// False (and an empty layout) when nothing comes out: no width, or a text of
// spaces only.
bool rich_plain_layout(const QTextDocument& doc, int angle, bool single_line, int width, TPlainLayout& out);

// One character's cell turned by angle degrees clockwise (0: unchanged).
QImage turn_cell(const QImage& glyph, int angle);

}  // namespace sd
