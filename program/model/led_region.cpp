/*
 * Keeps a region's rectangle inside its program's client area and owns the region's items along
 * with a current index. Sizes never drop below min_side, which depends on the item borders and the
 * configured size increment. A real size change re-renders every item through OnSizeChange.
 * SetLeft and SetTop bring the start back inside the area, first shrinking the region through
 * SetWidth or SetHeight when it overhangs. The list methods leave FCurIndex either at -1 or at a
 * valid index.
 */
#include "program/model/led_region.h"

#include "base/codepage.h"
#include "program/model/durations.h"
#include "program/model/items_text.h"
#include "program/model/led_program.h"
#include "program/model/program_settings.h"

#include <algorithm>
#include <functional>

namespace sd {

// A region starts out covering the program's whole client area. Without a program it stays at 0,0,
// and only the minimum side applies.
TLEDRegion::TLEDRegion(TLEDProgram* program) : FLEDProgram(program) {
    if (program) {
        FLeft = program->ClientLeft();
        FTop = program->ClientTop();
        FWidth = program->ClientWidth();
        FHeight = program->ClientHeight();
    }
    // These fields are set directly rather than through SetWidth and SetHeight, so no item is
    // re-rendered during construction.
    FWidth = std::max(FWidth, min_side());
    FHeight = std::max(FHeight, min_side());
}

TLEDRegion::~TLEDRegion() { clear(); }

// Example: item borders of 3 and 5 with a size increment of 4 give max(2*5, 4) = 10.
int TLEDRegion::min_side() const {
    int border = 0;
    for (const auto& e : FListElement) border = std::max(border, e->FLEDBorder.size());
    return std::max(2 * border, program_settings().size_increment);
}

// The corners are inclusive, so a region 10 wide at left 5 has right edge 14.
QRect TLEDRegion::bound_rect() const { return QRect(QPoint(FLeft, FTop), QPoint(FLeft + FWidth - 1, FTop + FHeight - 1)); }

// Nothing is clamped here and nothing is re-rendered; the caller must keep the rectangle valid.
void TLEDRegion::set_rect_raw(int l, int t, int w, int h) {
    FLeft = l;
    FTop = t;
    FWidth = w;
    FHeight = h;
}

void TLEDRegion::SetWidth(int v) {
    v = std::max(v, min_side());
    // An unchanged size returns early, so the items are not rebuilt for nothing.
    if (v == FWidth) return;
    FWidth = v;
    OnSizeChange();
}

void TLEDRegion::SetHeight(int v) {
    v = std::max(v, min_side());
    if (v == FHeight) return;
    FHeight = v;
    OnSizeChange();
}

namespace {

// Where a region side that should start at v starts within the client span
// [lo, hi): never before lo; past hi the size shrinks first (resize), and
// what the smallest size still leaves over moves the start back.
int fit_start(int v, int64_t lo, int64_t hi, const int& size, const std::function<void(int)>& resize) {
    // The size is taken by reference so the check after resize sees the new size. Example: lo 0,
    // hi 100, size 30, v 90: x + 30 = 120 > 100, so resize(10) runs; if min_side is 16 the size
    // becomes 16, 106 > 100 still, and the start moves back to max(0, 84) = 84.
    int64_t x = std::max<int64_t>(v, lo);
    if (x + size > hi) {
        // The span is int64, so the value is clamped before it goes back to int.
        resize(int(std::clamp<int64_t>(hi - x, INT32_MIN, INT32_MAX)));
        if (x + size > hi) x = std::max<int64_t>(lo, hi - size);
    }
    return int(x);
}

}  // namespace

void TLEDRegion::SetLeft(int v) {
    if (!FLEDProgram) {
        FLeft = v;
        return;
    }
    const int64_t cl = FLEDProgram->ClientLeft();
    // FWidth is passed by reference, so fit_start reads the width after SetWidth has shrunk it.
    FLeft = fit_start(v, cl, cl + FLEDProgram->ClientWidth(), FWidth, [this](int w) { SetWidth(w); });
}

void TLEDRegion::SetTop(int v) {
    if (!FLEDProgram) {
        FTop = v;
        return;
    }
    const int64_t ct = FLEDProgram->ClientTop();
    FTop = fit_start(v, ct, ct + FLEDProgram->ClientHeight(), FHeight, [this](int h) { SetHeight(h); });
}

void TLEDRegion::OnSizeChange() {
    // Every item rebuilds its format and then refreshes while the guard on the program's show is
    // held for the whole loop.
    TLoadingGuard guard(FLEDProgram ? FLEDProgram->FLEDShow : nullptr);
    for (auto& e : FListElement) {
        e->buildFormat();
        e->refresh();
    }
}

// The region takes the client rectangle directly and always re-renders, even when nothing moved.
void TLEDRegion::auto_adapt() {
    if (!FLEDProgram) return;
    FLeft = FLEDProgram->ClientLeft();
    FTop = FLEDProgram->ClientTop();
    FWidth = FLEDProgram->ClientWidth();
    FHeight = FLEDProgram->ClientHeight();
    OnSizeChange();
}

void TLEDRegion::set_ram(bool on) {
    FbRam = on;
    for (auto& e : FListElement) e->FbRam = on;
}

// A nonzero n is clamped to 0..255 and becomes the program's FType_bk. Every region's flag is
// cleared, this one included, before this one is set. A zero n leaves FType_bk and the other
// regions untouched.
void TLEDRegion::set_background(int n) {
    if (n == 0) {
        FbBackground = false;
        return;
    }
    if (FLEDProgram) {
        FLEDProgram->FType_bk = uint8_t(std::clamp(n, 0, 255));
        for (auto& r : FLEDProgram->FListRegion) r->FbBackground = false;
    }
    FbBackground = true;
}

// A null element returns nullptr and leaves the list and FCurIndex as they were.
TLEDElement* TLEDRegion::addElement(std::unique_ptr<TLEDElement> element) {
    if (!element) return nullptr;
    element->FRegion = this;
    FListElement.push_back(std::move(element));
    FCurIndex = int(FListElement.size()) - 1;
    return FListElement.back().get();
}

// After the erase the index points at the next item. Example: with 3 items and current 2, current
// becomes 1. With the list emptied it becomes -1.
std::unique_ptr<TLEDElement> TLEDRegion::delCurElement() {
    if (FCurIndex < 0 || FCurIndex >= int(FListElement.size())) return nullptr;
    std::unique_ptr<TLEDElement> e = std::move(FListElement[size_t(FCurIndex)]);
    FListElement.erase(FListElement.begin() + FCurIndex);
    if (FCurIndex >= int(FListElement.size())) FCurIndex = int(FListElement.size()) - 1;
    return e;
}

TLEDElement* TLEDRegion::getCurElement() const {
    if (FCurIndex < 0 || FCurIndex >= int(FListElement.size())) return nullptr;
    return FListElement[size_t(FCurIndex)].get();
}

// An out-of-range index is ignored, and the current item stays.
void TLEDRegion::setCurElement(int index) {
    if (index >= 0 && index < int(FListElement.size())) FCurIndex = index;
}

void TLEDRegion::clear() {
    FListElement.clear();
    FCurIndex = -1;
}

// Searches the owner's list by address; gives -1 with no program or when this region is not in the
// list.
int TLEDRegion::getIndex() const {
    if (!FLEDProgram) return -1;
    for (size_t i = 0; i < FLEDProgram->FListRegion.size(); ++i)
        if (FLEDProgram->FListRegion[i].get() == this) return int(i);
    return -1;
}

// Each item counts at least 1 second, so three items reporting 0 give 3. The sum is taken in int64
// and then saturated.
int TLEDRegion::getAutoTimeSyn(bool bAutoSize) {
    int64_t sum = 0;
    for (auto& e : FListElement) sum += std::max(1, e->getAutoSizeSyn(bAutoSize));
    return saturate_duration(sum);
}

// True when any item is neither a picture nor a gif. An empty region gives false.
bool TLEDRegion::hasElement_no_graphic() const {
    return std::any_of(FListElement.begin(), FListElement.end(), [](const auto& e) {
        return e->FItemType != ik_graphic_pic && e->FItemType != ik_graphic_gif;
    });
}

bool TLEDRegion::has_item_empty() const {
    return std::any_of(FListElement.begin(), FListElement.end(), [](const auto& e) { return e->isEmpt(); });
}

// Only text items are measured, by codepage_length of their simple text. A negative max_len acts
// as 0, so any non-empty text exceeds it.
bool TLEDRegion::hasText_out_size(int max_len) const {
    for (const auto& e : FListElement) {
        const auto* text = dynamic_cast<const TLEDTextBase*>(e.get());
        if (text && codepage_length(text->simple_text()) > size_t(std::max(0, max_len))) return true;
    }
    return false;
}

}  // namespace sd
