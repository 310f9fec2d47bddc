#pragma once
// Byte strings, write/read streams and the block helpers every encoder and
// decoder uses. Every read is bounds-checked: a short input never reads past
// its end, it yields 0 / empty and reports failure where that matters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sd {

using TBytes = std::vector<uint8_t>;

TBytes to_bytes(std::string_view s);
std::string to_string(const TBytes& b);

// A growable byte stream: writes append at the end, reads consume from pos.
struct TStream {
    TBytes data;
    size_t pos = 0;

    size_t size() const { return data.size(); }
    size_t remaining() const { return pos < data.size() ? data.size() - pos : 0; }
    void write(const void* p, size_t n);
    void write(const TBytes& b) { data.insert(data.end(), b.begin(), b.end()); }
    void write(std::string_view s) { write(s.data(), s.size()); }
    // Copies n bytes from pos into out; false (and nothing consumed) when short.
    bool read(void* out, size_t n);
};

// Writes the low `width` bytes of value at offset (grows the buffer if needed).
void put_uint(TBytes& buf, size_t offset, int width, uint64_t value, bool big_endian = false);
// Reads `width` (<= 8) bytes at offset; 0 when the buffer is too short.
uint64_t get_uint(const TBytes& buf, size_t offset, int width, bool big_endian = false);
uint64_t get_uint(const uint8_t* p, size_t len, size_t offset, int width, bool big_endian = false);

void write_byte(TStream& s, uint8_t v);
void write_uint(TStream& s, int width, uint64_t v);
// Reads `width` bytes from the stream's position; false when fewer remain.
bool read_uint(TStream& s, int width, uint64_t& out, bool big_endian = false);
// Bytes from the start (from_start) or from the current position to the end.
TBytes stream_bytes(const TStream& s, bool from_start = true);
// Appends a 2-byte little-endian length and the bytes (false when > 65535).
bool write_len_bytes(TStream& s, const TBytes& b);
void append_bytes(const TBytes& b, TBytes& target);
void drop_head(TBytes& b, size_t n);
// Reads a `width`-byte length at the start and returns the block after it;
// removes both unless keep. A source too short is emptied, result empty.
TBytes take_block(TBytes& src, int width, bool keep = false);
// Number of complete blocks in a packet list with `width`-byte lengths.
size_t count_blocks(const TBytes& b, int width = 2);
TBytes nth_block(const TBytes& b, size_t n, int width = 2);
// Block at pos; advances pos past it. Empty (pos at end) when incomplete.
TBytes next_block(const TBytes& b, size_t& pos, int width = 2);
// Two upper-case hex digits per byte, with separator between bytes.
std::string hex_text(const TBytes& b, std::string_view separator = " ");
std::string hex_text(const uint8_t* p, size_t n, std::string_view separator = " ");
// Parses hex text (any non-hex characters separate bytes); false on an odd digit run.
bool parse_hex(std::string_view text, TBytes& out);
// Parses "AA BB 0C" style byte lists (each token 1-2 hex digits).
bool parse_hex_tokens(std::string_view text, TBytes& out);
// 16-bit sum (mod 65536) of the bytes.
uint16_t sum16(const uint8_t* p, size_t n);

}  // namespace sd
