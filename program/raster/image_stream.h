#pragma once
// Pictures stored back to back in one stream (the source pictures of items,
// resources): each is recognised by its first byte ("G"/"g" GIF, 0xFF JPEG,
// 0x89 PNG, "B" bitmap) and its length found by walking its own structure,
// every step checked against the bytes present. Decoding goes through Qt's
// image readers with size caps checked before any pixel is allocated.

#include "base/bytes.h"

#include <QImage>
#include <optional>
#include <string>
#include <vector>

namespace sd {

enum class TPictureKind { none, gif, jpeg, png, bmp };

struct TPictureSlice {
    TPictureKind kind = TPictureKind::none;
    size_t offset = 0;
    size_t length = 0;
};

// Kind of the picture that starts at p, by its first byte.
TPictureKind picture_kind(const uint8_t* p, size_t n);

// Length of the complete picture that starts at p, 0 when it is not one
// (truncated, damaged, or a size beyond the caps).
size_t picture_extent(const uint8_t* p, size_t n, TPictureKind kind);

// The picture slice at pos, advancing pos past it; nullopt (pos unchanged)
// at the end of the stream or when the bytes there are no complete picture.
std::optional<TPictureSlice> next_picture(const TBytes& stream, size_t& pos);

// Decodes one picture (the first frame of a GIF); a null image when the
// bytes do not decode or declare a size beyond the caps.
QImage decode_picture(const uint8_t* p, size_t n, TPictureKind kind);

// Reads the picture that starts at pos (advancing pos); a null image at the
// end or on failure (pos unchanged).
QImage read_one_picture(const TBytes& stream, size_t& pos);

// Reads pictures until the end of the stream or the first failure.
std::vector<QImage> read_all_pictures(const TBytes& stream);

// One GIF frame drawn at the GIF's size, with its delay in hundredths of a
// second.
struct TGifFrame {
    QImage image;
    int delay = 0;
};

struct TGifFrames {
    std::vector<TGifFrame> frames;
    int loop_count = -1;  // as QImageReader reports it: -1 forever, 0 once more none
    int width = 0, height = 0;
};

// Every frame of a GIF; nullopt (with the log line "gif is invalid!") when
// its frames cannot be read. At most kMaxGifFrames frames and
// bitmap_pixel_cap() pixels over all frames are read.
constexpr int kMaxGifFrames = 4096;
std::optional<TGifFrames> read_gif_frames(const uint8_t* p, size_t n);
inline std::optional<TGifFrames> read_gif_frames(const TBytes& b) { return read_gif_frames(b.data(), b.size()); }

// Width and height of an image file, 0 x 0 when it cannot be read.
QSize picture_file_size(const QString& path);

}  // namespace sd
