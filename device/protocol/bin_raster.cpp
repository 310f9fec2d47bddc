// The rasterisation the binary program encoder uses by default: pictures
// read from their stream and cut into pages, text laid out with the system's
// fonts, every page written as device bitmap planes.

#include "device/protocol/bin.h"

#include "base/log.h"
#include "program/raster/device_bitmap.h"
#include "program/raster/image_stream.h"
#include "program/raster/raster_bitmap.h"
#include "program/raster/raster_glyphs.h"
#include "program/raster/raster_text_layout.h"

namespace sd {

namespace {

// Turns one page image into device bitmap planes for the given colour type and grey level, keeping
// the image's width and height. An empty plane buffer counts as failure and nothing is appended,
// so every caller stops at the first page that converts to nothing.
bool add_page(const QImage& page, int colour_type, int grey, std::vector<TBinPage>& pages) {
    TBinPage p{page.width(), page.height(), device_bitmap_planes(page, colour_type, grey)};
    if (p.data.empty()) return false;
    pages.push_back(std::move(p));
    return true;
}

}  // namespace

// Each of the three callbacks appends to the caller's pages vector and returns false as soon as
// add_page fails. Pages appended before a failure stay in the vector.
TBinRaster TData_deal_led_bin_ex::default_raster() {
    TBinRaster r;
    // Each picture becomes a bitmap that is cut into pages of w by h. A null picture stops the
    // reading but keeps the pages gathered so far. The result is true whenever pages is not empty
    // afterwards, and that includes pages the caller put there before the call.
    r.picture_pages = [](const TBytes& stream, int w, int h, int ct, int grey, std::vector<TBinPage>& pages) {
        for (const QImage& pic : read_all_pictures(stream)) {
            if (pic.isNull()) {
                log_write("---buildData_item_graphic graphic is null");
                break;
            }
            for (const QImage& page : cut_pages(picture_to_bitmap(pic), w, h))
                if (!add_page(page, ct, grey, pages)) return false;
        }
        return !pages.empty();
    };
    // Same reading as picture_pages, but each picture becomes exactly one page at its own size,
    // with no cutting.
    r.stream_pages = [](const TBytes& stream, int ct, int grey, std::vector<TBinPage>& pages) {
        for (const QImage& pic : read_all_pictures(stream)) {
            if (pic.isNull()) break;
            if (!add_page(picture_to_bitmap(pic), ct, grey, pages)) return false;
        }
        return !pages.empty();
    };
    r.text_pages = [](const json& text, int w, int h, int dir, int gap, int border, int ct, int grey,
                      std::vector<TBinPage>& pages, int& len_last_page) {
        // Fonts are checked before a glyph source is built, so a system without fonts gives false
        // with its own log line rather than an empty render.
        if (!TQtGlyphSource::usable()) {
            log_write("bin: no fonts to render the text with");
            return false;
        }
        TQtGlyphSource glyphs;
        const TTextResult res = render_text(text, w, h, border, gap, dir, glyphs);
        if (res.pages.empty()) {
            log_write("bin: text not rendered", res.error);
            return false;
        }
        for (const QImage& page : res.pages)
            if (!add_page(page, ct, grey, pages)) return false;
        // len_last_page is written only when every rendered page converted, so on failure the
        // caller's value is left as it was.
        len_last_page = res.len_last_page;
        return true;
    };
    return r;
}

}  // namespace sd
