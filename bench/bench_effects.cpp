// Preview frames of a 512 x 128 full-colour program with four regions, each
// playing an effect of one family, computed on the player's own clock (one
// frame per timer due), against a baseline measured in the same run: one
// QPainter::drawImage of the whole screen per frame. Target: a frame costs at
// most 3 x the baseline on average over the families and at most 10 x for
// the worst family. Thread CPU time.

#include "bench/bench_common.h"

#include "program/effects/animate_mgr.h"
#include "program/effects/program_player.h"
#include "program/model/items_graphic.h"
#include "program/model/led_group.h"

#include <QPainter>
#include <iterator>
#include <string>

using namespace sd;

namespace {

constexpr int kW = 512, kH = 128;

struct Family {
    const char* name;
    int effects[4];
};

const Family kFamilies[] = {
    {"moves", {2, 3, 4, 5}},
    {"continuous", {0, -1, -2, 27}},
    {"open", {6, 7, 8, 46}},
    {"laser", {15, 13, 51, 14}},
    {"picture_bars", {16, 17, 18, 55}},
    {"close_open", {22, 23, 24, 25}},
    {"interlace", {20, 56, 21, 57}},
    {"shutter_flicker", {28, 29, 30, 31}},
    {"point_zoom", {11, 10, 48, 49}},
    {"turn", {32, 80, 32, 80}},
    {"rectangle", {33, 34, 62, 63}},
    {"circle_oblique", {35, 36, 41, 77}},
    {"sector_corner", {38, 64, 37, 67}},
    {"sector_side", {39, 40, 71, 74}},
    {"clock", {78, 79, 43, 44}},
    {"mosaic_random", {45, 45, 26, 26}},
};

QImage page(int w, int h, int seed) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb((x * 3 + seed * 50) & 0xFF, (y * 5 + seed * 90) & 0xFF, ((x ^ y) + seed * 30) & 0xFF);
    }
    return img;
}

struct Program {
    TLEDGroup group;
    TLEDProgram* p = group.AddNewProgram();
    explicit Program(const Family& f) {
        p->SetWidth(kW);
        p->SetHeight(kH);
        p->SetColorType(2);
        p->SetGray(4);
        for (int i = 0; i < 4; ++i) {
            TLEDRegion* r = p->AddNewRegion();
            r->set_rect_raw((i % 2) * kW / 2, (i / 2) * kH / 2, kW / 2, kH / 2);
            TLEDElement* e = r->addElement(std::make_unique<TLEDPic>(r));
            e->SetanimateType(f.effects[i]);
            e->FAnimate = animate_mgr().GetIntfByNO(f.effects[i]);
            e->FAnimateSpeed = 10;
            e->FStayTime = 0;
            e->set_pages({page(kW / 2, kH / 2, i), page(kW / 2, kH / 2, i + 4)}, 0);
        }
    }
};

// Seconds per frame of the family and of the baseline.
struct Cost {
    double frame = 0, base = 0;
    int frames = 0;
};

Cost measure(const Family& f, int frames) {
    animate_mgr().set_seed(11);
    Program prog(f);
    TProgramPlayer player;
    player.load(prog.p);
    QImage target(kW, kH, QImage::Format_RGB32);
    target.fill(Qt::black);
    QPainter painter(&target);
    // Warm both sides (first frames allocate their pictures).
    for (int i = 0; i < 3; ++i) {
        player.tick(player.next_due_in());
        painter.drawImage(0, 0, player.frame());
    }
    Cost c;
    for (int i = 0; i < frames; ++i) {
        double t0 = bench::thread_seconds();
        player.tick(player.next_due_in());
        const QImage& screen = player.frame();
        benchmark::DoNotOptimize(screen.constBits());
        c.frame += bench::seconds_since(t0);

        t0 = bench::thread_seconds();
        painter.drawImage(0, 0, screen);
        benchmark::DoNotOptimize(target.constBits());
        c.base += bench::seconds_since(t0);
    }
    c.frames = frames;
    player.unload();
    return c;
}

int frames_per_run() { return bench::g_smoke ? 20 : 600; }

void BM_EffectFamily(benchmark::State& state) {
    const Family& f = kFamilies[state.range(0)];
    Cost total;
    for (auto _ : state) {
        const Cost c = measure(f, frames_per_run());
        total.frame += c.frame;
        total.base += c.base;
        total.frames += c.frames;
    }
    state.SetLabel(f.name);
    state.counters["frames_per_s"] = total.frames / total.frame;
    state.counters["ratio_to_drawImage"] = total.frame / total.base;
}

// Every family once: the average and the worst ratio.
void BM_EffectSummary(benchmark::State& state) {
    double sum = 0, worst = 0;
    std::string worst_name;
    for (auto _ : state) {
        sum = 0;
        worst = 0;
        for (const Family& f : kFamilies) {
            const Cost c = measure(f, frames_per_run());
            const double ratio = c.frame / c.base;
            sum += ratio;
            if (ratio > worst) {
                worst = ratio;
                worst_name = f.name;
            }
        }
    }
    const double n = double(std::size(kFamilies));
    state.SetLabel("worst: " + worst_name);
    state.counters["average_ratio"] = sum / n;
    state.counters["worst_ratio"] = worst;
}

}  // namespace

BENCHMARK(BM_EffectFamily)->DenseRange(0, int(std::size(kFamilies)) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EffectSummary)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!bench::init(argc, argv)) return 1;
    return bench::run("BM_EffectSummary");
}
