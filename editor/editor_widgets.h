#pragma once
// Small pieces shared by the editor's windows: colour and value lists in
// combo boxes, and the guard that keeps change handlers quiet while controls
// are filled from the model.

#include "editor/editor_texts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QIcon>
#include <QTextCharFormat>
#include <QVariant>

class QDialog;
class QLabel;
class QPushButton;
class QTextEdit;

namespace sd {

// A swatch of a Windows colour value for list entries.
QIcon colour_swatch(uint32_t colour);
// Replaces the entries of box by the colours (value as item data) and picks
// `current` when listed, else the first entry.
void fill_colour_box(QComboBox& box, const std::vector<TEditorColour>& colours, uint32_t current);
// The item data of the current entry as a colour (def when none).
uint32_t current_colour(const QComboBox& box, uint32_t def = 0x0000FF);
// Picks the entry whose item data equals value; false (selection kept) when none has it.
bool select_by_data(QComboBox& box, const QVariant& value);

// Fonts offered by the editors unless a configuration gives others.
QStringList default_editor_fonts();
// An editable list of the editor fonts, and one of pixel sizes.
QComboBox* new_font_box(QWidget* parent, const char* name);
QComboBox* new_size_box(QWidget* parent, const char* name, const std::vector<int>& sizes);
// Merges a character format into the selection and into what is typed next.
void merge_char_format(QTextEdit& edit, const QTextCharFormat& f);
// Shows a character format's font, pixel size and colour in the boxes that
// are given (null ones are skipped).
void show_char_format(const QTextCharFormat& f, QComboBox* font, QComboBox* size, QComboBox* colour);

// A named label (the buddy gets the focus of its shortcut) and a named
// button that is not the dialog's default.
QLabel* new_label(QWidget* parent, const char* name, QWidget* buddy = nullptr);
QPushButton* new_button(QWidget* parent, const char* name);

// OK and Cancel of a dialog (object name "buttons"), wired to accept and
// reject, and their language texts.
QDialogButtonBox* new_ok_cancel(QDialog* dialog);
void apply_ok_cancel_texts(QDialog& dialog, const TEditorTexts& texts);

// Counts nested fillings; handlers return at once while one is active.
class TLoading {
public:
    class Scope {
    public:
        explicit Scope(TLoading& l) : l_(l) { ++l_.depth_; }
        ~Scope() { --l_.depth_; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        TLoading& l_;
    };
    bool active() const { return depth_ > 0; }

private:
    int depth_ = 0;
};

}  // namespace sd
