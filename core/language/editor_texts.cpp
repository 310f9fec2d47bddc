/*
 * Gives the editor its texts from the "MarqueePad" node of a language document, falling back first
 * to the catalogue's Chinese default for the same path and then to the caller's default. Colour
 * lists pair the translated colour names with fixed colour values by position.
 */
#include "core/language/editor_texts.h"

#include "core/language/language.h"

namespace sd {

namespace {

const QString kEditorNode = QStringLiteral("MarqueePad");

bool usable(const FreeNode& n) { return n && n->IsValid(); }

}  // namespace

// A null or invalid root leaves FNode null, so every lookup answers with the catalogue or the
// caller's default.
TEditorTexts::TEditorTexts(const FreeNode& language_root) {
    if (!usable(language_root)) return;
    // The node is accepted either as the document root itself or as a direct child found by name.
    FNode = language_root->NodeName() == kEditorNode ? language_root : language_root->SelectSingleNode(kEditorNode);
    if (!usable(FNode)) FNode.reset();
}

TEditorTexts TEditorTexts::from_file(const QString& path) {
    FreeNode doc = load_xml_document(path);
    return TEditorTexts(doc);
}

QString TEditorTexts::text(const QString& path, const QString& def) const {
    // The catalogue is keyed by the full path from the root, so "Message/x" is looked up as
    // "MarqueePad/Message/x".
    QString fallback = catalogue_default(kEditorNode + u'/' + path);
    if (fallback.isEmpty()) fallback = def;
    return FNode ? FNode->GetNodeText(path, fallback) : fallback;
}

QStringList TEditorTexts::colour_names() const {
    QStringList out;
    // Each key doubles as its own default, so a name with neither a file entry nor a catalogue
    // entry shows in English.
    for (const char* key : kEditorColourKeys) out << text(QStringLiteral("Setting/Color/") + QLatin1String(key), QLatin1String(key));
    return out;
}

std::vector<TEditorColour> editor_colours(int colour_type, const TEditorTexts& texts) {
    static const uint32_t kValues[7] = {0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    const QStringList names = texts.colour_names();
    // Colour type 0 or below gives 1 entry, 1 gives 3 and any other value gives 7. For example,
    // type 1 takes names 0..2 with values 0..2 of kValues, while the eighth name is never offered
    // here.
    const int n = colour_type <= 0 ? 1 : colour_type == 1 ? 3 : 7;
    std::vector<TEditorColour> out;
    for (int i = 0; i < n; ++i) out.push_back({names[i], kValues[i]});
    return out;
}

}  // namespace sd
