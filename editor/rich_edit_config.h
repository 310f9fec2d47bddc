#pragma once
// "richedit.ini" beside the program: a JSON array whose entry 0 holds what
// every text editor shares and entries 1 .. 3 what the editor shows for each
// display kind of text items (fonts, sizes, rotation choices and switches).

#include "base/json.h"
#include "editor/editor_texts.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace sd {

inline const QString kRichEditIni = QStringLiteral("richedit.ini");

// The content written when the file is missing.
json default_richedit_config();
// The file's array. A missing file is created with the default content; a
// file that is not a JSON array (or too large) is left alone, logged, and the
// default content used.
json load_richedit_config(const QString& path);

struct TRotateChoice {
    QString name;
    int value = 0;
};

// What the text editor offers for one display kind.
struct TRichEditShow {
    QStringList fonts;
    std::vector<int> sizes;
    std::vector<TRotateChoice> rotates;
    bool simple_text = false;  // plain text in the document's font and colour, no runs
    bool font = true, size = true, size_auto = true, color = true, color_bg = true, bold = true, dir_rtl = true;
    bool align_h = true, align_v = true, rotate = true, align_rotate = true, space_line = true, space_font = true,
         type_space = true;
};

// Entry 0 merged with the entry of the kind (the kind's keys win). Fonts:
// the fixed list unless "font" gives one; sizes 8 .. 128 unless "size" gives
// a list; rotation choices 0, 90, 270 unless "rotate" gives them, the values
// 0, 90 and 270 always under the editor's own names. Switches are on unless
// set to 0, and nest: rotation alignment needs rotation, line spacing
// rotation alignment, character spacing line spacing, the spacing type
// character spacing.
TRichEditShow richedit_show(const json& config, int kind, const TEditorTexts& texts);

}  // namespace sd
