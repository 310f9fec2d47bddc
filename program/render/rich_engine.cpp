#include "program/render/rich_engine.h"

#include "program/raster/raster_bitmap.h"
#include "program/render/rich_document.h"
#include "program/render/rich_strip.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <cmath>

namespace sd {

namespace {

// Width the natural size of tables is measured at: wide enough that a table
// sized by its content is not squeezed.
constexpr int kMeasureWidth = 1 << 14;

// Page background: black under tables and pictures, else the background of
// the first run's text style.
QRgb page_background(const QTextDocument& copy) {
    if (rich_has_objects(copy)) return 0xFF000000;
    for (QTextBlock b = copy.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QBrush bg = it.fragment().charFormat().background();
            return bg.style() == Qt::NoBrush ? 0xFF000000 : bg.color().rgb();
        }
    return 0xFF000000;
}

QImage filled(int w, int h, QRgb color) {
    QImage img = rich_canvas(w, h);
    if (!img.isNull() && (color & 0xFFFFFF) != 0) img.fill(QColor::fromRgb(color));
    return img;
}

// Draws page k (from 0) of the copy's current layout with its top at (dx, dy).
void draw_page(QTextDocument& copy, int k, qreal page_w, qreal page_h, QImage& target, int dx, int dy) {
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.translate(dx, dy - k * page_h);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = QRectF(0, k * page_h, page_w, page_h);
    ctx.palette.setColor(QPalette::Text, QColor::fromRgb(kRichDefaultColor));
    p.setClipRect(ctx.clip);
    copy.documentLayout()->draw(&p, ctx);
}

void set_page(QTextDocument& copy, int w, int h) {
    copy.setPageSize(QSizeF(w, h));
    (void)copy.pageCount();  // lays the copy out
}

QTextTable* first_table_with_rows(QTextFrame* frame) {
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* t = qobject_cast<QTextTable*>(child); t && t->rows() > 0) return t;
        if (QTextTable* t = first_table_with_rows(child)) return t;
    }
    return nullptr;
}

qreal block_top(QTextDocument& copy, const QTextTableCell& cell) {
    return copy.documentLayout()->blockBoundingRect(cell.firstCursorPosition().block()).top();
}

// The document in pages of w x h, one under another: drawn page by page, or
// laid out again as one page as high as all of them and drawn at once.
QImage paged(const QTextDocument& doc, int w, int h, bool as_one) {
    if (w < 1 || h < 1) return {};
    const auto copy = rich_layout_copy(doc);
    set_page(*copy, w, h);
    const int n = copy->pageCount();
    if (n < 1 || int64_t(n) * h > kRichMaxSide) return {};
    if (as_one) set_page(*copy, w, n * h);
    QImage out = filled(w, n * h, page_background(*copy));
    if (out.isNull()) return {};
    if (as_one)
        draw_page(*copy, 0, w, n * h, out, 0, 0);
    else
        for (int k = 0; k < n; ++k) draw_page(*copy, k, w, h, out, 0, k * h);
    return out;
}

}  // namespace

QImage engine_pages(const QTextDocument& doc, int w, int h) { return paged(doc, w, h, false); }

QImage engine_horizontal_strip(const QTextDocument& doc, int w, int h) {
    if (w < 1 || h < 1) return {};
    const auto copy = rich_layout_copy(doc);
    const QRgb bg = page_background(*copy);
    if (!rich_has_objects(*copy)) {
        // One paragraph, so that every line of the document goes on the strip
        // (page 1 of several paragraphs would hold only the first).
        QTextCursor c(copy.get());
        c.beginEditBlock();
        while (copy->blockCount() > 1) {
            c.setPosition(copy->lastBlock().position());
            c.deletePreviousChar();
        }
        c.endEditBlock();
        copy->setTextWidth(w);
        (void)copy->size();
        int lines = 0;
        for (QTextBlock b = copy->begin(); b.isValid(); b = b.next()) lines += b.layout()->lineCount();
        if (lines < 1 || int64_t(lines) * w > kRichMaxSide) return {};
        set_page(*copy, lines * w, h);
        QImage out = filled(lines * w, h, bg);
        if (!out.isNull()) draw_page(*copy, 0, lines * w, h, out, 0, 0);
        return out;
    }

    // The natural width, from the first table's first row (or, without a
    // table, from the whole document).
    copy->setTextWidth(kMeasureWidth);
    const QSizeF full = copy->size();
    qreal row_w = copy->idealWidth(), cell_h = full.height() / 2;
    if (QTextTable* t = first_table_with_rows(copy->rootFrame())) {
        row_w = copy->documentLayout()->frameBoundingRect(t).width();
        cell_h = t->rows() > 1 ? block_top(*copy, t->cellAt(1, 0)) - block_top(*copy, t->cellAt(0, 0))
                               : copy->documentLayout()->frameBoundingRect(t).height();
    }
    const int mw = int(std::ceil(2 * row_w)), mh = int(std::ceil(2 * cell_h));
    QImage first = filled(mw, mh, bg);
    if (first.isNull()) return {};
    set_page(*copy, mw, mh);
    draw_page(*copy, 0, mw, mh, first, 0, 0);
    const int m = trim_bitmap(first).width();

    set_page(*copy, m + 16, h);
    const int n = copy->pageCount();
    if (n < 1 || int64_t(n) * m > kRichMaxSide) return {};
    QImage out = rich_canvas(m * n, h);
    if (out.isNull()) return {};
    for (int k = 0; k < n; ++k) {
        QImage page = filled(m + 8, h, bg);
        if (page.isNull()) return {};
        draw_page(*copy, k, m + 16, h, page, 0, 0);
        QImage part = trim_bitmap(page);
        if (part.width() != m) part = part.scaled(m, part.height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        part = picture_to_bitmap(part);
        if (k == n - 1) {
            // The last page keeps its right edge closed.
            const QRgb edge = part.pixel(part.width() - 1, 0);
            if ((edge & 0xFFFFFF) != 0)
                for (int y = 0; y < part.height(); ++y) part.setPixel(part.width() - 1, y, edge);
        }
        blit(part, out, m * k, k == 0 ? std::max(0, (h - part.height()) / 2) : 0);
    }
    return out;
}

QImage engine_vertical_strip(const QTextDocument& doc, int w, int h) { return paged(doc, w, h, true); }

}  // namespace sd
