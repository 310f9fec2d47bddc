#pragma once
// The rich document editor of rich items (a text editor with a toolbar:
// font, pixel size, style, colours, alignment, right-to-left paragraphs,
// tables, lines, character and line spacing, character rotation) and the
// small font chooser of rich counters. The document is kept in the stored
// form of the rich renderer, so what the editor saves the item renders.

#include "base/bytes.h"
#include "editor/editor_widgets.h"
#include "program/model/items_rich.h"

#include <QTextCharFormat>
#include <QTextDocument>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QSpinBox;
class QTextEdit;
class QToolButton;

namespace sd {

class TLEDRich;
class TRichDocument;

class TMyRichEdit : public QWidget {
    Q_OBJECT
public:
    explicit TMyRichEdit(QWidget* parent = nullptr);

    // Which parts of the toolbar are offered (the editor settings RVE_*).
    void setShow(bool table, bool rightToLeft, bool line, bool backColor, bool vertical);
    // The reduced toolbar of the program editor: fonts, size, style, colours
    // and alignment only.
    void showSimpleLED();
    void loadLanguage(const TEditorTexts& texts);

    // The stored form of the document (save_rich_document).
    TBytes SaveToStream() const;
    // Replaces the document by a stored one; false with the reason (the
    // document unchanged) when the bytes are not one.
    bool LoadFromStream(const TBytes& stream, std::string* err = nullptr);
    // An empty document in the default font and colour.
    void Clear();
    const QTextDocument& document() const;
    QTextEdit& edit() { return *rve; }

    // Character rotation, degrees, kept modulo 360.
    void SetRotate(int angle);
    int GetRotate() const;
    bool HorizontalToVertical() const;
    void SetHorizontalToVertical(bool on);
    // Background colour of the shown item (Windows colour value).
    uint32_t BackColor() const;
    void SetBackColor(uint32_t colour);

    // The colour lists are filled through these (the program's colour
    // type); without a hook every colour is offered.
    void SetOnInitForeColorList(std::function<void(QComboBox&)> fn);
    void SetOnInitBackColorList(std::function<void(QComboBox&)> fn);
    void InitColorLists();

    // Fired after every change of the document or of the item options.
    std::function<void()> FOnChange;

    QCheckBox* cbHorizontalToVertical = nullptr;
    QComboBox* cboForeColor = nullptr;
    QComboBox* cboBackColor = nullptr;

private:
    void build();
    void set_document(TRichDocument* doc);
    void merge_format(const QTextCharFormat& f);
    void show_format(const QTextCharFormat& f);
    void show_block();
    void set_alignment(Qt::Alignment a);
    void insert_table(int rows, int columns);
    void changed();

    TEditorTexts FTexts;
    TLoading FLoading;
    TBytes FLoaded;  // the stored form the document was read from
    std::function<void(QComboBox&)> FInitFore, FInitBack;
    QTextEdit* rve = nullptr;
    QComboBox* cboFont = nullptr;
    QComboBox* cboSize = nullptr;
    QToolButton *btnBold = nullptr, *btnItalic = nullptr, *btnUnderline = nullptr;
    QToolButton *btnLeft = nullptr, *btnCenter = nullptr, *btnRight = nullptr, *btnJustify = nullptr;
    QToolButton *btnRTL = nullptr, *btnTable = nullptr, *btnLine = nullptr;
    QSpinBox* seCharSpace = nullptr;
    QComboBox* cboLineSpace = nullptr;
    QSpinBox* seRotate = nullptr;
    QWidget* FAdvanced = nullptr;  // parts left out of the reduced toolbar
    QWidget* FVertical = nullptr;  // rotation and horizontal-to-vertical
};

// New and stored documents start from one default font, so a stored
// document shown again is saved again unchanged.
TRichDocument* new_rich_document(QObject* parent = nullptr);
// What is typed into an empty document: the default font and colour.
QTextCharFormat rich_default_format(const QTextDocument& doc);

// Keeps an edited rich document in its item: the stored document, the angle
// modulo 360, the horizontal-to-vertical flag and the background colour;
// then renders the item again from page 0.
void save_rich_item(const TMyRichEdit& editor, TLEDRich& item);
// Shows a rich item's document and options in the editor (an empty or
// unreadable document gives an empty editor; false then tells why).
bool load_rich_item(TMyRichEdit& editor, const TLEDRich& item, std::string* err = nullptr);

// The font chooser of rich counters: font, size, colour and bold.
class TFontPanel : public QWidget {
    Q_OBJECT
public:
    explicit TFontPanel(QWidget* parent = nullptr);
    void loadLanguage(const TEditorTexts& texts);
    void setColours(const std::vector<TEditorColour>& colours);
    void setFont(const TRichFont& font);
    TRichFont font() const;
    std::function<void()> FOnChange;

private:
    void changed();
    TLoading FLoading;
    TRichFont FFont;
    QComboBox* cboFont = nullptr;
    QComboBox* cboSize = nullptr;
    QComboBox* cboColor = nullptr;
    QToolButton* btnBold = nullptr;
};

}  // namespace sd
