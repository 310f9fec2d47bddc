#pragma once
// Font families named in program documents (mostly the usual Chinese Windows
// font names) mapped to fonts installed here, through one substitution table.
// A name that is neither in the table nor installed falls back to the default
// chain, so text always renders with some installed font.

#include <QString>
#include <QStringList>

namespace sd {

// The candidate families for a document font name, best first (the table's
// entries; the name itself for names the table does not know).
QStringList font_candidates(const QString& name);

// The installed family to use for a document font name. Needs a
// QGuiApplication; without one the name comes back unchanged.
QString map_font_family(const QString& name);

// Narrow fonts whose average character width is a quarter of the size
// instead of half of it.
bool is_narrow_font(const QString& name);

// Forgets the installed-family list (after fonts were added at run time).
void reset_font_map();

}  // namespace sd
