// Word effects whose geometry is easy to get subtly wrong, checked pixel for
// pixel against stored pictures: four frames of each (at a fifth, two
// fifths, three fifths and four fifths of its frames) stacked top to bottom,
// for real text on a 64 x 32 preview. SIGNDESK_UPDATE_GOLDENS=1 writes the
// pictures anew.

#include "program/wordfx/word_effects.h"
#include "tests/program/golden_picture.h"
#include "tests/program/word_fixture.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace sd::test {
namespace {

QString golden_path(int mode) {
    return QStringLiteral(SIGNDESK_SOURCE_DIR "/tests/data/wordfx/word_mode_%1.png").arg(mode);
}

class WordGolden : public ::testing::TestWithParam<int> {};

TEST_P(WordGolden, FramesMatchTheStoredPicture) {
    const int mode = GetParam();
    const TWordLayout l = lay_out_text(QString::fromUtf8("Ab 字\nWave"), 64, 16, 0xFFFFC000);
    const TWordFrames fx = word_frames(mode, l, 32);
    ASSERT_FALSE(fx.frames.empty());
    const QSize size = fx.frames[0].image.size();
    QImage sheet(size.width(), 4 * size.height(), QImage::Format_RGB32);
    {
        QPainter p(&sheet);
        for (int j = 1; j <= 4; ++j)
            p.drawImage(0, (j - 1) * size.height(), fx.frames[fx.frames.size() * size_t(j) / 5].image);
    }
    expect_golden_picture(sheet, golden_path(mode), "mode " + std::to_string(mode));
}

// The cylinder, the spiral flip and the turn flying in.
INSTANTIATE_TEST_SUITE_P(Geometry, WordGolden, ::testing::Values(4, 11, 16),
                         [](const auto& info) { return "mode_" + std::to_string(info.param); });

}  // namespace
}  // namespace sd::test
