#include "editor/program_show.h"

#include "editor/led_show.h"
#include "program/effects/led_dots.h"
#include "program/effects/program_paint.h"
#include "program/model/led_program.h"
#include "program/model/program_settings.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPen>
#include <algorithm>
#include <chrono>

namespace sd {

namespace {

// The boxes of the handles, in handle order.
std::array<QRect, 8> handle_boxes(const QRect& rc) {
    const std::array<QPoint, 8> pts = handle_points(rc);
    std::array<QRect, 8> boxes;
    for (size_t i = 0; i < 8; ++i) {
        const bool corner = i < 4, across = i == 4 || i == 5;  // top and bottom midpoints are wide
        const int w = corner ? 4 : (across ? 8 : 4), h = corner ? 4 : (across ? 4 : 8);
        boxes[i] = QRect(pts[i].x() - w / 2, pts[i].y() - h / 2, w, h);
    }
    return boxes;
}

// A coordinate on the grid of whole size increments: the last pixel of the
// step of zoom x increment pixels it falls in.
int snap(int c, int zoom) {
    const int64_t m = int64_t(zoom) * std::max(1, program_settings().size_increment);
    const int64_t n = int64_t(c) + 1;
    const int64_t up = n >= 0 ? (n + m - 1) / m : -((-n) / m);  // ceil(n / m)
    return int(up * m - 1);
}
QPoint snap(QPoint p, int zoom) { return {snap(p.x(), zoom), snap(p.y(), zoom)}; }

QRect screen_rect(const TLEDRegion& r, int zoom) { return show_rect(r.bound_rect(), zoom); }

bool on_region(const TLEDRegion& r, int zoom, QPoint p) {
    const QRect rc = screen_rect(r, zoom);
    return rc.contains(p) || handle_at(rc, p) != 0;
}

// The cursor of a handle: diagonal arrows on the corners, straight ones on
// the edge midpoints, the four-way arrow for the whole region (0).
Qt::CursorShape cursor_of(int handle) {
    static constexpr Qt::CursorShape kCursors[9] = {
        Qt::SizeAllCursor,  Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor,
        Qt::SizeVerCursor, Qt::SizeVerCursor,   Qt::SizeHorCursor,   Qt::SizeHorCursor};
    return kCursors[std::clamp(handle, 0, 8)];
}

// One side of a region dragged by d: the start edge (left or top) moves
// while the far edge stays, or the far edge moves while the start stays, or
// both move; always within the client span [lo, hi) and never below the
// smallest side.
void drag_side(int& pos, int& len, int d, bool start, bool end, int lo, int hi, int min_len) {
    const int64_t far = int64_t(pos) + len;
    if (start && end) {
        pos = int(std::max<int64_t>(lo, std::min<int64_t>(int64_t(pos) + d, int64_t(hi) - len)));
        return;
    }
    if (start) {
        const int64_t p = std::max<int64_t>(lo, std::min<int64_t>(int64_t(pos) + d, far - min_len));
        len = int(far - p);
        pos = int(p);
    } else if (end) {
        len = int(std::max<int64_t>(min_len, std::min<int64_t>(int64_t(len) + d, int64_t(hi) - pos)));
    }
}

}  // namespace

int64_t steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int handle_at(const QRect& rc, QPoint p) {
    const std::array<QRect, 8> boxes = handle_boxes(rc);
    for (size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].contains(p)) return int(i) + 1;
    return 0;
}

void SetLEDShow(TLEDProgram& program, TLEDShow& show, TMsClock clock) {
    if (!clock) clock = steady_ms;
    show.Lock();
    TLEDShow* s = &show;
    TLEDProgram* p = &program;
    show.FOnMouseDown_ex = [p, s, clock](int x, int y) { program_mouse_down(*p, s->ZoomSize(), QPoint(x, y), clock()); };
    show.FOnMouseMove_ex = [p, s, clock](int x, int y) {
        return program_mouse_move(*p, s->ZoomSize(), QPoint(x, y), clock());
    };
    show.FOnMouseUp_ex = [p](int, int) { program_mouse_up(*p); };
    show.FOnPainter_ex = [p](QImage& screen) { paint_program(*p, screen); };
    show.FOnPainterRect = [p, s](QPainter& canvas) { paint_outlines(*p, s->ZoomSize(), canvas); };
    show.UnLock();
    program.FLEDShow = &show;
    show.set_original_size(program.Width(), program.Height());
    show.Refresh();
}

