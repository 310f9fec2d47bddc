/*
 * Reads a reply of the shape {"keys":[…],"values":[[…],…]} straight into row objects appended to
 * the caller's vector, without building a document. step drives the position where_ through start,
 * rows, tail and end over the view in_. Each piece (header, row, value, string, number) returns
 * ok, more when the text stops inside it, or bad. On more, step rewinds at_ to the piece's first
 * byte, so feed can append text and read the piece again. read_all and finish accept the reply
 * only in the end state with every byte consumed. Nested cells, duplicate keys or any other shape
 * give bad, which sends the caller to a document parse.
 */
#include "server/gateway/db_rows_reader.h"

#include <charconv>

namespace sd {

namespace {

// These four characters are exactly JSON's whitespace set.
constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Callers pass only scalar values up to U+10FFFF, since lone surrogates are refused before this
// point. For example, U+00E9 becomes C3 A9.
void put_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Bytes after the lead byte of a well-formed UTF-8 sequence and the range of
// the first of them (overlong forms, surrogates and values past U+10FFFF are
// refused); 0 for a byte that cannot lead.
int utf8_tail(unsigned char lead, unsigned char& lo, unsigned char& hi) {
    // Continuation bytes 80–BF, C0, C1 and F5 upward return 0. For example, E0 A0 80 passes, while
    // E0 9F BF, an overlong form, is refused by lo.
    lo = 0x80;
    hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
    if (lead >= 0xF0 && lead <= 0xF4) return 3;
    return 0;
}

// Integers of up to 18 digits fit every integer type the document uses.
constexpr size_t kMaxDigits = 18;

}  // namespace

// rows_ is a reference, so the caller's vector must outlive the reader. Rows are appended to it,
// never cleared.
TDbRowsReader::TDbRowsReader(std::vector<json>& rows) : rows_(rows) {}

TDbRowsReader::TState TDbRowsReader::feed(std::string_view more) {
    text_.append(more);  // kept whatever happens: the document road reads it
    // Once done or gave_up, a later feed only stores text.
    if (state_ != TState::reading) return state_;
    // Re-pointed after each append because append may move text_'s buffer.
    in_ = text_;
    if (step() == TStep::bad) state_ = TState::gave_up;
    return state_;
}

TDbRowsReader::TState TDbRowsReader::finish() {
    if (state_ != TState::reading) return state_;
    in_ = text_;
    const TStep s = step();
    // Reaching the end state returns more while only blanks follow. So more counts as success here
    // when where_ is end and at_ has consumed the last byte.
    state_ = s != TStep::bad && where_ == TAt::end && at_ == in_.size() ? TState::done : TState::gave_up;
    return state_;
}

TDbRowsReader::TState TDbRowsReader::read_all(std::string_view whole) {
    // Reads the caller's text in place without copying it into text_. This suits a reader used
    // once.
    in_ = whole;
    const TStep s = step();
    state_ = s != TStep::bad && where_ == TAt::end && at_ == in_.size() ? TState::done : TState::gave_up;
    return state_;
}

bool TDbRowsReader::space() {
    while (at_ < in_.size() && is_space(in_[at_])) ++at_;
    // Returns false when only blanks remain, which callers report as more.
    return at_ < in_.size();
}

TDbRowsReader::TStep TDbRowsReader::expect(char c) {
    if (!space()) return TStep::more;
    if (in_[at_] != c) return TStep::bad;
    ++at_;
    return TStep::ok;
}

// Runs as far as the text goes; a piece cut short is read again with more text.
TDbRowsReader::TStep TDbRowsReader::step() {
    // from marks the piece's start so a piece cut short restarts cleanly. header clears keys_ and
    // row appends only when complete, so a rerun duplicates nothing.
    for (;;) {
        const size_t from = at_;
        TStep s = TStep::ok;
        switch (where_) {
        case TAt::start:
            s = header();
            if (s == TStep::ok) where_ = TAt::rows_first;
            break;
        case TAt::rows_first:
        case TAt::rows_next:
            if (!space()) return TStep::more;
            // A ']' here closes values. It is tested before the comma, so "[[1],]" fails in row at
            // the second ']'.
            if (in_[at_] == ']') {
                ++at_;
                where_ = TAt::tail;
                break;
            }
            // Only rows after the first need a leading comma. If the comma's text runs out, at_
            // goes back to before it.
            if (where_ == TAt::rows_next && (s = expect(',')) != TStep::ok) break;
            s = row();
            if (s == TStep::ok) where_ = TAt::rows_next;
            break;
        case TAt::tail:
            s = expect('}');
            if (s == TStep::ok) where_ = TAt::end;
            break;
        case TAt::end:
            // Only blanks may follow the object.
            if (space()) return TStep::bad;
            // At the end state, more means the reply may still be complete. finish and read_all
            // decide by checking at_.
            return TStep::more;
        }
        if (s == TStep::bad) return s;
        if (s == TStep::more) {
            at_ = from;
            return s;
        }
    }
}

TDbRowsReader::TStep TDbRowsReader::header() {
    keys_.clear();
    std::string name;
    TStep s;
    if ((s = expect('{')) != TStep::ok) return s;
    if (!space()) return TStep::more;
    if ((s = string(name)) != TStep::ok) return s;
    // keys must be the first member and values the second, with exactly these names. A reply in
    // another order gives bad and takes the document road.
    if (name != "keys") return TStep::bad;
    if ((s = expect(':')) != TStep::ok || (s = expect('[')) != TStep::ok) return s;
    if (!space()) return TStep::more;
    if (in_[at_] == ']') {
        ++at_;
    } else {
        for (;;) {
            if (!space()) return TStep::more;
            std::string key;
            if ((s = string(key)) != TStep::ok) return s;
            // Distinct columns: each row's members can be appended as they come.
            for (const std::string& k : keys_)
                if (k == key) return TStep::bad;
            keys_.push_back(std::move(key));
            if (!space()) return TStep::more;
            if (in_[at_] == ']') {
                ++at_;
                break;
            }
            if ((s = expect(',')) != TStep::ok) return s;
        }
    }
    if ((s = expect(',')) != TStep::ok) return s;
    if (!space()) return TStep::more;
    if ((s = string(name)) != TStep::ok) return s;
    if (name != "values") return TStep::bad;
    if ((s = expect(':')) != TStep::ok) return s;
    // The header stops just past the '[' that opens values.
    return expect('[');
}

TDbRowsReader::TStep TDbRowsReader::row() {
    TStep s;
    if ((s = expect('[')) != TStep::ok) return s;
    json obj = json::object();
    // Members are appended to the object's container directly, skipping any lookup by key. This
    // matches inserting them only because header refused duplicate keys.
    auto& members = obj.get_ref<json::object_t&>();
    members.reserve(keys_.size());
    size_t col = 0;
    if (!space()) return TStep::more;
    if (in_[at_] != ']') {
        for (;;) {
            // A row with more cells than keys is bad.
            if (col >= keys_.size()) return TStep::bad;
            if (!space()) return TStep::more;
            json v;
            if ((s = value(v)) != TStep::ok) return s;
            // Null values are left out of the row.
            if (!v.is_null()) members.Container::emplace_back(keys_[col], std::move(v));
            ++col;
            if (!space()) return TStep::more;
            if (in_[at_] == ']') break;
            if ((s = expect(',')) != TStep::ok) return s;
        }
    }
    // The row's ']' is consumed here. The empty-row branch and the loop's break both leave at_ on
    // it.
    ++at_;  // the row's ']'
    // A row with fewer cells is bad. For example, with keys ["a","b"], the row [1] stops at col 1.
    if (col != keys_.size()) return TStep::bad;
    // Appended only once the row is complete, so a rerun after more cannot add it twice.
    rows_.push_back(std::move(obj));
    return TStep::ok;
}

TDbRowsReader::TStep TDbRowsReader::value(json& out) {
    // Callers ensure at_ < in_.size() via space(), so reading in_[at_] is in range.
    switch (in_[at_]) {
    case '"': {
        std::string s;
        const TStep st = string(s);
        if (st == TStep::ok) out = std::move(s);
        return st;
    }
    case 't': out = true; return literal("true");
    case 'f': out = false; return literal("false");
    case 'n': out = nullptr; return literal("null");
    default:
        if (in_[at_] == '-' || is_digit(in_[at_])) return number(out);
        return TStep::bad;  // nested values and anything else: the document road
    }
}

TDbRowsReader::TStep TDbRowsReader::literal(std::string_view word) {
    const std::string_view have = in_.substr(at_, word.size());
    // The prefix comparison lets a word cut off by the end of text ask for more. "tr" at the end
    // gives more, while "tx" gives bad.
    if (have != word.substr(0, have.size())) return TStep::bad;
    if (have.size() < word.size()) return TStep::more;
    at_ += word.size();
    return TStep::ok;
}

TDbRowsReader::TStep TDbRowsReader::number(json& out) {
    size_t end = at_;
    // The whole run of number-like characters is taken first and then checked against the grammar,
    // so "1-2" or "1e" is refused as one token.
    while (end < in_.size() && (is_digit(in_[end]) || in_[end] == '-' || in_[end] == '+' || in_[end] == '.' ||
                                in_[end] == 'e' || in_[end] == 'E'))
        ++end;
    // A number that reaches the end of text may continue, so it is read again once more text
    // arrives.
    if (end == in_.size()) return TStep::more;  // the number may go on
    const std::string_view tok = in_.substr(at_, end - at_);
    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    size_t i = tok[0] == '-' ? 1 : 0;
    const size_t int_from = i;
    // A leading 0 ends the integer part, so "012" leaves i at '1' and fails the check at the end
    // of the token.
    if (i < tok.size() && tok[i] == '0') ++i;
    else
        while (i < tok.size() && is_digit(tok[i])) ++i;
    const size_t int_digits = i - int_from;
    if (int_digits == 0) return TStep::bad;
    bool integer = true;
    if (i < tok.size() && tok[i] == '.') {
        integer = false;
        const size_t f = ++i;
        while (i < tok.size() && is_digit(tok[i])) ++i;
        if (i == f) return TStep::bad;
    }
    if (i < tok.size() && (tok[i] == 'e' || tok[i] == 'E')) {
        integer = false;
        ++i;
        if (i < tok.size() && (tok[i] == '+' || tok[i] == '-')) ++i;
        const size_t e = i;
        while (i < tok.size() && is_digit(tok[i])) ++i;
        if (i == e) return TStep::bad;
    }
    if (i != tok.size()) return TStep::bad;
    if (integer) {
        // An integer of 19 or more digits gives bad and is left to the document road.
        if (int_digits > kMaxDigits) return TStep::bad;
        uint64_t v = 0;
        // The token is known to be all digits from int_from on. For example, "-123" gives 123,
        // then -123 as int64_t.
        for (size_t k = int_from; k < tok.size(); ++k) v = v * 10 + uint64_t(tok[k] - '0');
        // As the document reader types them: negative numbers signed, others unsigned.
        if (tok[0] == '-') out = -int64_t(v);
        else out = v;
    } else {
        double d = 0;
        // from_chars reports out-of-range values such as 1e999 as an error, which gives bad.
        const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), d);
        if (r.ec != std::errc() || r.ptr != tok.data() + tok.size()) return TStep::bad;
        out = d;
    }
    // at_ moves only after the number is accepted.
    at_ = end;
    return TStep::ok;
}

