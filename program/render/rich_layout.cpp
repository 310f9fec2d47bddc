/*
 * Lays a rich document out one character at a time into a single bitmap plus line and character
 * records, optionally with each glyph turned by an angle. The layout copy is laid out by the
 * document engine at the given width so its line numbers tell where lines break. Each run's
 * characters are then placed on TLineWork lines, with extra breaks wherever a glyph would pass the
 * width. Finally every line is aligned in the bitmap width, each character is recorded, and text
 * is drawn with QPainter, or turned cells are OR'ed in.
 */
#include "program/render/rich_layout.h"

#include "program/raster/raster_bitmap.h"
#include "program/render/rich_document.h"
#include "program/render/rich_strip.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <cmath>
#include <cstring>
#include <optional>

namespace sd {

namespace {

// A character placed on a line: drawn as text, or as its turned cell.
struct TPlaced {
    // run indexes both runs and metrics; x is the offset from the line start; cell is null when
    // there is no angle.
    QString ch;
    size_t run = 0;
    int x = 0;
    QSize size;  // cell size
    QImage cell; // turned characters only
};

// advance is the pen position including the spacing after the last character; last_spacing is
// taken off it to get the used width. mark is the underline of the line's last character.
struct TLineWork {
    int y = 0, h = 0;
    int advance = 0, last_spacing = 0;
    int align = la_left;
    bool mark = false;
    QString text;
    std::vector<TPlaced> chars;
};

// Built once per run, so each character is measured with its own run's font.
struct TRunMetrics {
    QFontMetrics fm;
    int height, ascent;
    explicit TRunMetrics(const QFont& f) : fm(f), height(fm.height()), ascent(fm.ascent()) {}
};

// Proportional heights scale lines: 150 turns a 16 px run into a 24 px line. Other types, or 0 or
// less, give 100.
int line_spacing_percent(const QTextBlock& block) {
    const QTextBlockFormat f = block.blockFormat();
    if (f.lineHeightType() == QTextBlockFormat::ProportionalHeight && f.lineHeight() > 0)
        return int(std::lround(f.lineHeight()));
    return 100;
}

int block_align(const QTextBlock& block) {
    const Qt::Alignment a = block.blockFormat().alignment();
    // Centre is tested before right; justified text falls through to left.
    if (a & Qt::AlignHCenter) return la_center;
    if (a & Qt::AlignRight) return la_right;
    return la_left;  // left and justified
}

// Code points of a text (a surrogate pair stays together).
std::vector<QString> characters(const QString& text) {
    std::vector<QString> out;
    out.reserve(size_t(text.size()));
    for (int i = 0; i < text.size(); ++i) {
        int n = 1;
        // A lone surrogate becomes its own element.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) n = 2;
        out.push_back(text.mid(i, n));
        i += n - 1;
    }
    return out;
}

// The document engine's formatted line numbers of a layout copy.
class TLineNumbers {
public:
    // first_[i] is the total line count of all blocks before block i, so of() turns a position
    // into a document-wide line number: with blocks of 3 and 2 lines, the second line of block 1
    // is 3 + 1 = 4.
    explicit TLineNumbers(const QTextDocument& doc) : doc_(doc) {
        int sum = 0;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            first_.push_back(sum);
            sum += b.layout() ? b.layout()->lineCount() : 0;
        }
    }
    int of(int pos) const {
        const QTextBlock b = doc_.findBlock(pos);
        if (!b.isValid() || !b.layout()) return 0;
        const QTextLine line = b.layout()->lineForTextPosition(pos - b.position());
        const int base = size_t(b.blockNumber()) < first_.size() ? first_[size_t(b.blockNumber())] : 0;
        return base + (line.isValid() ? line.lineNumber() : 0);
    }

private:
    const QTextDocument& doc_;
    std::vector<int> first_;
};

// The glyph of one character trimmed and turned: the cell of a rotated character.
QImage turned_glyph(const QString& ch, const QFont& font, const TRunMetrics& m, int advance, QRgb color, int angle) {
    // The glyph is drawn on its baseline in an advance x height scratch and trimmed to its ink
    // before turning, so the cell holds no empty border. Canvas failure gives a null image.
    QImage scratch = rich_canvas(advance, m.height);
    if (scratch.isNull()) return {};
    {
        QPainter p(&scratch);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(font);
        p.setPen(QColor::fromRgb(color));
        p.drawText(QPoint(0, m.ascent), ch);
    }
    return turn_cell(trim_bitmap(scratch), angle);
}

// Combines a cell into the target by OR of the colour bytes.
void or_cell(const QImage& cell, QImage& dst, int dx, int dy) {
    // Reads and writes 3 bytes per pixel, and pixels outside dst are clipped. OR lets overlapping
    // cells merge rather than cover one another.
    const QImage src = picture_to_bitmap(cell);
    for (int y = 0; y < src.height(); ++y) {
        const int ty = dy + y;
        if (ty < 0 || ty >= dst.height()) continue;
        const uchar* s = src.constScanLine(y);
        uchar* d = dst.scanLine(ty);
        for (int x = 0; x < src.width(); ++x) {
            const int tx = dx + x;
            if (tx < 0 || tx >= dst.width()) continue;
            for (int c = 0; c < 3; ++c) d[3 * tx + c] |= s[3 * x + c];
        }
    }
}

}  // namespace

