/*
 * Renders rich text items and rich counters into their page bitmaps. The builders read or compose
 * a QTextDocument, take the client size, border and effect from the item through rich_params, and
 * hand both to render_rich. render_bitmap picks the bitmap path by mode: plain left-to-right text
 * documents use the plain layout, others the document engine; render_rich then cuts the result
 * into pages. apply stores those pages on the item, or, when none come out, leaves its pages as
 * they are and records a warning through keep_item.
 */
#include "program/render/rich_render.h"

#include "base/log.h"
#include "program/model/items_graphic.h"
#include "program/model/items_rich.h"
#include "program/model/led_region.h"
#include "program/raster/raster_bitmap.h"
#include "program/raster/raster_glyphs.h"
#include "program/render/rich_engine.h"
#include "program/render/rich_layout.h"
#include "program/render/rich_pages.h"
#include "program/render/rich_strip.h"

#include <QRegularExpression>
#include <QTextCursor>
#include <cmath>

namespace sd {

namespace {

enum TRichMode { rm_pages, rm_horizontal, rm_vertical };

TRichMode mode_of(int effect) {
    // -1 is the vertical strip, any other value up to 0 (for example 0 or -2) the horizontal
    // strip, and every positive effect pages.
    if (effect == -1) return rm_vertical;
    return effect <= 0 ? rm_horizontal : rm_pages;
}

// The rendered bitmap before it is cut into pages.
QImage render_bitmap(const QTextDocument& doc, const TRichParams& p) {
    const TRichMode mode = mode_of(p.effect);
    // A single-line page effect skips the layout; single_line_strip already returns a bitmap h
    // high and at least w wide.
    if (mode == rm_pages && p.single_line) return single_line_strip(doc, p.w, p.h);
    const TStripTravel travel = mode == rm_vertical ? st_vertical : st_horizontal;
    // Only documents without objects and not right-to-left take the plain layout.
    if (!rich_has_objects(doc) && !rich_is_rtl(doc)) {
        TPlainLayout layout;
        // The horizontal strip lays everything on one line; the vertical strip and the pages wrap
        // at the client width. The angle reaches only this layout, not the engine.
        if (!rich_plain_layout(doc, p.angle, mode == rm_horizontal, p.w, layout)) return {};
        // Pages are grouped with the line records the layout returns beside the bitmap.
        if (mode == rm_pages) return group_pages(layout.bmp, layout.info, p.h);
        return finish_strip(layout.bmp, travel, p.w, p.h, p.insert_size);
    }
    switch (mode) {
        case rm_pages: return engine_pages(doc, p.w, p.h);
        case rm_horizontal: return finish_strip(engine_horizontal_strip(doc, p.w, p.h), travel, p.w, p.h, p.insert_size);
        case rm_vertical: return finish_strip(engine_vertical_strip(doc, p.w, p.h), travel, p.w, p.h, p.insert_size);
    }
    return {};
}

// Keeps the item as it is and says why.
void keep_item(TLEDElement& item, const std::string& why) {
    item.set_render_warning(why);
    log_write("rich item not rendered:", item.FName, why);
}

void apply(TLEDElement& item, TRichResult r, const char* what) {
    if (r.pages.empty()) {
        // The error from render_rich follows the caller's reason in the warning; the item's pages
        // are not touched.
        keep_item(item, what + (": " + r.error) + "; its pages are kept");
        return;
    }
    item.set_pages(std::move(r.pages), r.len_off);
}

// Names of days, hours, minutes and seconds from a countdown's format: the
// text after each run of digits ("0天00时00分00秒"). A format of four runs
// names all units; a shorter one names the units shown, largest first.
QStringList unit_names(const QString& format, int top, int bottom) {
    // Captures the non-digit text after each run of digits.
    static const QRegularExpression groups(QStringLiteral("\\d+(\\D*)"));
    QStringList found;
    for (auto it = groups.globalMatch(format); it.hasNext();) found << it.next().captured(1);
    QStringList names = {QStringLiteral("天"), QStringLiteral("时"), QStringLiteral("分"), QStringLiteral("秒")};
    // Exactly four runs are taken as the four unit names in order, whatever units are shown.
    if (found.size() == 4) return found;
    // Otherwise the runs name units from top down: with top = 2, bottom = 3 and a two-run format
    // they become the minute and second names; units without a run keep the defaults.
    for (int u = top; u <= bottom && u - top < found.size(); ++u) names[u] = found[u - top];
    return names;
}

QString countdown_value(const TLEDRich_timing& t, const QDateTime& now) {
    static const int64_t unit_seconds[] = {86400, 3600, 60, 1};
    // FbReserve counts down to the target, else up from it.
    int64_t secs = t.FbReserve ? now.secsTo(t.FdtTarget) : t.FdtTarget.secsTo(now);
    // A passed target, when counting down, or a future one, when counting up, shows all zeros.
    secs = std::max<int64_t>(0, secs);
    // bottom is raised to top, so at least one unit is shown.
    const int top = std::clamp(t.FUnitMax, 0, 3), bottom = std::clamp(std::max(t.FUnitMin, top), 0, 3);
    const QStringList names = unit_names(t.FstrFormat, top, bottom);
    QString out;
    for (int u = top; u <= bottom; ++u) {
        // The largest unit shown takes the larger ones in.
        const int64_t v = u == top ? secs / unit_seconds[u] : secs % unit_seconds[u - 1] / unit_seconds[u];
        const int digits = u == top ? std::clamp(t.FLen_unitMax, 1, 4) : 2;
        // arg pads to the width with zeros but never truncates, so 125 hours at width 2 print as
        // 125.
        out += QStringLiteral("%1").arg(v, digits, 10, QLatin1Char('0')) + names[u];
    }
    return out;
}

QStringList counter_parts(const TLEDRich_format& item, const QDateTime& now) {
    QStringList parts;
    if (auto* c = dynamic_cast<const TLEDRich_clock*>(&item)) {
        if (c->FDateEnable) parts << now.date().toString(c->FFormat_date);
        // QDate numbers Monday 1 to Sunday 7, so % 7 maps Sunday to 0 and the list starts with
        // Sunday; an index past the list gives an empty string.
        if (c->FWeekEnable) parts << c->FFormat_week.split(QLatin1Char(',')).value(now.date().dayOfWeek() % 7);
        if (c->FTimeEnable) parts << now.time().toString(c->FFormat_time);
    } else if (auto* t = dynamic_cast<const TLEDRich_timing*>(&item)) {
        parts << countdown_value(*t, now);
    } else if (auto* th = dynamic_cast<const TLEDRich_temp_humid*>(&item)) {
        // The temperature and humidity formats are added as they are.
        if (th->FTempEnable) parts << th->FFormat_temp;
        if (th->FHumidEnable) parts << th->FFormat_humid;
    }
    return parts;
}

// A one-run document of the counter's text in its font.
void counter_document(const TLEDRich_format& item, const QDateTime& now, QTextDocument& doc) {
    doc.setPlainText(rich_format_text(item, now));
    QFont font(item.FFont.name);
    // Sizes below 1 point become 1.
    font.setPointSize(std::max(1, item.FFont.size));
    font.setBold(item.FFont.bold);
    doc.setDefaultFont(font);
    QTextCharFormat f;
    f.setFont(font);
    f.setForeground(QColor::fromRgb(win_to_rgb(item.FFont.color)));
    QTextCursor c(&doc);
    c.select(QTextCursor::Document);
    // The merge gives every character the font and colour, so each run of the document carries
    // them.
    c.mergeCharFormat(f);
}

}  // namespace

TRichResult render_rich(const QTextDocument& doc, const TRichParams& p) {
    TRichResult r;
    if (p.w < 1 || p.h < 1) {
        r.error = "the client area is empty";
        return r;
    }
    // Rendering needs fonts, which need the GUI application object.
    if (!TQtGlyphSource::usable()) {
        r.error = "no fonts without the GUI application object";
        return r;
    }
    const QImage bmp = render_bitmap(doc, p);
    if (bmp.isNull()) {
        r.error = "the document shows nothing, or more than a rendering may hold";
        return r;
    }
    TCutPages cut = cut_rich_pages(bmp, p.w, p.h, p.border);
    if (cut.pages.empty()) {
        r.error = "the pages are larger than a rendering may hold";
        return r;
    }
    r.pages = std::move(cut.pages);
    // Only strips of an animated item report their empty length; page effects and static items get
    // 0.
    r.len_off = p.animated && p.effect <= 0 ? cut.len_off : 0;
    return r;
}

TRichParams rich_params(const TLEDRes& item, bool single_line, int angle) {
    TRichParams p;
    p.w = item.client_width();
    p.h = item.client_height();
    p.border = item.FLEDBorder.size();
    p.effect = item.AnimateType();
    p.animated = item.has_animate();
    p.single_line = single_line;
    p.angle = angle;
    p.insert_size = item.FInsertSize;
    return p;
}

void build_rich_item(TLEDRich& item) {
    // Cleared first so a warning from an earlier build does not outlive this one.
    item.set_render_warning({});
    // Without a document (the sending form) the item keeps the pages it carries.
    if (!item.FRegion || item.FStream_src.empty()) return;
    TRichDocument doc;
    std::string why;
    if (!load_rich_document(item.FStream_src.data(), doc, &why)) {
        // A failed read keeps both the stored document and the pages.
        keep_item(item, "its rich document cannot be read (" + why + "); the document and its pages are kept");
        return;
    }
    // FbLine asks for one line and FAngle turns the characters of the plain layout.
    apply(item, render_rich(doc, rich_params(item, item.FbLine, item.FAngle)), "its rich document renders no pages");
}

QString rich_format_text(const TLEDRich_format& item, const QDateTime& now) {
    QStringList parts = counter_parts(item, now);
    // One-line counters join the parts with no separator: front "T", date and time give
    // "T<date><time>" plus the text after.
    if (item.FIsLine) return item.FFront + parts.join(QString()) + item.FBehind;
    if (!item.FFront.isEmpty()) parts.prepend(item.FFront);
    if (!item.FBehind.isEmpty()) parts.append(item.FBehind);
    // Otherwise empty texts before and after are left out and each part takes its own line.
    return parts.join(QLatin1Char('\n'));
}

void build_rich_format_item(TLEDRich_format& item, const QDateTime& now) {
    item.set_render_warning({});
    if (!item.FRegion) return;
    TRichDocument doc;
    counter_document(item, now, doc);
    // Counters are never turned.
    apply(item, render_rich(doc, rich_params(item, item.FIsLine, 0)), "it renders no pages");
}

}  // namespace sd
