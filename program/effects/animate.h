#pragma once
// Transition effects: each draws one step of the change from the previous
// picture to the incoming one. An effect is a pure function of its step, the
// incoming picture given to setRes and the previous picture; it keeps no
// state between steps beyond caches (and the tile order of the mosaic or the
// pick of the random effect, both fixed at setRes).
//
// Frame rules every effect keeps:
// - the frame is the destination's size (a null destination takes the
//   incoming picture's size) and every pixel of it is drawn on every step;
// - the incoming picture of a page effect is fitted to the frame, the
//   previous picture too (black when there is none);
// - pixels come from the previous picture, the incoming picture, black, or
//   where an effect says so white bars (picture close, open and side bars),
//   an inverted copy (flicker light) or a stretched line (laser);
// - the last step shows the whole incoming picture (continuous moves: the
//   window at the end of the strip) and returns true.
// Step counts agree with effect_steps() of the duration rules: an effect of
// N steps returns true at the first step s >= N - 1.

#include "program/model/render_iface.h"

#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace sd {

class TAnimateMgr;

// The side an effect names: the side a picture moves towards, or opens from.
enum TSide : int { sd_left = 0, sd_top = 1, sd_right = 2, sd_bottom = 3 };

class TAnimateClass : public IAnimateIntf {
public:
    void setRes(const QImage& cur) override;
    bool animateExe(int step, QImage& dest, const QImage& old) override;
    const QImage& FBmpCur() const { return FCur; }

protected:
    // Draws step s (>= 0) into dest, which already has the frame size; cur
    // and old are Format_RGB32, old of the frame size, cur too unless the
    // effect takes a strip. True on the last step.
    virtual bool draw(int s, QImage& dest, const QImage& cur, const QImage& old) = 0;
    // Strip effects take the incoming picture as it is.
    virtual bool fits_incoming() const { return true; }

private:
    QImage FCur;
    QImage FCurFit, FOldFit;
    qint64 FCurKey = 0, FOldKey = 0;
};

// 1: the incoming picture at once.
class TAnimateBase : public TAnimateClass {
protected:
    bool draw(int s, QImage& dest, const QImage& cur, const QImage& old) override;
};

// Moves (2..5) and continuous moves (0, -1, -2) towards a side: the previous
// picture leaves on that side while the incoming picture (a strip of pages
// for the continuous moves) enters from the opposite one.
class TAnimateSlide : public TAnimateClass {
public:
    TAnimateSlide(TSide side, bool continuous) : FSide(side), FContinuous(continuous) {}
    bool isContinue() const override { return FContinuous; }

protected:
    bool draw(int s, QImage& dest, const QImage& cur, const QImage& old) override;
    bool fits_incoming() const override { return !FContinuous; }
    TSide FSide;
    bool FContinuous;
};
class TAnimateContinue_left : public TAnimateSlide {
public:
    TAnimateContinue_left() : TAnimateSlide(sd_left, true) {}
};
class TAnimateContinue_top : public TAnimateSlide {
public:
    TAnimateContinue_top() : TAnimateSlide(sd_top, true) {}
};
class TAnimateContinue_right : public TAnimateSlide {
public:
    TAnimateContinue_right() : TAnimateSlide(sd_right, true) {}
};
class TAnimateToLeft : public TAnimateSlide {
public:
    TAnimateToLeft() : TAnimateSlide(sd_left, false) {}
};
class TAnimateToRight : public TAnimateSlide {
public:
    TAnimateToRight() : TAnimateSlide(sd_right, false) {}
};
class TAnimateToTop : public TAnimateSlide {
public:
    TAnimateToTop() : TAnimateSlide(sd_top, false) {}
};
class TAnimateToBottom : public TAnimateSlide {
public:
    TAnimateToBottom() : TAnimateSlide(sd_bottom, false) {}
};
// 27: move right with the pages shown last to first.
class TAnimateArabRight : public TAnimateToRight {
public:
    bool isReverse_page() const override { return true; }
};

