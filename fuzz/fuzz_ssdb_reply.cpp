// Key-value replies: any bytes, fed whole or split at a point the input
// chooses, give the same outcome, and every block lies inside what arrived.

#include "server/kv/ssdb_codec.h"

#include <cstdlib>
#include <string_view>

using namespace sd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    TSsdbParser whole(1 << 16);
    whole.feed(all);
    const size_t cut = size ? data[0] % (size + 1) : 0;
    TSsdbParser split(1 << 16);
    split.feed(all.substr(0, cut));
    split.feed(all.substr(cut));
    if (whole.state() != split.state() || whole.block_count() != split.block_count()) std::abort();
    size_t total = 0;
    for (size_t i = 0; i < whole.block_count(); ++i) {
        if (whole.block(i) != split.block(i)) std::abort();
        total += whole.block(i).size();
    }
    if (total > size) std::abort();
    return 0;
}
