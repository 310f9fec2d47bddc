#pragma once
// Rich documents the plain-text layout does not take (tables, pictures,
// right-to-left text) laid out by the document engine itself, page by page
// on a copy with zero margins.

#include <QImage>
#include <QTextDocument>

namespace sd {

// Page mode: laid out at width w with pages of height h; page k (from 0) is
// drawn at y = k x h of a w x (pages x h) bitmap.
QImage engine_pages(const QTextDocument& doc, int w, int h);

// The horizontal strip, before finishing. With tables or pictures: the
// natural width M of the document (page 1 of a layout at twice the width of
// the first table's first row, trimmed), then the pages of a layout at
// width M + 16 side by side, each trimmed and scaled to width M. Text only
// (right-to-left): its paragraphs joined, and all its lines at width w made
// one line.
QImage engine_horizontal_strip(const QTextDocument& doc, int w, int h);

// The vertical strip, before finishing: the whole document at width w as
// one page as high as its pages of height h together.
QImage engine_vertical_strip(const QTextDocument& doc, int w, int h);

}  // namespace sd
