// Gateway replies: any bytes, inflated within a cap (or not) and converted
// in both modes, give a JSON text and never more than the cap.

#include "base/blob.h"
#include "base/json.h"
#include "server/gateway/db_gateway_codec.h"

#include <cstdlib>
#include <string_view>

using namespace sd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t cap = 1 << 20;
    auto plain = inflate_any(data, size, cap);
    if (plain && plain->size() > cap) std::abort();
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    for (const std::string_view text : {raw, plain ? std::string_view(reinterpret_cast<const char*>(plain->data()),
                                                                      plain->size())
                                                   : std::string_view()}) {
        for (const TDbMode mode : {TDbMode::single, TDbMode::list}) {
            if (!js_parse(db_convert_reply(text, mode))) std::abort();
        }
    }
    return 0;
}
