// Binary protocol receive side: the frame scanner with unstuffing over a
// stream dense in A5/AA/AE bytes, against a memchr pass for the start byte
// over the same buffer in the same run, and against a memchr pass that visits
// every stuffing byte (the least any unstuffing must do). Times are the
// thread's CPU time, so a busy machine does not skew the ratios.

#include "bench/bench_common.h"

#include "device/protocol/bin.h"

#include <cstring>
#include <random>

using namespace sd;
using B = TData_deal_led_bin_ex;

namespace {

// Stuffed frames whose payloads are half made of A5, AA and AE, with noise
// between them (stray AA and AE bytes, and false starts that end early).
TBytes make_stream(size_t size) {
    TEncodeCtx ctx;
    ctx.frame = TFrameSettings::binary();
    std::mt19937 rng(42);
    const uint8_t marks[] = {0xA5, 0xAA, 0xAE};
    TBytes out;
    out.reserve(size + 2048);
    uint32_t sno = 0;
    while (out.size() < size) {
        const int kind = rng() % 5;
        if (kind == 0) {
            for (int i = rng() % 32; i > 0; --i) {
                const uint8_t b = (rng() % 3) ? uint8_t(rng() % 0xA0) : marks[1 + rng() % 2];
                out.push_back(b);
            }
        } else if (kind == 1) {
            const uint8_t fake[] = {0xA5, 0x81, 0x7B, 0xAA, 0x0A, 0x11, 0xAE};
            out.insert(out.end(), fake, fake + sizeof fake);
        } else {
            TBytes payload(rng() % 480 + 1);
            for (auto& b : payload) b = (rng() % 2) ? marks[rng() % 3] : uint8_t(rng());
            const TBytes f = B::buildData_sno(ctx, payload, sno++, 3, false, 1);
            out.insert(out.end(), f.begin(), f.end());
        }
    }
    return out;
}

// Scans the whole buffer and unstuffs every frame; returns the bytes of the
// frames that unstuffed cleanly.
size_t scan_all(const TBytes& buf, TBytes& work) {
    size_t pos = 0, bytes = 0;
    TDecodeCtx ctx;
    ctx.frame = TFrameSettings::binary();
    while (pos < buf.size()) {
        size_t at, n, consumed;
        const uint8_t code = B::scan_frame(ctx, buf.data() + pos, buf.size() - pos, at, n, consumed);
        if (code == 1 && B::unstuff(buf.data() + pos + at, n, work)) bytes += work.size();
        if (consumed == 0) break;
        pos += consumed;
    }
    return bytes;
}

size_t memchr_all(const TBytes& buf, uint8_t byte) {
    size_t hits = 0;
    const uint8_t* p = buf.data();
    const uint8_t* end = p + buf.size();
    while (p < end) {
        const void* h = std::memchr(p, byte, size_t(end - p));
        if (!h) break;
        ++hits;
        p = static_cast<const uint8_t*>(h) + 1;
    }
    return hits;
}

void BM_ScanUnstuff(benchmark::State& state) {
    const TBytes buf = make_stream(size_t(state.range(0)));
    TBytes work;
    double t_scan = 0, t_base = 0, t_esc = 0;
    size_t bytes = 0, starts = 0, escapes = 0;
    for (auto _ : state) {
        double t0 = bench::thread_seconds();
        bytes = scan_all(buf, work);
        t_scan += bench::seconds_since(t0);
        t0 = bench::thread_seconds();
        starts = memchr_all(buf, 0xA5);
        benchmark::DoNotOptimize(starts);
        t_base += bench::seconds_since(t0);
        t0 = bench::thread_seconds();
        escapes = memchr_all(buf, 0xAA);
        benchmark::DoNotOptimize(escapes);
        t_esc += bench::seconds_since(t0);
    }
    state.counters["frame_bytes"] = double(bytes);
    state.counters["starts"] = double(starts);
    state.counters["escapes"] = double(escapes);
    state.counters["ns_per_byte"] = t_scan * 1e9 / double(buf.size()) / double(state.iterations());
    state.counters["ratio_to_memchr"] = t_scan / t_base;
    state.counters["ratio_to_memchr_escapes"] = t_scan / t_esc;
    state.SetBytesProcessed(int64_t(buf.size()) * state.iterations());
}

// Per-byte cost at 16 MB over that at 1 MB, in one run; both are larger than
// the second-level cache, so the ratio shows the algorithm, not the caches.
// The 64 KB figure (cache-resident) is reported beside it.
void BM_ScanUnstuffLinearity(benchmark::State& state) {
    const size_t tiny = 64 * 1024, small = 1024 * 1024, large = bench::g_smoke ? 2 * 1024 * 1024 : 16 * 1024 * 1024;
    const TBytes a = make_stream(small), b = make_stream(large), c = make_stream(tiny);
    TBytes work;
    double ta = 0, tb = 0, tc = 0;
    for (auto _ : state) {
        double t0 = bench::thread_seconds();
        for (size_t i = 0; i < large / small; ++i) benchmark::DoNotOptimize(scan_all(a, work));
        ta += bench::seconds_since(t0) / double(large / small);
        t0 = bench::thread_seconds();
        benchmark::DoNotOptimize(scan_all(b, work));
        tb += bench::seconds_since(t0);
        t0 = bench::thread_seconds();
        for (size_t i = 0; i < large / tiny; ++i) benchmark::DoNotOptimize(scan_all(c, work));
        tc += bench::seconds_since(t0) / double(large / tiny);
    }
    state.counters["per_byte_ratio_16M_to_1M"] = (tb / double(b.size())) / (ta / double(a.size()));
    state.counters["per_byte_ratio_16M_to_64K"] = (tb / double(b.size())) / (tc / double(c.size()));
}

}  // namespace

BENCHMARK(BM_ScanUnstuff)->Arg(64 * 1024)->Arg(16 * 1024 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanUnstuffLinearity)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!bench::init(argc, argv)) return 1;
    // A smoke run: one quick pass of each, small sizes only.
    if (bench::g_smoke)
        benchmark::RegisterBenchmark("smoke/ScanUnstuff", BM_ScanUnstuff)->Arg(64 * 1024)->Iterations(1);
    return bench::run("smoke/|Linearity");
}
