#pragma once
// The preview surface: a simulated LED screen on which the editor shows a
// program, and on which the operator picks, moves and resizes regions. The
// surface itself knows nothing of programs: it asks its callbacks to paint
// the screen bitmap and the outlines, and hands mouse events to them in its
// own pixel coordinates.

#include "program/effects/led_dots.h"
#include "program/model/render_iface.h"

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <array>
#include <functional>

namespace sd {

// The eight handle points of a surface rectangle, in handle order: 1 top
// left, 2 bottom left, 3 top right, 4 bottom right, 5 top middle, 6 bottom
// middle, 7 left middle, 8 right middle (index 0 is handle 1).
std::array<QPoint, 8> handle_points(const QRect& rc);

class TLEDShow : public QWidget, public ILEDShow {
    Q_OBJECT
public:
    explicit TLEDShow(QWidget* parent = nullptr);
    ~TLEDShow() override;

    // Mouse events in surface pixels (left button only for down and up).
    std::function<void(int x, int y)> FOnMouseDown_ex;
    // Every move, the button held or not; returns the cursor to show.
    std::function<Qt::CursorShape(int x, int y)> FOnMouseMove_ex;
    std::function<void(int x, int y)> FOnMouseUp_ex;
    // Draws the program into the screen bitmap (screen size, black).
    std::function<void(QImage& screen)> FOnPainter_ex;
    // Draws outlines onto the surface after the LEDs.
    std::function<void(QPainter& canvas)> FOnPainterRect;

    int ZoomStep() const { return FZoomStep; }
    // Steps outside -1..4 are ignored.
    void SetZoomStep(int step);
    int ZoomSize() const { return FZoomSize; }
    int OriginalWidth() const { return FOriginalWidth; }
    int OriginalHeight() const { return FOriginalHeight; }
    bool IsLocked() const { return FIsLock; }

    void Refresh();
    // While locked the surface keeps showing what it showed last.
    void Lock() { FIsLock = true; }
    void UnLock() { FIsLock = false; }
    // Drops every callback (under the lock) and shows the empty screen.
    void showNone();
    // The surface rectangle of an LED rectangle at the current zoom.
    QRect getShowRect(const QRect& led) const { return show_rect(led, FZoomSize); }
    // Eight white 8 x 8 squares centred on the corners and edge midpoints.
    static void DrawDot8(QPainter& canvas, const QRect& rc);
    // Centres the surface in its parent, never at a negative position.
    void OnReSize();

    // The surface as painted now: the LEDs of the screen bitmap on the dot
    // texture with the outlines over them (what paintEvent puts on screen).
    const QImage& paint_frame();
    // The screen bitmap of the last painting.
    const QImage& MemBack() const { return FMemBack; }

    // --- ILEDShow ---------------------------------------------------------
    void set_original_size(int width, int height) override;
    void refresh() override { Refresh(); }
    void clear() override { showNone(); }
    bool loading() const override { return FbLoading; }
    void set_loading(bool on) override { FbLoading = on; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void resize_to_screen();
    void watch_parent();

    QImage FMemBack;
    QImage FWork;  // the surface: LEDs and outlines
    TLEDDots FDots;
    bool FIsLock = false;
    bool FbLoading = false;
    bool FMouseDowning = false;
    int FOriginalWidth = 128;
    int FOriginalHeight = 32;
    int FZoomStep = 1;
    int FZoomSize = zoom_size(1);
    QPointer<QWidget> FWatched;  // the parent whose size we follow
};

}  // namespace sd
