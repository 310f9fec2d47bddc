#pragma once
// What the program editor window's source files share.

#include <QObject>
#include <QSpinBox>
#include <QString>
#include <functional>

namespace sd::editor_window {

// The window's node in the language file.
inline const QString kNode = QStringLiteral("frmEditor");
inline constexpr const char* kVersion = "1.0.0.3";

inline QSpinBox* new_spin(QWidget* parent, const char* name, int lo, int hi) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(lo, hi);
    s->setAccelerated(true);
    return s;
}

template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

// A field applied when it loses the focus or on Enter, not on every step.
inline void on_finished(QSpinBox* s, std::function<void()> fn) {
    s->setKeyboardTracking(false);
    QObject::connect(s, &QSpinBox::editingFinished, s, std::move(fn));
}

}  // namespace sd::editor_window