QImage turn_cell(const QImage& glyph, int angle) {
    // Any angle is brought into 0..359, so -90 becomes 270.
    angle = ((angle % 360) + 360) % 360;
    QImage out = picture_to_bitmap(glyph);
    if (out.isNull() || angle == 0) return out;
    if (angle == 90 || angle == 180 || angle == 270) {
        rotate_bitmap(out, angle);
        return out;
    }
    const double a = angle * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const int w = out.width(), h = out.height();
    // The target is the bounding box of the turned cell: 10 x 20 at 45 degrees gives lround(7.07 +
    // 14.14) = 21 on each side.
    const int tw = int(std::lround(std::abs(w * c) + std::abs(h * s)));
    const int th = int(std::lround(std::abs(w * s) + std::abs(h * c)));
    QImage dst = rich_canvas(tw, th);
    if (dst.isNull()) return {};
    // Each target pixel takes the source pixel its centre turns back onto.
    for (int y = 0; y < th; ++y) {
        uchar* d = dst.scanLine(y);
        const double oy = y + 0.5 - th / 2.0;
        for (int x = 0; x < tw; ++x) {
            const double ox = x + 0.5 - tw / 2.0;
            const int sx = int(std::floor(ox * c + oy * s + w / 2.0));
            const int sy = int(std::floor(-ox * s + oy * c + h / 2.0));
            if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
            std::memcpy(d + 3 * x, out.constScanLine(sy) + 3 * sx, 3);
        }
    }
    return dst;
}

