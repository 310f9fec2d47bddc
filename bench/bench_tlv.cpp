// Frame scanner and command encoding, each against a baseline measured in
// the same run: a memchr pass over the same buffer, a memcpy of the same bytes.

#include "bench/bench_common.h"

#include "device/protocol/front.h"
#include "device/protocol/tlv.h"

#include <cstring>
#include <random>

using namespace sd;

namespace {

// TLV frame settings with the checksum on: false starts cost a sum each.
TFrameSettings with_sum() {
    TFrameSettings s = TFrameSettings::tlv();
    s.checksum = true;
    return s;
}

// Frames of random sizes, with noise and false starts (AA 55 with an
// impossible length, AA without 55) between them.
TBytes make_stream(size_t size) {
    TEncodeCtx ctx;
    ctx.frame = with_sum();
    // The fixed seed gives the same stream on every run. Two calls with different sizes lay down
    // identical bytes until the smaller one stops, so BM_ScannerLinearity's small buffer is a
    // prefix of its large one.
    std::mt19937 rng(42);
    TBytes out;
    // The loop stops only after the piece that crosses size, so the buffer can end up to one piece
    // longer; the extra 2048 bytes are reserved for that overshoot.
    out.reserve(size + 2048);
    uint32_t sno = 0;
    while (out.size() < size) {
        // Kind 0 is noise and kind 1 is false starts, each a quarter of the pieces; kinds 2 and 3
        // both make real frames, so half of the pieces are frames.
        const int kind = rng() % 4;
        if (kind == 0) {
            // Each noise byte is forced odd by the OR, so noise can never hold the even byte 0xAA
            // and so never starts a frame; 0x55 can still appear. A draw of 0 adds no bytes.
            for (int i = rng() % 64; i > 0; --i) out.push_back(uint8_t(rng()) | 0x01);
        } else if (kind == 1) {
            const uint8_t fake[] = {0xAA, 0x55, 0xFF, 0xFF, 0x00, 0x7F, 1, 2, 0xC1, 3, 0xAA, 0x00};
            out.insert(out.end(), fake, fake + sizeof fake);
        } else {
            // Payloads run from 1 to 600 bytes, all 0x33; each frame takes the next sequence
            // number.
            TBytes payload(rng() % 600 + 1, 0x33);
            const TBytes f = TData_deal_led_tlv::buildData_sno(ctx, payload, sno++, 0x83, false);
            out.insert(out.end(), f.begin(), f.end());
        }
    }
    return out;
}

// Scans the whole buffer; returns the number of frames found.
size_t scan_all(const TBytes& buf) {
    size_t pos = 0, frames = 0;
    TDecodeCtx ctx;
    ctx.frame = with_sum();
    while (pos < buf.size()) {
        size_t at, n, consumed;
        const uint8_t code = TData_deal_led_tlv::scan_frame(ctx, buf.data() + pos, buf.size() - pos, at, n, consumed);
        if (code == 1) ++frames;
        // Without this break a call that makes no progress would repeat forever; any bytes still
        // unscanned are dropped.
        if (consumed == 0) break;
        pos += consumed;
    }
    return frames;
}

// The baseline walks every byte once, counting 0x55 bytes and resuming one past each hit.
size_t memchr_all(const TBytes& buf) {
    size_t hits = 0;
    const uint8_t* p = buf.data();
    const uint8_t* end = p + buf.size();
    while (p < end) {
        const void* h = std::memchr(p, 0x55, size_t(end - p));
        if (!h) break;
        ++hits;
        p = static_cast<const uint8_t*>(h) + 1;
    }
    return hits;
}

void BM_Scanner(benchmark::State& state) {
    const TBytes buf = make_stream(size_t(state.range(0)));
    double t_scan = 0, t_base = 0;
    size_t frames = 0;
    for (auto _ : state) {
        auto t0 = bench::thread_seconds();
        frames = scan_all(buf);
        t_scan += bench::seconds_since(t0);
        t0 = bench::thread_seconds();
        benchmark::DoNotOptimize(memchr_all(buf));
        t_base += bench::seconds_since(t0);
    }
    state.counters["frames"] = double(frames);
    // Total scan time per byte per iteration; for example, 6.55 ms over a 64 KB buffer in 10
    // iterations gives 6.55e6 / 65536 / 10, about 10 ns per byte.
    state.counters["ns_per_byte"] = t_scan * 1e9 / double(buf.size()) / double(state.iterations());
    state.counters["ratio_to_memchr"] = t_scan / t_base;
    state.SetBytesProcessed(int64_t(buf.size()) * state.iterations());
}

// Per-byte cost at 16 MB over that at 64 KB, in one run.
void BM_ScannerLinearity(benchmark::State& state) {
    const size_t small = 64 * 1024, large = bench::g_smoke ? 1024 * 1024 : 16 * 1024 * 1024;
    const TBytes a = make_stream(small), b = make_stream(large);
    double ta = 0, tb = 0;
    for (auto _ : state) {
        auto t0 = bench::thread_seconds();
        // The small buffer is scanned large / small times (256 in a full run, 16 in smoke), so
        // both sides cover the same bytes. ta then keeps the time of one pass.
        for (int i = 0; i < int(large / small); ++i) benchmark::DoNotOptimize(scan_all(a));
        ta += bench::seconds_since(t0) / double(large / small);
        t0 = bench::thread_seconds();
        benchmark::DoNotOptimize(scan_all(b));
        tb += bench::seconds_since(t0);
    }
    const double per_small = ta / double(a.size()), per_large = tb / double(b.size());
    // 1.0 means the cost per byte does not grow with the buffer size.
    state.counters["per_byte_ratio_large_to_small"] = per_large / per_small;
}

void BM_EncodeCommands(benchmark::State& state) {
    TLED_Parse_tlv front;
    const char* docs[] = {
        R"({"cmd":{"timing":"2024-03-05 08:09:10:123"}})",
        R"({"cmd":{"param_net":{"mac":"00-11-22-33-44-55","type":1,"ip":"10.0.0.2","mask":"255.0.0.0","gateway":"10.0.0.1"}}})",
        R"({"cmd":{"power":{"type":2,"week":[1,2,3],"period":["07:30-22:00","23:00-23:30"]}}})",
        R"({"cmd":{"gamma":2.2}})",
    };
    double t_enc = 0, t_base = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        // Reset each iteration, so the counter reports the bytes of one pass.
        bytes = 0;
        auto t0 = bench::thread_seconds();
        // The vector and its copies are built inside the timed span, so their allocation counts as
        // encoding cost.
        std::vector<TBytes> outs;
        for (const char* d : docs) outs.push_back(front.parse_json(d).frames);
        t_enc += bench::seconds_since(t0);
        t0 = bench::thread_seconds();
        for (const TBytes& o : outs) {
            // The baseline also allocates its copy each time, which matches the encoder side's
            // allocation.
            TBytes copy(o.size());
            std::memcpy(copy.data(), o.data(), o.size());
            benchmark::DoNotOptimize(copy.data());
            bytes += o.size();
        }
        t_base += bench::seconds_since(t0);
    }
    state.counters["bytes"] = double(bytes);
    state.counters["ratio_to_memcpy"] = t_enc / t_base;
}

}  // namespace

BENCHMARK(BM_Scanner)->Arg(64 * 1024)->Arg(16 * 1024 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScannerLinearity)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeCommands)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (!bench::init(argc, argv)) return 1;
    // A smoke run: one quick pass of each, small sizes only.
    if (bench::g_smoke)
        benchmark::RegisterBenchmark("smoke/Scanner", BM_Scanner)->Arg(64 * 1024)->Iterations(1);
    return bench::run("smoke/|Linearity|Encode");
}
