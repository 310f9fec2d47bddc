/*
 * Lays text out as fixed-size LED pages: text_params reads item attributes into TTextParams, and
 * render_text checks the region and runs a TTextLayout over the pieces. The layout splits each
 * piece into characters (or, right to left, whole lines), makes one cell each through the glyph
 * source, places cells on a line bitmap, copies finished lines onto a page bitmap and finished
 * pages into full-size output pages with border and alignment. Every bitmap is charged against
 * kMaxTextRenderPixels; going over sets over_, which stops all further work and turns the result
 * into an error.
 */
#include "program/raster/raster_text_layout.h"

#include "program/raster/raster_bitmap.h"

#include <QHash>
#include <algorithm>

namespace sd {

namespace {

constexpr int kSpacingMax = 65535;
// Most character cells a glyph source keeps across renderings.
constexpr qsizetype kKeptCellsMax = 4096;

// Horizontal and vertical values share codes: 0 start, 1 centre, 2 end; unknown values give 0.
int align_code(const std::string& v) {
    if (v == "center") return 1;
    if (v == "right" || v == "bottom") return 2;
    return 0;
}

QString normalise_line_ends(QString t) {
    // CRLF is replaced first so it gives one line break, not two.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

// The working state of one rendering: the line being filled, the page being
// filled, their positions, and the pending cell of packed rotated characters.
class TTextLayout {
public:
    TTextLayout(const TTextParams& p, int w, int h, int b, int dir, IGlyphSource& g)
        : P(p), w_(w), h_(h), b_(b), dir_(dir), pw_(w - 2 * b), ph_(h - 2 * b), s_(p.size), g_(g),
          bg_(p.color_bg) {
        rot_ = P.rtl ? 0 : P.rotate;
        line_ = new_bitmap(pw_, s_, bg_);
        page_ = new_bitmap(pw_, ph_, bg_);
        if (rot_) rot_cell_ = new_bitmap(s_, s_, bg_);
        // The three working bitmaps count toward the pixel budget from the start.
        used_ = int64_t(pw_) * s_ + int64_t(pw_) * ph_ + (rot_ ? int64_t(s_) * s_ : 0);
    }

    TTextResult run(int interval) {
        TTextResult r;
        if (line_.isNull() || page_.isNull() || (rot_ && rot_cell_.isNull())) {
            r.error = "text bitmaps cannot be made";
            return r;
        }
        for (size_t i = 0; i < P.pieces.size() && !over_; ++i) put_piece(P.pieces[i], int(i));
        if (!over_) r.len_last_page = finish_all(interval);
        if (over_) {
            r.error = "text is too long to render";
            return r;
        }
        r.pages = std::move(pages_);
        return r;
    }

private:
    // --- input --------------------------------------------------------------

    void put_piece(const TTextPiece& piece, int index) {
        g_.set_font(piece.font);
        const QString text = normalise_line_ends(piece.text);
        if (P.rtl) {
            // Each line of the piece is one run that the font engine shapes and orders.
            const QStringList runs = text.split(QLatin1Char('\n'));
            for (qsizetype i = 0; i < runs.size() && !over_; ++i) {
                if (i > 0) line_feed();
                if (!runs[i].isEmpty()) put_run(runs[i], piece.color);
            }
            return;
        }
        for (qsizetype i = 0; i < text.size() && !over_;) {
            // A surrogate pair stays together so it gets one cell.
            const qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
            const QString ch = text.mid(i, n);
            i += n;
            if (ch == QLatin1String("\n"))
                line_feed();
            else if (ch == QLatin1String(" "))
                space();
            else
                put_char(ch, piece.color, index);
        }
    }

    void line_feed() {
        flush_rotated();
        // Horizontal text is one continuous strip, so there a line break only ends a pending
        // rotated cell.
        if (dir_ != td_horizontal) finish_line();
    }

    void space() {
        // A space advances half the cell height without drawing; in rotated text it moves the
        // packing position instead, flushing the cell first when it would overflow.
        const int adv = s_ / 2;
        if (rot_) {
            if (rot_p_ + adv > s_) flush_rotated();
            rot_p_ += adv;
            return;
        }
        // Lines are finished until the position falls back inside the line width.
        x_ += adv;
        while (x_ >= pw_ && !over_) finish_line();
    }

    // The cell of one character: c = min(extent width, s) wide and s high,
    // cut from the middle of its extent box.
    QImage make_cell(const QString& ch, QRgb color) {
        const QSize ext = g_.extent(ch);
        int e = ext.width();
        // Synthetic bold extents are one pixel wider than the ink, so that pixel is dropped before
        // centring.
        if (g_.synthetic_bold()) e = std::max(0, e - 1);
        const int f = ext.height();
        const int c = std::min(e, s_);
        if (c <= 0) return {};
        QImage cell = new_bitmap(c, s_, bg_);
        // Negative offsets centre the extent box on the cell: e.g. e = 20 and s = 16 give c = 16
        // and x = -2, and f = 18 gives y = -1.
        g_.draw(cell, -((e - c) / 2), -((f - s_) / 2), ch, color);
        return cell;
    }

    void put_char(const QString& ch, QRgb color, int piece) {
        // Cells the glyph source keeps are shared by every rendering with
        // it, so their key names all a cell depends on.
        QHash<QString, QImage>* kept = g_.kept_cells();
        QHash<QString, QImage>& cache = kept ? *kept : cache_;
        // The local cache lives for one rendering with fixed size, rotation and colours, so there
        // the piece index and character are enough.
        const QString key = kept ? kept_prefix(piece, color) + ch : QString::number(piece) + QLatin1Char(':') + ch;
        auto it = cache.find(key);
        if (it == cache.end()) {
            QImage cell = make_cell(ch, color);
            if (rot_ && !cell.isNull()) rotate_bitmap(cell, 270);
            // The shared cache is emptied whole once it holds kKeptCellsMax cells, bounding its
            // memory.
            if (kept && cache.size() >= kKeptCellsMax) cache.clear();
            // Empty cells are stored too, so a character of no width is measured only once.
            it = cache.insert(key, cell);
        }
        const QImage& cell = *it;
        if (cell.isNull()) return;
        if (!rot_) {
            place_cell(cell);
            return;
        }
        // Turned cells are s wide and c high; they sit in an s x s cell.
        const int c = cell.height();
        // align_rotate 2 packs turned characters bottom-up into one cell until the next would not
        // fit; otherwise each gets its own cell, at the bottom for 1 and centred for 0.
        if (P.align_rotate == 2) {
            if (rot_p_ > 0 && rot_p_ + c > s_) flush_rotated();
            blit(cell, rot_cell_, 0, s_ - c - rot_p_);
            rot_p_ += c;
            return;
        }
        flush_rotated();
        blit(cell, rot_cell_, 0, P.align_rotate == 1 ? s_ - c : (s_ - c) / 2);
        rot_p_ = s_;
        flush_rotated();
    }

    // The key of a kept cell without its character: made once per piece.
    const QString& kept_prefix(int piece, QRgb color) {
        // Every character of a piece shares its font and colour, so the prefix is rebuilt only
        // when the piece changes.
        if (piece != prefix_piece_) {
            const TFontChoice& f = P.pieces[size_t(piece)].font;
            // The separators keep the family name from running into the numbers; the prefix covers
            // font, cell size, rotation and both colours.
            prefix_ = f.family + QLatin1Char('\x1f') + QString::number(f.size) + (f.bold ? u'b' : u'n') +
                      QString::number(s_) + u'/' + QString::number(rot_) + u'/' + QString::number(color, 16) + u'/' +
                      QString::number(bg_, 16) + QLatin1Char('\x1f');
            prefix_piece_ = piece;
        }
        return prefix_;
    }

    void put_run(const QString& run, QRgb color) {
        const QSize ext = g_.extent(run);
        const int e = ext.width();
        if (e <= 0) return;
        // A run becomes one cell of its whole width, so its size is charged before it is made.
        if (!charge(int64_t(e) * s_)) return;
        QImage cell = new_bitmap(e, s_, bg_);
        if (cell.isNull()) {
            over_ = true;
            return;
        }
        g_.draw(cell, 0, -((ext.height() - s_) / 2), run, color);
        place_cell(cell);
    }

    void flush_rotated() {
        if (!rot_ || rot_p_ <= 0) return;
        place_cell(rot_cell_);
        // The cell is cleared so the next packed characters start on background.
        rot_cell_.fill(QColor::fromRgb(bg_));
        rot_p_ = 0;
    }

    // --- lines and pages ----------------------------------------------------

    void draw_on_line(const QImage& cell, int at) {
        const int c = cell.width();
        // Right-to-left lines fill from the right end: a cell at position at lands at pw - at - c.
        blit(cell, line_, P.rtl ? pw_ - at - c : at, 0);
        line_dirty_ = true;
    }

    void place_cell(const QImage& cell) {
        const int c = cell.width();
        while (x_ >= pw_ && !over_) finish_line();
        // Paged and vertical text move a cell to a new line when it would not fit; with type_space
        // bit 2 the following font spacing must fit too. A cell at position 0 is placed even when
        // wider than the line.
        if (x_ > 0 && dir_ != td_horizontal && x_ + c + P.space_font > pw_ &&
            (x_ + c > pw_ || (P.type_space & 2)))
            finish_line();
        if (over_) return;
        draw_on_line(cell, x_);
        // Continuous horizontal text is one strip cut into pages: the part of
        // a cell past the line's end starts the next line.
        if (dir_ == td_horizontal) {
            // E.g. pw 64, x 60, c 16: the cell is drawn at 60, finish_line moves x to -4, and the
            // cell is drawn again at -4, showing its last 12 columns.
            while (x_ + c > pw_ && !over_) {
                finish_line();
                draw_on_line(cell, x_);
            }
        }
        // wline_ is the drawn width used for alignment, never more than the line width.
        wline_ = std::max(wline_, std::min(x_ + c, pw_));
        x_ += c + P.space_font;
    }

    void finish_line() {
        // A line of 90-degree turned cells is turned half round, which moves its content to the
        // right end; from_right below takes that into account.
        if (rot_ == 90) rotate_bitmap(line_, 180);
        while (y_ >= ph_ && !over_) finish_page();
        // Horizontal text gives one line per page; paged text starts a new page when the next line
        // does not fit, or with type_space bit 1 when the line spacing must also fit.
        if (y_ > 0) {
            if (dir_ == td_horizontal)
                finish_page();
            else if (dir_ == td_pages && y_ + s_ + P.space_line > ph_ && (y_ + s_ > ph_ || (P.type_space & 1)))
                finish_page();
        }
        if (over_) return;
        const int used = dir_ == td_horizontal ? pw_ : wline_;
        const bool from_right = rot_ == 90 || P.rtl;
        const QRect src(from_right ? pw_ - used : 0, 0, used, s_);
        const int dx = P.align_h == 1 ? (pw_ - used) / 2 : (P.align_h == 2 ? pw_ - used : 0);
        blit(line_, src, page_, dx, y_);
        if (dir_ == td_vertical) {
            // Lines are never refused but split across pages.
            while (y_ + s_ > ph_ && !over_) {
                finish_page();
                blit(line_, src, page_, dx, y_);
            }
        }
        hpage_ = std::max(hpage_, std::min(y_ + s_, ph_));
        y_ += s_ + P.space_line;
        // Horizontal text carries the overflow of the last cell into the next line, so x may go
        // negative; other directions restart at 0.
        x_ = dir_ == td_horizontal ? x_ - pw_ : 0;
        wline_ = 0;
        line_.fill(QColor::fromRgb(bg_));
        line_dirty_ = false;
    }

    void finish_page() {
        // A page that would exceed the budget is not made, and over_ ends the rendering.
        if (!charge(int64_t(w_) * h_)) return;
        QImage out = new_bitmap(w_, h_, bg_);
        const int used = dir_ == td_vertical ? ph_ : hpage_;
        // Vertical code 1 centres the used height in the whole page, 2 puts it against the bottom
        // border, and 0 against the top border.
        const int dy = P.align_v == 1 ? (h_ - used) / 2 : (P.align_v == 2 ? h_ - used - b_ : b_);
        blit(page_, QRect(0, 0, pw_, used), out, b_, dy);
        if (P.rtl)
            pages_.insert(pages_.begin(), std::move(out));
        else
            pages_.push_back(std::move(out));
        page_.fill(QColor::fromRgb(bg_));
        hpage_ = 0;
        // Vertical text carries a split line's overflow onto the next page.
        y_ = dir_ == td_vertical ? y_ - ph_ : 0;
    }

    // Returns the last-page length (0 for pages).
    int finish_all(int interval) {
        flush_rotated();
        int last = 0;
        if (dir_ == td_horizontal) {
            // The interval is blank space after the text; the last-page length is the leftover
            // strip plus both borders, e.g. pw 64, b 2 and x 150 give 150 % 64 = 22 and a length
            // of 26, while an exact multiple gives the whole width.
            x_ += interval;
            const int rem = ((x_ % pw_) + pw_) % pw_;
            last = rem ? 2 * b_ + rem : w_;
            while (x_ >= 1 && !over_) finish_line();
            if (y_ > 0) finish_page();
        } else {
            if (x_ > 0 || line_dirty_) finish_line();
            if (dir_ == td_vertical) {
                y_ += interval;
                const int rem = ((y_ % ph_) + ph_) % ph_;
                last = rem ? 2 * b_ + rem : h_;
                while (y_ > 0 && !over_) finish_page();
            } else if (y_ > 0) {
                finish_page();
            }
        }
        return last;
    }

    // Adds to the running total and reports whether the budget still holds; once over, every later
    // charge fails too.
    bool charge(int64_t pixels) {
        used_ += pixels;
        if (used_ > kMaxTextRenderPixels) over_ = true;
        return !over_;
    }

    const TTextParams& P;
    const int w_, h_, b_, dir_, pw_, ph_, s_;
    IGlyphSource& g_;
    const QRgb bg_;
    int rot_ = 0;
    QImage line_, page_, rot_cell_;
    int x_ = 0, wline_ = 0, y_ = 0, hpage_ = 0, rot_p_ = 0;
    bool line_dirty_ = false;
    std::vector<QImage> pages_;
    int64_t used_ = 0;
    bool over_ = false;
    QHash<QString, QImage> cache_;
    QString prefix_;
    int prefix_piece_ = -1;
};

}  // namespace

TTextParams text_params(const json& attr, int w, int h, int border, int direction) {
    TTextParams p;
    p.size = int(std::clamp<int64_t>(js_int(attr, "size"), 0, 65535));
    // auto_size or a zero size makes the cell the region's shorter side less both borders: e.g.
    // 128 x 32 with border 2 gives 28.
    if (js_flag(attr, "auto_size") || p.size == 0) p.size = std::min(w, h) - 2 * border;
    // A missing colour defaults to 255, converted with win_to_rgb like every colour here.
    const uint32_t color = attr.is_object() && attr.contains("color") ? uint32_t(js_int(attr, "color")) : 255u;
    p.color = win_to_rgb(color);
    p.color_bg = win_to_rgb(uint32_t(js_int(attr, "color_bg")));
    p.space_line = int(std::clamp<int64_t>(js_int(attr, "space_line"), 0, kSpacingMax));
    p.space_font = int(std::clamp<int64_t>(js_int(attr, "space_font"), 0, kSpacingMax));
    p.type_space = int(js_int(attr, "type_space") & 3);
    // Horizontal text ignores horizontal alignment, and vertical text ignores vertical alignment.
    p.align_h = direction == td_horizontal ? 0 : align_code(js_str(attr, "align_horizontal"));
    p.align_v = direction == td_vertical ? 0 : align_code(js_str(attr, "align_vertical"));
    p.rtl = js_flag(attr, "dir_rtl");
    const int64_t rot = js_int(attr, "rotate");
    // Only 90 and 270 rotate, and never together with right-to-left.
    p.rotate = (rot == 90 || rot == 270) && !p.rtl ? int(rot) : 0;
    const int64_t ar = js_int(attr, "align_rotate");
    p.align_rotate = ar >= 0 && ar <= 2 ? int(ar) : 0;
    const bool bold = js_flag(attr, "bold");
    // A missing font gives a fixed default family name.
    std::string font = attr.is_object() && attr.contains("font") ? js_str(attr, "font") : std::string("宋体");

    // own is true only for list_text entries, which may override font, bold and colour; the size
    // always comes from the item.
    auto piece_of = [&](const json& src, bool own) {
        TTextPiece t;
        t.text = QString::fromStdString(js_str(src, "text"));
        const bool has = own && src.is_object();
        t.font.family = QString::fromStdString(has && src.contains("font") ? js_str(src, "font") : font);
        t.font.size = p.size;
        t.font.bold = has && src.contains("bold") ? js_flag(src, "bold") : bold;
        t.color = has && src.contains("color") ? win_to_rgb(uint32_t(js_int(src, "color"))) : p.color;
        return t;
    };
    auto it = attr.is_object() ? attr.find("list_text") : attr.end();
    // A non-empty list_text array gives one piece per entry; otherwise the item itself is the only
    // piece.
    if (attr.is_object() && it != attr.end() && it->is_array() && !it->empty()) {
        for (const json& piece : *it) p.pieces.push_back(piece_of(piece, true));
    } else {
        p.pieces.push_back(piece_of(attr, false));
    }
    return p;
}

TTextResult render_text(const TTextParams& params, int w, int h, int border, int interval, int direction,
                        IGlyphSource& glyphs) {
    TTextResult r;
    // The border must leave a positive client area: e.g. a width of 10 allows a border of at most
    // 4.
    if (border < 0 || 2 * int64_t(border) >= w || 2 * int64_t(border) >= h || int64_t(w) * h > kMaxTextPagePixels) {
        r.error = "region size does not allow text";
        return r;
    }
    if (direction < td_pages || direction > td_vertical) direction = td_pages;
    bool any = false;
    for (const TTextPiece& p : params.pieces) any |= !p.text.isEmpty();
    // Text that is empty in every piece succeeds with no pages and no error.
    if (!any) return r;
    // One line strip of the cell height must fit within a quarter of the render budget.
    if (params.size <= 0 || int64_t(w - 2 * border) * params.size > kMaxTextRenderPixels / 4) {
        r.error = "font size does not fit the region";
        return r;
    }
    TTextLayout layout(params, w, h, border, direction, glyphs);
    // Negative intervals are treated as 0.
    return layout.run(std::max(0, interval));
}

TTextResult render_text(const json& attr, int w, int h, int border, int interval, int direction,
                        IGlyphSource& glyphs) {
    return render_text(text_params(attr, w, h, border, direction), w, h, border, interval, direction, glyphs);
}

}  // namespace sd
