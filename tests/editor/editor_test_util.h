#pragma once
// What the item editor tests share: a program with one region holding one
// item of a kind, rendered by the rasteriser while the fixture lives, and
// the language files of share/language.

#include "editor/editor_texts.h"
#include "program/model/led_group.h"
#include "program/render/raster_render.h"
#include "tests/program/program_test_util.h"

#include <memory>

namespace sd::test {

template <class Item>
struct TOneItem {
    TRasterRender render;
    TRenderScope scope{&render};
    TLEDGroup group;
    TLEDProgram* program = group.AddNewProgram();
    TLEDRegion* region = nullptr;
    Item* item = nullptr;

    explicit TOneItem(int w = 64, int h = 32, int colour_type = 2) {
        program->SetWidth(w);
        program->SetHeight(h);
        program->SetColorType(colour_type);
        region = program->AddNewRegion();
        region->set_rect_raw(0, 0, w, h);
        item = static_cast<Item*>(region->addElement(std::make_unique<Item>(region)));
    }
    json item_json() const { return item->get_data_json(false); }
};

inline TEditorTexts language_texts(const char* file) {
    return TEditorTexts::from_file(QStringLiteral(SIGNDESK_SOURCE_DIR "/share/language/") + QLatin1String(file));
}

}  // namespace sd::test
