// The word effects on a 256 x 64 preview: the frames of each mode for two
// lines of real text, against a baseline measured in the same run: one
// QPainter::drawImage of each of those frames onto a picture of its size
// (what merely showing them costs). Reports the ratio per mode and for the
// slowest mode. Thread CPU time.

#include "bench/bench_common.h"

#include "program/wordfx/word_effects.h"
#include "tests/program/word_fixture.h"

#include <QPainter>
#include <string>

using namespace sd;

namespace {

constexpr int kW = 256, kP = 64;

const TWordLayout& text() {
    static const TWordLayout l =
        test::lay_out_text(QString::fromUtf8("Animated words 动画文字\non a sign 第二行 text"), kW, 24, 0xFFFF8000);
    return l;
}

// Seconds per frame of making the frames and of drawing them.
struct Cost {
    double make = 0, draw = 0;
    int frames = 0;
};

Cost measure(int mode, int runs) {
    text();  // laid out (fonts loaded) before any timing
    Cost c;
    for (int r = 0; r < runs; ++r) {
        double t0 = bench::thread_seconds();
        const TWordFrames fx = word_frames(mode, text(), kP);
        benchmark::DoNotOptimize(fx.frames.data());
        c.make += bench::seconds_since(t0);
        if (fx.frames.empty()) continue;

        QImage target(fx.frames[0].image.size(), QImage::Format_RGB32);
        target.fill(Qt::black);
        QPainter painter(&target);
        t0 = bench::thread_seconds();
        for (const TGifFrame& f : fx.frames) painter.drawImage(0, 0, f.image);
        benchmark::DoNotOptimize(target.constBits());
        c.draw += bench::seconds_since(t0);
        c.frames += int(fx.frames.size());
    }
    return c;
}

int runs() { return bench::g_smoke ? 1 : 20; }

void BM_WordMode(benchmark::State& state) {
    const int mode = int(state.range(0));
    Cost c;
    for (auto _ : state) c = measure(mode, runs());
    state.SetLabel(word_effect_name(mode).toStdString());
    state.counters["us_per_frame"] = c.make / c.frames * 1e6;
    state.counters["ratio_to_drawImage"] = c.make / c.draw;
}

// Every mode once: the slowest per frame and its ratio.
void BM_WordSlowest(benchmark::State& state) {
    double worst = 0, worst_ratio = 0;
    int worst_mode = -1;
    for (auto _ : state) {
        for (int mode = 0; mode < kWordModes; ++mode) {
            const Cost c = measure(mode, runs());
            const double per_frame = c.make / c.frames;
            if (per_frame > worst) {
                worst = per_frame;
                worst_ratio = c.make / c.draw;
                worst_mode = mode;
            }
        }
    }
    state.SetLabel("slowest: mode " + std::to_string(worst_mode));
    state.counters["us_per_frame"] = worst * 1e6;
    state.counters["ratio_to_drawImage"] = worst_ratio;
}

}  // namespace

BENCHMARK(BM_WordMode)->DenseRange(0, kWordModes - 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordSlowest)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::run_with_fonts(argc, argv, "BM_WordSlowest"); }
