#include "program/effects/program_paint.h"

#include "program/effects/border_paint.h"
#include "program/effects/effect_pixels.h"
#include "program/model/led_program.h"

#include <QRegion>
#include <algorithm>
#include <cstring>
#include <vector>

namespace sd {

using namespace fx;

QImage shown_picture(const TLEDElement& item) {
    if (!item.FBmpShow.isNull()) return item.FBmpShow;
    const auto& pages = item.pages();
    if (item.FCurIndex >= 0 && item.FCurIndex < int(pages.size())) return pages[size_t(item.FCurIndex)];
    return {};
}

void combine_into(QImage& screen, QPoint at, const QRect& clip, const QImage& pic, bool background, int mode,
                  const TColorMask* mask) {
    const QRect rc = clip & screen.rect() & QRect(at, pic.size());
    if (rc.isEmpty()) return;
    const QImage src = pic.format() == kFormat ? pic : pic.convertToFormat(kFormat);
    const int w = rc.width();
    const qsizetype dpl = screen.bytesPerLine() / qsizetype(sizeof(QRgb));
    const qsizetype spl = src.bytesPerLine() / qsizetype(sizeof(QRgb));
    QRgb* d = reinterpret_cast<QRgb*>(screen.bits()) + rc.top() * dpl + rc.left() - dpl;
    const QRgb* s = reinterpret_cast<const QRgb*>(src.constBits()) + (rc.top() - at.y()) * spl + (rc.left() - at.x()) - spl;
    for (int y = rc.top(); y <= rc.bottom(); ++y) {
        d += dpl;
        s += spl;
        if (!background) {
            if (mask) {
                mask->map_line(d, s, w);
            } else {
                std::memcpy(d, s, size_t(w) * sizeof(QRgb));
            }
            continue;
        }
        switch (mode) {
        case bk_and:
            for (int x = 0; x < w; ++x) d[x] &= s[x];
            break;
        case bk_or:
            for (int x = 0; x < w; ++x) d[x] |= s[x];
            break;
        case bk_xor:
            for (int x = 0; x < w; ++x) d[x] = (d[x] ^ s[x]) | kBlack;
            break;
        default:
            for (int x = 0; x < w; ++x)
                if ((d[x] & 0x00FFFFFFu) == 0) d[x] = s[x];
            break;
        }
    }
}

TColorMask::TColorMask(int color_type, int gray) {
    const int g = std::clamp(gray, 0, 7);
    const int t = (color_type >= 0 && color_type <= 2) ? color_type : 0;  // as the screen stores it
    const int low = (1 << (7 - g)) - 1;  // the bits a depth of g + 1 bits drops
    const int keep = 255 - low;
    FRaise = g <= 1;
    FAnd = kBlack;
    for (int c = 0; c < 3; ++c) {
        if (c <= t) FAnd |= QRgb(keep) << (16 - 8 * c);
        for (int v = 0; v < 256; ++v) {
            int out = 0;
            if (c <= t) {
                out = v & keep;
                // With one or two bits the top step is shown at full brightness.
                if (FRaise && out >= 256 - (1 << (7 - g))) out |= low;
            }
            FLut[size_t(c)][size_t(v)] = uint8_t(out);
        }
    }
}

void TColorMask::map_line(QRgb* d, const QRgb* s, int n) const {
    if (FRaise) {
        for (int x = 0; x < n; ++x) d[x] = map(s[x]);
    } else {
        and_line(d, s, n, FAnd);
    }
}

void TColorMask::apply(QImage& screen) const {
    if (identity()) return;
    uchar* row = screen.bits();
    for (int y = 0; y < screen.height(); ++y, row += screen.bytesPerLine())
        map_line(reinterpret_cast<QRgb*>(row), reinterpret_cast<const QRgb*>(row), screen.width());
}

namespace {

// One region to paint: its rectangle, its current picture and the item.
struct TRegionPaint {
    const TLEDRegion* region;
    const TLEDElement* item;
    QImage pic;
};

}  // namespace

namespace {

// The mask of the last colour type and depth painted (the table takes
// longer to fill than a small screen takes to paint).
const TColorMask& mask_for(int color_type, int gray) {
    thread_local int last_type = -1, last_gray = -1;
    thread_local TColorMask mask;
    if (color_type != last_type || gray != last_gray) {
        mask = TColorMask(color_type, gray);
        last_type = color_type;
        last_gray = gray;
    }
    return mask;
}

// The parts of the screen no picture covers, for the last layout painted.
const std::vector<QRect>& uncovered(const QRect& screen, const std::vector<QRect>& covered) {
    thread_local QRect last_screen;
    thread_local std::vector<QRect> last_covered, parts;
    if (screen != last_screen || covered != last_covered) {
        QRegion black(screen);
        for (const QRect& r : covered) black -= QRegion(r);
        parts.assign(black.begin(), black.end());
        last_screen = screen;
        last_covered = covered;
    }
    return parts;
}

}  // namespace

void paint_program(const TLEDProgram& program, QImage& screen) {
    fit_frame(screen, QSize(program.Width(), program.Height()));
    const TColorMask& mask = mask_for(program.ColorType(), program.Gray());
    // Painting order: regions in list order, background regions after the
    // others, and while editing the current region last of all.
    const TLEDRegion* current = program.FIsPreview ? nullptr : program.getCurRegion();
    std::vector<TRegionPaint> order;
    bool any_background = false;
    for (bool background : {false, true})
        for (const auto& region : program.FListRegion)
            if (region->FbBackground == background && region.get() != current) order.push_back({region.get(), nullptr, {}});
    if (current) order.push_back({current, nullptr, {}});
    // Black only where no ordinary region's picture lands.
    std::vector<QRect> covered;
    for (TRegionPaint& job : order) {
        job.item = job.region->getCurElement();
        if (job.item) job.pic = shown_picture(*job.item);
        any_background = any_background || job.region->FbBackground;
        if (!job.region->FbBackground && !job.pic.isNull()) {
            const QRect bound = job.region->bound_rect();
            covered.push_back(bound & QRect(bound.topLeft(), job.pic.size()) & screen.rect());
        }
    }
    for (const QRect& r : uncovered(screen.rect(), covered)) fill_block(screen, r, kBlack);
    // A background region combines with the pixels as they are; the depth
    // is imitated afterwards. Otherwise every pixel is masked as it is drawn.
    const TColorMask* on_the_way = any_background ? nullptr : &mask;
    paint_border(screen, screen.rect(), program.FLEDBorder, on_the_way);
    for (const TRegionPaint& job : order) {
        if (!job.item) continue;
        const QRect bound = job.region->bound_rect();
        if (!job.pic.isNull())
            combine_into(screen, bound.topLeft(), bound, job.pic, job.region->FbBackground, program.FType_bk, on_the_way);
        paint_border(screen, bound, job.item->FLEDBorder, on_the_way);
    }
    if (!on_the_way) mask.apply(screen);
}

}  // namespace sd
