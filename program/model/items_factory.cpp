// Builds an item of a kind number (the index of its "type_item" name).

#include "program/model/items_graphic.h"
#include "program/model/items_rich.h"
#include "program/model/items_text.h"
#include "program/model/led_region.h"
#include "program/model/weather.h"

namespace sd {

// Returns a new item constructed with this region and owned by the caller; the kind number picks
// the concrete class.
std::unique_ptr<TLEDElement> TLEDRegion::build_element(int kind) {
    switch (kind) {
    case ik_text: return std::make_unique<TLEDText>(this);
    case ik_text_rt: return std::make_unique<TLEDText_realTime>(this);
    case ik_text_part: return std::make_unique<TLEDText_part>(this);
    case ik_text_audio: return std::make_unique<TLEDText_audio>(this);
    case ik_text_clock: return std::make_unique<TLEDText_clock>(this);
    case ik_text_timing: return std::make_unique<TLEDText_timing>(this);
    case ik_text_temp_humid: return std::make_unique<TLEDText_temp_humid>(this);
    case ik_text_weather: return std::make_unique<TLEDText_weather>(this);
    case ik_graphic_pic: return std::make_unique<TLEDPic>(this);
    case ik_graphic_gif: return std::make_unique<TLEDGif>(this);
    case ik_animate_word: return std::make_unique<TLEDAnimateWord>(this);
    case ik_graphic_rich: return std::make_unique<TLEDRich>(this);
    case ik_rich_clock: return std::make_unique<TLEDRich_clock>(this);
    case ik_rich_timing: return std::make_unique<TLEDRich_timing>(this);
    case ik_rich_temp_humid: return std::make_unique<TLEDRich_temp_humid>(this);
    case ik_dial: return std::make_unique<TLEDDial>(this);
    case ik_text_pic: return std::make_unique<TLEDText_pic>(this);
    case ik_text_sensor: return std::make_unique<TLEDText_sensor>(this);
    case ik_text_sensor_templet: return std::make_unique<TLEDText_sensor_templet>(this);
    // An unknown kind yields null, so callers must check before using the result.
    default: return nullptr;
    }
}

}  // namespace sd
