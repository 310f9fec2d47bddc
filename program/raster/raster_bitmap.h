#pragma once
// Bitmap helpers shared by the text layout, the picture items, the encoders
// and the preview: 24-bit bitmaps (QImage::Format_RGB888), rotation, copies,
// fitting a picture into a target, cutting into pages, colour scaling and the
// gamma curve.

#include <QImage>
#include <QRect>
#include <cstdint>
#include <vector>

namespace sd {

// Windows colour value (red in the low byte) to and from Qt's 0xAARRGGBB.
inline QRgb win_to_rgb(uint32_t c) { return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
inline uint32_t rgb_to_win(QRgb c) { return uint32_t(qRed(c)) | uint32_t(qGreen(c)) << 8 | uint32_t(qBlue(c)) << 16; }

// Largest side of any bitmap made from outside data, and the default of the
// pixel cap: the most pixels one picture (or all frames of a GIF, or all
// pages of a picture item) may have.
constexpr int kMaxBitmapSide = 16384;
constexpr int64_t kMaxBitmapPixels = int64_t(64) * 1024 * 1024;
int64_t bitmap_pixel_cap();
// Lowers (or restores) the cap for the whole process; values outside
// 1..kMaxBitmapPixels are clamped.
void set_bitmap_pixel_cap(int64_t pixels);

// A 24-bit bitmap filled with the colour (a null image for sizes <= 0 or
// beyond the caps).
QImage new_bitmap(int w, int h, QRgb color = qRgb(0, 0, 0));

// Any picture as a 24-bit bitmap of its size; transparent parts become black.
QImage picture_to_bitmap(const QImage& picture);

// Turns a bitmap by 90 (clockwise), 180 or 270 (counter-clockwise) degrees;
// other angles leave it as it is.
void rotate_bitmap(QImage& bmp, int angle);

// Copies the rectangle src_rect of src to dst at (dx, dy), clipped on both
// sides. Both must be 24-bit.
void blit(const QImage& src, QRect src_rect, QImage& dst, int dx, int dy);
inline void blit(const QImage& src, QImage& dst, int dx, int dy) { blit(src, src.rect(), dst, dx, dy); }

// Crop types of picture items.
enum TCropType : int { crop_stretch = 0, crop_keep_ratio = 1, crop_crop = 2, crop_tile = 3 };

// Draws a picture into a w x h bitmap (black; or into *target, cleared):
// stretched (0), keeping its proportion centred (1), at its own size at the
// top left (2, 3), or tiled from the top left when the type is above 2 and
// the picture is smaller than the target. An empty picture gives black.
QImage fit_picture(const QImage& picture, int w, int h, int crop, QImage* target = nullptr);

// Pages of w x h, left to right then top to bottom; the last column and row
// are padded with black.
std::vector<QImage> cut_pages(const QImage& picture, int w, int h);

// Multiplies each channel by its factor, clipped to 255.
void scale_colors(QImage& bmp, double blue, double green, double red);

// Entry i of the curve with exponent g is ((i + 0.5) / 256)^g x 256 - 0.5,
// rounded. The last curve is kept while the exponent does not change.
void gamma_curve(double gamma, uint8_t out[256]);
// Replaces every channel byte by the gamma curve.
void apply_gamma(QImage& bmp, double gamma);

}  // namespace sd
