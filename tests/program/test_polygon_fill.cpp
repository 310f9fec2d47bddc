// The row-by-row polygon fill of the sweep effects against a painter without
// antialiasing, on every kind of polygon the sweeps build: rays from a
// corner, from the middle of a side and from the centre, over odd and even
// sizes, single and paired.

#include "effects_test_util.h"
#include "program/effects/polygon_fill.h"

#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sd::test {
namespace {

struct Case {
    int w, h, angle_step;
};

QImage painted(const QImage& outer, const QImage& inner, const std::vector<QPolygonF>& polys) {
    QImage out = outer.copy();
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(QBrush(inner));
    for (const QPolygonF& poly : polys) p.drawPolygon(poly);
    return out;
}

QImage composed(const QImage& outer, const QImage& inner, const std::vector<QPolygonF>& polys) {
    fx::TPolygonSpans spans;
    for (const QPolygonF& poly : polys) EXPECT_TRUE(spans.add(poly.constData(), int(poly.size()), outer.height()));
    QImage out(outer.size(), QImage::Format_RGB32);
    out.fill(0xFF123456u);  // every pixel must be written
    spans.compose(out, outer, inner);
    return out;
}

// Which pixels took the inner picture ('#') in a result.
std::string map_of(const QImage& img, const QImage& inner) {
    std::string s;
    for (int y = 0; y < img.height(); ++y) {
        s += "\n";
        for (int x = 0; x < img.width(); ++x) s += img.pixel(x, y) == inner.pixel(x, y) ? '#' : '.';
    }
    return s;
}

std::string describe(const std::vector<QPolygonF>& polys) {
    std::string s;
    for (const QPolygonF& poly : polys) {
        s += "[";
        for (const QPointF& p : poly) s += " (" + std::to_string(p.x()) + "," + std::to_string(p.y()) + ")";
        s += " ]";
    }
    return s;
}

// Pivots the sweeps turn about: the corners, the middles of the sides and the centre pixel's corner.
std::vector<QPointF> pivots(int w, int h) {
    return {QPointF(0, h),           QPointF(0, 0),           QPointF(w, 0),
            QPointF(w, h),           QPointF(0, h / 2.0),     QPointF(w / 2.0, 0),
            QPointF(w, h / 2.0),     QPointF(w / 2.0, h),     QPointF((w - 1) / 2 + 0.5, (h - 1) / 2 + 0.5)};
}

TEST(PolygonFill, SweepPolygonsFillTheSamePixelsAsAPainter) {
    // Every start angle on one small size, a sample on the others.
    const Case cases[] = {{1, 1, 30}, {2, 2, 15}, {7, 5, 1}, {5, 7, 3}, {33, 17, 5}, {16, 16, 9},
                          {64, 16, 13}, {3, 40, 11}, {256, 64, 41}, {31, 96, 29}};
    const int spans[] = {1, 2, 45, 89, 90, 91, 179, 180, 181, 270, 359, 360};
    int checked = 0;
    for (const Case c : cases) {
        const QImage outer = old_picture(c.w, c.h), inner = new_picture(c.w, c.h);
        for (const QPointF pivot : pivots(c.w, c.h))
            for (int a0 = 0; a0 < 360; a0 += c.angle_step)
                for (int span : spans) {
                    const std::vector<QPolygonF> polys{sweep_polygon(pivot, a0, a0 + span, c.w, c.h)};
                    ASSERT_EQ(composed(outer, inner, polys), painted(outer, inner, polys))
                        << c.w << "x" << c.h << " " << describe(polys) << map_of(composed(outer, inner, polys), inner)
                        << "\npainter:" << map_of(painted(outer, inner, polys), inner);
                    ++checked;
                }
    }
    EXPECT_GT(checked, 50000);
}

TEST(PolygonFill, OverlappingPairsAsThePainterDrawsThem) {
    const Case cases[] = {{7, 5, 1}, {33, 17, 1}, {256, 64, 7}};
    for (const Case c : cases) {
        const QImage outer = old_picture(c.w, c.h), inner = new_picture(c.w, c.h);
        const QPointF pivot((c.w - 1) / 2 + 0.5, (c.h - 1) / 2 + 0.5);
        for (int k = 1; k <= 180; k += c.angle_step) {
            for (const auto& polys :
                 {std::vector<QPolygonF>{sweep_polygon(pivot, 0, k, c.w, c.h), sweep_polygon(pivot, 180, 180 + k, c.w, c.h)},
                  std::vector<QPolygonF>{sweep_polygon(pivot, 180 - k, 180, c.w, c.h),
                                         sweep_polygon(pivot, 360 - k, 360, c.w, c.h)},
                  std::vector<QPolygonF>{sweep_polygon(pivot, 0, 90 + k, c.w, c.h),
                                         sweep_polygon(pivot, 45, 300, c.w, c.h)}})
                ASSERT_EQ(composed(outer, inner, polys), painted(outer, inner, polys))
                    << c.w << "x" << c.h << " " << describe(polys) << map_of(composed(outer, inner, polys), inner)
                    << "\npainter:" << map_of(painted(outer, inner, polys), inner);
        }
    }
}

TEST(PolygonFill, RefusesWhatItCannotFillExactly) {
    fx::TPolygonSpans spans;
    const QPointF off_grid[] = {{0, 0}, {3.25, 0}, {0, 4}};
    EXPECT_FALSE(spans.add(off_grid, 3, 4));
    const QPointF far_off[] = {{0, 0}, {4e6, 0.5}, {0, 4}};
    EXPECT_FALSE(spans.add(far_off, 3, 4));
    const QPointF not_a_number[] = {{0, 0}, {std::nan(""), 0}, {0, 4}};
    EXPECT_FALSE(spans.add(not_a_number, 3, 4));
    const QPointF ok[] = {{0, 0}, {3.5, 0}, {0, 4}};
    EXPECT_TRUE(spans.add(ok, 3, 4));
    EXPECT_TRUE(spans.add(ok, 3, 4));
    EXPECT_FALSE(spans.add(ok, 3, 4));  // two polygons at most
    QPointF many[fx::TPolygonSpans::kMaxPoints + 1] = {};
    spans.clear();
    EXPECT_FALSE(spans.add(many, fx::TPolygonSpans::kMaxPoints + 1, 4));
    // An empty or tiny destination is left alone.
    QImage none;
    spans.compose(none, none, none);
    EXPECT_TRUE(none.isNull());
}

}  // namespace
}  // namespace sd::test
