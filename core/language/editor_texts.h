#pragma once
// The editor's language texts: the node "MarqueePad" of the current language
// file, with the catalogue's Chinese text wherever the file has none, so a
// missing file or entry never leaves a control blank. Windows take their
// captions from a node named after them ("caption" and one child per
// control, named like the control's object name). Headless: the core's
// editor object and the editor's windows share it.

#include "base/xml_node.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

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
    // A message of the node "Message".
    QString message(const QString& key, const QString& def = {}) const { return text(QStringLiteral("Message/") + key, def); }
    // The eight colour names (Red, Lime, Yellow, Blue, Fuchsia, Aqua, White, Black).
    QStringList colour_names() const;
    // Whether the texts come from a file that has the editor's node.
    bool has_node() const { return bool(FNode); }

private:
    FreeNode FNode;  // "MarqueePad", or null
};

// A colour offered by the editor's colour lists (Windows colour value).
struct TEditorColour {
    QString name;
    uint32_t value;
};
// The colours a program of colour type 0 (one colour), 1 (red and green) or
// 2 (full colour) can show: red; red, green, yellow; or all seven.
std::vector<TEditorColour> editor_colours(int colour_type, const TEditorTexts& texts);

}  // namespace sd
