// Text layout and picture fitting, each against a baseline measured in the
// same run: 30 000 CJK characters laid into 64 x 16 pages in each direction
// against one QPainter::drawText of the same string into a wide image, and a
// 4000 x 3000 JPEG fitted into 256 x 64 against a plain QImage::scaled of the
// same picture with the same resampler. Wall time: Qt scales pictures on
// its thread pool.

#include "bench/bench_common.h"
#include "program/raster/image_stream.h"
#include "program/raster/raster_bitmap.h"
#include "program/raster/raster_glyphs.h"
#include "program/raster/raster_text_layout.h"

#include <QBuffer>
#include <QPainter>
#include <cstring>
#include <random>

using namespace sd;

namespace {

// Common CJK characters in a fixed pseudo-random order.
QString cjk_text(int n) {
    std::mt19937 rng(7);
    QString s;
    s.reserve(n);
    for (int i = 0; i < n; ++i) s += QChar(char16_t(0x4E00 + rng() % 3000));
    return s;
}

void BM_TextLayout(benchmark::State& state) {
    const int dir = int(state.range(0));
    const int n = bench::g_smoke ? 2000 : 30000;
    const QString text = cjk_text(n);
    json attr = json::object();
    attr["text"] = text.toStdString();
    attr["size"] = 16;
    attr["font"] = "宋体";
    const QFont font = make_led_font({QStringLiteral("宋体"), 16, false});
    // Font loading and the font engine's glyph cache are filled once per
    // process; both sides get them before timing.
    auto draw_wide = [&] {
        QImage wide(n * 16, 16, QImage::Format_RGB888);
        wide.fill(Qt::black);
        QPainter p(&wide);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(font);
        p.setPen(Qt::red);
        p.drawText(QPoint(0, QFontMetrics(font).ascent()), text);
        p.end();
        return wide;
    };
    {
        TQtGlyphSource glyphs;
        benchmark::DoNotOptimize(render_text(attr, 64, 16, 0, 0, dir, glyphs).pages.size());
        benchmark::DoNotOptimize(draw_wide().constBits());
    }
    double t_layout = 0, t_base = 0;
    size_t pages = 0;
    for (auto _ : state) {
        auto t0 = bench::wall_seconds();
        TQtGlyphSource glyphs;
        const TTextResult r = render_text(attr, 64, 16, 0, 0, dir, glyphs);
        pages = r.pages.size();
        t_layout += bench::wall_since(t0);

        t0 = bench::wall_seconds();
        const QImage wide = draw_wide();
        benchmark::DoNotOptimize(wide.constBits());
        t_base += bench::wall_since(t0);
    }
    state.counters["chars"] = double(n);
    state.counters["pages"] = double(pages);
    state.counters["ratio_to_drawText"] = t_layout / t_base;
}

QImage g_photo;

// A photo-like picture (gradients and noise) that went through JPEG once.
const QImage& photo() {
    if (g_photo.isNull()) {
        const int w = bench::g_smoke ? 1000 : 4000, h = bench::g_smoke ? 750 : 3000;
        QImage img(w, h, QImage::Format_RGB32);
        std::mt19937 rng(3);
        for (int y = 0; y < h; ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] = qRgb((x * 255 / w + int(rng() % 32)) & 0xFF, (y * 255 / h) & 0xFF, int((x ^ y) & 0xFF));
        }
        QByteArray jpeg;
        QBuffer buf(&jpeg);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "JPEG", 85);
        const TBytes bytes(jpeg.begin(), jpeg.end());
        size_t pos = 0;
        g_photo = read_one_picture(bytes, pos);
    }
    return g_photo;
}

void BM_FitPicture(benchmark::State& state) {
    const int crop = int(state.range(0));
    const QImage& pic = photo();
    if (pic.isNull()) {
        state.SkipWithError("the JPEG could not be made");
        return;
    }
    double t_fit = 0, t_base = 0;
    for (auto _ : state) {
        auto t0 = bench::wall_seconds();
        QImage fitted = fit_picture(pic, 256, 64, crop);
        benchmark::DoNotOptimize(fitted.constBits());
        t_fit += bench::wall_since(t0);

        t0 = bench::wall_seconds();
        QImage scaled = pic.scaled(256, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
        t_base += bench::wall_since(t0);
    }
    state.counters["ratio_to_scaled"] = t_fit / t_base;
}

}  // namespace

BENCHMARK(BM_TextLayout)->Arg(td_pages)->Arg(td_horizontal)->Arg(td_vertical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitPicture)->Arg(crop_stretch)->Arg(crop_keep_ratio)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::run_with_fonts(argc, argv); }
