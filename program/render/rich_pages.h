#pragma once
// Pages of a rich item: the page grouping of a laid-out text (lines packed
// into pages of the client height, each page's content centred on it) and
// the cutting of a rendered bitmap into the item's page bitmaps.

#include "program/render/rich_records.h"

#include <QImage>
#include <vector>

namespace sd {

// Page grouping of a multi-line layout: lines packed from the top into
// bands of at most h rows (a line that alone reaches h is a band of its
// own), each band reduced to its content rows, neighbouring bands merged
// while their content stays shorter than h, and each group centred
// vertically on a black page of height h (a band of h or more rows of
// content is cut to its first h). Bands without content are left out.
// Returns the pages stacked from the top (the bitmap's width, pages x h);
// null when nothing has content.
QImage group_pages(const QImage& bmp, const TTxtInfo& lines, int h);

struct TCutPages {
    std::vector<QImage> pages;
    int len_off = 0;  // empty length of the last page along the travel
};

// Cuts a rendered bitmap into pages of the client size w x h, rows from the
// top and blocks from the left within a row, each copied at (border, border)
// onto a black page of the region size. The empty length is rows x h - height
// or columns x w - width, whichever is larger, and 0 when both are positive.
TCutPages cut_rich_pages(const QImage& bmp, int w, int h, int border);

}  // namespace sd
