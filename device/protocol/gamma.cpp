// Gamma curves: the "gamma" command's table and the correction of picture
// colours before they become bitmap planes.

#include "device/protocol/tlv.h"
#include "device/protocol/tlv_commands_internal.h"
#include "program/raster/raster_bitmap.h"

#include <cmath>
#include <cstring>

namespace sd {

// One curve implementation serves the command table and picture correction.
void TData_deal_led_tlv::gamma_curve(double gamma, uint8_t out[256]) { sd::gamma_curve(gamma, out); }

TBytes TData_deal_led_tlv::builddata_gamma_table(TEncodeCtx& ctx, const json& value, int& count_pkts) {
    double g[3] = {1, 1, 1};
    if (value.is_number_float()) {
        g[0] = g[1] = g[2] = value.get<double>();
    } else if (value.is_array() && value.size() == 3 && value[0].is_number() && value[1].is_number() &&
               value[2].is_number()) {
        for (int c = 0; c < 3; ++c) g[c] = value[size_t(c)].get<double>();
    }
    TBytes table(768);
    for (int c = 0; c < 3; ++c) gamma_curve(g[c], table.data() + 256 * c);
    return tlv_cmd::bare_if_single(buildData_pkts_bytes(ctx, table, 4, 0, 0, 0, 0), count_pkts);
}

}  // namespace sd
