/*
 * Implements the item base: kind numbers to type names, page storage with a packed form rebuilt
 * lazily, and the timing an item reports. set_pages marks the packed text stale, and
 * get_data_zip_bmp repacks it only when asked. An unreadable "zip_bmp" is kept verbatim until new
 * pages arrive. Durations combine the effect number, the stay time, the page count and the client
 * size inside the border.
 */
#include "program/model/led_element.h"

#include "program/raster/bmp_pages.h"
#include "program/model/durations.h"
#include "program/model/led_program.h"
#include "program/model/led_region.h"

#include <algorithm>
#include <array>
#include <optional>

namespace sd {

namespace {

// The order must match TItemKind, because the enum value is used as the index.
constexpr std::array<const char*, ik_count> kTypeNames = {
    "text",          "text_rt",       "text_part",       "text_audio",  "text_clock",
    "text_timing",   "text_temp_humid", "text_weather",  "graphic_pic", "graphic_gif",
    "animate_word",  "graphic_rich",  "rich_clock",      "rich_timing", "rich_temp_humid",
    "dial",          "text_pic",      "text_sensor",     "text_sensor_templet"};

}  // namespace

const char* item_type_name(int kind) {
    // Any number outside 0..ik_count-1 gives "".
    return (kind >= 0 && kind < int(ik_count)) ? kTypeNames[size_t(kind)] : "";
}

int get_type_element(std::string_view name) {
    for (size_t i = 0; i < kTypeNames.size(); ++i)
        if (name == kTypeNames[i]) return int(i);
    return -1;
}

void merge_keys(json& j, const json& src) {
    // Example: j {"a":1} merged with src {"a":2,"b":3} gives {"a":1,"b":3}; a non-object src
    // changes nothing.
    if (!src.is_object()) return;
    for (auto it = src.begin(); it != src.end(); ++it)
        if (!j.contains(it.key())) j[it.key()] = it.value();
}

int64_t js_clamped(const json& j, const char* key, int64_t lo, int64_t hi, int64_t def) {
    if (!j.is_object() || !j.contains(key)) return def;
    // A present key is clamped, so with lo 0 and hi 255 a value of 300 gives 255.
    return std::clamp<int64_t>(js_int(j, key), lo, hi);
}

TLEDElement::TLEDElement(TLEDRegion* region, TItemKind kind, const QString& name)
    : FName(name), FRegion(region), FItemType(kind) {
    // The effect object for the default type 1 is fetched for every kind here, since the
    // constructor does not consult has_animate.
    if (IEffectRegistry* reg = effect_registry()) FAnimate = reg->GetIntfByNO(FAnimateType);
}

TLEDElement::~TLEDElement() = default;

TLEDProgram* TLEDElement::program() const { return FRegion ? FRegion->FLEDProgram : nullptr; }

int TLEDElement::client_width() const {
    if (!FRegion) return 0;
    // The border takes its thickness off both sides; the result never goes below 0.
    return std::max(0, FRegion->Width() - 2 * FLEDBorder.size());
}

int TLEDElement::client_height() const {
    if (!FRegion) return 0;
    return std::max(0, FRegion->Height() - 2 * FLEDBorder.size());
}

bool TLEDElement::flickers() const {
    // An effect object answers first; without one the effect number decides.
    if (FAnimate) return FAnimate->isFlicker();
    return effect_flickers(FAnimateType);
}

void TLEDElement::SetanimateType(int effect) {
    // The groups are compared before the new number is stored.
    const bool group_changed = effect_group(effect) != effect_group(FAnimateType);
    FAnimateType = effect;
    // On a group change, effects below 1, which move continuously, get no stay time; other effects
    // get 3.
    if (group_changed) FStayTime = effect < 1 ? 0 : 3;
    if (has_animate()) {
        if (IEffectRegistry* reg = effect_registry()) FAnimate = reg->GetIntfByNO(effect);
        // Re-rendering happens only when the group changed.
        if (group_changed) buildFormat();
    }
}

void TLEDElement::set_pages(std::vector<QImage> pages, int len_off) {
    FList_bmpFormat = std::move(pages);
    // New pages drop any unread text and its error, so pages_unreadable turns false and the next
    // request repacks.
    FZip_bmp_unread.clear();
    FPages_error.clear();
    FRender_warning.clear();
    FiLenOff = len_off;
    FZip_bmp_stale = true;
    // Keeps the index inside the new page count: going from 5 pages to 2 with index 3 resets it to
    // 0.
    if (FCurIndex >= GetpageCount()) FCurIndex = 0;
}

void TLEDElement::SetpageIndex(int index) {
    if (index >= 0 && index < GetpageCount()) FCurIndex = index;
}

const std::string& TLEDElement::get_data_zip_bmp() const {
    // An unreadable text is returned unchanged, so writing the item back reproduces what was read.
    if (pages_unreadable()) return FZip_bmp_unread;
    if (FZip_bmp_stale) {
        // Repacking happens only on request after a change.
        FZip_bmp.set(encode_bmp_pages(FList_bmpFormat));
        FZip_bmp_stale = false;
    }
    return FZip_bmp.text();
}

bool TLEDElement::get_bmp_from_data_zip(std::string_view zip, std::string* err) {
    TPackedBytes packed;
    std::string why;
    std::optional<std::vector<QImage>> pages;
    // Either step can fail, and each sets why.
    if (!packed.set_text(zip))
        why = "not a packed picture stream";
    else
        pages = decode_bmp_pages(packed.data(), &why);
    // The index restarts at 0 whether or not the pages load.
    FCurIndex = 0;
    if (!pages) {
        FList_bmpFormat.clear();
        FZip_bmp.clear();
        FZip_bmp_stale = false;
        FZip_bmp_unread.assign(zip.data(), zip.size());
        FPages_error = why;
        if (err) *err = "zip_bmp: " + why;
        return false;
    }
    FList_bmpFormat = std::move(*pages);
    // The parsed packed form is kept, so writing back needs no repack.
    FZip_bmp = std::move(packed);
    FZip_bmp_stale = false;
    FZip_bmp_unread.clear();
    FPages_error.clear();
    return true;
}

bool TLEDElement::isNeedStay() const {
    // A stay is needed for kinds without effects, or for effects numbered 1 and up that do not
    // flicker; continuous moves and flicker effects never stay.
    const bool needs = !has_animate() || (FAnimateType >= 1 && !flickers());
    return needs && FStayTime > 0;
}

int TLEDElement::getInterval() const {
    if (!has_animate()) return 1000;
    if (flickers()) return 500;
    // The frame interval follows the speed setting only for non-flicker effects.
    return frame_interval(FAnimateSpeed);
}

void TLEDElement::buildFormat() {
    if (IItemRender* render = item_render()) render->buildFormat(*this);
}

int TLEDElement::getAutoSizeSyn(bool bAutoSize) {
    const int64_t stay = FStayTime;
    if (!has_animate()) return saturate_duration(stay);
    // With bAutoSize the subclass may re-render through set_syn_ex before the pages are counted.
    if (bAutoSize) set_syn_ex();
    const int64_t pages = GetpageCount();
    const int w = client_width();
    const int h = client_height();
    if (FAnimateType < 1) {
        // Effect -1 moves along the height, the other continuous effects along the width. Example:
        // width 128, 3 pages and FiLenOff 20 give a distance of 364.
        const int side = FAnimateType == -1 ? h : w;
        return continuous_duration(int64_t(side) * pages - FiLenOff, side, FAnimateSpeed);
    }
    // Each page plays its effect and then stays, so the sum is multiplied by the page count and
    // then saturated.
    return saturate_duration((stay + effect_duration(FAnimateType, w, h, FAnimateSpeed)) * pages);
}

}  // namespace sd