void program_mouse_down(TLEDProgram& program, int zoom, QPoint p, int64_t now) {
    if (program.FIsPreview) return;
    TLEDRegion* cur = program.getCurRegion();
    if (!cur || !on_region(*cur, zoom, p)) {
        const auto& regions = program.FListRegion;
        const auto hit = std::find_if(regions.begin(), regions.end(),
                                      [&](const auto& r) { return screen_rect(*r, zoom).contains(p); });
        if (hit == regions.end()) return;
        const int index = int(hit - regions.begin());
        program.setCurRegion(index);
        program.Refresh();
        if (program.FOnRegionChanged) program.FOnRegionChanged(index);
        cur = program.getCurRegion();
        if (!cur) return;
    }
    program.FPushDriect = handle_at(screen_rect(*cur, zoom), p);
    program.FOldP = snap(p, zoom);
    program.FPushTick = now;
    program.FIsPush = true;
}

Qt::CursorShape program_mouse_move(TLEDProgram& program, int zoom, QPoint p, int64_t now) {
    TLEDRegion* cur = program.FIsPreview ? nullptr : program.getCurRegion();
    if (!cur) return Qt::ArrowCursor;
    if (!program.FIsPush) {
        const QRect rc = screen_rect(*cur, zoom);
        const int h = handle_at(rc, p);
        return h != 0 || rc.contains(p) ? cursor_of(h) : Qt::ArrowCursor;
    }
    const Qt::CursorShape shape = cursor_of(program.FPushDriect);
    if (program.FbAuto_adapt || now - program.FPushTick < kPressHoldOffMs) return shape;
    const QPoint q = snap(p, zoom);
    const int dx = (q.x() - program.FOldP.x()) / zoom, dy = (q.y() - program.FOldP.y()) / zoom;
    if (dx == 0 && dy == 0) return shape;
    // Which edges each handle drags: left, right, top, bottom.
    struct Edges {
        bool l, r, t, b;
    };
    static constexpr Edges kEdges[9] = {
        {true, true, true, true},     // 0 the whole region
        {true, false, true, false},   // 1 top left
        {true, false, false, true},   // 2 bottom left
        {false, true, true, false},   // 3 top right
        {false, true, false, true},   // 4 bottom right
        {false, false, true, false},  // 5 top
        {false, false, false, true},  // 6 bottom
        {true, false, false, false},  // 7 left
        {false, true, false, false},  // 8 right
    };
    const Edges e = kEdges[std::clamp(program.FPushDriect, 0, 8)];
    const int min_side = cur->min_side();
    int l = cur->Left(), t = cur->Top(), w = cur->Width(), h = cur->Height();
    drag_side(l, w, dx, e.l, e.r, program.ClientLeft(), program.ClientLeft() + program.ClientWidth(), min_side);
    drag_side(t, h, dy, e.t, e.b, program.ClientTop(), program.ClientTop() + program.ClientHeight(), min_side);
    cur->set_rect_raw(l, t, w, h);
    program.CheckPosition(cur);
    program.FOldP = q;
    program.Refresh();
    return shape;
}

void program_mouse_up(TLEDProgram& program) {
    if (!program.FIsPush) return;
    program.FIsPush = false;
    TLEDRegion* cur = program.getCurRegion();
    if (!cur || program.FIsPreview) return;
    // Items are drawn for the region's size again only once the drag ends.
    if (program.FPushDriect != 0) cur->OnSizeChange();
    if (program.FOnRegionRCChanged) program.FOnRegionRCChanged();
    program.Refresh();
}

void paint_outlines(const TLEDProgram& program, int zoom, QPainter& canvas) {
    if (program.FIsPreview) return;
    const TLEDRegion* cur = program.getCurRegion();
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(QPen(QColor(128, 128, 128), 1, Qt::DotLine));
    for (const auto& r : program.FListRegion)
        if (r.get() != cur) canvas.drawRect(screen_rect(*r, zoom).adjusted(0, 0, -1, -1));
    if (!cur) return;
    const QRect rc = screen_rect(*cur, zoom);
    canvas.setPen(QPen(QGuiApplication::palette().color(QPalette::Base), 1, Qt::SolidLine));
    canvas.drawRect(rc.adjusted(0, 0, -1, -1));
    TLEDShow::DrawDot8(canvas, rc);
}

}  // namespace sd