// Open from a side (6, 7, 8, 46): one more column or row of the incoming
// picture from that side per step, over the previous picture. With bars
// (18, 19, 54, 55): a white bar of 3 at the moving edge.
class TAnimateOpenFrom : public TAnimateClass {
public:
    TAnimateOpenFrom(TSide side, bool bar) : FSide(side), FBar(bar) {}

protected:
    bool draw(int s, QImage& dest, const QImage& cur, const QImage& old) override;
    TSide FSide;
    bool FBar;
};
class TAnimateOpenFromLeft : public TAnimateOpenFrom {
public:
    TAnimateOpenFromLeft() : TAnimateOpenFrom(sd_left, false) {}
};
class TAnimateOpenFromTop : public TAnimateOpenFrom {
public:
    TAnimateOpenFromTop() : TAnimateOpenFrom(sd_top, false) {}
};
class TAnimateOpenFromRight : public TAnimateOpenFrom {
public:
    TAnimateOpenFromRight() : TAnimateOpenFrom(sd_right, false) {}
};
class TAnimateOpenFromBottom : public TAnimateOpenFrom {
public:
    TAnimateOpenFromBottom() : TAnimateOpenFrom(sd_bottom, false) {}
};
class TAnimatePictureLeft : public TAnimateOpenFrom {
public:
    TAnimatePictureLeft() : TAnimateOpenFrom(sd_left, true) {}
};
class TAnimatePictureRight : public TAnimateOpenFrom {
public:
    TAnimatePictureRight() : TAnimateOpenFrom(sd_right, true) {}
};
class TAnimatePictureTop : public TAnimateOpenFrom {
public:
    TAnimatePictureTop() : TAnimateOpenFrom(sd_top, true) {}
};
class TAnimatePictureBottom : public TAnimateOpenFrom {
public:
    TAnimatePictureBottom() : TAnimateOpenFrom(sd_bottom, true) {}
};

// Laser (15, 13, 51, 14): the first s + 1 lines from the side are the
// incoming picture's, the rest is its next line stretched.
class TAnimateLaser : public TAnimateClass {
public:
    explicit TAnimateLaser(TSide side) : FSide(side) {}

protected:
    bool draw(int s, QImage& dest, const QImage& cur, const QImage& old) override;
    TSide FSide;
};
class TAnimateLaserLeft : public TAnimateLaser {
public:
    TAnimateLaserLeft() : TAnimateLaser(sd_left) {}
};
class TAnimateLaserTop : public TAnimateLaser {
public:
    TAnimateLaserTop() : TAnimateLaser(sd_top) {}
};
class TAnimateLaserRight : public TAnimateLaser {
public:
    TAnimateLaserRight() : TAnimateLaser(sd_right) {}
};
class TAnimateLaserBottom : public TAnimateLaser {
public:
    TAnimateLaserBottom() : TAnimateLaser(sd_bottom) {}
};

// Close and open from the middle (22..25), horizontal (columns) or vertical
// (rows); with bars (16, 17, 52, 53) white bars mark the moving edges. The
// last step is s >= L / 2 - 1 (L the width or height, truncated), the step
// count of the duration rules.
class TAnimateMiddle : public TAnimateClass {
public:
    TAnimateMiddle(bool vertical, bool open, bool bars) : FVertical(vertical), FOpen(open), FBars(bars) {}

protected:
    bool draw(int s, QImage& dest, const QImage& cur, const QImage& old) override;
    bool FVertical, FOpen, FBars;
};
class TAnimateCloseHorizontal : public TAnimateMiddle {
public:
    TAnimateCloseHorizontal() : TAnimateMiddle(false, false, false) {}
};
class TAnimateOpenHorizontal : public TAnimateMiddle {
public:
    TAnimateOpenHorizontal() : TAnimateMiddle(false, true, false) {}
};
class TAnimateCloseVertical : public TAnimateMiddle {
public:
    TAnimateCloseVertical() : TAnimateMiddle(true, false, false) {}
};
class TAnimateOpenVertical : public TAnimateMiddle {
public:
    TAnimateOpenVertical() : TAnimateMiddle(true, true, false) {}
};
class TAnimatePictureClose_H : public TAnimateMiddle {
public:
    TAnimatePictureClose_H() : TAnimateMiddle(false, false, true) {}
};
class TAnimatePictureOpen_H : public TAnimateMiddle {
public:
    TAnimatePictureOpen_H() : TAnimateMiddle(false, true, true) {}
};
class TAnimatePictureClose_V : public TAnimateMiddle {
public:
    TAnimatePictureClose_V() : TAnimateMiddle(true, false, true) {}
};
class TAnimatePictureOpen_V : public TAnimateMiddle {
public:
    TAnimatePictureOpen_V() : TAnimateMiddle(true, true, true) {}
};

