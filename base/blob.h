#pragma once
// Packed blob text: Base64 of a 4-byte little-endian uncompressed length
// followed by a zlib stream (best compression). Unpacking checks the declared
// length against a cap before allocating and requires the inflated size to
// equal it.

#include "base/bytes.h"
#include <optional>
#include <string>
#include <string_view>

namespace sd {

constexpr size_t kBlobDefaultCap = 256u * 1024u * 1024u;

std::string pack_blob(const TBytes& data);
std::optional<TBytes> unpack_blob(std::string_view text, size_t cap = kBlobDefaultCap);

// Raw zlib helpers (no length prefix).
TBytes zlib_compress(const TBytes& data, int level = 9);
std::optional<TBytes> zlib_inflate(const uint8_t* p, size_t n, size_t expected, size_t cap);
// Inflates a zlib or gzip stream of unknown size (the header says which).
// Nothing when the stream is corrupt or cut short, when bytes follow its end,
// or when it would give more than cap bytes (a decompression bomb stops at
// the cap instead of filling the memory).
std::optional<TBytes> inflate_any(const uint8_t* p, size_t n, size_t cap);
// A gzip stream (header and trailer) of the data.
TBytes gzip_compress(const TBytes& data, int level = 9);

std::string base64_encode(const TBytes& data);
std::optional<TBytes> base64_decode(std::string_view text);

}  // namespace sd
