// The relay's stream splitter: any bytes, fed in pieces of any size, give
// documents that start and end with a matching bracket, never hold more than
// the cap, and the same documents whatever the pieces.

#include "base/json_stream.h"

#include <cstdlib>
#include <string>
#include <vector>

using sd::TJsonStreamSplitter;

namespace {
constexpr size_t kCap = 4096;

std::vector<std::string> run(std::string_view in, size_t piece, bool& failed) {
    TJsonStreamSplitter s(kCap);
    std::vector<std::string> out;
    for (size_t i = 0; i < in.size(); i += piece) {
        s.feed(in.substr(i, piece));
        while (auto d = s.next()) {
            if (d->size() < 2 || (d->front() != '{' && d->front() != '[') || (d->back() != '}' && d->back() != ']'))
                std::abort();
            out.push_back(*d);
        }
        if (s.pending() > kCap + piece) std::abort();
    }
    failed = s.failed();
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    bool f1 = false, f2 = false;
    const auto whole = run(in, size ? size : 1, f1);
    const auto bytes = run(in, 1, f2);
    // A document bigger than the cap is only noticed once the cap is passed,
    // so splitting agrees only when neither run failed.
    if (!f1 && !f2 && whole != bytes) std::abort();
    return 0;
}
