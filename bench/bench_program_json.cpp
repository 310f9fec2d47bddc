// Round trip of a program document (model -> editing form -> text -> model)
// for 8 regions x 8 picture items carrying about 1 MB of page bitmaps, against
// zlib compressing and inflating the same bytes in the same run. The counter
// "ratio" is round-trip time / zlib time, both in thread CPU time.
// --smoke: a tiny program, so the run only proves the benchmark still works.

#include "bench/bench_common.h"

#include "base/blob.h"
#include "base/json.h"
#include "program/raster/bmp_pages.h"
#include "program/model/items_graphic.h"
#include "program/model/led_group.h"


#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Shape {
    int regions, items, pages_per_item, page_w, page_h;
};

Shape shape() {
    // 8 x 8 items x 3 pages of 80 x 24 x 3 bytes (+54 header) = about 1.1 MB
    return bench::g_smoke ? Shape{2, 2, 1, 16, 8} : Shape{8, 8, 3, 80, 24};
}

// Pages like the ones items carry: most are rendered text (coloured strokes
// on black), every fourth is photo-like (gradients with a little noise).
QImage make_page(int w, int h, uint32_t seed) {
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(Qt::black);
    uint32_t s = seed * 2654435761u + 1;
    const bool photo = seed % 4 == 0;
    for (int y = 0; y < h; ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            if (photo) {
                row[3 * x + 0] = uchar(x * 255 / w);
                row[3 * x + 1] = uchar(y * 255 / h);
                row[3 * x + 2] = uchar(((x + y) * 4 + (s >> 29)) & 0xFF);
            } else if (((x / 2 + y + int(s >> 28)) % 7) == 0 && y % 6 != 5) {
                row[3 * x + 0] = 255;
                row[3 * x + 1] = uchar((seed % 3) * 120);
            }
        }
    }
    return img;
}

struct Fixture {
    sd::TLEDGroup group;
    sd::TLEDProgram* program = nullptr;
    std::vector<std::pair<sd::TLEDElement*, std::vector<QImage>>> items;
    sd::TBytes all_pages;

    Fixture() {
        const Shape sh = shape();
        group.SetWidth(sh.page_w * 8);
        group.SetHeight(sh.page_h * 8);
        program = group.AddNewProgram();
        uint32_t seed = 1;
        for (int r = 0; r < sh.regions; ++r) {
            sd::TLEDRegion* region = program->AddNewRegion();
            region->SetWidth(sh.page_w);
            region->SetHeight(sh.page_h);
            region->SetLeft(r * sh.page_w);
            for (int i = 0; i < sh.items; ++i) {
                std::vector<QImage> pages;
                for (int k = 0; k < sh.pages_per_item; ++k) pages.push_back(make_page(sh.page_w, sh.page_h, seed++));
                const sd::TBytes bytes = sd::encode_bmp_pages(pages);
                all_pages.insert(all_pages.end(), bytes.begin(), bytes.end());
                auto* pic = region->addElement(std::make_unique<sd::TLEDPic>(region));
                items.emplace_back(pic, std::move(pages));
            }
        }
    }

    // Fresh pages, as after rendering: the writer has to encode and pack them.
    void reset_pages() {
        for (auto& [item, pages] : items) item->set_pages(pages, 0);
    }
};

void BM_ProgramRoundTrip(benchmark::State& state) {
    Fixture fx;
    double roundtrip = 0, zlib = 0;
    size_t text_size = 0;
    for (auto _ : state) {
        fx.reset_pages();
        double t0 = bench::thread_seconds();
        const std::string text = sd::js_dump(fx.program->get_data_json(false));
        auto doc = sd::js_parse(text);
        sd::TLEDGroup group;
        sd::TLEDProgram* back = group.AddNewProgram();
        const bool ok = doc && back->load_data_json(*doc);
        roundtrip += (bench::thread_seconds() - t0);
        if (!ok) {
            state.SkipWithError("the program did not read back");
            break;
        }
        text_size = text.size();

        t0 = bench::thread_seconds();
        const sd::TBytes packed = sd::zlib_compress(fx.all_pages, 9);
        auto inflated = sd::zlib_inflate(packed.data(), packed.size(), fx.all_pages.size(), fx.all_pages.size());
        zlib += (bench::thread_seconds() - t0);
        benchmark::DoNotOptimize(inflated);
    }
    state.counters["ratio"] = zlib > 0 ? roundtrip / zlib : 0;
    state.counters["roundtrip_ms"] = benchmark::Counter(roundtrip * 1000, benchmark::Counter::kAvgIterations);
    state.counters["zlib_ms"] = benchmark::Counter(zlib * 1000, benchmark::Counter::kAvgIterations);
    state.counters["picture_bytes"] = double(fx.all_pages.size());
    state.counters["document_bytes"] = double(text_size);
}
BENCHMARK(BM_ProgramRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!bench::init(argc, argv)) return 1;
    return bench::run();
}
