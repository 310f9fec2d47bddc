#pragma once
// The rows of the gateway's common reply {"keys":[…],"values":[[…],…]}
// read straight into row objects, a row at a time as the text arrives, by
// a reader made for that one shape. Whatever it is not sure of (another
// member order, nested values, a duplicate column, numbers it would have to
// round, text that is not UTF-8) makes it give up: the caller then reads the
// whole text as a document, which knows every case. Where it finishes, the
// rows are those the document road gives.

#include "base/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace sd {

class TDbRowsReader {
public:
    enum class TState { reading, done, gave_up };

    explicit TDbRowsReader(std::vector<json>& rows);

    // The next piece of the reply text; the reader keeps the whole text.
    TState feed(std::string_view more);
    // No more text: done only when the reply ended where it may.
    TState finish();
    // Everything fed so far.
    const std::string& text() const { return text_; }
    // A whole reply held by the caller (not copied): done or gave_up.
    TState read_all(std::string_view whole);

private:
    enum class TStep { ok, more, bad };
    TStep step();
    TStep header();
    TStep row();
    TStep value(json& out);
    TStep string(std::string& out);
    TStep number(json& out);
    TStep literal(std::string_view word);
    TStep expect(char c);
    bool space();

    std::vector<json>& rows_;
    std::string text_;
    std::string_view in_;  // text_, or the caller's whole reply
    size_t at_ = 0;
    std::vector<std::string> keys_;
    enum class TAt { start, rows_first, rows_next, tail, end } where_ = TAt::start;
    TState state_ = TState::reading;
};

}  // namespace sd
