#pragma once
// The text editor of text items: the text as runs with font, colour, bold
// and underline, and the layout options of the item's text document (size,
// automatic size, background, right-to-left, rotation, alignments, spacing).
// "richedit.ini" decides which of them each display kind offers.

#include "base/json.h"
#include "editor/editor_widgets.h"
#include "editor/rich_edit_config.h"

#include <QTextCharFormat>
#include <QTextDocument>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QSpinBox;
class QTextEdit;
class QTimer;
class QToolButton;

namespace sd {

class TFrmRichEdit : public QWidget {
    Q_OBJECT
public:
    // config: the content of richedit.ini (load_richedit_config).
    explicit TFrmRichEdit(json config = default_richedit_config(), QWidget* parent = nullptr);

    void loadLanguage(const TEditorTexts& texts);
    // The colours the program's colour type can show.
    void setColours(const std::vector<TEditorColour>& colours);
    // Configures the controls for a display kind (1 .. 3).
    void show_edit(int kind);

    // Shows a text document (the item's text object).
    void load_data(const json& doc);
    // The document as edited: the loaded one with the edited keys replaced.
    json save_data() const;
    // Shows the text of a document: its runs, or its text in the
    // document's font, colour and bold.
    void set_text_json(const json& doc);
    // The runs of the edited text: a run ends where font, colour, bold or
    // underline change and after every line break ("\n").
    json get_text_json() const;
    // "%d/%d": bytes used of the largest text a device takes.
    void show_count_text(int used, int maximum);
    // Raises a pending change event now (the editor window before saving).
    void commit();

    // Raised once a short while after the last edit.
    std::function<void()> FOnChange;
    // Asked before automatic size is switched on; ok false refuses it.
    std::function<void(bool on, bool& ok)> FOn_auto_size;

    QTextEdit& edit() { return *rchText; }

private:
    void build();
    void edited();
    void merge_format(const QTextCharFormat& f);
    void show_format(const QTextCharFormat& f);
    void fill_rotates();
    QTextCharFormat run_format(const json& run, const json& doc) const;

    json FConfig;
    json FDoc = json::object();
    TEditorTexts FTexts;
    TRichEditShow FShow;
    int FKind = 2;
    TLoading FLoading;
    QTimer* FTimer = nullptr;
    QTextEdit* rchText = nullptr;
    QComboBox *cboFont = nullptr, *cboSize = nullptr, *cboColor = nullptr, *cboColorBg = nullptr;
    QCheckBox *cbAutoSize = nullptr, *cbRTL = nullptr;
    QToolButton *btnBold = nullptr, *btnMark = nullptr;
    QComboBox *cboAlignH = nullptr, *cboAlignV = nullptr, *cboRotate = nullptr, *cboAlignRotate = nullptr,
              *cboTypeSpace = nullptr;
    QSpinBox *seSpaceLine = nullptr, *seSpaceFont = nullptr;
    QLabel* lbCount = nullptr;
    std::vector<std::pair<QWidget*, QWidget*>> FLabelled;  // label, control
};

}  // namespace sd
