// Effects that reveal a shape: turn, rectangle, circle, oblique, the sector
// and clock polygons, mosaic; and the random effect.

#include "program/effects/animate.h"
#include "program/effects/animate_mgr.h"
#include "program/effects/effect_pixels.h"
#include "program/effects/polygon_fill.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace sd {

using namespace fx;

namespace {

// Largest m >= 0 with m * m <= v (v >= 0).
int64_t isqrt(int64_t v) {
    int64_t m = int64_t(std::sqrt(double(v)));
    while (m > 0 && m * m > v) --m;
    while ((m + 1) * (m + 1) <= v) ++m;
    return m;
}

// The end of the ray from pivot at angle deg (clockwise from straight up)
// where it leaves [0, w] x [0, h], rounded to a pixel corner.
QPointF ray_end(QPointF pivot, int deg, int w, int h) {
    const double vx = sin_deg(deg), vy = -cos_deg(deg);
    constexpr double eps = 1e-12;
    double t = 1e300;
    if (vx > eps) t = std::min(t, (w - pivot.x()) / vx);
    if (vx < -eps) t = std::min(t, -pivot.x() / vx);
    if (vy > eps) t = std::min(t, (h - pivot.y()) / vy);
    if (vy < -eps) t = std::min(t, -pivot.y() / vy);
    t = std::max(t, 0.0);
    const double x = std::floor(pivot.x() + t * vx + 0.5);
    const double y = std::floor(pivot.y() + t * vy + 0.5);
    return {std::clamp(x, 0.0, double(w)), std::clamp(y, 0.0, double(h))};
}

// dest takes `with` inside the polygons, `rest` elsewhere, without
// antialiasing. Sweep polygons always lie on the half-pixel grid the filler
// takes (pivots on it, ray ends and corners whole).
void fill_polygons(QImage& dest, const QImage& rest, const QImage& with, std::initializer_list<QPolygonF> polys) {
    TPolygonSpans spans;
    for (const QPolygonF& poly : polys) spans.add(poly.constData(), int(poly.size()), dest.height());
    spans.compose(dest, rest, with);
}

}  // namespace

QPolygonF sweep_polygon(QPointF pivot, int a0, int a1, int w, int h) {
    const int span = std::clamp(a1 - a0, 0, 360);
    QPolygonF poly;
    poly.reserve(7);  // pivot, two ray ends, up to four corners
    poly << pivot << ray_end(pivot, a0, w, h);
    struct Corner {
        double off;
        QPointF p;
    };
    Corner corners[4];
    int n = 0;
    for (const QPointF c : {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)}) {
        const double dx = c.x() - pivot.x(), dy = c.y() - pivot.y();
        if (std::abs(dx) < 1e-9 && std::abs(dy) < 1e-9) continue;
        const double ang = std::atan2(dx, -dy) * 180.0 / M_PI;
        const double off = std::fmod(ang - a0 + 720.0, 360.0);
        if (off > 1e-9 && off < span - 1e-9) corners[n++] = {off, c};
    }
    for (int i = 1; i < n; ++i)  // at most four: in order of angle
        for (int j = i; j > 0 && corners[j].off < corners[j - 1].off; --j) std::swap(corners[j], corners[j - 1]);
    for (int i = 0; i < n; ++i) poly << corners[i].p;
    poly << ray_end(pivot, a0 + span, w, h);
    return poly;
}

bool TAnimateTurn::draw(int s, QImage& dest, const QImage& cur, const QImage&) {
    if (s >= 179) {
        copy_all(dest, cur);
        return true;
    }
    const int w = dest.width(), h = dest.height();
    const TRows D(dest);
    const TConstRows C(cur);
    const int theta = 2 * (s + 1);
    const double factor = sin_deg(std::abs(theta % 180 - 90));  // |cos theta|
    const bool flip = theta >= 90 && theta <= 269;
    // Black around the turned picture; each pixel written once.
    if (!FVertical) {
        const int h2 = std::clamp(int(std::lround(h * factor)), 1, h);
        const int y0 = (h - h2) / 2;
        for (int y = 0; y < h; ++y) {
            const int j = y - y0;
            if (j < 0 || j >= h2) {
                fill_line(D(y), w, kBlack);
                continue;
            }
            int src = int((int64_t(2 * j + 1) * h) / (2 * h2));
            if (flip) src = h - 1 - src;
            std::memcpy(D(y), C(src), size_t(w) * sizeof(QRgb));
        }
        return false;
    }
    const int w2 = std::clamp(int(std::lround(w * factor)), 1, w);
    const int x0 = (w - w2) / 2;
    FColumns.resize(size_t(w2));
    int* columns = FColumns.data();
    for (int i = 0; i < w2; ++i) {
        const int src = int((int64_t(2 * i + 1) * w) / (2 * w2));
        columns[i] = flip ? w - 1 - src : src;
    }
    for (int y = 0; y < h; ++y) {
        QRgb* row = D(y);
        fill_line(row, x0, kBlack);
        fill_line(row + x0 + w2, w - x0 - w2, kBlack);
        gather_line(row + x0, C(y), columns, w2);
    }
    return false;
}

