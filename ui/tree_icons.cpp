/*
 * Paints each tree icon with QPainter into a transparent 16x16 antialiased pixmap. tree_icon draws
 * all seven the first time any is asked for and keeps them in a function-local static array. It
 * returns references into that array, which stay valid for the rest of the program.
 */
#include "ui/tree_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>

namespace sd {

namespace {

constexpr int kSize = 16;

// Paired enumerators share one drawing and differ only in a colour or the inner dot.
QIcon draw(TTreeIcon which) {
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    switch (which) {
    case TTreeIcon::unit:  // a building
        p.setPen(QPen(QColor(60, 80, 120), 1));
        p.setBrush(QColor(150, 175, 215));
        p.drawRect(3, 2, 10, 13);
        p.setBrush(QColor(250, 250, 220));
        // Windows fall at y 4, 7 and 10 and x 5 and 9, giving a grid of six.
        for (int y = 4; y < 13; y += 3)
            for (int x = 5; x < 12; x += 4) p.drawRect(x, y, 2, 1);
        break;
    case TTreeIcon::group: {  // a folder
        QPainterPath path;
        path.moveTo(1, 4);
        path.lineTo(6, 4);
        path.lineTo(7, 6);
        path.lineTo(15, 6);
        path.lineTo(15, 14);
        path.lineTo(1, 14);
        path.closeSubpath();
        p.setPen(QPen(QColor(150, 110, 30), 1));
        p.setBrush(QColor(240, 200, 90));
        p.drawPath(path);
        break;
    }
    case TTreeIcon::dev_online:
    case TTreeIcon::dev_offline: {  // a sign on a post, green when it answers
        const bool on = which == TTreeIcon::dev_online;
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.setBrush(QColor(30, 30, 30));
        p.drawRect(1, 3, 14, 8);
        p.setPen(Qt::NoPen);
        p.setBrush(on ? QColor(40, 210, 60) : QColor(140, 140, 140));
        // Lamps are centred at x 3.5, 6.5, 9.5 and 12.5, so four of them across the sign.
        for (int x = 3; x < 14; x += 3) p.drawEllipse(QPointF(x + 0.5, 7), 1.2, 1.2);
        p.setBrush(QColor(90, 90, 90));
        p.drawRect(7, 11, 2, 4);
        break;
    }
    case TTreeIcon::selected:
    case TTreeIcon::unselected: {  // a round mark, filled when chosen
        p.setPen(QPen(QColor(60, 90, 150), 1.5));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
        if (which == TTreeIcon::selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(40, 110, 220));
            p.drawEllipse(QPointF(8, 8), 3, 3);
        }
        break;
    }
    case TTreeIcon::task:  // a sheet with lines
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(Qt::white);
        p.drawRect(3, 1, 10, 14);
        // Lines at y 4, 7, 10 and 13 give four lines of text on the sheet.
        for (int y = 4; y < 14; y += 3) p.drawLine(5, y, 11, y);
        break;
    }
    // The painter is ended before the pixmap is copied into the icon.
    p.end();
    return QIcon(pm);
}

}  // namespace

const QIcon& tree_icon(TTreeIcon which) {
    // The count 7 and the cast TTreeIcon(i) rely on the enumerators running 0 to 6 in declared
    // order; a new icon needs both the size and the loop bound raised.
    static const std::array<QIcon, 7> icons = [] {
        std::array<QIcon, 7> a;
        for (int i = 0; i < 7; ++i) a[size_t(i)] = draw(TTreeIcon(i));
        return a;
    }();
    return icons[size_t(which)];
}

}  // namespace sd
