/*
 * Checks the JSON helpers: lenient reads of ints, floats, flags and strings by dotted path with
 * defaults, parse failures returned as empty results, dumping that escapes strings and tolerates
 * invalid UTF-8, and compact output that keeps insertion order.
 */
#include "base/json.h"

#include <gtest/gtest.h>

using namespace sd;

TEST(Json, TolerantReads) {
    auto j = js_parse(R"({"a":5,"s":"12","f":2.75,"t":true,"txt":"x","one":"1","o":{"p":{"q":7}},"dot.key":3,"neg":"-4"})");
    ASSERT_TRUE(j);
    // Numeric strings convert, 2.75 truncates to 2, true reads as 1, and text or objects read as
    // 0. A key that itself contains a dot, "dot.key", is still found.
    struct Case { const char* path; int64_t want; } ints[] = {
        {"a", 5}, {"s", 12}, {"f", 2}, {"t", 1}, {"txt", 0}, {"missing", 0}, {"o.p.q", 7}, {"o.p.r", 0},
        {"dot.key", 3}, {"neg", -4}, {"o", 0},
    };
    for (const auto& c : ints) EXPECT_EQ(js_int(*j, c.path), c.want) << c.path;
    EXPECT_EQ(js_int(*j, "missing", 9), 9);
    EXPECT_DOUBLE_EQ(js_float(*j, "f"), 2.75);
    EXPECT_DOUBLE_EQ(js_float(*j, "s"), 12);
    EXPECT_TRUE(js_flag(*j, "one"));
    EXPECT_TRUE(js_flag(*j, "t"));
    // Only the value 1, as a number or a string, counts as set, so 5 does not.
    EXPECT_FALSE(js_flag(*j, "a"));  // only exactly 1 counts
    EXPECT_FALSE(js_flag(*j, "missing"));
    EXPECT_EQ(js_str(*j, "txt"), "x");
    EXPECT_EQ(js_str(*j, "a"), "5");
    EXPECT_EQ(js_str(*j, "missing", "d"), "d");
    EXPECT_TRUE(js_is_object(*j, "o.p"));
}

TEST(Json, MalformedTextAndHostileStrings) {
    EXPECT_FALSE(js_parse("{"));
    EXPECT_FALSE(js_parse(""));
    json j = json::object();
    j["name"] = "a\"b\\c\n";
    j["bad"] = std::string("\xFF\xFE", 2);  // invalid UTF-8 must not throw
    const std::string text = js_dump(j);
    auto back = js_parse(text);
    ASSERT_TRUE(back);
    // Quote, backslash and newline come back unchanged after a dump and a parse.
    EXPECT_EQ((*back)["name"], "a\"b\\c\n");
}

TEST(Json, KeyOrderIsKept) {
    json j = json::object();
    j["z"] = 1;
    j["a"] = 2;
    j["m"] = 3;
    // Output is compact, and the keys stay in insertion order z, a, m rather than being sorted.
    EXPECT_EQ(js_dump(j), R"({"z":1,"a":2,"m":3})");
}
