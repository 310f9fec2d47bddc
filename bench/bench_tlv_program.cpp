// A 256 x 128 full-colour program with grey depth 7 whose picture item holds
// 100 pages (about 10 MB of bit planes), encoded end to end from the program
// document: pictures unpacked, gamma applied, planes written, items and
// packets framed. Reading the document text is reported on its own. The baseline, measured in the same run, is what any encoder must do
// at least: unpack the packed pictures once (Base64 and zlib) and copy the
// plane bytes once. "ratio" is encode time / baseline time (thread CPU time);
// the linearity counters compare the cost per page of 100 pages with that of
// 25 and of 10 (1.0 is linear).
// --smoke: a few small pages, so the run only proves the benchmark works.

#include "bench/bench_common.h"

#include "base/blob.h"
#include "base/json.h"
#include "device/protocol/tlv.h"
#include "program/raster/bmp_pages.h"
#include "program/raster/device_bitmap.h"

#include <QImage>

#include <cstring>
#include <malloc.h>
#include <string>
#include <vector>

using namespace sd;

namespace {

constexpr int kWidth = 256, kHeight = 128, kGray = 7, kColours = 3;

// Photo-like pages: gradients in all three channels with a little noise, so
// every plane has bits set and zlib has real work.
QImage make_page(int w, int h, uint32_t seed) {
    QImage img(w, h, QImage::Format_RGB888);
    uint32_t s = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            row[3 * x + 0] = uchar((x * 255 / w + int(seed) * 7) & 0xFF);
            row[3 * x + 1] = uchar((y * 255 / h) ^ int(s >> 30));
            row[3 * x + 2] = uchar(((x + y) * 2 + int(s >> 28)) & 0xFF);
        }
    }
    return img;
}

struct TProgramDoc {
    std::string text;    // the program document
    std::string packed;  // its packed pictures
    size_t plane_bytes = 0;
};

TProgramDoc make_doc(int pages, int w, int h) {
    std::vector<QImage> imgs;
    for (int i = 0; i < pages; ++i) imgs.push_back(make_page(w, h, uint32_t(i + 1)));
    TProgramDoc d;
    d.packed = pack_blob(encode_bmp_pages(imgs));
    json doc = {{"id_pro", 1},
                {"property_pro", {{"width", w}, {"height", h}, {"type_color", kColours}, {"gray", kGray}}},
                {"list_region", json::array()}};
    json item = {{"type_item", "graphic"}, {"gamma", 2.2}, {"zip_bmp", d.packed}};
    json region = {{"info_pos", {{"x", 0}, {"y", 0}, {"w", w}, {"h", h}}}, {"list_item", json::array({item})}};
    doc["list_region"].push_back(std::move(region));
    d.text = js_dump(doc);
    d.plane_bytes = device_planes_size(w, h, kColours - 1, kGray) * size_t(pages);
    return d;
}

// Seconds to encode the document (already read, as the task engine hands it
// over); fails the benchmark when nothing comes out.
double encode_seconds(benchmark::State& state, const json& doc, size_t& out_bytes) {
    TEncodeCtx ctx;
    const double t0 = bench::thread_seconds();
    int count = 0;
    const TBytes out = TData_deal_led_tlv::build_data_program(ctx, doc, count);
    const double t = bench::seconds_since(t0);
    if (out.empty()) state.SkipWithError("the program did not encode");
    out_bytes = out.size();
    return t;
}

// Seconds to read the document text (what a command line encoding adds).
double parse_seconds(const TProgramDoc& d, json& doc) {
    const double t0 = bench::thread_seconds();
    auto j = js_parse(d.text);
    const double t = bench::seconds_since(t0);
    doc = j ? std::move(*j) : json();
    return t;
}

double baseline_seconds(const TProgramDoc& d, const TBytes& from, TBytes& to) {
    const double t0 = bench::thread_seconds();
    const auto bmp = unpack_blob(d.packed);
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::DoNotOptimize(bmp);
    return bench::seconds_since(t0);
}

int pages_large() { return bench::g_smoke ? 4 : 100; }
int pages_small() { return bench::g_smoke ? 2 : 10; }
int pages_mid() { return bench::g_smoke ? 3 : 25; }
int side_w() { return bench::g_smoke ? 64 : kWidth; }
int side_h() { return bench::g_smoke ? 32 : kHeight; }

void BM_EncodePictureProgram(benchmark::State& state) {
    const TProgramDoc d = make_doc(pages_large(), side_w(), side_h());
    const TBytes from(d.plane_bytes, 0x5A);
    TBytes to(d.plane_bytes);
    double t_enc = 0, t_base = 0, t_parse = 0;
    size_t out_bytes = 0;
    for (auto _ : state) {
        json doc;
        t_parse += parse_seconds(d, doc);
        t_enc += encode_seconds(state, doc, out_bytes);
        t_base += baseline_seconds(d, from, to);
    }
    const double n = double(state.iterations());
    state.counters["encode_ms"] = t_enc * 1000 / n;
    state.counters["baseline_ms"] = t_base * 1000 / n;
    state.counters["ratio"] = t_base > 0 ? t_enc / t_base : 0;
    state.counters["document_read_ms"] = t_parse * 1000 / n;
    state.counters["plane_MB"] = double(d.plane_bytes) / 1e6;
    state.counters["packets_MB"] = double(out_bytes) / 1e6;
}

// Cost per page of 100 pages over that of 25 (both far beyond the caches)
// and of 10 (whose pictures still fit in the last-level cache).
void BM_EncodeLinearity(benchmark::State& state) {
    const int counts[3] = {pages_small(), pages_mid(), pages_large()};
    json docs[3];
    for (int i = 0; i < 3; ++i) parse_seconds(make_doc(counts[i], side_w(), side_h()), docs[i]);
    double t[3] = {0, 0, 0};
    size_t out_bytes = 0;
    for (auto _ : state)
        for (int i = 0; i < 3; ++i) t[i] += encode_seconds(state, docs[i], out_bytes) / double(counts[i]);
    state.counters["per_page_ratio_100_to_25"] = t[2] / t[1];
    state.counters["per_page_ratio_100_to_10"] = t[2] / t[0];
}

}  // namespace

BENCHMARK(BM_EncodePictureProgram)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EncodeLinearity)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    // Freed buffers stay with the process: every run then pays the same for
    // memory, instead of whichever run first maps fresh pages from the kernel
    // paying for all of them.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    if (!bench::init(argc, argv)) return 1;
    return bench::run();
}