// Interlace: lines slide in alternately from both ends.
enum class TInterlace { horizontal, vertical, up_down, left_right };
class TAnimateInterlace : public TAnimateClass {
public:
    explicit TAnimateInterlace(TInterlace kind) : FKind(kind) {}

protected:
    bool draw(int s, QImage& dest, const QImage& cur, const QImage& old) override;
    TInterlace FKind;

private:
    std::vector<uint32_t> FPick;  // all ones on the columns moving down
};
class TAnimateInterlaceHorizontal : public TAnimateInterlace {
public:
    TAnimateInterlaceHorizontal() : TAnimateInterlace(TInterlace::horizontal) {}
};
class TAnimateInterlaceVertical : public TAnimateInterlace {
public:
    TAnimateInterlaceVertical() : TAnimateInterlace(TInterlace::vertical) {}
};
class TAnimateInterlaceUpDown : public TAnimateInterlace {
public:
    TAnimateInterlaceUpDown() : TAnimateInterlace(TInterlace::up_down) {}
};
class TAnimateInterlaceLeftRight : public TAnimateInterlace {
public:
    TAnimateInterlaceLeftRight() : TAnimateInterlace(TInterlace::left_right) {}
};

// Shutters (28 horizontal bands of rows, 29 vertical bands of columns): 8
// steps, one more line of every band of 8 per step.
class TAnimateShutter : public TAnimateClass {
public:
    explicit TAnimateShutter(bool vertical) : FVertical(vertical) {}

protected:
    bool draw(int s, QImage& dest, const QImage& cur, const QImage& old) override;
    bool FVertical;

private:
    std::vector<uint32_t> FPick;  // all ones on the columns already shown
};
class TAnimateShutterHorizontal : public TAnimateShutter {
public:
    TAnimateShutterHorizontal() : TAnimateShutter(false) {}
};
class TAnimateShutterVertical : public TAnimateShutter {
public:
    TAnimateShutterVertical() : TAnimateShutter(true) {}
};

// Flicker (30 black, 31 light): the incoming picture on even steps, black or
// its inverted copy on odd ones; the last step is 10.
class TAnimateFlicker : public TAnimateClass {
public:
    explicit TAnimateFlicker(bool light) : FLight(light) {}
    bool isFlicker() const override { return true; }

protected:
    bool draw(int s, QImage& dest, const QImage& cur, const QImage& old) override;
    bool FLight;
};
class TAnimateFlickerBlack : public TAnimateFlicker {
public:
    TAnimateFlickerBlack() : TAnimateFlicker(false) {}
};
class TAnimateFlickerLight : public TAnimateFlicker {
public:
    TAnimateFlickerLight() : TAnimateFlicker(true) {}
};

