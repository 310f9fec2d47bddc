// Packed blob text: any text unpacks to bytes whose size is what it declared,
// or to nothing.

#include "base/blob.h"

#include <cstdlib>
#include <string_view>

using namespace sd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto out = unpack_blob(text, 1 << 20);
    if (out && out->size() > (1u << 20)) std::abort();
    // The same bytes, base64-encoded, reach the inflater directly.
    const std::string packed = base64_encode(TBytes(data, data + size));
    auto out2 = unpack_blob(packed, 1 << 20);
    if (out2 && size >= 4 && out2->size() != get_uint(data, size, 0, 4)) std::abort();
    return 0;
}
