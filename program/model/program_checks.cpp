// Checks a program must pass before it is sent.

#include "program/model/led_program.h"
#include "program/model/program_settings.h"

#include <algorithm>

namespace sd {

// A program with no regions, or with any region that holds no items, is not valid.
bool TLEDProgram::isValid() const {
    if (FListRegion.empty()) return false;
    return std::all_of(FListRegion.begin(), FListRegion.end(),
                       [](const auto& r) { return !r->FListElement.empty(); });
}

bool TLEDProgram::hasText_out_size() const {
    const int max_len = program_settings().max_text_len;
    return std::any_of(FListRegion.begin(), FListRegion.end(),
                       [max_len](const auto& r) { return r->hasText_out_size(max_len); });
}

// No regions at all counts as an empty item. hasText_out_size gives false in that case.
bool TLEDProgram::has_item_empty() const {
    if (FListRegion.empty()) return true;
    return std::any_of(FListRegion.begin(), FListRegion.end(), [](const auto& r) { return r->has_item_empty(); });
}

// Bit 1 marks an item of any other kind and bit 2 an ik_text_rt item, so a mix gives 3 and no
// items give 0.
int TLEDProgram::checkElement_rt() const {
    int bits = 0;
    for (const auto& r : FListRegion)
        for (const auto& e : r->FListElement) bits |= e->FItemType == ik_text_rt ? 2 : 1;
    return bits;
}

bool TLEDProgram::hasElement_part() const {
    for (const auto& r : FListRegion)
        for (const auto& e : r->FListElement)
            if (e->FItemType == ik_text_part || e->FItemType == ik_text_weather) return true;
    return false;
}

// Each pair is checked once. Overlap counts only between two background regions or between two
// normal regions.
bool TLEDProgram::hasRegionIntersect() const {
    for (size_t i = 0; i < FListRegion.size(); ++i)
        for (size_t k = i + 1; k < FListRegion.size(); ++k) {
            const TLEDRegion& a = *FListRegion[i];
            const TLEDRegion& b = *FListRegion[k];
            if (a.FbBackground == b.FbBackground && a.bound_rect().intersects(b.bound_rect())) return true;
        }
    return false;
}

bool TLEDProgram::invalid_period() const {
    if (!FbPeriod) return false;
    // Only the low seven bits are days, so the default 255 passes while 128 alone fails just as 0
    // does.
    return (FWeeks & 0x7F) == 0 || FdtBegin > FdtEnd;
}

}  // namespace sd