// Point (11, 10, 47, 9) and zoom (48, 49, 50, 12): the incoming picture,
// spread to a strip four times as long, enters towards the side and then
// folds back into place; 4 x L steps.
class TAnimateSpread : public TAnimateClass {
public:
    TAnimateSpread(TSide side, bool zoom) : FSide(side), FZoom(zoom) {}

protected:
    bool draw(int s, QImage& dest, const QImage& cur, const QImage& old) override;
    TSide FSide;
    bool FZoom;
};
class TAnimatePointToLeft : public TAnimateSpread {
public:
    TAnimatePointToLeft() : TAnimateSpread(sd_left, false) {}
};
class TAnimatePointToTop : public TAnimateSpread {
public:
    TAnimatePointToTop() : TAnimateSpread(sd_top, false) {}
};
class TAnimatePointToRight : public TAnimateSpread {
public:
    TAnimatePointToRight() : TAnimateSpread(sd_right, false) {}
};
class TAnimatePointToBottom : public TAnimateSpread {
public:
    TAnimatePointToBottom() : TAnimateSpread(sd_bottom, false) {}
};
class TAnimateZoomLeft : public TAnimateSpread {
public:
    TAnimateZoomLeft() : TAnimateSpread(sd_left, true) {}
};
class TAnimateZoomTop : public TAnimateSpread {
public:
    TAnimateZoomTop() : TAnimateSpread(sd_top, true) {}
};
class TAnimateZoomRight : public TAnimateSpread {
public:
    TAnimateZoomRight() : TAnimateSpread(sd_right, true) {}
};
class TAnimateZoomBottom : public TAnimateSpread {
public:
    TAnimateZoomBottom() : TAnimateSpread(sd_bottom, true) {}
};

// Turn about the horizontal (32) or vertical (80) axis, 2 degrees per step:
// 180 steps, the step count of the duration rules.
class TAnimateTurn : public TAnimateClass {
public:
    explicit TAnimateTurn(bool vertical) : FVertical(vertical) {}

protected:
    bool draw(int s, QImage& dest, const QImage& cur, const QImage& old) override;
    bool FVertical;

private:
    std::vector<int> FColumns;  // the source column of each turned column, kept from step to step
};
class TAnimateTurnHorizontal : public TAnimateTurn {
public:
    TAnimateTurnHorizontal() : TAnimateTurn(false) {}
};
class TAnimateTurnVertiacal : public TAnimateTurn {
public:
    TAnimateTurnVertiacal() : TAnimateTurn(true) {}
};

// Rectangle (62, 33, 63, 34): a band from the side as wide as W x sin s deg.
class TAnimateRangle : public TAnimateClass {
public:
    explicit TAnimateRangle(TSide side) : FSide(side) {}

protected:
    bool draw(int s, QImage& dest, const QImage& cur, const QImage& old) override;
    TSide FSide;
};
class TAnimateRangleLeft : public TAnimateRangle {
public:
    TAnimateRangleLeft() : TAnimateRangle(sd_left) {}
};
class TAnimateRangleTop : public TAnimateRangle {
public:
    TAnimateRangleTop() : TAnimateRangle(sd_top) {}
};
class TAnimateRangleRight : public TAnimateRangle {
public:
    TAnimateRangleRight() : TAnimateRangle(sd_right) {}
};
class TAnimateRangleBottom : public TAnimateRangle {
public:
    TAnimateRangleBottom() : TAnimateRangle(sd_bottom) {}
};

// Circle open (36) and close (35) about the middle; W + H steps, the radius
// growing evenly to R = round(sqrt((W/2)^2 + (H/2)^2)).
class TAnimateCircle : public TAnimateClass {
public:
    explicit TAnimateCircle(bool open) : FOpen(open) {}

protected:
    bool draw(int s, QImage& dest, const QImage& cur, const QImage& old) override;
    bool FOpen;
};
class TAnimateCircleOpen : public TAnimateCircle {
public:
    TAnimateCircleOpen() : TAnimateCircle(true) {}
};
class TAnimateCircleClose : public TAnimateCircle {
public:
    TAnimateCircleClose() : TAnimateCircle(false) {}
};

