#include "program/render/raster_render.h"

#include "base/log.h"
#include "program/model/durations.h"
#include "program/model/items_graphic.h"
#include "program/model/items_rich.h"
#include "program/model/items_text.h"
#include "program/model/led_region.h"
#include "program/raster/raster_picture.h"
#include "program/raster/raster_text_layout.h"
#include "program/render/rich_render.h"

#include <QCoreApplication>
#include <QThread>

namespace sd {

namespace {

// The glyph source of the application's thread, kept from item to item so
// fonts are set up and characters drawn once; dropped with the application
// object, which its fonts must not outlive.
std::unique_ptr<TQtGlyphSource>& app_glyphs() {
    static std::unique_ptr<TQtGlyphSource> glyphs;
    return glyphs;
}

void drop_app_glyphs() { app_glyphs().reset(); }

IGlyphSource* shared_app_glyphs() {
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return nullptr;
    if (!app_glyphs()) {
        app_glyphs() = std::make_unique<TQtGlyphSource>();
        qAddPostRoutine(drop_app_glyphs);
    }
    return app_glyphs().get();
}

}  // namespace

TRasterRender::TRasterRender(TGlyphFactory glyphs, IItemRender* next) : glyphs_(std::move(glyphs)), next_(next) {}

int text_direction(const TLEDElement& item) {
    if (!item.has_animate()) return td_pages;
    switch (effect_group(item.AnimateType())) {
        case TEffectGroup::up: return td_vertical;
        case TEffectGroup::side: return td_horizontal;
        default: return td_pages;
    }
}

void build_text_item(TLEDTextBase& item, IGlyphSource& glyphs) {
    if (!item.FRegion) return;
    const int rw = item.FRegion->Width(), rh = item.FRegion->Height();
    const int dir = text_direction(item);
    int interval = 0;
    if (item.FbUse_interval_size && dir != td_pages)
        interval = int(item.FInsertSize) * (dir == td_horizontal ? rw : rh) / 100;
    const json& obj = item.FjsFormat ? *item.FjsFormat : item.FjsText;
    TTextResult r = render_text(obj, rw, rh, item.FLEDBorder.size(), interval, dir, glyphs);
    if (!r.error.empty()) log_write("text not rendered:", r.error);
    // A full page stands for the last page where no length follows from the
    // layout: in page mode, without the interval size, and for pages that
    // travel with the item.
    const int full = dir == td_vertical ? rh : rw;
    int len = r.len_last_page;
    if (!item.FbUse_interval_size || (len == 0 && (interval > 0 || item.FbRes))) len = full;
    item.FjsText["len_last_page"] = len;
    item.set_pages(std::move(r.pages), dir == td_pages ? 0 : full - len);
}

void build_picture_item(TLEDRes& item) {
    if (!item.FRegion) return;
    const TBytes* source = &item.FStream_src.data();
    if (source->empty() && item.FItemType == ik_graphic_gif) source = &static_cast<TLEDGif&>(item).gif_stream().data();
    // Without a source (the sending form) the item keeps the pages it carries.
    if (source->empty()) return;
    std::vector<QImage> pages = picture_pages(*source, item.FRegion->Width(), item.FRegion->Height(),
                                              item.FLEDBorder.size(), item.FType_crop);
    if (pages.empty()) log_write("picture not rendered: the source holds no readable picture");
    item.set_pages(std::move(pages), 0);
}

void TRasterRender::buildFormat(TLEDElement& item) {
    if (auto* text = dynamic_cast<TLEDTextBase*>(&item)) {
        std::unique_ptr<IGlyphSource> own;
        IGlyphSource* glyphs = nullptr;
        if (glyphs_) {
            own = glyphs_();
            glyphs = own.get();
        } else if (TQtGlyphSource::usable()) {
            glyphs = shared_app_glyphs();
            if (!glyphs) {
                own = std::make_unique<TQtGlyphSource>();
                glyphs = own.get();
            }
        }
        if (!glyphs) {
            log_write("text not rendered: no fonts without the GUI application object");
            return;
        }
        build_text_item(*text, *glyphs);
        return;
    }
    // Animated words are a GIF made by their editor: after a resize they are
    // fitted again from it like any GIF.
    if (item.FItemType == ik_graphic_pic || item.FItemType == ik_graphic_gif || item.FItemType == ik_animate_word) {
        build_picture_item(static_cast<TLEDRes&>(item));
        return;
    }
    if (item.FItemType == ik_graphic_rich) {
        build_rich_item(static_cast<TLEDRich&>(item));
        return;
    }
    // Rich counters show their value as it is when they are built.
    if (auto* counter = dynamic_cast<TLEDRich_format*>(&item)) {
        build_rich_format_item(*counter, QDateTime::currentDateTime());
        return;
    }
    if (next_) next_->buildFormat(item);
}

void install_raster_render() {
    static TRasterRender render;
    if (item_render() == &render) return;
    render.set_next(item_render());
    set_item_render(&render);
}

}  // namespace sd
