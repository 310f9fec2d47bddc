// Opening a large program in the editor window until its first paint: the
// document text read, the program built from it, the window's tree, pages and
// preview set up and the window painted once. Baseline in the same run:
// parsing the same document text alone. The program has 64 regions of 8
// items each, one of them a picture made from a 2 MB picture file. Target:
// ratio <= 5. Thread CPU time (the window paints on this thread).
// --smoke: 2 regions and a small picture, so the run only proves it works.

#include "bench/bench_common.h"

#include "base/dialog.h"
#include "editor/frm_editor.h"
#include "program/model/items_graphic.h"
#include "program/model/items_text.h"
#include "program/model/led_group.h"
#include "program/model/led_program.h"
#include "program/model/led_region.h"
#include "program/model/text_attr.h"
#include "program/render/raster_render.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace sd;

namespace {

// A picture file of about `bytes` bytes: noise does not compress.
QString noise_picture(const QTemporaryDir& dir, int bytes) {
    const int side = std::max(8, int(std::sqrt(double(bytes) / 3.0)));
    QImage img(side, side, QImage::Format_RGB888);
    QRandomGenerator rng(42);
    for (int y = 0; y < side; ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < side * 3; ++x) row[x] = uchar(rng.generate());
    }
    const QString path = dir.filePath(QStringLiteral("noise.png"));
    img.save(path);
    return path;
}

std::string build_document() {
    const int cols = bench::g_smoke ? 2 : 8, rows = bench::g_smoke ? 1 : 8;
    const int rw = 128, rh = 64;
    QTemporaryDir dir;
    const QString picture = noise_picture(dir, bench::g_smoke ? 30000 : 2 * 1024 * 1024);
    TLEDGroup group;
    group.SetWidth(cols * rw);
    group.SetHeight(rows * rh);
    TLEDProgram* program = group.AddNewProgram();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            TLEDRegion* region = program->AddNewRegion();
            region->set_rect_raw(c * rw, r * rh, rw, rh);
            auto pic = region->build_element(ik_graphic_pic);
            static_cast<TLEDGraphic*>(pic.get())->loadGraphic(picture);
            region->addElement(std::move(pic));
            for (int i = 1; i < 8; ++i) {
                auto e = region->build_element(ik_text);
                auto* t = static_cast<TLEDTextBase*>(e.get());
                t->FjsText = json::object();
                set_simple_text(t->FjsText, QStringLiteral("Region %1, item %2: a line as signs show it").arg(r * cols + c).arg(i));
                region->addElement(std::move(e));
            }
        }
    }
    return js_dump(program->get_data_json(false));
}

void BM_OpenUntilFirstPaint(benchmark::State& state) {
    const std::string text = build_document();
    double open = 0, parse = 0, load = 0, window_setup = 0, settle = 0;
    int rounds = 0;
    for (auto _ : state) {
        double t0 = bench::thread_seconds();
        {
            TRecordingDialog dialog;
            TLEDGroup group;
            TLEDProgram* program = group.AddNewProgram();
            const std::optional<json> doc = js_parse(text);
            if (!doc || !program->load_data_json(*doc)) {
                state.SkipWithError("the program could not be read");
                return;
            }
            load += bench::seconds_since(t0);
            const double t1 = bench::thread_seconds();
            TfrmEditor window(&dialog);
            window.addNode_group(group);
            window.show();
            window_setup += bench::seconds_since(t1);
            benchmark::DoNotOptimize(window.grab());
            open += bench::seconds_since(t0);
            // What the window still does after its first paint (the program
            // size in the status bar), reported apart.
            const double t2 = bench::thread_seconds();
            auto* size = window.findChild<QLabel*>(QStringLiteral("rzspProgramSize"));
            const double until = bench::wall_seconds() + 30;
            while (size && !size->text().endsWith(u'k') && bench::wall_seconds() < until)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            settle += bench::seconds_since(t2);
        }

        t0 = bench::thread_seconds();
        benchmark::DoNotOptimize(js_parse(text));
        parse += bench::seconds_since(t0);
        ++rounds;
    }
    state.counters["ratio"] = parse > 0 ? open / parse : 0;
    state.counters["open_ms"] = rounds ? open * 1e3 / rounds : 0;
    state.counters["parse_ms"] = rounds ? parse * 1e3 / rounds : 0;
    // Where the opening goes: reading the program, setting up the window.
    state.counters["load_ms"] = rounds ? load * 1e3 / rounds : 0;
    state.counters["window_ms"] = rounds ? window_setup * 1e3 / rounds : 0;
    state.counters["after_paint_ms"] = rounds ? settle * 1e3 / rounds : 0;
    state.counters["document_mb"] = double(text.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_OpenUntilFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    sdtest::pin_environment();
    QApplication app(argc, argv);
    install_raster_render();
    if (!bench::init(argc, argv)) return 1;
    return bench::run();
}
