// Feeds program documents to the reader. The first byte picks how the rest is
// used: 0 a whole document, 1 the unpacked bytes of every picture field,
// 2 the packed text of the picture fields, 3 one item object. Whatever reads
// must write a document that reads back to itself.

#include "base/blob.h"
#include "base/json.h"
#include "program/model/led_group.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

sd::json program_with(const sd::json& item) {
    sd::json d = sd::json::object();
    d["id_pro"] = 1;
    d["property_pro"] = {{"width", 64}, {"height", 32}, {"type_color", 3}, {"gray", 0}};
    d["list_region"] = sd::json::array(
        {sd::json{{"info_pos", {{"x", 0}, {"y", 0}, {"w", 32}, {"h", 16}}}, {"list_item", sd::json::array({item})}}});
    return d;
}

sd::json picture_items(const std::string& packed) {
    sd::json items = sd::json::array();
    for (const char* kind : {"graphic_pic", "graphic_gif", "animate_word", "text_pic"}) {
        sd::json it = {{"type_item", kind}, {"type_crop", 1}, {"zip_bmp", packed}, {"zip_src", packed},
                       {"zip_gif", packed}, {"zip_doc", packed}, {"delay_frame", {0, 5}}};
        items.push_back(it);
    }
    sd::json rich = {{"type_item", "graphic_rich"}, {"info_rich", sd::json::object()}, {"zip_bmp", packed}};
    items.push_back(rich);
    sd::json d = program_with(sd::json::object());
    d["list_region"][0]["list_item"] = items;
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int mode = data[0] % 4;
    const std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
    sd::json doc;
    switch (mode) {
    case 0: {
        auto j = sd::js_parse(in);
        if (!j) return 0;
        doc = std::move(*j);
        break;
    }
    case 1:
        doc = picture_items(sd::pack_blob(sd::TBytes(in.begin(), in.end())));
        break;
    case 2:
        doc = picture_items(in);
        break;
    default: {
        auto j = sd::js_parse(in);
        if (!j) return 0;
        doc = program_with(*j);
        break;
    }
    }

    sd::TLEDGroup group;
    sd::TLEDProgram* p = group.AddNewProgram();
    if (!p->load_data_json(doc)) return 0;
    const sd::json edit = p->get_data_json(false);
    (void)p->get_data_json(true);
    (void)p->has_item_empty();
    (void)p->hasRegionIntersect();
    (void)p->update_time_syn(true);

    sd::TLEDGroup group2;
    sd::TLEDProgram* q = group2.AddNewProgram();
    if (!q->load_data_json(edit)) std::abort();  // what the writer wrote must read
    if (sd::js_dump(q->get_data_json(false)) != sd::js_dump(edit)) std::abort();
    return 0;
}
