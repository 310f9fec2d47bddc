#pragma once
// The editor's language texts: the node "MarqueePad" of the current language
// file, with the catalogue's Chinese text wherever the file has none, so a
// missing file or entry never leaves a control blank. Windows take their
// captions from a node named after them ("caption" and one child per
// control, named like the control's object name).

#include "base/xml_node.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class QWidget;

namespace sd {

class TEditorTexts {
public:
    // Catalogue texts only.
    TEditorTexts() = default;
    // The editor node of a loaded language document (root or "MarqueePad").
    explicit TEditorTexts(const FreeNode& language_root);
    // Loads a language file; catalogue texts when it cannot be read.
    static TEditorTexts from_file(const QString& path);

    // Text at a path below "MarqueePad": the file's, else the catalogue's,
    // else def.
    QString text(const QString& path, const QString& def = {}) const;
    // The eight colour names (Red, Lime, Yellow, Blue, Fuchsia, Aqua, White, Black).
    QStringList colour_names() const;

private:
    FreeNode FNode;  // "MarqueePad", or null
};

// Applies the texts of node `window` to the window and its named controls:
// the title from "caption", then every child widget whose object name has an
// entry (buttons, labels, check boxes, group boxes). Controls without an
// entry keep their text.
void apply_window_texts(QWidget& window, const TEditorTexts& texts, const QString& window_node);

// A colour offered by the editor's colour lists (Windows colour value).
struct TEditorColour {
    QString name;
    uint32_t value;
};
// The colours a program of colour type 0 (one colour), 1 (red and green) or
// 2 (full colour) can show: red; red, green, yellow; or all seven.
std::vector<TEditorColour> editor_colours(int colour_type, const TEditorTexts& texts);

}  // namespace sd
