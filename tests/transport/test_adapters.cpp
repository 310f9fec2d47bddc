// Addresses as operators and device documents write them.

#include "device/transport/adapters.h"

#include <gtest/gtest.h>

TEST(Adapters, Ipv4TakesDottedQuadsOnly) {
    // One expected outcome per text; value is checked only when ok is true.
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"127.0.0.1", true, 0x7F000001},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"0.0.0.0", true, 0},
        {"1.2.3", false, 0},
        {"127.1", false, 0},
        {"01.2.3.4", false, 0},
        {"256.1.1.1", false, 0},
        {" 1.2.3.4", false, 0},
        {"1.2.3.4 ", false, 0},
        {"0x7f.0.0.1", false, 0},
        {"::1", false, 0},
        {"::ffff:1.2.3.4", false, 0},
        {"", false, 0},
        {"localhost", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t v = 0;
        EXPECT_EQ(sd::parse_ipv4(c.text, v), c.ok) << c.text;
        // After a refusal v is not checked, so the parser may leave anything in it.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}
