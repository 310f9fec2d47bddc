#pragma once
// Lays a text attribute object out into page bitmaps of a region: character
// cells of the font size, character and line spacing with their two rules,
// rotated characters, right-to-left runs, and the three directions (pages,
// continuous horizontal, continuous vertical) with the length of the last
// page. The numbers go into device frames, so the layout is exact and
// deterministic; the glyphs come from an IGlyphSource.

#include "base/json.h"
#include "program/raster/raster_glyphs.h"

#include <QImage>
#include <string>
#include <vector>

namespace sd {

enum TTextDirection : int { td_pages = 0, td_horizontal = 1, td_vertical = 2 };

// Largest page the layout makes (w x h), and the most pixels one rendering
// may produce in all (pages and scratch bitmaps) before it gives up.
constexpr int64_t kMaxTextPagePixels = 1048576;
constexpr int64_t kMaxTextRenderPixels = int64_t(1) << 25;

struct TTextPiece {
    QString text;
    TFontChoice font;
    QRgb color = 0;
};

// The attributes of one rendering, resolved from the text object.
struct TTextParams {
    int size = 0;
    QRgb color = 0, color_bg = 0;
    int space_line = 0, space_font = 0, type_space = 0;
    int align_h = 0, align_v = 0;  // 0 left/top, 1 centre, 2 right/bottom
    int rotate = 0;                // 0, 90 or 270
    int align_rotate = 0;          // narrow rotated characters: 0 centred, 1 at the end, 2 packed
    bool rtl = false;
    std::vector<TTextPiece> pieces;
};

// Size rule (size, or the smaller region side less the border for auto_size
// or size 0), colours, spacing, alignment forced by the direction, rotation
// 90/270 only (none for right-to-left text: a shaped run is not cut into
// characters), the pieces of "list_text" with their own font, colour and
// bold, line ends made LF.
TTextParams text_params(const json& attr, int w, int h, int border, int direction);

struct TTextResult {
    std::vector<QImage> pages;
    int len_last_page = 0;  // continuous directions: used length of the last page
    std::string error;      // why nothing was produced ("" for an empty text)
};

// Nothing is produced unless 2 x border < w, 2 x border < h and w x h is at
// most kMaxTextPagePixels.
TTextResult render_text(const json& attr, int w, int h, int border, int interval, int direction,
                        IGlyphSource& glyphs);
TTextResult render_text(const TTextParams& params, int w, int h, int border, int interval, int direction,
                        IGlyphSource& glyphs);

}  // namespace sd
