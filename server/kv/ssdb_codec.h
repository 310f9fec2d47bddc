#pragma once
// The key-value store's wire form: a message is a list of blocks, each its
// length in decimal, a line feed, its bytes and a line feed; an empty line
// ends the message. The reply parser takes bytes as they arrive, split
// anywhere, and never reads past what it holds.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sd {

constexpr size_t kSsdbReplyCap = 64u * 1024u * 1024u;

std::string ssdb_request(const std::vector<std::string>& blocks);

class TSsdbParser {
public:
    enum State { waiting = 0, complete = 1, malformed = 2 };

    explicit TSsdbParser(size_t cap = kSsdbReplyCap) : cap_(cap) {}

    // Appends arrived bytes and parses on; bytes after a complete or
    // malformed reply are ignored.
    State feed(std::string_view bytes);
    State state() const { return state_; }
    void reset();

    size_t block_count() const { return blocks_.size(); }
    // Block i, empty when there is no such block.
    std::string_view block(size_t i) const;
    // Why the reply is malformed.
    const std::string& error() const { return error_; }

private:
    void parse();
    State fail(std::string why);

    size_t cap_;
    std::string data_;
    size_t pos_ = 0;
    State state_ = waiting;
    std::vector<std::pair<size_t, size_t>> blocks_;  // offset, length in data_
    std::string error_;
};

}  // namespace sd
