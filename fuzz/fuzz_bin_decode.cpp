// The binary protocol's receive loop as the task engine runs it: parse_bin
// until 255. Every call must consume bytes or return 255, and every result
// must be valid JSON.

#include "device/protocol/bin.h"
#include "device/protocol/front.h"
#include "receive_loop.h"

#include <cstdlib>

using namespace sd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TLED_Parse_gprs* front = new TLED_Parse_gprs();
    // The first byte chooses the escape and checksum flags, the login
    // acknowledge switch and the acceptance of bad sums, so every decoding
    // path is reached.
    if (size == 0) return 0;
    front->set_flag(data[0] & 3);
    front->set_login_ack((data[0] & 4) != 0);
    front->set_accept_bad_checksum((data[0] & 8) != 0);
    drain_receive_buffer(*front, TBytes(data + 1, data + size));
    return 0;
}