TDbRowsReader::TStep TDbRowsReader::string(std::string& out) {
    if (in_[at_] != '"') return TStep::bad;
    size_t i = at_ + 1;
    const size_t n = in_.size();
    out.clear();
    for (;;) {
        const size_t run = i;
        // Plain ASCII runs are copied in one append. Quotes, backslashes, control bytes and
        // non-ASCII bytes need their own handling.
        while (i < n) {
            const unsigned char c = static_cast<unsigned char>(in_[i]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++i;
        }
        out.append(in_.data() + run, i - run);
        // An unterminated string asks for more. out is cleared at the start of the rerun, so the
        // partial copy does no harm.
        if (i >= n) return TStep::more;
        const unsigned char c = static_cast<unsigned char>(in_[i]);
        if (c == '"') {
            at_ = i + 1;
            return TStep::ok;
        }
        // Raw control characters are not allowed inside a JSON string.
        if (c < 0x20) return TStep::bad;
        if (c >= 0x80) {
            unsigned char lo = 0, hi = 0;
            const int tail = utf8_tail(c, lo, hi);
            if (tail == 0) return TStep::bad;
            for (int k = 1; k <= tail; ++k) {
                // A multi-byte character cut off at the end of text asks for more rather than
                // failing.
                if (i + size_t(k) >= n) return TStep::more;
                const unsigned char t = static_cast<unsigned char>(in_[i + size_t(k)]);
                // The first continuation byte must lie in lo..hi and the rest in 80–BF.
                if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return TStep::bad;
            }
            out.append(in_.data() + i, size_t(tail) + 1);
            i += size_t(tail) + 1;
            continue;
        }
        // An escape.
        if (i + 1 >= n) return TStep::more;
        const char e = in_[i + 1];
        i += 2;
        switch (e) {
        case '"': out += '"'; continue;
        case '\\': out += '\\'; continue;
        case '/': out += '/'; continue;
        case 'b': out += '\b'; continue;
        case 'f': out += '\f'; continue;
        case 'n': out += '\n'; continue;
        case 'r': out += '\r'; continue;
        case 't': out += '\t'; continue;
        case 'u': break;
        default: return TStep::bad;
        }
        auto hex4 = [&](size_t at, char32_t& v) -> TStep {
            if (at + 4 > n) return TStep::more;
            v = 0;
            for (size_t k = at; k < at + 4; ++k) {
                const int h = hex_value(in_[k]);
                if (h < 0) return TStep::bad;
                v = v * 16 + char32_t(h);
            }
            return TStep::ok;
        };
        char32_t cp = 0;
        if (TStep s = hex4(i, cp); s != TStep::ok) return s;
        i += 4;
        // A low surrogate without a high half before it is refused.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return TStep::bad;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate needs its low half right after it.
            if (i + 2 > n) return TStep::more;
            if (in_[i] != '\\' || in_[i + 1] != 'u') return TStep::bad;
            char32_t low = 0;
            if (TStep s = hex4(i + 2, low); s != TStep::ok) return s;
            if (low < 0xDC00 || low > 0xDFFF) return TStep::bad;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
        }
        put_utf8(out, cp);
    }
}

}  // namespace sd