// Oblique (41, 42, 76, 77): pixels up to s steps (column plus row distance)
// from a corner; W + H steps. Corners: 0 top left, 1 top right, 2 bottom
// right, 3 bottom left.
class TAnimateOblique : public TAnimateClass {
public:
    explicit TAnimateOblique(int corner) : FCorner(corner) {}

protected:
    bool draw(int s, QImage& dest, const QImage& cur, const QImage& old) override;
    int FCorner;
};
class TAnimateOblique_fromLT : public TAnimateOblique {
public:
    TAnimateOblique_fromLT() : TAnimateOblique(0) {}
};
class TAnimateOblique_fromRT : public TAnimateOblique {
public:
    TAnimateOblique_fromRT() : TAnimateOblique(1) {}
};
class TAnimateOblique_fromRB : public TAnimateOblique {
public:
    TAnimateOblique_fromRB() : TAnimateOblique(2) {}
};
class TAnimateOblique_fromLB : public TAnimateOblique {
public:
    TAnimateOblique_fromLB() : TAnimateOblique(3) {}
};

// The polygon effects: sectors at a corner (along, inverse), sectors from the
// middle of a side (open, close) and clocks. Angles are whole degrees,
// clockwise from straight up. See sweep_polygon for how rays end.
enum class TSweep { along, inverse, open, close, clock_along, clock_inverse, clock2_along, clock2_inverse };
class TAnimateSweep : public TAnimateClass {
public:
    // corner_or_side: for along and inverse the corner (0 left bottom, 1 left
    // top, 2 right top, 3 right bottom); for open and close the side (TSide).
    TAnimateSweep(TSweep kind, int corner_or_side) : FKind(kind), FWhere(corner_or_side) {}

protected:
    bool draw(int s, QImage& dest, const QImage& cur, const QImage& old) override;
    TSweep FKind;
    int FWhere;
};
class TAnimateSectorAlong_LB : public TAnimateSweep {
public:
    TAnimateSectorAlong_LB() : TAnimateSweep(TSweep::along, 0) {}
};
class TAnimateSectorAlong_LT : public TAnimateSweep {
public:
    TAnimateSectorAlong_LT() : TAnimateSweep(TSweep::along, 1) {}
};
class TAnimateSectorAlong_RT : public TAnimateSweep {
public:
    TAnimateSectorAlong_RT() : TAnimateSweep(TSweep::along, 2) {}
};
class TAnimateSectorAlong_RB : public TAnimateSweep {
public:
    TAnimateSectorAlong_RB() : TAnimateSweep(TSweep::along, 3) {}
};
class TAnimateSectorInverse_LB : public TAnimateSweep {
public:
    TAnimateSectorInverse_LB() : TAnimateSweep(TSweep::inverse, 0) {}
};
class TAnimateSectorInverse_LT : public TAnimateSweep {
public:
    TAnimateSectorInverse_LT() : TAnimateSweep(TSweep::inverse, 1) {}
};
class TAnimateSectorInverse_RT : public TAnimateSweep {
public:
    TAnimateSectorInverse_RT() : TAnimateSweep(TSweep::inverse, 2) {}
};
class TAnimateSectorInverse_RB : public TAnimateSweep {
public:
    TAnimateSectorInverse_RB() : TAnimateSweep(TSweep::inverse, 3) {}
};
class TAnimateSectorOpen_left : public TAnimateSweep {
public:
    TAnimateSectorOpen_left() : TAnimateSweep(TSweep::open, sd_left) {}
};
class TAnimateSectorOpen_top : public TAnimateSweep {
public:
    TAnimateSectorOpen_top() : TAnimateSweep(TSweep::open, sd_top) {}
};
class TAnimateSectorOpen_right : public TAnimateSweep {
public:
    TAnimateSectorOpen_right() : TAnimateSweep(TSweep::open, sd_right) {}
};
class TAnimateSectorOpen_bottom : public TAnimateSweep {
public:
    TAnimateSectorOpen_bottom() : TAnimateSweep(TSweep::open, sd_bottom) {}
};
class TAnimateSectorClose_left : public TAnimateSweep {
public:
    TAnimateSectorClose_left() : TAnimateSweep(TSweep::close, sd_left) {}
};
class TAnimateSectorClose_top : public TAnimateSweep {
public:
    TAnimateSectorClose_top() : TAnimateSweep(TSweep::close, sd_top) {}
};
class TAnimateSectorClose_right : public TAnimateSweep {
public:
    TAnimateSectorClose_right() : TAnimateSweep(TSweep::close, sd_right) {}
};
class TAnimateSectorClose_bottom : public TAnimateSweep {
public:
    TAnimateSectorClose_bottom() : TAnimateSweep(TSweep::close, sd_bottom) {}
};
// The single clocks turn 2 degrees per step (180 steps, as the duration
// rules count them); the double clocks 1 degree over half a turn.
class TAnimateClock_along : public TAnimateSweep {
public:
    TAnimateClock_along() : TAnimateSweep(TSweep::clock_along, 0) {}
};
class TAnimateClock_inverse : public TAnimateSweep {
public:
    TAnimateClock_inverse() : TAnimateSweep(TSweep::clock_inverse, 0) {}
};
class TAnimateClock_double_along : public TAnimateSweep {
public:
    TAnimateClock_double_along() : TAnimateSweep(TSweep::clock2_along, 0) {}
};
class TAnimateClock_double_inverse : public TAnimateSweep {
public:
    TAnimateClock_double_inverse() : TAnimateSweep(TSweep::clock2_inverse, 0) {}
};

