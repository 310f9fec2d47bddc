/*
 * Plays a loaded program on a simulated millisecond clock. load() switches the program into
 * preview, gives each animated item its effect object, starts each region's current item and gives
 * each region its own clock. tick() jumps from one due time to the next, running a border tick
 * every kBorderTickMs and region ticks as they fall due. A region tick moves to the next item once
 * the current one has finished, then chooses between waiting out the stay time, turning the page
 * and stepping the effect. frame() repaints only after something has set FDirty.
 */
#include "program/effects/program_player.h"

#include "program/effects/animate_mgr.h"
#include "program/effects/border_paint.h"
#include "program/effects/effect_pixels.h"
#include "program/effects/program_paint.h"
#include "program/model/durations.h"
#include "program/model/led_program.h"

#include <algorithm>

namespace sd {

using namespace fx;

namespace {

QImage page_of(const TLEDElement& item, int index) {
    const auto& pages = item.pages();
    if (index < 0 || index >= int(pages.size())) return {};
    return pages[size_t(index)];
}

int interval_of(const TLEDElement& item) { return std::max(1, item.getInterval()); }

bool reverse_pages(const TLEDElement& item) { return item.FAnimate && item.FAnimate->isReverse_page(); }

bool any_border(const TLEDProgram& program) {
    if (border_animates(program.FLEDBorder)) return true;
    for (const auto& r : program.FListRegion)
        for (const auto& e : r->FListElement)
            if (border_animates(e->FLEDBorder)) return true;
    return false;
}

}  // namespace

// A null registry falls back to animate_mgr().
TProgramPlayer::TProgramPlayer(IEffectRegistry* registry) : FRegistry(registry ? registry : &animate_mgr()) {}

TProgramPlayer::~TProgramPlayer() { unload(); }

void TProgramPlayer::load(TLEDProgram* program) {
    // Unloading first stops the previous program's items and takes that program out of preview.
    unload();
    FProgram = program;
    FNow = 0;
    FRegionTicks = 0;
    FDirty = true;
    if (!program) return;
    program->SetPreview(true);
    for (auto& r : program->FListRegion) {
        for (auto& e : r->FListElement)
            if (e->has_animate() && !e->FAnimate) e->FAnimate = FRegistry->GetIntfByNO(e->AnimateType());
        TLEDElement* item = r->getCurElement();
        if (!item && !r->FListElement.empty()) {
            r->setCurElement(0);
            item = r->getCurElement();
        }
        if (!item) continue;
        // start_item shows FBmpOld until the first effect step, so it is cleared here to start
        // without a previous picture.
        r->FBmpOld = QImage();
        start_item(*r, *item);
        const int interval = interval_of(*item);
        // The first region tick comes one interval in: an interval of 50 makes the region due at
        // 50 ms.
        FClocks.push_back({r.get(), interval, interval});
    }
    // -1 means that no border tick is scheduled.
    FBorderDue = any_border(*program) ? kBorderTickMs : -1;
}

void TProgramPlayer::unload() {
    if (!FProgram) return;
    for (auto& r : FProgram->FListRegion)
        if (TLEDElement* item = r->getCurElement()) stop_item(*item);
    FProgram->SetPreview(false);
    FProgram = nullptr;
    FClocks.clear();
    FBorderDue = -1;
    FDirty = true;
}

int64_t TProgramPlayer::next_due_in() const {
    int64_t due = FBorderDue;
    for (const TRegionClock& c : FClocks) due = due < 0 ? c.due : std::min(due, c.due);
    // The earliest due time minus FNow, never negative, or -1 when nothing is due. For example,
    // FNow 100, border due at 120 and a region due at 150 give 20.
    return due < 0 ? -1 : std::max<int64_t>(0, due - FNow);
}

void TProgramPlayer::tick(int64_t ms) {
    const int64_t end = FNow + std::max<int64_t>(0, ms);
    while (FProgram) {
        const int64_t wait = next_due_in();
        // With FNow 100 and the next due time at 120, tick(30) runs that event, while a due time
        // of 160 ends the loop. FNow is then set to the end.
        if (wait < 0 || FNow + wait > end) break;
        FNow += wait;
        // At the same millisecond, border ticks run before region ticks.
        if (FBorderDue >= 0 && FBorderDue <= FNow) {
            border_tick(FProgram->FLEDBorder);
            for (auto& r : FProgram->FListRegion)
                for (auto& e : r->FListElement) border_tick(e->FLEDBorder);
            FBorderDue += kBorderTickMs;
            FDirty = true;
        }
        // region_tick always moves due forward by at least 1 ms, so this loop ends.
        for (TRegionClock& c : FClocks)
            if (c.due <= FNow) region_tick(c);
    }
    FNow = end;
}

const QImage& TProgramPlayer::frame() {
    // The result refers to the member FFrame, which the next call may repaint.
    if (FDirty && FProgram) paint_program(*FProgram, FFrame);
    FDirty = false;
    return FFrame;
}

void TProgramPlayer::region_tick(TRegionClock& clock) {
    TLEDRegion& region = *clock.region;
    ++FRegionTicks;
    TLEDElement* item = region.getCurElement();
    if (!item) {
        // A region with no current item still keeps its clock running.
        clock.due = FNow + clock.interval;
        return;
    }
    // A region holding a single item replays that item instead of moving on. With 3 items, index 2
    // wraps back to 0.
    if (item->FbFinished && region.FListElement.size() > 1) {
        stop_item(*item);
        region.setCurElement((region.FCurIndex + 1) % int(region.FListElement.size()));
        item = region.getCurElement();
        start_item(region, *item);
        clock.interval = interval_of(*item);
    }
    item->FbFinished = false;
    on_timer_rate(region, *item);
    clock.due = FNow + clock.interval;
}

void TProgramPlayer::start_item(TLEDRegion& region, TLEDElement& item) {
    item.FbFinished = false;
    item.FbWaiting = false;
    item.FbAnimateRuning = false;
    item.FStep = 0;
    item.FTmrPos = 0;
    // Reverse play starts at the last page, or at 0 when there are no pages.
    item.FCurIndex = reverse_pages(item) ? std::max(0, item.GetpageCount() - 1) : 0;
    if (!item.FAnimate) {
        item.FBmpShow = page_of(item, item.FCurIndex);
        FDirty = true;
        return;
    }
    // Until the first step the previous picture stays on the screen.
    item.FBmpShow = as_frame(region.FBmpOld, QSize(region.Width(), region.Height()));
    start_effect(item);
    FDirty = true;
}

void TProgramPlayer::stop_item(TLEDElement& item) {
    item.FbAnimateRuning = false;
    item.FbWaiting = false;
    item.FStep = 0;
    item.FCurIndex = 0;
    item.FBmpShow = QImage();
    FDirty = true;
}

void TProgramPlayer::start_effect(TLEDElement& item) {
    // Continuous effects get the strip of all pages; other effects get the current page.
    item.FAnimate->setRes(item.FAnimate->isContinue() ? build_strip(item) : page_of(item, item.FCurIndex));
    item.FbAnimateRuning = true;
    item.FStep = 0;
}

bool TProgramPlayer::needs_stay(const TLEDElement& item) const {
    // A GIF's stay time is its frame delay (its timer interval), not a stay
    // in seconds after every frame.
    if (item.FItemType == ik_graphic_gif) return false;
    // Judged by the effect object, so that a number without a class of its
    // own plays like the effect it was given (effect 1).
    if (!item.FAnimate) return item.isNeedStay();
    return !item.FAnimate->isContinue() && !item.FAnimate->isFlicker() && item.FStayTime > 0;
}

void TProgramPlayer::on_timer_rate(TLEDRegion& region, TLEDElement& item) {
    if (!item.FbAnimateRuning) {
        if (needs_stay(item)) {
            if (!item.FbWaiting) {
                item.FbWaiting = true;
                // The first tick after an effect ends records the time. With a stay of 3, the page
                // turns on the first tick 3000 ms or more later.
                item.FTmrPos = FNow;
                return;
            }
            if (FNow - item.FTmrPos < int64_t(item.FStayTime) * 1000) return;
            next_page(region, item);
        } else {
            next_page(region, item);
            // For an animated item, next_page has started the effect, and its first step comes on
            // the next tick.
            if (item.FAnimate) return;
        }
    }
    refresh(region, item);
}

void TProgramPlayer::next_page(TLEDRegion& region, TLEDElement& item) {
    const int count = item.GetpageCount();
    const bool continuous = item.FAnimate && item.FAnimate->isContinue();
    const bool reverse = reverse_pages(item);
    // The outgoing picture becomes FBmpOld, which the effect moves away from.
    if (item.FAnimate) region.FBmpOld = item.FBmpShow.isNull() ? page_of(item, item.FCurIndex) : item.FBmpShow;
    bool wrapped = true;
    if (count > 0 && !continuous) {
        const int step = reverse ? -1 : 1;
        // Adding count keeps a reverse step from index 0 non-negative: with count 4, ((0 - 1) % 4
        // + 4) % 4 = 3.
        const int next = ((item.FCurIndex + step) % count + count) % count;
        wrapped = reverse ? next == count - 1 : next == 0;
        item.FCurIndex = next;
    }
    // Finished once every page has been shown: the index wrapped round in
    // play order (one pass of the strip for continuous moves), so the last
    // page keeps its effect and its stay before the region moves on.
    item.FbFinished = wrapped;
    item.FbWaiting = false;
    if (!item.FAnimate) return;
    const bool moving_on = item.FbFinished && region.FListElement.size() > 1;
    // The effect does not restart for a single page, nor when the region is moving on, because
    // region_tick then starts the next item.
    if ((continuous || count >= 2) && !moving_on) start_effect(item);
}

void TProgramPlayer::refresh(TLEDRegion& region, TLEDElement& item) {
    if (item.FbAnimateRuning && item.FAnimate) {
        const bool done = item.FAnimate->animateExe(item.FStep, item.FBmpShow, region.FBmpOld);
        const int speed = clamp_speed(item.FAnimateSpeed);
        // Speeds up to 10 advance one step per tick; a faster speed advances speed - 9 steps, so
        // speed 14 advances 5.
        item.FStep += speed <= 10 ? 1 : speed - 9;
        if (done) {
            item.FbAnimateRuning = false;
            item.FStep = 0;
        }
    } else {
        if (item.FbRTChange) {
            item.buildFormat();
            item.FCurIndex = 0;
        }
        if (!item.FAnimate) item.FBmpShow = page_of(item, item.FCurIndex);
    }
    FDirty = true;
}

QImage TProgramPlayer::build_strip(const TLEDElement& item) {
    const auto& pages = item.pages();
    if (pages.empty() || !item.FRegion) return {};
    const int rw = item.FRegion->Width(), rh = item.FRegion->Height();
    const int b = item.FLEDBorder.size();
    const bool up = effect_group(item.AnimateType()) == TEffectGroup::up;
    // side is the length of one page along the move, less the border at both ends.
    const int side = std::max(1, (up ? rh : rw) - 2 * b);
    const int64_t n = int64_t(pages.size());
    const int64_t cross = std::max(1, up ? rw : rh);
    // Pages beyond kMaxStripPixels are left out rather than allocated.
    const int64_t want = n * side + b - item.FiLenOff;
    // The length is capped at kMaxStripPixels / cross, so the strip's area stays within
    // kMaxStripPixels. For example, 3 pages in a region 64 wide with a border of 2, moving
    // sideways, give side 60 and a wanted length of 182 - FiLenOff.
    const int len = int(std::clamp<int64_t>(want, 1, kMaxStripPixels / cross));
    QImage strip(up ? rw : len, up ? len : rh, kFormat);
    strip.fill(kBlack);
    for (int64_t i = 0; i < n; ++i) {
        const QImage page = as_frame(pages[size_t(i)], QSize(rw, rh));
        const int64_t at = b + i * side;
        // Pages that would start past the capped length are dropped.
        if (at >= len) break;
        if (up) {
            // Page i's inner part, without its border, lands at b + i * side.
            copy_block(strip, 0, int(at), page, 0, b, rw, side);
        } else {
            copy_block(strip, int(at), 0, page, b, 0, side, rh);
        }
    }
    return strip;
}

}  // namespace sd
