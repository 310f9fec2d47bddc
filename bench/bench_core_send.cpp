// One stored program (a page of text, about 34 frames) to N simulated signs over UDP on loopback, sent twice in
// the same run: by the task engine alone (the baseline: destinations from a
// plain function, results popped from the queue) and through the core's
// sender (program from the store, a task with one entry per device, device
// lookups in the destination snapshot, results handed to the core's thread
// and applied to the task documents and the tree). Reports
// T_core / T_engine and the process's CPU time of each (cpu_ratio). Target: the core adds at most 20 %.

#include "bench/bench_common.h"

#include "base/dialog.h"
#include "base/textfile.h"
#include "core/language/language.h"
#include "core/send/task_sender.h"
#include "core/store/program_store.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "device/protocol/front.h"
#include "device/transport/link_setup.h"
#include "tests/support/devsim_process.h"
#include "tests/transport/link_calls.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <string>
#include <sys/resource.h>

namespace {

const std::string kBase = "127.0.17.1";

std::string sign(int i) { return std::to_string(9000000001LL + i); }

double cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

sd::TTransConfig config(int port) {
    sd::TTransConfig cfg;
    cfg.type_trans = 2;
    cfg.ip_local = "127.0.0.1";
    cfg.port_local = 0;
    cfg.port_dev = port;
    cfg.gap_ms = 0;
    cfg.time_out_ms = 3000;
    cfg.auto_scan = false;
    return cfg;
}

struct Run {
    double secs = 0, cpu = 0;
    int failed = 0;
    double main_cpu = 0;  // CPU time of the calling (core's) thread
};

Run engine_alone(int port, int n, const std::string& program) {
    Run r;
    sd::TTransSetup setup;
    setup.set_ready_send([](const std::string& id, std::string& dest) {
        dest = "{\"ip_dev\":\"" + sdtest::sign_ip(kBase, int(std::atoll(id.c_str()) - 9000000001LL)) + "\"}";
        return 0;
    });
    if (!setup.init_trans(config(port)) || !sdtest::open_setup(setup)) return Run{0, 0, n};
    std::string ids;
    for (int i = 0; i < n; ++i) ids += (i ? "," : "") + sign(i);
    const double cpu0 = cpu_seconds(), main0 = bench::thread_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const sd::TEncoded enc = setup.front()->parse_json("{\"pkts_program\":" + program + "}");
    setup.engine()->add_task_send(enc.frames, 1, enc.first, enc.count, ids);
    int open = n;
    while (open > 0) {
        auto res = setup.results().pop_wait(1000);
        if (!res || res->id_dev.empty() || res->code > 0) continue;
        --open;
        r.failed += res->code != 0;
    }
    r.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpu = cpu_seconds() - cpu0;
    r.main_cpu = bench::seconds_since(main0);
    setup.free_trans();
    return r;
}

Run through_core(int port, int n, const std::string& edit, const std::string& program) {
    Run r;
    QTemporaryDir dir;
    sd::TLanguage lang;
    sd::TRecordingDialog dlg;
    sd::TOrgTree tree(&lang, &dlg, sd::TTreeMode::lan);
    tree.build_tree_all_device();
    sd::TNode* unit = tree.root().childs[0].get();
    std::string ids;
    for (int i = 0; i < n; ++i) {
        tree.add_node(unit, {{"type", int(sd::kNodeDev)}, {"id", sign(i)}, {"no_dev", sign(i)}, {"name", sign(i)},
                             {"param", sdtest::sign_ip(kBase, i)}, {"bOnline", 1}});
        ids += (i ? "," : "") + sign(i);
    }
    tree.set_ids_dev_checked_text(ids);
    sd::TTasks tasks(&lang, &tree, sd::TTreeMode::lan);
    sd::TProgramStore store(dir.path(), &lang, &dlg, nullptr);
    store.get_list_pgm();
    const std::string id = store.add_pgm_data(store.root_summary().childs[0].get(), edit, program);
    sd::TSendSettings ss;
    ss.wait_step_ms = 5;
    sd::TTaskSender sender(tasks, tree, store, lang, dlg, ss);
    sd::TTransSetup setup;
    sender.attach(&setup);
    if (id.empty() || !setup.init_trans(config(port)) || !sdtest::open_setup(setup)) return Run{0, 0, n};
    sd::json pgms = {{"childs", sd::json::array({{{"type", 1}, {"id", id}, {"name", "bench"}}})}};
    const double cpu0 = cpu_seconds(), main0 = bench::thread_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    sender.send_task_multi(pgms);
    sd::pump_wait([&] { return tasks.task_cur_finish(); }, {}, sd::TWaitOptions{5, 600000});
    r.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpu = cpu_seconds() - cpu0;
    r.main_cpu = bench::seconds_since(main0);
    for (const auto& e : tasks.task_cur()->root().childs.front()->childs)
        r.failed += sd::js_int(e->attrs, "state") != sd::kTaskOk;
    sender.attach(nullptr);
    setup.free_trans();
    return r;
}

void BM_CoreSend(benchmark::State& state) {
    const int n = int(state.range(0));
    const auto edit = sd::read_text_file(QStringLiteral(SIGNDESK_SOURCE_DIR "/tests/data/program/text.edit.json"));
    const auto send = sd::read_text_file(QStringLiteral(SIGNDESK_SOURCE_DIR "/tests/data/program/text.send.json"));
    if (!edit || !send) {
        state.SkipWithError("sample program missing");
        return;
    }
    // A text long enough for a few dozen frames, as programs with a page of text have.
    auto doc = sd::js_parse(send->toStdString());
    if (!doc) {
        state.SkipWithError("sample program unreadable");
        return;
    }
    std::string text;
    for (int i = 0; i < (bench::g_smoke ? 10 : 700); ++i) text += "Sign text for the benchmark, line after line. ";
    (*doc)["list_region"][0]["list_item"][0]["text"] = text;
    const std::string program = sd::js_dump(*doc);
    for (auto _ : state) {
        sdtest::DevSim sim({"--port", "0", "--count", std::to_string(n), "--base-ip", kBase, "--delay", "5",
                            "--duration", "600"});
        if (sim.port() == 0) {
            state.SkipWithError("signdesk-devsim did not start");
            return;
        }
        // Which goes first alternates, so neither gains from the signs' state.
        static int round = 0;
        const bool core_first = round++ % 2 == 1;
        Run base, core;
        if (core_first) core = through_core(sim.port(), n, edit->toStdString(), program);
        base = engine_alone(sim.port(), n, program);
        if (!core_first) core = through_core(sim.port(), n, edit->toStdString(), program);
        state.SetIterationTime(core.secs);
        state.counters["T_engine_ms"] = base.secs * 1000;
        state.counters["T_core_ms"] = core.secs * 1000;
        state.counters["T_ratio"] = base.secs > 0 ? core.secs / base.secs : 0;
        state.counters["cpu_engine_ms"] = base.cpu * 1000;
        state.counters["cpu_ratio"] = base.cpu > 0 ? core.cpu / base.cpu : 0;
        state.counters["cpu_core_ms"] = core.cpu * 1000;
        state.counters["main_cpu_engine_ms"] = base.main_cpu * 1000;
        state.counters["main_cpu_core_ms"] = core.main_cpu * 1000;
        state.counters["failed"] = base.failed + core.failed;
    }
}

// The core's share alone, without network: the results of a 34-frame task
// to 1000 devices (progress 3, 6, ... 99, then done, device after device in
// turn as the engine reports them) applied on this thread in batches of
// state.range(0), against the baseline of popping the same results from the
// queue. Reports microseconds per result.
void BM_CoreResults(benchmark::State& state) {
    const int n = bench::g_smoke ? 10 : 1000, frames = 34;
    const size_t batch = size_t(state.range(0));
    sd::TLanguage lang;
    sd::TRecordingDialog dlg;
    sd::TOrgTree tree(&lang, &dlg, sd::TTreeMode::lan);
    tree.build_tree_all_device();
    std::string ids;
    for (int i = 0; i < n; ++i) {
        tree.add_node(tree.root().childs[0].get(), {{"type", int(sd::kNodeDev)}, {"id", sign(i)}, {"no_dev", sign(i)},
                                                    {"param", sdtest::sign_ip(kBase, i)}, {"bOnline", 1}});
        ids += (i ? "," : "") + sign(i);
    }
    tree.set_ids_dev_checked_text(ids);
    QTemporaryDir dir;
    sd::TTasks tasks(&lang, &tree, sd::TTreeMode::lan);
    sd::TProgramStore store(dir.path(), &lang, &dlg, nullptr);
    sd::TTaskSender sender(tasks, tree, store, lang, dlg);
    sd::TTransSetup setup;  // its result queue only; no engine
    sender.attach(&setup);
    setup.results().set_notify({});
    std::vector<sd::TEngineResult> results;
    for (int f = 1; f <= frames; ++f)
        for (int i = 0; i < n; ++i) {
            const int code = f == frames ? 0 : f * 99 / frames;
            sd::json j = {{"ack", {{"process", code}}}, {"sno", 1}, {"id_dev", sign(i)}};
            results.push_back({sign(i), sd::js_dump(j), code});
        }
    double core_s = 0, base_s = 0;
    for (auto _ : state) {
        tasks.build_task_pgm({{"childs", sd::json::array({{{"type", 1}, {"id", "x"}, {"name", "p"}}})}});
        double t0 = bench::thread_seconds();
        for (size_t at = 0; at < results.size(); at += batch) {
            for (size_t k = at; k < std::min(results.size(), at + batch); ++k) setup.results().push(results[k]);
            sender.drain_results();
        }
        core_s += bench::seconds_since(t0);
        t0 = bench::thread_seconds();
        size_t popped = 0;
        for (size_t at = 0; at < results.size(); at += batch) {
            for (size_t k = at; k < std::min(results.size(), at + batch); ++k) setup.results().push(results[k]);
            popped += setup.results().drain([](const sd::TEngineResult&) {});
        }
        benchmark::DoNotOptimize(popped);
        base_s += bench::seconds_since(t0);
    }
    const double per = double(results.size()) * double(state.iterations());
    state.counters["core_us_per_result"] = core_s / per * 1e6;
    state.counters["queue_us_per_result"] = base_s / per * 1e6;
    sender.attach(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the link's sockets and the core's results run on it
    if (!bench::init(argc, argv)) return 1;
    auto* b = benchmark::RegisterBenchmark("core_send_program", BM_CoreSend);
    b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    if (bench::g_smoke)
        b->Arg(3);
    else  // the machine is shared: the median of several runs
        b->Arg(1000)->Repetitions(6)->ReportAggregatesOnly(true);
    auto* r = benchmark::RegisterBenchmark("core_results", BM_CoreResults);
    r->Iterations(1)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(100)->Arg(2000);
    return bench::run();
}
