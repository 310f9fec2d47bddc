// One property edit in the editor with its undo, against a plain editing-form
// get_data_json of the same program in the same run. The edit records only
// the property's old and new value, so it should cost no more than one
// document (target: ratio <= 1). The counter "ratio" is edit+undo time /
// get_data_json time, both in thread CPU time.
// --smoke: a tiny program, so the run only proves the benchmark still works.

#include "bench/bench_common.h"

#include "base/dialog.h"
#include "core/editor_run/editor_control.h"
#include "program/model/items_text.h"
#include "program/model/led_group.h"
#include "program/model/led_region.h"
#include "program/model/text_attr.h"

namespace {

struct Fixture {
    sd::TLEDGroup group;
    sd::TLEDProgram* program = group.AddNewProgram();
    sd::TRecordingDialog dialog;
    sd::TEditorControl ctl{*program, dialog};

    Fixture() {
        const int regions = bench::g_smoke ? 1 : 4, items = bench::g_smoke ? 1 : 4;
        group.SetWidth(256);
        group.SetHeight(64);
        ctl.loadSet(sd::TEditorSet{});
        for (int r = 0; r < regions; ++r) {
            sd::TLEDRegion* region = program->AddNewRegion();
            region->set_rect_raw(r * 64, 0, 64, 64);
            for (int i = 0; i < items; ++i) {
                auto e = region->build_element(sd::ik_text);
                auto* t = static_cast<sd::TLEDTextBase*>(e.get());
                t->FjsText = sd::json::object();
                sd::set_simple_text(t->FjsText, QStringLiteral("Text %1 of region %2, a line as signs show it").arg(i).arg(r));
                region->addElement(std::move(e));
            }
        }
        ctl.select(sd::TEditorNode::of_item(0, 0));
    }
};

void BM_PropertyEditWithUndo(benchmark::State& state) {
    Fixture fx;
    constexpr int kRounds = 200;
    double edit = 0, document = 0;
    int value = 4;
    for (auto _ : state) {
        double t0 = bench::thread_seconds();
        for (int i = 0; i < kRounds; ++i) {
            value = value == 4 ? 5 : 4;
            if (!fx.ctl.set_property("stay_time", value) || !fx.ctl.undo()) {
                state.SkipWithError("the edit was refused");
                return;
            }
        }
        edit += bench::seconds_since(t0);

        t0 = bench::thread_seconds();
        for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(fx.program->get_data_json(false));
        document += bench::seconds_since(t0);
    }
    state.counters["ratio"] = document > 0 ? edit / document : 0;
    state.counters["edit_us"] = benchmark::Counter(edit * 1e6 / kRounds, benchmark::Counter::kAvgIterations);
    state.counters["document_us"] = benchmark::Counter(document * 1e6 / kRounds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PropertyEditWithUndo)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!bench::init(argc, argv)) return 1;
    return bench::run();
}
