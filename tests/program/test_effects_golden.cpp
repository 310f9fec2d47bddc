// Effects whose geometry is easy to get subtly wrong, checked pixel for pixel
// against stored pictures: four frames of each (at a fifth, two fifths,
// three fifths and four fifths of its steps) stacked top to bottom on a
// 33 x 17 picture. SIGNDESK_UPDATE_GOLDENS=1 writes the pictures anew.

#include "effects_test_util.h"
#include "golden_picture.h"
#include "program/effects/animate_mgr.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace sd::test {
namespace {

constexpr int kW = 33, kH = 17;

// Previous: green with cyan rows every 4; incoming: red with yellow columns every 8.
QImage golden_old() {
    QImage img(kW, kH, QImage::Format_RGB32);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) img.setPixel(x, y, y % 4 == 0 ? 0xFF00FFFFu : 0xFF008000u);
    return img;
}
QImage golden_new() {
    QImage img(kW, kH, QImage::Format_RGB32);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) img.setPixel(x, y, x % 8 == 0 ? 0xFFFFFF00u : 0xFFFF0000u);
    return img;
}

QString golden_path(int n) {
    return QStringLiteral(SIGNDESK_SOURCE_DIR "/tests/data/effects/effect_%1.png").arg(n);
}

class EffectGolden : public ::testing::TestWithParam<int> {};

TEST_P(EffectGolden, FramesMatchTheStoredPicture) {
    const int n = GetParam();
    TAnimateMgr mgr;
    register_effects(mgr);
    auto effect = mgr.GetIntfByNO(n);
    const QImage old = golden_old();
    effect->setRes(golden_new());
    const int steps = effect_steps(n, kW, kH);
    QImage sheet(kW, 4 * kH, QImage::Format_RGB32);
    for (int k = 1; k <= 4; ++k) {
        QImage frame;
        ASSERT_FALSE(effect->animateExe(steps * k / 5, frame, old)) << k;
        QPainter p(&sheet);
        p.drawImage(0, (k - 1) * kH, frame);
    }
    expect_golden_picture(sheet, golden_path(n), "effect " + std::to_string(n));
}

// Circle open and close, sector along, inverse, open and close, clock and
// double clock, oblique, interlace both ways, point and zoom strips.
INSTANTIATE_TEST_SUITE_P(Geometry, EffectGolden, ::testing::Values(36, 35, 38, 37, 39, 70, 78, 44, 41, 20, 56, 11, 49),
                         [](const auto& info) { return "effect_" + std::to_string(info.param); });

}  // namespace
}  // namespace sd::test
