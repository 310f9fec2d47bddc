#pragma once
// The rasteriser as the program model sees it: buildFormat for text items
// (every text kind, text pictures included), picture, GIF, animated-word,
// rich text and rich counter items.
// Other kinds go to the renderer that was installed before, if any, and
// otherwise keep the pages they were given.

#include "program/raster/raster_glyphs.h"
#include "program/model/render_iface.h"

#include <functional>
#include <memory>

namespace sd {

class TLEDTextBase;
class TLEDRes;

class TRasterRender : public IItemRender {
public:
    using TGlyphFactory = std::function<std::unique_ptr<IGlyphSource>()>;
    // Without a factory text is drawn with the system's fonts (TQtGlyphSource).
    explicit TRasterRender(TGlyphFactory glyphs = {}, IItemRender* next = nullptr);
    void buildFormat(TLEDElement& item) override;
    void set_next(IItemRender* next) { next_ = next; }

private:
    TGlyphFactory glyphs_;
    IItemRender* next_;
};

// Text direction of an item from its effect: continuous up 2, other
// continuous moves 1, page effects and items without an effect object 0.
int text_direction(const TLEDElement& item);

// Renders a text item with the given glyphs: pages, "len_last_page" in its
// text object and the empty length of its last page.
void build_text_item(TLEDTextBase& item, IGlyphSource& glyphs);
// Renders a picture, GIF or animated-word item from its source stream.
void build_picture_item(TLEDRes& item);

// Registers one process-wide rasteriser with the model (the renderer
// installed before it handles the kinds it does not draw). Call once at
// start-up, before model work.
void install_raster_render();

}  // namespace sd
