#pragma once
// Puts the binary protocol's shared state back to its start-up values around
// a test: the protocol context, the injected clock, the login-acknowledge
// switch.

#include "device/protocol/bin.h"

namespace sdtest {

struct BinGuard {
    BinGuard() { reset(); }
    ~BinGuard() { reset(); }
    static void reset() {
        sd::proto().reset();
        sd::TData_deal_led_bin_ex::set_clock({});
        sd::TData_deal_led_bin_ex::set_login_ack(false);
    }
};

}  // namespace sdtest
