/*
 * Paints the program icon with QPainter at 16 to 256 pixels, each from the same 256-unit drawing
 * scaled to size, and gathers the results into one QIcon.
 */
#include "ui/app_icon.h"

#include <QPainter>
#include <QPixmap>

namespace sd {

namespace {

// On a 256 × 256 canvas: post, foot, case, face and three groups of lit dots.
QPixmap draw(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are in 256 units; at size 16 the factor is 0.0625, so the case
    // rectangle from x 16 to 240 lands at 1 to 15.
    p.scale(size / 256.0, size / 256.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5b, 0x64, 0x70));
    // Shapes are painted back to front: post and foot first, then the case over the post's top,
    // then the darker face inside the case.
    p.drawRoundedRect(QRectF(118, 168, 20, 68), 4, 4);
    p.drawRoundedRect(QRectF(80, 226, 96, 16), 6, 6);
    p.setBrush(QColor(0x1e, 0x24, 0x2c));
    p.drawRoundedRect(QRectF(16, 40, 224, 136), 18, 18);
    p.setBrush(QColor(0x0b, 0x0e, 0x12));
    p.drawRoundedRect(QRectF(28, 52, 200, 112), 10, 10);
    struct Dots {
        QColor colour;
        std::initializer_list<QPointF> at;
    };
    const Dots groups[] = {
        {QColor(0xff, 0x3b, 0x2f), {{52, 80}, {76, 80}, {100, 80}, {52, 104}, {52, 128}, {76, 128}, {100, 128}, {100, 104}}},
        {QColor(0xff, 0xb0, 0x20), {{132, 80}, {132, 104}, {132, 128}, {156, 104}}},
        {QColor(0x2f, 0xd2, 0x6b), {{180, 80}, {204, 80}, {204, 104}, {180, 128}, {204, 128}, {180, 104}}},
    };
    for (const auto& g : groups) {
        p.setBrush(g.colour);
        // Every dot has a radius of 8 units around its listed centre.
        for (const QPointF& c : g.at) p.drawEllipse(c, 8, 8);
    }
    return pm;
}

}  // namespace

QIcon app_icon() {
    QIcon icon;
    // The icon holds one pixmap per size, so each view gets a pixmap drawn at its own size.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(draw(size));
    return icon;
}

}  // namespace sd
