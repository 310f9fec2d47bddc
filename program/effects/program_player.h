#pragma once
// Plays a program: the region clocks (items one after another, pages with
// their stay times and entry effects), the border animation and the screen
// frame. Time is the player's own: it moves only when tick() is called, so a
// preview widget drives it from a timer with the real elapsed time, a command
// line tool with a fixed frame step, and tests step it without waiting.

#include <QImage>
#include <cstdint>
#include <vector>

namespace sd {

class IEffectRegistry;
class TLEDElement;
class TLEDProgram;
class TLEDRegion;

// Largest strip of a continuous move, in pixels.
constexpr int64_t kMaxStripPixels = int64_t(1) << 24;

class TProgramPlayer {
public:
    // Effects come from registry (the process-wide standard table when none).
    explicit TProgramPlayer(IEffectRegistry* registry = nullptr);
    ~TProgramPlayer();
    TProgramPlayer(const TProgramPlayer&) = delete;
    TProgramPlayer& operator=(const TProgramPlayer&) = delete;

    // Puts the program into preview and starts every region at its current
    // item. The program is not owned: unload() before it goes away, and load
    // it again after adding or removing regions or items.
    void load(TLEDProgram* program);
    // Regions stop their current items (page 0 again); the preview ends.
    void unload();
    TLEDProgram* program() const { return FProgram; }

    // Moves play time on by ms, running every region and border timer that
    // comes due on the way, in time order.
    void tick(int64_t ms);
    // Play time since load, in ms.
    int64_t now() const { return FNow; }
    // Time until the next timer is due (-1 when nothing runs).
    int64_t next_due_in() const;
    // Region timer runs so far (all regions).
    int64_t region_ticks() const { return FRegionTicks; }

    // The screen as it stands (painted again only after something changed).
    const QImage& frame();

    // The picture a continuous move of the item travels over: its pages side
    // by side (one above the other for moves up), without the item border
    // between them, and without the empty end of the last page.
    static QImage build_strip(const TLEDElement& item);

private:
    struct TRegionClock {
        TLEDRegion* region;
        int64_t due;
        int interval;
    };
    void region_tick(TRegionClock& clock);
    void start_item(TLEDRegion& region, TLEDElement& item);
    void stop_item(TLEDElement& item);
    void start_effect(TLEDElement& item);
    void on_timer_rate(TLEDRegion& region, TLEDElement& item);
    void next_page(TLEDRegion& region, TLEDElement& item);
    void refresh(TLEDRegion& region, TLEDElement& item);
    bool needs_stay(const TLEDElement& item) const;

    IEffectRegistry* FRegistry;
    TLEDProgram* FProgram = nullptr;
    std::vector<TRegionClock> FClocks;
    int64_t FNow = 0;
    int64_t FBorderDue = -1;  // -1: no border animates
    int64_t FRegionTicks = 0;
    QImage FFrame;
    bool FDirty = true;
};

}  // namespace sd