bool TAnimateRangle::draw(int s, QImage& dest, const QImage& cur, const QImage& old) {
    if (s >= 89) {
        copy_all(dest, cur);
        return true;
    }
    const int w = dest.width(), h = dest.height();
    const int len = (FSide == sd_left || FSide == sd_right) ? w : h;
    copy_framed(dest, old, cur, side_rect(FSide, int(std::lround(len * sin_deg(s))), w, h));
    return false;
}

bool TAnimateCircle::draw(int s, QImage& dest, const QImage& cur, const QImage& old) {
    const int w = dest.width(), h = dest.height();
    const int steps = w + h;
    if (s >= steps - 1) {
        copy_all(dest, cur);
        return true;
    }
    const int big = int(std::lround(std::sqrt((w / 2.0) * (w / 2.0) + (h / 2.0) * (h / 2.0))));
    // The radius grows evenly over the steps of the duration rules.
    const int k = int((int64_t(s + 1) * big + steps - 1) / steps);
    const int r = FOpen ? k : big - k;
    const TRows D(dest);
    const TConstRows inside(FOpen ? cur : old), outside(FOpen ? old : cur);
    // In doubled coordinates a pixel centre is (2x + 1 - w, 2y + 1 - h) from
    // the middle, so the circle is symmetric in both axes for odd and even sizes.
    const int64_t r2 = 4 * int64_t(r) * r;
    for (int y = 0; y < h; ++y) {
        const int64_t dy = 2 * y + 1 - h;
        if (dy * dy > r2) {
            std::memcpy(D(y), outside(y), size_t(w) * sizeof(QRgb));
            continue;
        }
        const int m = int(isqrt(r2 - dy * dy));
        // 2x + 1 - w in [-m, m]
        const int a = -floor_div(-(w - 1 - m), 2);
        const int b = floor_div(w - 1 + m, 2);
        frame_row(D(y), outside(y), inside(y), w, a, b + 1);
    }
    return false;
}

bool TAnimateOblique::draw(int s, QImage& dest, const QImage& cur, const QImage& old) {
    const int w = dest.width(), h = dest.height();
    // One step more than the last diagonal: W + H steps, as the duration rules count.
    if (s >= w + h - 1) {
        copy_all(dest, cur);
        return true;
    }
    const TRows D(dest);
    const TConstRows C(cur), O(old);
    const bool from_left = FCorner == 0 || FCorner == 3;
    const bool from_top = FCorner == 0 || FCorner == 1;
    for (int y = 0; y < h; ++y) {
        const int reach = s - (from_top ? y : h - 1 - y);  // columns left for this row
        if (reach < 0) {
            std::memcpy(D(y), O(y), size_t(w) * sizeof(QRgb));
        } else if (from_left) {
            frame_row(D(y), O(y), C(y), w, 0, reach + 1);
        } else {
            frame_row(D(y), O(y), C(y), w, w - 1 - reach, w);
        }
    }
    return false;
}