// Mosaic (45): 4 x 4 tiles in an order drawn at setRes; step s shows the
// first s + 1 tiles of it; ceil(W / 4) x ceil(H / 4) steps.
class TAnimateMosaics : public TAnimateClass {
public:
    explicit TAnimateMosaics(uint32_t seed) : FRng(seed) {}
    void setRes(const QImage& cur) override;

protected:
    bool draw(int s, QImage& dest, const QImage& cur, const QImage& old) override;

private:
    std::mt19937 FRng;
    std::vector<int> FOrder;  // tile numbers, row by row
    int FTilesX = 0, FTilesY = 0;
    std::vector<uint32_t> FMarked, FPick;  // per tile and per pixel of a row: all ones where shown
};

// Random (26): at setRes another registered effect numbered 1..79 is drawn
// (never 26 nor any other random effect) and does the work; without one the
// incoming picture is shown at once.
class TAnimateRandom : public IAnimateIntf {
public:
    TAnimateRandom(TAnimateMgr& mgr, uint32_t seed) : FMgr(mgr), FRng(seed) {}
    void setRes(const QImage& cur) override;
    bool animateExe(int step, QImage& dest, const QImage& old) override;
    bool isRandom() const override { return true; }
    // The effect number drawn at the last setRes, 0 when none.
    int chosen() const { return FChosen; }

private:
    TAnimateMgr& FMgr;
    std::mt19937 FRng;
    std::shared_ptr<IAnimateIntf> FWork;
    TAnimateBase FNone;
    int FChosen = 0;
};

// The polygon of a sweep from angle a0 clockwise to a1 (0 <= a1 - a0 <= 360)
// about a pivot in a W x H picture: the pivot, the end of the ray at a0, the
// picture corners strictly between the two rays, the end of the ray at a1.
//
// Ray ends: coordinates are pixel edges (pixel (x, y) is the unit square
// [x, x + 1) x [y, y + 1), the picture the rectangle [0, W] x [0, H]); a ray
// ends where it leaves that rectangle and its end is rounded to the nearest
// whole coordinate, a pixel corner (halves upwards). Polygons are filled
// without antialiasing, where a pixel belongs to a polygon when its centre
// lies inside, so only whole pixels of the two pictures ever show.
QPolygonF sweep_polygon(QPointF pivot, int a0, int a1, int w, int h);

}  // namespace sd
