/*
 * Turns a rendered rich bitmap into page bitmaps. group_pages gets page tops from the line records
 * through page_starts and splits the bitmap into bands at those tops. It shrinks each band to its
 * inked rows with row_has_ink, merges neighbouring bands while they stay shorter than h, and
 * centres each group on a page of height h. cut_rich_pages slices any bitmap into client-size
 * tiles with a border margin and reports how much of the last tile is empty.
 */
#include "program/render/rich_pages.h"

#include "program/raster/raster_bitmap.h"
#include "program/render/rich_strip.h"

#include <algorithm>

namespace sd {

namespace {

// Reads 3 x width bytes of the row, so a pixel counts as ink when any of its three bytes is
// non-zero, that is, when it is not black.
bool row_has_ink(const QImage& bmp, int y) {
    const uchar* row = bmp.constScanLine(y);
    return std::any_of(row, row + 3 * bmp.width(), [](uchar b) { return b != 0; });
}

// Tops where pages start: lines packed from the top into spans below h.
std::vector<int> page_starts(const TTxtInfo& lines, int total, int h) {
    // Page 0 always starts at the top; a layout no taller than h, or of at most one line, stays
    // one page.
    std::vector<int> starts{0};
    const size_t n = lines.FItems.size();
    if (total <= h || n <= 1) return starts;
    int start = 0;
    bool earlier = false;  // the page holds a line before the current one
    for (size_t i = 0; i < n; ++i) {
        const int top = lines.FItems[i].FInfo.FPos.y();
        const int end = top + lines.FItems[i].FInfo.FSize.height();
        if (end - start < h) {
            earlier = true;
            continue;
        }
        // Only a page that already holds lines is closed before the line; a line ending exactly at
        // h is kept on its page. In the example the page is closed at 16, giving starts {0, 16}.
        if (earlier && end - start != h) {
            // The page ends before this line, which opens the next one.
            starts.push_back(top);
            start = top;
            if (end - start < h) {
                earlier = true;
                continue;
            }
        }
        // The page ends after this line.
        earlier = false;
        // No start is added after the last line, so no empty page follows it.
        if (i + 1 < n) {
            starts.push_back(end);
            start = end;
        }
    }
    return starts;
}

}  // namespace

QImage group_pages(const QImage& in, const TTxtInfo& lines, int h) {
    if (in.isNull() || h < 1) return {};
    const QImage bmp = picture_to_bitmap(in);
    const int total = bmp.height();
    std::vector<int> starts = page_starts(lines, total, h);
    // Drops starts outside the bitmap, so every band runs from a row inside it down to the next
    // start or the bottom.
    starts.erase(std::remove_if(starts.begin(), starts.end(), [&](int s) { return s < 0 || s >= total; }),
                 starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

    struct TGroup {
        int first, last;  // content rows, inclusive
    };
    std::vector<TGroup> groups;
    bool open = false;
    TGroup cur{0, 0};
    for (size_t k = 0; k < starts.size(); ++k) {
        const int from = starts[k], to = k + 1 < starts.size() ? starts[k + 1] : total;
        int first = from;
        while (first < to && !row_has_ink(bmp, first)) ++first;
        if (first == to) continue;  // a band without content makes no page
        int last = to - 1;
        while (!row_has_ink(bmp, last)) --last;
        // Content of h rows or more becomes a page of its own, cut to its first h rows, and closes
        // any group being built.
        if (last - first + 1 >= h) {
            if (open) groups.push_back(cur);
            open = false;
            groups.push_back({first, first + h - 1});
            continue;
        }
        // A band joins the open group while the rows from the group's first content row to this
        // band's last stay fewer than h, blank rows between included: with h = 32, a group at rows
        // 0..10 takes a band with content at 14..25.
        if (open && last - cur.first + 1 < h) {
            cur.last = last;
            continue;
        }
        if (open) groups.push_back(cur);
        cur = {first, last};
        open = true;
    }
    if (open) groups.push_back(cur);
    // The stacked pages must fit the canvas limit.
    if (groups.empty() || int64_t(groups.size()) * h > kRichMaxSide) return {};

    QImage out = rich_canvas(bmp.width(), int(groups.size()) * h);
    if (out.isNull()) return {};
    for (size_t k = 0; k < groups.size(); ++k) {
        const int rows = groups[k].last - groups[k].first + 1;
        // Ten content rows on h = 32 start 11 rows down their page.
        blit(bmp, QRect(0, groups[k].first, bmp.width(), rows), out, 0, int(k) * h + (h - rows) / 2);
    }
    return out;
}

TCutPages cut_rich_pages(const QImage& in, int w, int h, int border) {
    TCutPages r;
    if (in.isNull() || w < 1 || h < 1 || border < 0) return r;
    const QImage bmp = picture_to_bitmap(in);
    // Ceiling counts: a bitmap 100 wide with w = 32 gives 4 columns.
    const int rows = (bmp.height() + h - 1) / h, cols = (bmp.width() + w - 1) / w;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            QImage page = new_bitmap(w + 2 * border, h + 2 * border);
            // One page that cannot be made drops all of them.
            if (page.isNull()) return {};
            blit(bmp, QRect(x * w, y * h, w, h), page, border, border);
            r.pages.push_back(std::move(page));
        }
    const int empty_rows = rows * h - bmp.height(), empty_cols = cols * w - bmp.width();
    // A 100 x 16 bitmap with w = 32 and h = 16 leaves 28 empty columns and no empty rows, so
    // len_off is 28.
    r.len_off = empty_rows > 0 && empty_cols > 0 ? 0 : std::max(empty_rows, empty_cols);
    return r;
}

}  // namespace sd
