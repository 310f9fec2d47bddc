/*
 * Helpers shared by the editor windows. They create controls with object names, and those names
 * are the keys apply_window_texts uses. Colour lists keep each colour value as uint item data, so
 * select_by_data and current_colour can map between entries and values. The character-format
 * helpers feed toolbar boxes into a QTextEdit and read the cursor's format back into them. OK and
 * Cancel boxes are found again by their object name "buttons".
 */
#include "editor/editor_widgets.h"

#include "program/raster/raster_bitmap.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QIntValidator>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>

namespace sd {

QIcon colour_swatch(uint32_t colour) {
    QPixmap pm(16, 12);
    pm.fill(QColor::fromRgb(win_to_rgb(colour)));
    QPainter p(&pm);
    p.setPen(Qt::darkGray);
    // The rectangle is shrunk by one pixel because a one-pixel pen draws one pixel past the right
    // and bottom edges; this keeps the grey border inside the 16x12 pixmap.
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    return QIcon(pm);
}

void fill_colour_box(QComboBox& box, const std::vector<TEditorColour>& colours, uint32_t current) {
    // Blocks currentIndexChanged while refilling, so change handlers do not see the cleared box or
    // each added entry.
    const QSignalBlocker block(&box);
    box.clear();
    for (const TEditorColour& c : colours) box.addItem(colour_swatch(c.value), c.name, QVariant::fromValue<uint>(c.value));
    // With an empty colour list the box stays empty, and current_colour then returns its default.
    if (!select_by_data(box, QVariant::fromValue<uint>(current)) && box.count() > 0) box.setCurrentIndex(0);
}

uint32_t current_colour(const QComboBox& box, uint32_t def) {
    const QVariant v = box.currentData();
    // currentData is invalid when the box has no current entry, for example after it was cleared.
    return v.isValid() ? v.toUInt() : def;
}

bool select_by_data(QComboBox& box, const QVariant& value) {
    // The first matching entry wins. QVariant equality depends on type, so callers build the value
    // with the same type as the item data (uint for colours).
    for (int i = 0; i < box.count(); ++i)
        if (box.itemData(i) == value) {
            box.setCurrentIndex(i);
            return true;
        }
    return false;
}

QStringList default_editor_fonts() {
    return {QStringLiteral("黑体"), QStringLiteral("宋体"), QStringLiteral("楷体"), QStringLiteral("隶书"),
            QStringLiteral("微软雅黑"), QStringLiteral("幼圆"), QStringLiteral("华文琥珀")};
}

QComboBox* new_font_box(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    // NoInsert keeps typed font names out of the list; the typed text is still read through
    // currentTextChanged.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumContentsLength(6);
    box->addItems(default_editor_fonts());
    return box;
}

QComboBox* new_size_box(QWidget* parent, const char* name, const std::vector<int>& sizes) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    // Typed sizes must be integers from 1 to 1024; the validator is owned by the box. Each entry's
    // item data is its size as an int.
    box->setValidator(new QIntValidator(1, 1024, box));
    for (int s : sizes) box->addItem(QString::number(s), s);
    return box;
}

void merge_char_format(QTextEdit& edit, const QTextCharFormat& f) {
    QTextCursor c = edit.textCursor();
    // A selection takes the format directly; mergeCurrentCharFormat also sets the format that
    // newly typed text will use.
    if (c.hasSelection()) c.mergeCharFormat(f);
    edit.mergeCurrentCharFormat(f);
}

void show_char_format(const QTextCharFormat& f, QComboBox* font, QComboBox* size, QComboBox* colour) {
    const QStringList families = f.fontFamilies().toStringList();
    if (font && !families.isEmpty()) font->setCurrentText(families.front());
    // The pixel size is 0 when the format has none (for example a point-sized font), and the size
    // box is then left as it is.
    const int px = f.property(QTextFormat::FontPixelSize).toInt();
    if (size && px > 0) size->setCurrentText(QString::number(px));
    if (colour && f.hasProperty(QTextFormat::ForegroundBrush))
        select_by_data(*colour, QVariant::fromValue<uint>(rgb_to_win(f.foreground().color().rgb())));
}

QLabel* new_label(QWidget* parent, const char* name, QWidget* buddy) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    if (buddy) l->setBuddy(buddy);
    return l;
}

QPushButton* new_button(QWidget* parent, const char* name) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    // Without auto-default, pressing Enter in a dialog does not trigger this button.
    b->setAutoDefault(false);
    return b;
}

QDialogButtonBox* new_ok_cancel(QDialog* dialog) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // apply_ok_cancel_texts finds the box by this name, so the name must not change.
    box->setObjectName(QStringLiteral("buttons"));
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

void apply_ok_cancel_texts(QDialog& dialog, const TEditorTexts& texts) {
    auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttons"));
    // Dialogs without a box named "buttons" are left unchanged.
    if (!box) return;
    box->button(QDialogButtonBox::Ok)->setText(texts.text(QStringLiteral("Public/OK")));
    box->button(QDialogButtonBox::Cancel)->setText(texts.text(QStringLiteral("Public/Cancel")));
}

}  // namespace sd
