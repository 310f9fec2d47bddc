/*
 * Sets a window's title and control texts from the language texts. Keys are the window node plus
 * "/" plus a child's object name, so node "fmTimeEdit" and child "lbBegin" look up
 * "fmTimeEdit/lbBegin".
 */
#include "editor/editor_texts.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

namespace sd {

void apply_window_texts(QWidget& window, const TEditorTexts& texts, const QString& window_node) {
    const QString title = texts.text(window_node + QStringLiteral("/caption"));
    if (!title.isEmpty()) window.setWindowTitle(title);
    // findChildren is recursive, so controls inside nested panels are reached too. Unnamed
    // widgets, empty texts and widget types other than these three are skipped.
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (w->objectName().isEmpty()) continue;
        const QString t = texts.text(window_node + u'/' + w->objectName());
        if (t.isEmpty()) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            b->setText(t);
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            l->setText(t);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            g->setTitle(t);
        }
    }
}

}  // namespace sd
