#include "program/effects/program_paint.h"

#include "program/effects/border_paint.h"
#include "program/effects/effect_pixels.h"
#include "program/model/led_program.h"

#include <algorithm>
#include <cstring>

namespace sd {

using namespace fx;

QImage shown_picture(const TLEDElement& item) {
    if (!item.FBmpShow.isNull()) return item.FBmpShow;
    const auto& pages = item.pages();
    if (item.FCurIndex >= 0 && item.FCurIndex < int(pages.size())) return pages[size_t(item.FCurIndex)];
    return {};
}

void combine_into(QImage& screen, QPoint at, const QRect& clip, const QImage& pic, bool background, int mode) {
    const QRect rc = clip & screen.rect() & QRect(at, pic.size());
    if (rc.isEmpty()) return;
    const QImage src = pic.format() == kFormat ? pic : pic.convertToFormat(kFormat);
    const int w = rc.width();
    const int sx = rc.left() - at.x();
    for (int y = rc.top(); y <= rc.bottom(); ++y) {
        QRgb* d = line(screen, y) + rc.left();
        const QRgb* s = line(src, y - at.y()) + sx;
        if (!background) {
            std::memcpy(d, s, size_t(w) * sizeof(QRgb));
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
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            int out = 0;
            if (c <= t) {
                out = v & keep;
                // With one or two bits the top step is shown at full brightness.
                if (g <= 1 && out >= 256 - (1 << (7 - g))) out |= low;
            }
            FLut[size_t(c)][size_t(v)] = uint8_t(out);
        }
    }
    FIdentity = t == 2 && g == 7;
}

void TColorMask::apply(QImage& screen) const {
    if (FIdentity) return;
    const int w = screen.width(), h = screen.height();
    const auto& r = FLut[0];
    const auto& g = FLut[1];
    const auto& b = FLut[2];
    for (int y = 0; y < h; ++y) {
        QRgb* d = line(screen, y);
        for (int x = 0; x < w; ++x) {
            const QRgb v = d[x];
            d[x] = kBlack | (QRgb(r[(v >> 16) & 0xFF]) << 16) | (QRgb(g[(v >> 8) & 0xFF]) << 8) | b[v & 0xFF];
        }
    }
}

namespace {

void paint_region(QImage& screen, const TLEDRegion& region, int mode) {
    const TLEDElement* item = region.getCurElement();
    if (!item) return;
    const QRect bound = region.bound_rect();
    const QImage pic = shown_picture(*item);
    if (!pic.isNull()) combine_into(screen, bound.topLeft(), bound, pic, region.FbBackground, mode);
    paint_border(screen, bound, item->FLEDBorder);
}

}  // namespace

void paint_program(const TLEDProgram& program, QImage& screen) {
    fit_frame(screen, QSize(program.Width(), program.Height()));
    screen.fill(kBlack);
    paint_border(screen, screen.rect(), program.FLEDBorder);
    const TLEDRegion* current = program.FIsPreview ? nullptr : program.getCurRegion();
    for (bool background : {false, true})
        for (const auto& region : program.FListRegion)
            if (region->FbBackground == background && region.get() != current)
                paint_region(screen, *region, program.FType_bk);
    if (current) paint_region(screen, *current, program.FType_bk);
    TColorMask(program.ColorType(), program.Gray()).apply(screen);
}

}  // namespace sd
