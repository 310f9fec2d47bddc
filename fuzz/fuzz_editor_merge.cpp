// Feeds program documents to the transforms for devices (one picture from
// all regions, pages from all regions, items joined). The first byte picks
// how the rest is used: 0 a whole document; 1 the picture stream of two
// overlapping regions whose rectangles come from the next 16 bytes. Nothing
// may crash, and what comes back is empty or a JSON object.

#include "base/blob.h"
#include "base/json.h"
#include "core/editor_run/led_editor_run.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Image plugins are found through the application object.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

namespace {

int32_t take32(const uint8_t*& p, size_t& n) {
    int32_t v = 0;
    if (n >= 4) {
        std::memcpy(&v, p, 4);
        p += 4;
        n -= 4;
    }
    return v;
}

void check(const std::string& out) {
    if (out.empty()) return;
    auto j = sd::js_parse(out);
    if (!j || !j->is_object()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int mode = data[0] % 2;
    const uint8_t* p = data + 1;
    size_t n = size - 1;
    std::string text;
    if (mode == 0) {
        text.assign(reinterpret_cast<const char*>(p), n);
    } else {
        sd::json regions = sd::json::array();
        const std::string zip = sd::pack_blob(sd::TBytes(p + std::min<size_t>(n, 16), p + n));
        for (int i = 0; i < 2; ++i) {
            const int32_t x = take32(p, n), y = take32(p, n);
            regions.push_back(sd::json{{"info_pos", {{"x", x}, {"y", y}, {"w", 48 - 8 * i}, {"h", 16}}},
                                       {"list_item", sd::json::array({sd::json{{"type_item", "text"}, {"zip_bmp", zip}}})}});
        }
        sd::json doc = {{"id_pro", 1}, {"property_pro", {{"width", 64}, {"height", 32}}}, {"list_region", regions}};
        text = sd::js_dump(doc);
    }
    check(sd::TLED_editor_run::merge_rect(text, "f"));
    check(sd::TLED_editor_run::subtitle_pgm(3, text, "f", true));
    if (auto j = sd::js_parse(text)) sd::TLED_editor_run::merge_item(*j);
    return 0;
}
