// The task engine end to end: one 64-frame message to N simulated signs over
// UDP on loopback (pacing 0, 5 ms simulated flash write per frame). Reports
// T(N)/T(1) against the single-sign run of the same process, frames per
// second, resends, the CPU time of the engine process and of the simulated
// signs, and the engine's peak memory.
// Targets: T(100) <= 2 x T(1), T(1000) <= 10 x T(1).

#include "bench/bench_common.h"

#include "device/protocol/tlv.h"
#include "device/transport/link_setup.h"
#include "tests/support/devsim_process.h"
#include "tests/transport/link_calls.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

double g_t1 = 0;  // seconds of the single-sign run
int g_frames = 64;

double cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void BM_Engine(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::string base = "127.0.16.1";
    for (auto _ : state) {
        sdtest::DevSim sim({"--port", "0", "--count", std::to_string(n), "--base-ip", base, "--delay", "5",
                            "--duration", "600"});
        if (sim.port() == 0) {
            state.SkipWithError("signdesk-devsim did not start");
            return;
        }
        sd::TTransSetup setup;
        sd::TTransConfig cfg;
        cfg.type_trans = 2;
        cfg.ip_local = "127.0.0.1";
        cfg.port_local = 0;
        cfg.port_dev = sim.port();
        cfg.gap_ms = 0;
        cfg.time_out_ms = 3000;
        cfg.auto_scan = false;
        setup.set_ready_send([base](const std::string& id, std::string& dest) {
            dest = "{\"ip_dev\":\"" + sdtest::sign_ip(base, std::atoi(id.c_str() + 1)) + "\"}";
            return 0;
        });
        if (!setup.init_trans(cfg) || !sdtest::open_setup(setup)) {
            state.SkipWithError("link did not open");
            return;
        }
        sd::TEncodeCtx ctx;
        const sd::TBytes data(size_t(g_frames) * ctx.frame.unit_size, 0x3C);
        const sd::TBytes list = sd::TData_deal_led_tlv::buildData_pkts_bytes(ctx, data, 0, 1, 1, 1, 0);
        const uint32_t count = uint32_t(sd::count_blocks(list, 2));
        const uint32_t sno = sd::sequence().reserve(count);
        const sd::TBytes pkts = sd::TData_deal_led_tlv::buildData_pkts(ctx, list, sd::sequence().sno_of(sno), 2, true);
        std::string ids;
        for (int i = 0; i < n; ++i) ids += (i ? "," : "") + std::string("S") + std::to_string(i);

        const double cpu0 = cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        setup.engine()->add_task_send(pkts, 1, sno, count, ids);
        int open = n, failed = 0;
        while (open > 0) {
            auto r = setup.results().pop_wait(1000);
            if (!r) continue;
            if (r->code <= 0 && !r->id_dev.empty()) {
                --open;
                failed += r->code != 0;
            }
        }
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = cpu_seconds() - cpu0;
        const auto st = setup.engine()->stats();
        setup.free_trans();
        state.counters["signs_cpu_ms"] = double(sim.stop()["cpu_ms"]);
        state.SetIterationTime(secs);
        if (n == 1) g_t1 = secs;
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        state.counters["T_ratio"] = g_t1 > 0 ? secs / g_t1 : 0;
        state.counters["frames_per_s"] = double(st.frames_sent) / secs;
        state.counters["resends"] = double(st.resends);
        state.counters["failed"] = failed;
        state.counters["engine_cpu_ms"] = cpu * 1000;
        state.counters["peak_rss_MB"] = double(ru.ru_maxrss) / 1024.0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // Qt delivers the link's socket events with it
    if (!bench::init(argc, argv)) return 1;
    // T(1) first: the others report their ratio to it.
    auto* b = benchmark::RegisterBenchmark("engine_64_frames", BM_Engine);
    b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    if (bench::g_smoke) {
        g_frames = 4;
        b->Arg(1)->Arg(3);
    } else {
        b->Arg(1)->Arg(10)->Arg(100)->Arg(1000);
    }
    return bench::run();
}
