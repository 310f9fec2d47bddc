// Gamma curves: the "gamma" command's table and the correction of picture
// colours before they become bitmap planes.

#include "device/protocol/tlv.h"
#include "device/protocol/tlv_commands_internal.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace sd {

namespace {

// Pictures are corrected pixel by pixel with the same exponent, so the last
// curve is kept.
struct TGammaCache {
    std::mutex m;
    bool valid = false;
    double gamma = 0;
    uint8_t curve[256] = {};
};

TGammaCache& gamma_cache() {
    static TGammaCache c;
    return c;
}

}  // namespace

void TData_deal_led_tlv::gamma_curve(double gamma, uint8_t out[256]) {
    if (!std::isfinite(gamma)) gamma = 1;
    TGammaCache& cache = gamma_cache();
    {
        std::lock_guard<std::mutex> lk(cache.m);
        if (cache.valid && cache.gamma == gamma) {
            std::memcpy(out, cache.curve, 256);
            return;
        }
    }
    uint8_t curve[256];
    for (int i = 0; i < 256; ++i) {
        const double v = std::pow((i + 0.5) / 256.0, gamma) * 256.0 - 0.5;
        if (!(v > 0))
            curve[i] = 0;
        else if (v >= 255)
            curve[i] = 255;
        else
            curve[i] = uint8_t(std::lround(v));
    }
    std::memcpy(out, curve, 256);
    std::lock_guard<std::mutex> lk(cache.m);
    std::memcpy(cache.curve, curve, 256);
    cache.gamma = gamma;
    cache.valid = true;
}

TBytes TData_deal_led_tlv::builddata_gamma_table(const json& value, int& count_pkts) {
    double g[3] = {1, 1, 1};
    if (value.is_number_float()) {
        g[0] = g[1] = g[2] = value.get<double>();
    } else if (value.is_array() && value.size() == 3 && value[0].is_number() && value[1].is_number() &&
               value[2].is_number()) {
        for (int c = 0; c < 3; ++c) g[c] = value[size_t(c)].get<double>();
    }
    TBytes table(768);
    for (int c = 0; c < 3; ++c) gamma_curve(g[c], table.data() + 256 * c);
    return tlv_cmd::bare_if_single(buildData_pkts_bytes(table, 4, 0, 0, 0, 0), count_pkts);
}

}  // namespace sd
