/*
 * A widget that shows the sign's screen at a zoom, centred in its parent, and passes mouse input
 * to handlers set from outside. Each paint fills an original-size RGB32 back buffer with black and
 * lets FOnPainter_ex draw on it. FDots.paint then turns that buffer into FWork at FZoomSize, and
 * FOnPainterRect draws on the result. While locked, an existing FWork is reused. An event filter
 * on the parent re-centres the widget on each parent resize and moves to a new parent when it
 * changes.
 */
#include "editor/led_show.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <algorithm>

namespace sd {

// Returns the eight grab handles: the four corners, then the midpoints of the top, bottom, left
// and right edges. right() and bottom() are the last pixels inside, so for QRect(0,0,10,10) the
// corners are at 0 and 9 and the midpoints at 4.
std::array<QPoint, 8> handle_points(const QRect& rc) {
    const int x0 = rc.left(), x1 = rc.right(), y0 = rc.top(), y1 = rc.bottom();
    const int mx = x0 + (x1 - x0) / 2, my = y0 + (y1 - y0) / 2;
    return {QPoint(x0, y0), QPoint(x0, y1), QPoint(x1, y0), QPoint(x1, y1),
            QPoint(mx, y0), QPoint(mx, y1), QPoint(x0, my), QPoint(x1, my)};
}

TLEDShow::TLEDShow(QWidget* parent) : QWidget(parent) {
    // The frame covers every pixel: Qt need not clear behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // Sizes the widget from the default size and zoom, then watches the parent, if there is one,
    // to keep it centred.
    resize_to_screen();
    watch_parent();
}

TLEDShow::~TLEDShow() {
    if (FWatched) FWatched->removeEventFilter(this);
}

void TLEDShow::SetZoomStep(int step) {
    const int z = zoom_size(step);
    // A step for which zoom_size gives 0 is ignored, as is the current step.
    if (z == 0 || step == FZoomStep) return;
    FZoomStep = step;
    FZoomSize = z;
    resize_to_screen();
    Refresh();
}

void TLEDShow::set_original_size(int width, int height) {
    // Sizes are clamped to at least 1, so the back buffer always has pixels.
    width = std::max(1, width);
    height = std::max(1, height);
    if (width == FOriginalWidth && height == FOriginalHeight) return;
    FOriginalWidth = width;
    FOriginalHeight = height;
    resize_to_screen();
}

void TLEDShow::resize_to_screen() {
    setFixedSize(show_size(QSize(FOriginalWidth, FOriginalHeight), FZoomSize));
    OnReSize();
}

void TLEDShow::Refresh() {
    // Repaints are skipped while FbLoading is set.
    if (FbLoading) return;
    update();
}

void TLEDShow::showNone() {
    // Under the lock, every handler is dropped and a pending press is forgotten, so a later
    // release reaches no handler.
    Lock();
    FOnMouseDown_ex = nullptr;
    FOnMouseMove_ex = nullptr;
    FOnMouseUp_ex = nullptr;
    FOnPainter_ex = nullptr;
    FOnPainterRect = nullptr;
    FMouseDowning = false;
    UnLock();
    unsetCursor();
    Refresh();
}

void TLEDShow::DrawDot8(QPainter& canvas, const QRect& rc) {
    // Draws each handle as an 8×8 white square centred on its point.
    for (const QPoint& p : handle_points(rc)) canvas.fillRect(QRect(p.x() - 4, p.y() - 4, 8, 8), Qt::white);
}

void TLEDShow::OnReSize() {
    QWidget* parent = parentWidget();
    if (!parent) return;
    // A widget larger than its parent sits at 0 on that axis instead of at a negative offset.
    move(std::max(0, (parent->width() - width()) / 2), std::max(0, (parent->height() - height()) / 2));
}

const QImage& TLEDShow::paint_frame() {
    // While locked, a finished frame is reused, so the paint handlers are not called again.
    if (FIsLock && !FWork.isNull()) return FWork;
    const QSize screen(FOriginalWidth, FOriginalHeight);
    // The back buffer is reallocated only when its size or format changed.
    if (FMemBack.size() != screen || FMemBack.format() != QImage::Format_RGB32)
        FMemBack = QImage(screen, QImage::Format_RGB32);
    FMemBack.fill(Qt::black);
    if (FOnPainter_ex) FOnPainter_ex(FMemBack);
    FDots.paint(FMemBack, FZoomSize, FWork);
    if (FOnPainterRect && !FWork.isNull()) {
        QPainter canvas(&FWork);
        FOnPainterRect(canvas);
    }
    return FWork;
}

void TLEDShow::paintEvent(QPaintEvent* event) {
    const QImage& frame = paint_frame();
    QPainter p(this);
    if (frame.isNull()) {
        p.fillRect(event->rect(), Qt::black);
        return;
    }
    // Only the damaged rectangle is copied, from the same rectangle of the frame.
    p.drawImage(event->rect().topLeft(), frame, event->rect());
}

void TLEDShow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    FMouseDowning = true;
    const QPoint p = event->position().toPoint();
    if (FOnMouseDown_ex) FOnMouseDown_ex(p.x(), p.y());
}

void TLEDShow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const Qt::CursorShape shape = FOnMouseMove_ex ? FOnMouseMove_ex(p.x(), p.y()) : Qt::ArrowCursor;
    if (cursor().shape() != shape) setCursor(shape);
}

void TLEDShow::mouseReleaseEvent(QMouseEvent* event) {
    // A release without a left press on this widget is ignored, so FOnMouseUp_ex sees only the
    // ends of presses that were seen here.
    if (event->button() != Qt::LeftButton || !FMouseDowning) return;
    FMouseDowning = false;
    const QPoint p = event->position().toPoint();
    if (FOnMouseUp_ex) FOnMouseUp_ex(p.x(), p.y());
}

void TLEDShow::watch_parent() {
    // Moves the filter from the old parent to the new one and re-centres; a call with the same
    // parent does nothing.
    if (FWatched == parentWidget()) return;
    if (FWatched) FWatched->removeEventFilter(this);
    FWatched = parentWidget();
    if (FWatched) FWatched->installEventFilter(this);
    OnReSize();
}

bool TLEDShow::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) watch_parent();
    return QWidget::event(event);
}

bool TLEDShow::eventFilter(QObject* watched, QEvent* event) {
    // A parent resize re-centres the widget, and the event is still passed on.
    if (watched == FWatched && event->type() == QEvent::Resize) OnReSize();
    return QWidget::eventFilter(watched, event);
}

}  // namespace sd
