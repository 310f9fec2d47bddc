#include "base/blob.h"

#include <QByteArray>
#include <algorithm>
#include <zlib.h>

namespace sd {

TBytes zlib_compress(const TBytes& data, int level) {
    uLongf cap = compressBound(uLong(data.size()));
    TBytes out(cap);
    if (compress2(out.data(), &cap, data.data(), uLong(data.size()), level) != Z_OK) return {};
    out.resize(cap);
    return out;
}

std::optional<TBytes> zlib_inflate(const uint8_t* p, size_t n, size_t expected, size_t cap) {
    if (expected > cap) return std::nullopt;
    // One spare byte lets the stream show that it holds more than declared.
    TBytes out(expected + 1);
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return std::nullopt;
    zs.next_in = const_cast<Bytef*>(p);
    zs.avail_in = uInt(n);
    zs.next_out = out.data();
    zs.avail_out = uInt(expected + 1);
    const int rc = inflate(&zs, Z_FINISH);
    // The declared size must be exactly what the stream holds: a stream that
    // ends early or has more output than declared is corrupt.
    const bool ok = rc == Z_STREAM_END && zs.total_out == expected;
    inflateEnd(&zs);
    if (!ok) return std::nullopt;
    out.resize(expected);
    return out;
}

std::optional<TBytes> inflate_any(const uint8_t* p, size_t n, size_t cap) {
    z_stream zs{};
    // 15 + 32: the window of either format, header detected automatically.
    if (inflateInit2(&zs, 15 + 32) != Z_OK) return std::nullopt;
    TBytes out;
    uint8_t chunk[16384];
    size_t left = n;
    zs.next_in = const_cast<Bytef*>(p);
    int rc = Z_OK;
    bool ok = false;
    while (true) {
        // avail_in is 32 bits wide: a huge input goes in slices.
        if (zs.avail_in == 0 && left > 0) {
            const uInt take = uInt(std::min<size_t>(left, 1u << 30));
            zs.avail_in = take;
            left -= take;
        }
        zs.next_out = chunk;
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        const size_t got = sizeof chunk - zs.avail_out;
        if (got > cap - out.size()) break;
        out.insert(out.end(), chunk, chunk + got);
        if (rc == Z_STREAM_END) {
            ok = zs.avail_in == 0 && left == 0;
            break;
        }
        if (rc != Z_OK) break;  // corrupt, or Z_BUF_ERROR: the input ended early
    }
    inflateEnd(&zs);
    if (!ok) return std::nullopt;
    return out;
}

TBytes gzip_compress(const TBytes& data, int level) {
    z_stream zs{};
    // 15 + 16: gzip header and trailer instead of zlib's.
    if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    TBytes out(deflateBound(&zs, uLong(data.size())) + 32);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = uInt(data.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return {};
    return out;
}

std::string base64_encode(const TBytes& data) {
    QByteArray raw(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    return raw.toBase64().toStdString();
}

namespace {

// Value of each Base64 character; 64 for anything else.
struct TBase64Table {
    uint8_t v[256];
    constexpr TBase64Table() : v() {
        for (int i = 0; i < 256; ++i) v[i] = 64;
        const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) v[uint8_t(a[i])] = uint8_t(i);
    }
};
constexpr TBase64Table kBase64;

// Decodes the usual shape of stored text (whole groups of four, at most two
// '=' at the end, nothing else) without copies; nullopt for anything else.
std::optional<TBytes> base64_decode_plain(std::string_view t) {
    if (t.empty() || t.size() % 4 != 0) return std::nullopt;
    size_t pad = 0;
    while (pad < 2 && t[t.size() - 1 - pad] == '=') ++pad;
    const size_t groups = t.size() / 4;
    TBytes out(groups * 3);
    const auto* p = reinterpret_cast<const uint8_t*>(t.data());
    uint8_t* w = out.data();
    unsigned bad = 0;
    for (size_t g = 0; g + 1 < groups; ++g, p += 4, w += 3) {
        const unsigned a = kBase64.v[p[0]], b = kBase64.v[p[1]], c = kBase64.v[p[2]], d = kBase64.v[p[3]];
        bad |= a | b | c | d;
        const uint32_t x = a << 18 | b << 12 | c << 6 | d;
        w[0] = uint8_t(x >> 16), w[1] = uint8_t(x >> 8), w[2] = uint8_t(x);
    }
    if (bad & 64) return std::nullopt;
    // The last group, with its padding.
    unsigned v[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4 - pad; ++i) {
        v[i] = kBase64.v[p[i]];
        if (v[i] == 64) return std::nullopt;
    }
    const uint32_t x = v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3];
    const uint8_t last[3] = {uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)};
    for (size_t i = 0; i < 3 - pad; ++i) w[i] = last[i];
    out.resize(out.size() - pad);
    return out;
}

}  // namespace

std::optional<TBytes> base64_decode(std::string_view text) {
    if (auto fast = base64_decode_plain(text)) return fast;
    QByteArray in(text.data(), qsizetype(text.size()));
    auto r = QByteArray::fromBase64Encoding(in, QByteArray::AbortOnBase64DecodingErrors);
    if (!r) {
        // Line breaks inside stored text are tolerated; anything else is not.
        QByteArray cleaned = in;
        cleaned.replace("\r", "").replace("\n", "");
        r = QByteArray::fromBase64Encoding(cleaned, QByteArray::AbortOnBase64DecodingErrors);
        if (!r) return std::nullopt;
    }
    const QByteArray& d = *r;
    return TBytes(d.begin(), d.end());
}

std::string pack_blob(const TBytes& data) {
    TBytes z = zlib_compress(data, Z_BEST_COMPRESSION);
    TBytes all(4);
    put_uint(all, 0, 4, data.size());
    all.insert(all.end(), z.begin(), z.end());
    return base64_encode(all);
}

std::optional<TBytes> unpack_blob(std::string_view text, size_t cap) {
    // A packed blob of cap bytes cannot take more than a few times that in text.
    if (text.size() / 4 > cap + 1024) return std::nullopt;
    auto raw = base64_decode(text);
    if (!raw || raw->size() < 4) return std::nullopt;
    const size_t declared = get_uint(*raw, 0, 4);
    if (declared > cap) return std::nullopt;
    // zlib cannot expand more than about 1032:1; a larger claim is a lie.
    if (declared > (raw->size() - 4) * 1100 + 64) return std::nullopt;
    return zlib_inflate(raw->data() + 4, raw->size() - 4, declared, cap);
}

}  // namespace sd
