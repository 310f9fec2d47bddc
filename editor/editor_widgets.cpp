#include "editor/editor_widgets.h"

#include "program/raster/raster_bitmap.h"

#include <QPainter>
#include <QPixmap>

namespace sd {

QIcon colour_swatch(uint32_t colour) {
    QPixmap pm(16, 12);
    pm.fill(QColor::fromRgb(win_to_rgb(colour)));
    QPainter p(&pm);
    p.setPen(Qt::darkGray);
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    return QIcon(pm);
}

void fill_colour_box(QComboBox& box, const std::vector<TEditorColour>& colours, uint32_t current) {
    const QSignalBlocker block(&box);
    box.clear();
    for (const TEditorColour& c : colours) box.addItem(colour_swatch(c.value), c.name, QVariant::fromValue<uint>(c.value));
    if (!select_by_data(box, QVariant::fromValue<uint>(current)) && box.count() > 0) box.setCurrentIndex(0);
}

uint32_t current_colour(const QComboBox& box, uint32_t def) {
    const QVariant v = box.currentData();
    return v.isValid() ? v.toUInt() : def;
}

bool select_by_data(QComboBox& box, const QVariant& value) {
    for (int i = 0; i < box.count(); ++i)
        if (box.itemData(i) == value) {
            box.setCurrentIndex(i);
            return true;
        }
    return false;
}

}  // namespace sd
