/*
 * Splits buffered input into complete top-level JSON texts by counting braces and brackets outside
 * strings. feed only appends; next resumes at scan_ with depth_, in_string_ and escape_ kept
 * between calls, so held bytes are never rescanned. A returned document is cut off the buffer's
 * front; a failure clears the buffer and refuses every later call.
 */
#include "base/json_stream.h"

namespace sd {

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Nesting deeper than this is refused before any parser sees it.
constexpr int kMaxDepth = 512;
}  // namespace

void TJsonStreamSplitter::fail(std::string why) {
    error_ = std::move(why);
    buf_.clear();
    buf_.shrink_to_fit();
    scan_ = 0;
}

bool TJsonStreamSplitter::feed(std::string_view bytes) {
    if (failed()) return false;
    buf_.append(bytes);
    return true;
}

std::optional<std::string> TJsonStreamSplitter::next() {
    if (failed()) return std::nullopt;
    // White space between documents is dropped before a document starts.
    if (depth_ == 0 && scan_ == 0) {
        size_t skip = 0;
        while (skip < buf_.size() && is_space(buf_[skip])) ++skip;
        buf_.erase(0, skip);
        if (buf_.empty()) return std::nullopt;
        if (buf_[0] != '{' && buf_[0] != '[') {
            fail("the stream holds bytes that do not start a JSON document");
            return std::nullopt;
        }
    }
    for (; scan_ < buf_.size(); ++scan_) {
        const char c = buf_[scan_];
        // In {"a":"\"}"} the escaped quote does not end the string, so the brace after it is
        // skipped and depth stays 1 until the last brace.
        if (in_string_) {
            if (escape_) escape_ = false;
            else if (c == '\\') escape_ = true;
            else if (c == '"') in_string_ = false;
            continue;
        }
        if (c == '"') {
            in_string_ = true;
        } else if (c == '{' || c == '[') {
            if (++depth_ > kMaxDepth) {
                fail("a JSON document nests too deeply");
                return std::nullopt;
            }
        } else if (c == '}' || c == ']') {
            if (--depth_ == 0) {
                std::string doc = buf_.substr(0, scan_ + 1);
                buf_.erase(0, scan_ + 1);
                scan_ = 0;
                return doc;
            }
        }
    }
    // Checked only when nothing completed, against all held bytes, which may include the start of
    // the next document.
    if (buf_.size() > max_doc_) fail("a JSON document exceeds " + std::to_string(max_doc_) + " bytes");
    return std::nullopt;
}

}  // namespace sd
