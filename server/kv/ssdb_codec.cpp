/*
 * Encodes requests in the length-prefixed block form and parses replies as they arrive. feed
 * appends to data_, and parse walks on from pos_, recording an (offset, length) pair in blocks_
 * for each whole block. block() reads those back as views into data_. pos_ moves only past whole
 * blocks, so a block split across feeds is parsed again from its length line when more bytes come.
 */
#include "server/kv/ssdb_codec.h"

namespace sd {

namespace {
// A length line longer than this is not a length (ten digits are already
// more than any reply may hold).
constexpr size_t kLengthLineMax = 10;
}  // namespace

// For example, {"get","k"} gives "3\nget\n1\nk\n\n".
std::string ssdb_request(const std::vector<std::string>& blocks) {
    std::string out;
    for (const std::string& b : blocks) {
        out += std::to_string(b.size());
        out += '\n';
        out += b;
        out += '\n';
    }
    out += '\n';
    return out;
}

void TSsdbParser::reset() {
    data_.clear();
    pos_ = 0;
    state_ = waiting;
    blocks_.clear();
    error_.clear();
}

std::string_view TSsdbParser::block(size_t i) const {
    if (i >= blocks_.size()) return {};
    const auto [at, len] = blocks_[i];
    // Both checks keep the view inside data_, so a stale or corrupt pair yields an empty view
    // rather than a read past the end.
    if (at > data_.size() || len > data_.size() - at) return {};
    return std::string_view(data_).substr(at, len);
}

TSsdbParser::State TSsdbParser::fail(std::string why) {
    state_ = malformed;
    error_ = std::move(why);
    return state_;
}

TSsdbParser::State TSsdbParser::feed(std::string_view bytes) {
    if (state_ != waiting) return state_;
    // Compared by subtraction so a large chunk cannot overflow the sum; data_ never grows past
    // cap_, so the subtraction cannot wrap.
    if (bytes.size() > cap_ - data_.size()) return fail("reply larger than " + std::to_string(cap_) + " bytes");
    data_.append(bytes);
    parse();
    return state_;
}

void TSsdbParser::parse() {
    while (state_ == waiting) {
        const size_t lf = data_.find('\n', pos_);
        if (lf == std::string::npos) {
            // Waiting is fine while the pending bytes could still be a length line; more than ten
            // bytes without a line feed cannot be one.
            if (data_.size() - pos_ > kLengthLineMax) fail("length line without end");
            return;
        }
        // An empty line where a length line should start ends the message, always at a block
        // boundary.
        if (lf == pos_) {  // the empty line
            state_ = complete;
            return;
        }
        const std::string_view line = std::string_view(data_).substr(pos_, lf - pos_);
        if (line.size() > kLengthLineMax) {
            fail("length line too long");
            return;
        }
        size_t len = 0;
        for (const char c : line) {
            if (c < '0' || c > '9') {
                fail("length line is not a number");
                return;
            }
            len = len * 10 + size_t(c - '0');
        }
        // The length is bounded by the cap before any offset arithmetic, so at + len + 1 stays
        // small.
        if (len > cap_) {
            fail("block of " + std::to_string(len) + " bytes is larger than the cap");
            return;
        }
        const size_t at = lf + 1;
        // The block and its line feed must have arrived.
        if (data_.size() - at < len + 1) return;
        if (data_[at + len] != '\n') {
            fail("block not ended by a line feed");
            return;
        }
        blocks_.emplace_back(at, len);
        pos_ = at + len + 1;
    }
}

}  // namespace sd