// out is reset first, so a false return leaves it empty. single_line needs no width and keeps
// every run on one line; otherwise width must be positive.
bool rich_plain_layout(const QTextDocument& doc, int angle, bool single_line, int width, TPlainLayout& out) {
    out = TPlainLayout();
    angle = ((angle % 360) + 360) % 360;
    if (!single_line && width <= 0) return false;
    const auto copy = rich_layout_copy(doc);
    std::optional<TLineNumbers> numbers;
    if (!single_line) {
        // Laying the copy out at width gives the engine's line breaks, which TLineNumbers then
        // reads.
        copy->setTextWidth(width);
        (void)copy->size();  // lays the copy out
        numbers.emplace(*copy);
    }
    const std::vector<TRichRun> runs = rich_runs(*copy, false);
    std::vector<TRunMetrics> metrics;
    metrics.reserve(runs.size());
    for (const TRichRun& r : runs) metrics.emplace_back(r.font);

    std::vector<TLineWork> lines;
    bool ink = false;
    int tallest = 0;  // single line: tallest run or cell
    int prev_last = 0;
    auto open_line = [&](int y, int h, int align) {
        TLineWork l;
        l.y = y;
        l.h = h;
        l.align = align;
        lines.push_back(std::move(l));
    };
    for (size_t k = 0; k < runs.size(); ++k) {
        const TRichRun& r = runs[k];
        const TRunMetrics& m = metrics[k];
        const int align = block_align(r.block);
        if (lines.empty()) {
            open_line(0, 0, align);
        } else if (!single_line) {
            // A run opens a new line when it starts on a later engine line than the previous run
            // ended. The gap is stepped by the previous height: y 0, h 20, prev_last 2, first 4
            // gives y 40.
            const int first = numbers->of(r.pos);
            if (first > prev_last) {
                const TLineWork& prev = lines.back();
                open_line(prev.y + prev.h * (first - prev_last), 0, align);
            }
        }
        // Taken again after open_line, since push_back may move lines.
        TLineWork* line = &lines.back();
        if (single_line) {
            tallest = std::max(tallest, m.height);
        } else {
            line->align = align;
            // The line grows to its tallest run times that paragraph's spacing.
            line->h = std::max(line->h, int(std::lround(m.height * line_spacing_percent(r.block) / 100.0)));
        }
        for (const QString& ch : characters(r.text)) {
            // A turned character advances by its cell; spaces keep their width.
            int advance = m.fm.horizontalAdvance(ch);
            if (!ch[0].isSpace()) {
                TPlaced p;
                p.ch = ch;
                p.run = k;
                if (angle != 0) {
                    p.cell = turned_glyph(ch, r.font, m, advance, r.color, angle);
                    p.size = p.cell.size();
                    advance = p.size.width();
                } else {
                    p.size = QSize(advance, m.height);
                }
                // A glyph that would pass width starts a new line below, unless the line is still
                // empty, so a glyph wider than width still gets placed.
                if (!single_line && line->advance > 0 && line->advance + p.size.width() > width) {
                    // Copied because open_line may move the vector that line points into.
                    const TLineWork prev = *line;
                    open_line(prev.y + prev.h, m.height, prev.align);
                    line = &lines.back();
                }
                if (single_line) tallest = std::max(tallest, p.size.height());
                p.x = line->advance;
                line->chars.push_back(std::move(p));
                ink = true;
            }
            line->text += ch;
            // Spacing follows every character, spaces included; the trailing spacing is removed at
            // layout time.
            line->advance += advance + r.spacing;
            line->last_spacing = r.spacing;
            line->mark = r.font.underline();
        }
        if (!single_line) prev_last = numbers->of(r.pos + int(r.text.size()) - 1);
    }
    // Empty text, or spaces only, gives no layout.
    if (!ink) return false;

    int bw = width, bh = 0;
    if (single_line) {
        TLineWork& l = lines.front();
        l.h = tallest;
        // The single-line width still includes the spacing after the last character.
        bw = l.advance;
        bh = tallest;
    } else {
        for (const TLineWork& l : lines) bh = std::max(bh, l.y + l.h);
    }
    out.bmp = rich_canvas(bw, bh);
    if (out.bmp.isNull()) return false;

    out.info.FInfo.FSize = QSize(bw, bh);
    QPainter painter(&out.bmp);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    // Font and pen change only when the run does.
    size_t font_run = SIZE_MAX;
    for (const TLineWork& l : lines) {
        TTxtLine rec;
        rec.FName = l.text;
        const int used = l.advance - l.last_spacing;
        // Alignment uses the bitmap width: bw 100, used 60, centred gives x 20.
        const int x = l.align == la_center ? (bw - used) / 2 : l.align == la_right ? bw - used : 0;
        rec.FInfo.FPos = QPoint(single_line ? 0 : x, l.y);
        rec.FInfo.FSize = QSize(used, l.h);
        rec.FInfo.FExpand = single_line ? la_left : l.align;
        rec.FInfo.FbMark = l.mark;
        for (const TPlaced& p : l.chars) {
            // Single line: text sits on the bottom, cells in the middle.
            const int cy = single_line && p.cell.isNull() ? l.h - p.size.height() : (l.h - p.size.height()) / 2;
            TTxtChar c;
            c.FName = p.ch;
            c.FInfo.FPos = QPoint(p.x, cy);
            c.FInfo.FSize = p.size;
            c.FInfo.FbMark = runs[p.run].font.underline();
            rec.FItems.push_back(c);
            const int px = rec.FInfo.FPos.x() + p.x, py = l.y + cy;
            // With an angle, cells are only OR'ed in and the painter draws nothing.
            if (angle != 0) {
                if (!p.cell.isNull()) or_cell(p.cell, out.bmp, px, py);
                continue;
            }
            if (font_run != p.run) {
                font_run = p.run;
                painter.setFont(runs[p.run].font);
                painter.setPen(QColor::fromRgb(runs[p.run].color));
            }
            // The baseline is the cell top plus the run's ascent.
            painter.drawText(QPoint(px, py + metrics[p.run].ascent), p.ch);
        }
        out.info.FItems.push_back(std::move(rec));
    }
    return true;
}

}  // namespace sd
