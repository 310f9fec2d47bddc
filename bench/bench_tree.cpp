// Building a 50 000-node organisation tree from its JSON text (parse, then
// nodes and key map) against parsing the same text alone, in the same run.
// The counter "ratio" is (parse + build) / parse in thread CPU time; the
// target is at most 3. "build_ratio" is the build step alone / parse.
// --smoke: a small tree, so the run only proves the benchmark still works.

#include "bench/bench_common.h"

#include "base/json.h"
#include "core/tree/org_tree.h"

#include <cstdio>

namespace {

// Units of groups of devices, with the fields a gateway load gives them.
std::string tree_text(int units, int groups, int devs) {
    sd::json root = {{"count_dev", units * groups * devs}, {"childs", sd::json::array()}};
    for (int u = 0; u < units; ++u) {
        sd::json unit = {{"type", 0}, {"id", std::to_string(u)}, {"bChild", 1}, {"name", "unit " + std::to_string(u)},
                         {"childs", sd::json::array()}};
        for (int g = 0; g < groups; ++g) {
            const std::string gid = std::to_string(u * groups + g);
            sd::json group = {{"type", 1}, {"id", gid}, {"name", "group " + gid}, {"id_unit", unit["id"]},
                              {"childs", sd::json::array()}};
            for (int d = 0; d < devs; ++d) {
                char no[16];
                std::snprintf(no, sizeof no, "AB%08d", (u * groups + g) * devs + d);
                group["childs"].push_back({{"type", 2}, {"id", no}, {"no_dev", no}, {"name", no}, {"count_pgm", 0},
                                           {"color", 1}, {"gray", 0}, {"show_color", "单色"}, {"w", 128}, {"h", 32},
                                           {"model", "M5"}, {"ver", "1.0"}, {"model_ex", 5}, {"bOnline", 0},
                                           {"id_group", gid}, {"childs", sd::json::array()}});
            }
            unit["childs"].push_back(std::move(group));
        }
        root["childs"].push_back(std::move(unit));
    }
    return sd::js_dump(root);
}

void BM_TreeFromJson(benchmark::State& state) {
    // 50 units x 10 groups x 99 devices + 550 = 50 050 nodes.
    const std::string text = bench::g_smoke ? tree_text(2, 2, 5) : tree_text(50, 10, 99);
    double parse = 0, build = 0;
    size_t nodes = 0;
    for (auto _ : state) {
        double t0 = bench::thread_seconds();
        auto doc = sd::js_parse(text);
        parse += bench::seconds_since(t0);

        t0 = bench::thread_seconds();
        sd::TOrgTree tree;
        const bool ok = doc && tree.load(std::move(*doc));
        build += bench::seconds_since(t0);
        if (!ok) {
            state.SkipWithError("the tree did not load");
            break;
        }
        nodes = tree.size();
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["ratio"] = parse > 0 ? (parse + build) / parse : 0;
    state.counters["build_ratio"] = parse > 0 ? build / parse : 0;
    state.counters["parse_ms"] = benchmark::Counter(parse * 1000, benchmark::Counter::kAvgIterations);
    state.counters["build_ms"] = benchmark::Counter(build * 1000, benchmark::Counter::kAvgIterations);
    state.counters["nodes"] = double(nodes);
    state.counters["document_bytes"] = double(text.size());
}
BENCHMARK(BM_TreeFromJson)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!bench::init(argc, argv)) return 1;
    return bench::run();
}
