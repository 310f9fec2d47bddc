#pragma once
// The picture streams items carry: page bitmaps stored as BMP files back to
// back, and the frame count of GIF streams. Every length and size read from
// the stream is checked before it is used.

#include "base/bytes.h"

#include <QImage>
#include <optional>
#include <string>
#include <vector>

namespace sd {

// Largest page side accepted from a stream.
constexpr int kMaxPageSide = 16384;

// 24-bit bottom-up BMP files of every page, back to back: the page stream
// ("zip_bmp") items write.
TBytes encode_bmp_pages(const std::vector<QImage>& pages);
// Splits and decodes a page stream into 24-bit pages. Every picture file the
// encoders read is a page (BMP, PNG, JPEG, and the first frame of a GIF), so
// streams written by other tools read too; nullopt (and the page that failed
// in err) when any file is damaged or all pages together have more than
// bitmap_pixel_cap() pixels. An empty stream gives no pages.
std::optional<std::vector<QImage>> decode_bmp_pages(const TBytes& stream, std::string* err = nullptr);

struct TGifInfo {
    int frames = 0;
    std::vector<int> delays;  // hundredths of a second, one per frame that had one
    int width = 0;
    int height = 0;
};
// Walks the blocks of a GIF stream; frames = 0 when it is not a GIF. A
// truncated stream counts the frames that were complete.
TGifInfo gif_info(const TBytes& gif);

}  // namespace sd
