// The receive loop as the task engine runs it: parse_bin until 255. Every call
// must consume bytes or return 255, and every result must be valid JSON.

#include "device/protocol/front.h"
#include "device/protocol/tlv.h"
#include "receive_loop.h"

#include <cstdlib>

using namespace sd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TLED_Parse_tlv* front = new TLED_Parse_tlv();
    // The first byte chooses the checksum flag so both frame forms are reached.
    if (size == 0) return 0;
    front->set_flag((data[0] & 1) ? 2 : 0);
    drain_receive_buffer(*front, TBytes(data + 1, data + size));
    return 0;
}