bool TAnimateSweep::draw(int s, QImage& dest, const QImage& cur, const QImage& old) {
    const int w = dest.width(), h = dest.height();
    const bool clock = FKind >= TSweep::clock_along;
    const bool last = s >= (clock ? 179 : 89);
    if (last) {
        copy_all(dest, cur);
        return true;
    }
    switch (FKind) {
    case TSweep::along:
    case TSweep::inverse: {
        // Corners: left bottom, left top, right top, right bottom; the first
        // edge leaves them up, right, down and left.
        const QPointF pivots[4] = {QPointF(0, h), QPointF(0, 0), QPointF(w, 0), QPointF(w, h)};
        const int d = 90 * FWhere;
        const QPolygonF poly = FKind == TSweep::along ? sweep_polygon(pivots[FWhere], d, d + s + 1, w, h)
                                                      : sweep_polygon(pivots[FWhere], d + 89 - s, d + 90, w, h);
        fill_polygons(dest, old, cur, {poly});
        break;
    }
    case TSweep::open:
    case TSweep::close: {
        // The pivot is the middle of the side; the rays stand theta either side
        // of the direction into the picture.
        const QPointF pivots[4] = {QPointF(0, h / 2.0), QPointF(w / 2.0, 0), QPointF(w, h / 2.0), QPointF(w / 2.0, h)};
        const int inward[4] = {90, 180, 270, 0};
        const int theta = FKind == TSweep::open ? s + 1 : 89 - s;
        const QPolygonF poly = sweep_polygon(pivots[FWhere], inward[FWhere] - theta, inward[FWhere] + theta, w, h);
        if (FKind == TSweep::open) {
            fill_polygons(dest, old, cur, {poly});
        } else {
            fill_polygons(dest, cur, old, {poly});
        }
        break;
    }
    default: {
        const QPointF pivot((w - 1) / 2 + 0.5, (h - 1) / 2 + 0.5);
        if (FKind == TSweep::clock_along || FKind == TSweep::clock_inverse) {
            const int k = 2 * (s + 1);
            fill_polygons(dest, old, cur,
                          {FKind == TSweep::clock_along ? sweep_polygon(pivot, 0, k, w, h)
                                                        : sweep_polygon(pivot, 360 - k, 360, w, h)});
        } else {
            const int k = s + 1;
            if (FKind == TSweep::clock2_along) {
                fill_polygons(dest, old, cur, {sweep_polygon(pivot, 0, k, w, h), sweep_polygon(pivot, 180, 180 + k, w, h)});
            } else {
                fill_polygons(dest, old, cur,
                              {sweep_polygon(pivot, 180 - k, 180, w, h), sweep_polygon(pivot, 360 - k, 360, w, h)});
            }
        }
        break;
    }
    }
    return false;
}

void TAnimateMosaics::setRes(const QImage& cur) {
    TAnimateClass::setRes(cur);
    FOrder.clear();
}

bool TAnimateMosaics::draw(int s, QImage& dest, const QImage& cur, const QImage& old) {
    const int w = dest.width(), h = dest.height();
    const TRows D(dest);
    const TConstRows C(cur);
    const TConstRows O(old);
    const int tx = (w + 3) / 4, ty = (h + 3) / 4;
    const int tiles = tx * ty;
    if (FTilesX != tx || FTilesY != ty || int(FOrder.size()) != tiles) {
        FTilesX = tx;
        FTilesY = ty;
        FOrder.resize(size_t(tiles));
        std::iota(FOrder.begin(), FOrder.end(), 0);
        std::shuffle(FOrder.begin(), FOrder.end(), FRng);
    }
    const int shown = std::min(s + 1, tiles);
    if (shown >= tiles) {
        copy_all(dest, cur);
        return true;
    }
    // Which tiles show the incoming picture, then per band of 4 rows which
    // pixels of a row do (buffers kept from step to step).
    FMarked.assign(size_t(tiles), 0u);
    for (int i = 0; i < shown; ++i) FMarked[size_t(FOrder[size_t(i)])] = ~0u;
    FPick.resize(size_t(tx) * 4);
    uint32_t* pick = FPick.data();
    for (int y = 0; y < h; ++y) {
        if (y % 4 == 0) {
            const uint32_t* band = FMarked.data() + size_t(y / 4) * size_t(tx);
            for (int t = 0; t < tx; ++t) {
                const uint32_t m = band[t];
                pick[4 * t] = pick[4 * t + 1] = pick[4 * t + 2] = pick[4 * t + 3] = m;
            }
        }
        select_line(D(y), C(y), O(y), pick, w);
    }
    return false;
}

void TAnimateRandom::setRes(const QImage& cur) {
    FWork.reset();
    FChosen = 0;
    std::vector<int> pool;
    for (int n : FMgr.numbers())
        if (n >= 1 && n <= 79 && n != 26) pool.push_back(n);
    while (!pool.empty()) {
        std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
        const size_t i = pick(FRng);
        std::shared_ptr<IAnimateIntf> work = FMgr.GetIntfByNO(pool[i]);
        if (work && !work->isRandom()) {
            FWork = std::move(work);
            FChosen = pool[i];
            break;
        }
        pool.erase(pool.begin() + std::ptrdiff_t(i));
    }
    if (FWork) {
        FWork->setRes(cur);
    } else {
        FNone.setRes(cur);
    }
}

bool TAnimateRandom::animateExe(int step, QImage& dest, const QImage& old) {
    if (FWork) return FWork->animateExe(step, dest, old);
    return FNone.animateExe(step, dest, old);
}

}  // namespace sd
