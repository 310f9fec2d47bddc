#pragma once
// The animated-word input of a rich text: the plain-text layout of the rich
// renderer (several lines at the preview width, no rotation) turned into
// the word layout the effects move: every rectangle in bitmap coordinates.

#include "program/render/rich_layout.h"
#include "program/wordfx/word_layout.h"

#include <QTextDocument>

namespace sd {

// Lines at their place in the bitmap (x, y, used width, line height); each
// non-space character at the line's x plus its own x and the line's y plus
// its offset in the line (for lines of several characters: (line height -
// cell height) div 2), with its cell size.
TWordLayout word_layout_from_plain(const TPlainLayout& plain);

// The document laid out for a preview `width` wide; empty when nothing
// comes out (no width, an empty text or one of spaces only).
TWordLayout word_layout_of_document(const QTextDocument& doc, int width);

}  // namespace sd
