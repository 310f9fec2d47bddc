#pragma once
// The editor's language texts applied to windows. The texts themselves live
// in the core (core/language/editor_texts.h), which the editor object uses
// headless.

#include "core/language/editor_texts.h"

#include <QString>

class QWidget;

namespace sd {

// Applies the texts of node `window` to the window and its named controls:
// the title from "caption", then every child widget whose object name has an
// entry (buttons, labels, check boxes, group boxes). Controls without an
// entry keep their text.
void apply_window_texts(QWidget& window, const TEditorTexts& texts, const QString& window_node);

}  // namespace sd
