// One frame of the preview surface at zoom step 4 (17 pixels per LED) for a
// 128 x 32 sign: the LEDs painted on the dot texture, against a baseline
// measured in the same run: QImage::scaled of the same screen to the same
// size (nearest pixel). Two screens: text-like (about a quarter of the LEDs
// lit, in short runs) and every LED lit. Target: at most 2 x the baseline for
// both. Thread CPU time.

#include "bench/bench_common.h"

#include "program/effects/led_dots.h"

#include <string>

using namespace sd;

namespace {

constexpr int kW = 128, kH = 32;
constexpr int kZoomStep = 4;

QImage screen(bool all_lit) {
    QImage img(kW, kH, QImage::Format_RGB32);
    for (int y = 0; y < kH; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < kW; ++x) {
            const bool on = all_lit || ((x * 7 + y * 13) % 11) < 3;
            row[x] = on ? qRgb((x * 3) & 0xFF, 0xC0, (y * 5) & 0xFF) : qRgb(0, 0, 0);
        }
    }
    return img;
}

int frames_per_run() { return bench::g_smoke ? 5 : 400; }

void BM_PreviewFrame(benchmark::State& state) {
    const bool all_lit = state.range(0) != 0;
    const QImage s = screen(all_lit);
    const int z = zoom_size(kZoomStep);
    const QSize size = show_size(s.size(), z);
    TLEDDots dots;
    QImage out;
    // Warm both sides (the first frame allocates the surface and its texture).
    dots.paint(s, z, out);
    benchmark::DoNotOptimize(s.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation).constBits());
    double frame = 0, base = 0;
    int frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < frames_per_run(); ++i) {
            double t0 = bench::thread_seconds();
            dots.paint(s, z, out);
            benchmark::DoNotOptimize(out.constBits());
            frame += bench::seconds_since(t0);

            t0 = bench::thread_seconds();
            const QImage scaled = s.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            benchmark::DoNotOptimize(scaled.constBits());
            base += bench::seconds_since(t0);
        }
        frames += frames_per_run();
    }
    state.SetLabel(all_lit ? "every LED lit" : "text-like");
    state.counters["frame_ms"] = 1000 * frame / frames;
    state.counters["scaled_ms"] = 1000 * base / frames;
    state.counters["ratio_to_scaled"] = frame / base;
}

}  // namespace

BENCHMARK(BM_PreviewFrame)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!bench::init(argc, argv)) return 1;
    return bench::run();
}
