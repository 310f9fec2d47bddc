#pragma once
// A program on the preview surface: it paints the screen and, while editing,
// the region outlines, and lets the operator pick a region with the mouse,
// move it, and resize it by its eight handles. The press state lives in the
// program (FIsPush, FPushDriect, FOldP, FPushTick).

#include <QPainter>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <functional>

namespace sd {

class TLEDProgram;
class TLEDShow;

// Milliseconds of a monotonic clock.
using TMsClock = std::function<int64_t()>;
int64_t steady_ms();

// A press moves nothing for this long, so that a click to pick a region
// does not nudge it.
constexpr int64_t kPressHoldOffMs = 100;

// The handle of a surface rectangle under p: 1..8 in the order of
// handle_points (4 x 4 boxes on the corners, 8 x 4 on the top and bottom
// midpoints, 4 x 8 on the side midpoints), 0 on none.
int handle_at(const QRect& rc, QPoint p);

// Puts program on show: locks the surface, sets its five callbacks to the
// program, unlocks and refreshes; the program's FLEDShow becomes show. The
// hold-off after a press is timed by clock (steady_ms when none). Call
// show.showNone() before the program goes away.
void SetLEDShow(TLEDProgram& program, TLEDShow& show, TMsClock clock = {});

// The program's side of the surface, in surface pixels at a zoom size. Mouse
// editing happens only while editing (not in preview).
// Left button down at p: picks the region under p unless p is on the current
// one, and starts a press on its handle (0: the whole region).
void program_mouse_down(TLEDProgram& program, int zoom, QPoint p, int64_t now);
// The mouse at p: during a press (after the hold-off) moves or resizes the
// current region in whole size increments within the client area. Returns
// the cursor for p.
Qt::CursorShape program_mouse_move(TLEDProgram& program, int zoom, QPoint p, int64_t now);
// Ends a press: a resized region renders its items again, and the program
// tells FOnRegionRCChanged.
void program_mouse_up(TLEDProgram& program);
// Grey dotted outlines of the regions, the current one in the window colour
// with its eight handles (nothing in preview).
void paint_outlines(const TLEDProgram& program, int zoom, QPainter& canvas);

}  // namespace sd
