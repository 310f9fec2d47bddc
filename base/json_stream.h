#pragma once
// Splits a byte stream of JSON documents written back to back (with or
// without white space between them) into one text per document. Braces and
// brackets inside strings do not count; a document larger than the cap, or
// bytes that cannot start a document, put the splitter in a failed state and
// the connection should be dropped. Only complete top-level objects and
// arrays are split out; whether a text parses is the caller's check.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sd {

class TJsonStreamSplitter {
public:
    explicit TJsonStreamSplitter(size_t max_doc) : max_doc_(max_doc) {}

    // Appends bytes; false once the splitter has failed (the bytes are dropped).
    bool feed(std::string_view bytes);
    // The next complete document, or nullopt when none is complete yet (or
    // the splitter failed: see error()).
    std::optional<std::string> next();

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // Bytes held for the document being read.
    size_t pending() const { return buf_.size(); }

private:
    void fail(std::string why);

    size_t max_doc_;
    std::string buf_;
    size_t scan_ = 0;    // bytes of buf_ already scanned
    int depth_ = 0;      // nesting depth at scan_
    bool in_string_ = false;
    bool escape_ = false;
    std::string error_;
};

}  // namespace sd
