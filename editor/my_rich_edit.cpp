/*
 * Builds the rich item editor: a toolbar over a QTextEdit whose document is made by
 * new_rich_document. Toolbar changes become character or block formats merged at the cursor, and
 * the cursor's format flows back through show_format and show_block to set the toolbar. Every
 * update made by code runs inside a TLoading scope, so the handlers, which return early while it
 * is active, neither write formats back nor fire FOnChange. LoadFromStream keeps the loaded bytes
 * so that SaveToStream can return them while the document is unmodified. save_rich_item and
 * load_rich_item copy editor state to and from a TLEDRich, and TFontPanel keeps a TRichFont in
 * step with its four controls.
 */
#include "editor/my_rich_edit.h"

#include "program/model/items_graphic.h"
#include "program/render/rich_document.h"

#include "program/raster/raster_bitmap.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <QTextTable>
#include <QToolButton>
#include <QVBoxLayout>

namespace sd {

namespace {

// Object name of the editor, also passed to apply_window_texts as the node of this widget's texts.
const QString kNode = QStringLiteral("MyRichEdit");
// Pixel size of a new document's default font and of rich_default_format; both use it so typed
// text matches the document default.
constexpr int kDefaultPixelSize = 16;
// Pixel sizes offered by the size boxes; the size handler applies any positive number in the box
// text and ignores zero or non-numeric text.
const std::vector<int> kSizes = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 28, 32, 36, 40, 48, 56, 64, 72, 96, 128};
// Line heights in percent, kept as item data and applied as proportional heights; show_block
// selects the first entry (100) when a block's height is not among them.
const int kLineSpaces[] = {100, 115, 150, 200, 250, 300};


// Buttons take focus by Tab only, not by click, so clicking one leaves keyboard focus in the text.
QToolButton* tool(QWidget* parent, const char* name, const QString& text, bool checkable) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// The full colour list with black first, for backgrounds.
std::vector<TEditorColour> back_colours(const TEditorTexts& texts) {
    // The entry with data 0 comes first; the background handler treats 0 as no background and
    // clears the property instead of painting a colour.
    std::vector<TEditorColour> out{{texts.colour_names().value(7), 0}};
    for (const TEditorColour& c : editor_colours(2, texts)) out.push_back(c);
    return out;
}

}  // namespace

// --- TMyRichEdit ------------------------------------------------------------------

TMyRichEdit::TMyRichEdit(QWidget* parent) : QWidget(parent) {
    // Clear needs the text edit made by build, since it installs a document into it; loadLanguage
    // then fills the colour lists.
    setObjectName(kNode);
    build();
    Clear();
    loadLanguage(FTexts);
}

void TMyRichEdit::build() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(2);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(2);
    top->addLayout(bar);

    cboFont = new_font_box(this, "cboFont");
    cboSize = new_size_box(this, "cboSize", kSizes);
    btnBold = tool(this, "btnBold", QStringLiteral("B"), true);
    QFont bf = btnBold->font();
    bf.setBold(true);
    btnBold->setFont(bf);
    btnItalic = tool(this, "btnItalic", QStringLiteral("I"), true);
    btnUnderline = tool(this, "btnUnderline", QStringLiteral("U"), true);
    cboForeColor = new QComboBox(this);
    cboForeColor->setObjectName(QStringLiteral("cboForeColor"));
    cboBackColor = new QComboBox(this);
    cboBackColor->setObjectName(QStringLiteral("cboBackColor"));
    btnLeft = tool(this, "btnLeft", QString(), true);
    btnCenter = tool(this, "btnCenter", QString(), true);
    btnRight = tool(this, "btnRight", QString(), true);
    btnJustify = tool(this, "btnJustify", QString(), true);
    for (QWidget* w : {static_cast<QWidget*>(cboFont), static_cast<QWidget*>(cboSize), static_cast<QWidget*>(btnBold),
                       static_cast<QWidget*>(btnItalic), static_cast<QWidget*>(btnUnderline),
                       static_cast<QWidget*>(cboForeColor), static_cast<QWidget*>(cboBackColor),
                       static_cast<QWidget*>(btnLeft), static_cast<QWidget*>(btnCenter),
                       static_cast<QWidget*>(btnRight), static_cast<QWidget*>(btnJustify)})
        bar->addWidget(w);

    // Table, line, right-to-left and spacing controls share one container so that showSimpleLED
    // can hide them together.
    FAdvanced = new QWidget(this);
    auto* adv = new QHBoxLayout(FAdvanced);
    adv->setContentsMargins(0, 0, 0, 0);
    adv->setSpacing(2);
    btnRTL = tool(FAdvanced, "btnRTL", QString(), true);
    btnTable = tool(FAdvanced, "btnTable", QString(), false);
    btnTable->setPopupMode(QToolButton::InstantPopup);
    auto* tables = new QMenu(btnTable);
    // Sixteen menu entries, every size from 1 x 1 to 4 x 4, each inserting a table at the cursor.
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 4; ++c)
            tables->addAction(QStringLiteral("%1 x %2").arg(r).arg(c), this, [this, r, c] { insert_table(r, c); });
    btnTable->setMenu(tables);
    btnLine = tool(FAdvanced, "btnLine", QString(), false);
    seCharSpace = new QSpinBox(FAdvanced);
    seCharSpace->setObjectName(QStringLiteral("seCharSpace"));
    // Letter spacing in absolute pixels, applied through the format_with handler below.
    seCharSpace->setRange(0, 64);
    cboLineSpace = new QComboBox(FAdvanced);
    cboLineSpace->setObjectName(QStringLiteral("cboLineSpace"));
    for (int s : kLineSpaces) cboLineSpace->addItem(QStringLiteral("%1%").arg(s), s);
    auto* lbCharSpace = new QLabel(FAdvanced);
    lbCharSpace->setObjectName(QStringLiteral("lbCharSpace"));
    lbCharSpace->setBuddy(seCharSpace);
    auto* lbLineSpace = new QLabel(FAdvanced);
    lbLineSpace->setObjectName(QStringLiteral("lbLineSpace"));
    lbLineSpace->setBuddy(cboLineSpace);
    for (QWidget* w : {static_cast<QWidget*>(btnRTL), static_cast<QWidget*>(btnTable), static_cast<QWidget*>(btnLine),
                       static_cast<QWidget*>(lbCharSpace), static_cast<QWidget*>(seCharSpace),
                       static_cast<QWidget*>(lbLineSpace), static_cast<QWidget*>(cboLineSpace)})
        adv->addWidget(w);
    // The advanced parts and the rotation go on a second row.
    auto* bar2 = new QHBoxLayout;
    bar2->setSpacing(2);
    top->addLayout(bar2);
    bar2->addWidget(FAdvanced);

    FVertical = new QWidget(this);
    auto* vert = new QHBoxLayout(FVertical);
    vert->setContentsMargins(0, 0, 0, 0);
    vert->setSpacing(2);
    auto* lbRotate = new QLabel(FVertical);
    lbRotate->setObjectName(QStringLiteral("lbRotate"));
    seRotate = new QSpinBox(FVertical);
    seRotate->setObjectName(QStringLiteral("seRotate"));
    // Wrapping keeps stepping inside 0..359, the same range SetRotate reduces any angle to.
    seRotate->setRange(0, 359);
    seRotate->setWrapping(true);
    seRotate->setSuffix(QStringLiteral("°"));
    lbRotate->setBuddy(seRotate);
    cbHorizontalToVertical = new QCheckBox(FVertical);
    cbHorizontalToVertical->setObjectName(QStringLiteral("cbHorizontalToVertical"));
    vert->addWidget(lbRotate);
    vert->addWidget(seRotate);
    vert->addWidget(cbHorizontalToVertical);
    bar2->addWidget(FVertical);
    bar2->addStretch(1);
    bar->addStretch(1);

    rve = new QTextEdit(this);
    rve->setObjectName(QStringLiteral("rve"));
    rve->setAcceptRichText(true);
    rve->setTabChangesFocus(true);
    // Black background with the text in kRichDefaultColor, the same colour rich_default_format
    // gives typed text.
    QPalette pal = rve->palette();
    pal.setColor(QPalette::Base, Qt::black);
    pal.setColor(QPalette::Text, QColor::fromRgb(kRichDefaultColor));
    rve->setPalette(pal);
    top->addWidget(rve, 1);

    // Toolbar handlers.
    auto format_with = [this](auto set) {
        return [this, set](auto... args) {
            if (FLoading.active()) return;
            QTextCharFormat f;
            set(f, args...);
            merge_format(f);
        };
    };
    connect(cboFont, &QComboBox::currentTextChanged, this,
            format_with([](QTextCharFormat& f, const QString& name) { f.setFontFamilies({name}); }));
    // Size is set as a pixel size property, not a point size; toInt gives 0 for non-numeric text,
    // so such text is ignored.
    connect(cboSize, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        if (FLoading.active() || t.toInt() <= 0) return;
        QTextCharFormat f;
        f.setProperty(QTextFormat::FontPixelSize, t.toInt());
        merge_format(f);
    });
    connect(btnBold, &QToolButton::toggled, this,
            format_with([](QTextCharFormat& f, bool on) { f.setFontWeight(on ? QFont::Bold : QFont::Normal); }));
    connect(btnItalic, &QToolButton::toggled, this, format_with([](QTextCharFormat& f, bool on) { f.setFontItalic(on); }));
    connect(btnUnderline, &QToolButton::toggled, this,
            format_with([](QTextCharFormat& f, bool on) { f.setFontUnderline(on); }));
    connect(cboForeColor, &QComboBox::currentIndexChanged, this, [this] {
        if (FLoading.active()) return;
        QTextCharFormat f;
        f.setForeground(QColor::fromRgb(win_to_rgb(current_colour(*cboForeColor))));
        merge_format(f);
    });
    // Starts from the cursor's format and replaces it instead of merging, because a background of
    // 0 must remove the property, which merging a format without it would not do; the result also
    // becomes the typing format, and changed is fired here directly.
    connect(cboBackColor, &QComboBox::currentIndexChanged, this, [this] {
        if (FLoading.active()) return;
        QTextCursor c = rve->textCursor();
        const uint32_t bg = current_colour(*cboBackColor, 0);
        QTextCharFormat f = c.charFormat();
        if (bg == 0)
            f.clearBackground();
        else
            f.setBackground(QColor::fromRgb(win_to_rgb(bg)));
        if (c.hasSelection()) c.setCharFormat(f);
        rve->setCurrentCharFormat(f);
        changed();
    });
    connect(seCharSpace, &QSpinBox::valueChanged, this, format_with([](QTextCharFormat& f, int px) {
                f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
                f.setFontLetterSpacing(px);
            }));
    const std::pair<QToolButton*, Qt::Alignment> aligns[] = {
        {btnLeft, Qt::AlignLeft}, {btnCenter, Qt::AlignHCenter}, {btnRight, Qt::AlignRight}, {btnJustify, Qt::AlignJustify}};
    // a = a copies the structured binding into the lambda, since structured bindings cannot be
    // captured directly before C++20.
    for (const auto& [b, a] : aligns) connect(b, &QToolButton::clicked, this, [this, a = a] { set_alignment(a); });
    // Direction is a block property, so it applies to each paragraph the cursor or selection
    // touches.
    connect(btnRTL, &QToolButton::toggled, this, [this](bool on) {
        if (FLoading.active()) return;
        QTextBlockFormat f;
        f.setLayoutDirection(on ? Qt::RightToLeft : Qt::LeftToRight);
        rve->textCursor().mergeBlockFormat(f);
    });
    // Inserts a block carrying a full-width trailing rule, then an empty plain block so typing
    // continues below the rule instead of in the ruled block.
    connect(btnLine, &QToolButton::clicked, this, [this] {
        QTextCursor c = rve->textCursor();
        QTextBlockFormat f;
        f.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
        c.insertBlock(f);
        c.insertBlock(QTextBlockFormat());
    });
    connect(cboLineSpace, &QComboBox::currentIndexChanged, this, [this] {
        if (FLoading.active()) return;
        QTextBlockFormat f;
        // The item data becomes a proportional line height, e.g. 150 gives one and a half times
        // the normal line distance.
        f.setLineHeight(cboLineSpace->currentData().toInt(), QTextBlockFormat::ProportionalHeight);
        rve->textCursor().mergeBlockFormat(f);
    });
    // Rotation and the vertical flag do not touch the document, so they report a change directly.
    connect(seRotate, &QSpinBox::valueChanged, this, &TMyRichEdit::changed);
    connect(cbHorizontalToVertical, &QCheckBox::toggled, this, &TMyRichEdit::changed);
    // Keeps the toolbar in step with the cursor; both slots set controls inside a loading scope,
    // so the handlers do not write back the format just read.
    connect(rve, &QTextEdit::currentCharFormatChanged, this, &TMyRichEdit::show_format);
    connect(rve, &QTextEdit::cursorPositionChanged, this, &TMyRichEdit::show_block);
}

// The colour lists are rebuilt because default colour names come from the texts; InitColorLists
// keeps the current selections.
void TMyRichEdit::loadLanguage(const TEditorTexts& texts) {
    FTexts = texts;
    apply_window_texts(*this, texts, kNode);
    InitColorLists();
}

void TMyRichEdit::setShow(bool table, bool rightToLeft, bool line, bool backColor, bool vertical) {
    btnTable->setVisible(table);
    btnRTL->setVisible(rightToLeft);
    btnLine->setVisible(line);
    cboBackColor->setVisible(backColor);
    FVertical->setVisible(vertical);
}

// FVertical is left as setShow set it; only the advanced row and the italic and justify buttons
// are hidden.
void TMyRichEdit::showSimpleLED() {
    FAdvanced->setVisible(false);
    btnItalic->setVisible(false);
    btnJustify->setVisible(false);
}

// Undo is enabled on each installed document; the contentsChanged connection is what carries
// typing to FOnChange, and the toolbar is refreshed from the new cursor at once.
void TMyRichEdit::set_document(TRichDocument* doc) {
    doc->setUndoRedoEnabled(true);
    rve->setDocument(doc);
    connect(doc, &QTextDocument::contentsChanged, this, &TMyRichEdit::changed);
    show_format(rve->currentCharFormat());
    show_block();
}

// FLoaded is empty after Clear and any edit sets the modified flag, so only a loaded and still
// unedited document returns the original bytes; any other is serialized again.
TBytes TMyRichEdit::SaveToStream() const {
    // An untouched document goes back exactly as it came.
    if (!rve->document()->isModified() && !FLoaded.empty()) return FLoaded;
    return save_rich_document(*rve->document());
}

// The bytes are parsed into a new document before it replaces the current one, so a failed load
// deletes only the new one and leaves the editor as it was.
bool TMyRichEdit::LoadFromStream(const TBytes& stream, std::string* err) {
    auto* doc = new_rich_document(rve);
    if (!load_rich_document(stream, *doc, err)) {
        delete doc;
        return false;
    }
    // Unmodified from here, so SaveToStream returns FLoaded until the first edit.
    doc->setModified(false);
    FLoaded = stream;
    {
        // The scope silences handlers fired by set_document's toolbar refresh; changed then runs
        // once after the scope ends.
        TLoading::Scope s(FLoading);
        set_document(doc);
    }
    changed();
    return true;
}

// Drops the stored bytes so SaveToStream serializes the empty document; the default format is set
// and shown while loading so no handler merges it back, and FOnChange is not fired.
void TMyRichEdit::Clear() {
    auto* doc = new_rich_document(rve);
    FLoaded.clear();
    {
        TLoading::Scope s(FLoading);
        set_document(doc);
        const QTextCharFormat cf = rich_default_format(*doc);
        rve->setCurrentCharFormat(cf);
        show_format(cf);
    }
}

const QTextDocument& TMyRichEdit::document() const { return *rve->document(); }

void TMyRichEdit::SetRotate(int angle) {
    TLoading::Scope s(FLoading);
    // Reduces negative angles too: -30 gives ((-30 % 360) + 360) % 360 = 330, and 725 gives 5.
    seRotate->setValue(((angle % 360) + 360) % 360);
}

int TMyRichEdit::GetRotate() const { return seRotate->value(); }

bool TMyRichEdit::HorizontalToVertical() const { return cbHorizontalToVertical->isChecked(); }

void TMyRichEdit::SetHorizontalToVertical(bool on) {
    TLoading::Scope s(FLoading);
    cbHorizontalToVertical->setChecked(on);
}

uint32_t TMyRichEdit::BackColor() const { return current_colour(*cboBackColor, 0); }

// Selects the entry whose data equals the colour; under the scope the background handler leaves
// the document alone.
void TMyRichEdit::SetBackColor(uint32_t colour) {
    TLoading::Scope s(FLoading);
    select_by_data(*cboBackColor, QVariant::fromValue<uint>(colour));
}

// Refills both lists at once so a new hook takes effect immediately.
void TMyRichEdit::SetOnInitForeColorList(std::function<void(QComboBox&)> fn) {
    FInitFore = std::move(fn);
    InitColorLists();
}

void TMyRichEdit::SetOnInitBackColorList(std::function<void(QComboBox&)> fn) {
    FInitBack = std::move(fn);
    InitColorLists();
}

// The chosen colours are read before refilling and handed to fill_colour_box so the default lists
// keep them; a hook gets only the box and fills it alone. The scope stops index changes from
// colouring the text.
void TMyRichEdit::InitColorLists() {
    TLoading::Scope s(FLoading);
    const uint32_t fore = current_colour(*cboForeColor, 0x0000FF), back = current_colour(*cboBackColor, 0);
    if (FInitFore)
        FInitFore(*cboForeColor);
    else
        fill_colour_box(*cboForeColor, editor_colours(2, FTexts), fore);
    if (FInitBack)
        FInitBack(*cboBackColor);
    else
        fill_colour_box(*cboBackColor, back_colours(FTexts), back);
}

// Focus returns to the text so typing continues in the new format.
void TMyRichEdit::merge_format(const QTextCharFormat& f) {
    merge_char_format(*rve, f);
    rve->setFocus();
}

// Letter spacing shows as 0 unless the format sets it in absolute pixels, the only kind the pixel
// spinner represents.
void TMyRichEdit::show_format(const QTextCharFormat& f) {
    TLoading::Scope s(FLoading);
    show_char_format(f, cboFont, cboSize, cboForeColor);
    btnBold->setChecked(f.fontWeight() >= QFont::Bold);
    btnItalic->setChecked(f.fontItalic());
    btnUnderline->setChecked(f.fontUnderline());
    seCharSpace->setValue(f.hasProperty(QTextFormat::FontLetterSpacing) && f.fontLetterSpacingType() == QFont::AbsoluteSpacing
                              ? int(f.fontLetterSpacing())
                              : 0);
}

// Alignment is masked to its horizontal bits; no alignment, AlignLeading or AlignLeft check Left,
// and AlignTrailing checks Right.
void TMyRichEdit::show_block() {
    TLoading::Scope s(FLoading);
    const QTextBlockFormat b = rve->textCursor().blockFormat();
    const Qt::Alignment a = b.alignment() & Qt::AlignHorizontal_Mask;
    btnLeft->setChecked(a == Qt::AlignLeft || a == Qt::AlignLeading || a == 0);
    btnCenter->setChecked(a == Qt::AlignHCenter);
    btnRight->setChecked(a == Qt::AlignRight || a == Qt::AlignTrailing);
    btnJustify->setChecked(a == Qt::AlignJustify);
    btnRTL->setChecked(b.layoutDirection() == Qt::RightToLeft);
    // A height that is not proportional shows as 100.
    const int lh = b.lineHeightType() == QTextBlockFormat::ProportionalHeight ? int(b.lineHeight()) : 100;
    if (!select_by_data(*cboLineSpace, lh)) cboLineSpace->setCurrentIndex(0);
}

// Refreshing the buttons at once makes the four alignment buttons act as one exclusive group.
void TMyRichEdit::set_alignment(Qt::Alignment a) {
    if (FLoading.active()) return;
    rve->setAlignment(a);
    show_block();
}

// One-pixel border in the default text colour, one pixel of padding and no gap between cells.
void TMyRichEdit::insert_table(int rows, int columns) {
    QTextTableFormat f;
    f.setBorder(1);
    f.setCellPadding(1);
    f.setCellSpacing(0);
    f.setBorderBrush(QColor::fromRgb(kRichDefaultColor));
    rve->textCursor().insertTable(rows, columns, f);
}

// The one route to FOnChange, silent while any loading scope is active.
void TMyRichEdit::changed() {
    if (FLoading.active()) return;
    if (FOnChange) FOnChange();
}

// --- rich items -------------------------------------------------------------------

TRichDocument* new_rich_document(QObject* parent) {
    // Parented to the caller, which then owns it; the editor passes its text edit.
    auto* doc = new TRichDocument(parent);
    // This family and kDefaultPixelSize are the document default, used by any text without a font
    // of its own.
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(kDefaultPixelSize);
    doc->setDefaultFont(f);
    return doc;
}

QTextCharFormat rich_default_format(const QTextDocument& doc) {
    QTextCharFormat cf;
    cf.setForeground(QColor::fromRgb(kRichDefaultColor));
    cf.setProperty(QTextFormat::FontPixelSize, kDefaultPixelSize);
    // The family is taken from the document's default, so the typing format matches whatever
    // new_rich_document chose.
    cf.setFontFamilies({doc.defaultFont().family()});
    return cf;
}

void save_rich_item(const TMyRichEdit& editor, TLEDRich& item) {
    item.FStream_src.set(editor.SaveToStream());
    // Reduced modulo 360 as SetRotate does; buildFormat runs after every field is set, and the
    // page index is reset to 0 after it.
    item.FAngle = ((editor.GetRotate() % 360) + 360) % 360;
    item.FbHorizontalToVertial = editor.HorizontalToVertical();
    item.FBackColor = editor.BackColor();
    item.buildFormat();
    item.SetpageIndex(0);
}

bool load_rich_item(TMyRichEdit& editor, const TLEDRich& item, std::string* err) {
    // Options are set first, each under the editor's loading scope, so none fires FOnChange; a
    // successful load fires it once.
    editor.SetRotate(item.FAngle);
    editor.SetHorizontalToVertical(item.FbHorizontalToVertial);
    editor.SetBackColor(item.FBackColor);
    // An empty document becomes Clear; a failed load also ends in Clear and returns false, with
    // err filled by LoadFromStream.
    if (item.FStream_src.empty()) {
        editor.Clear();
        return true;
    }
    if (editor.LoadFromStream(item.FStream_src.data(), err)) return true;
    editor.Clear();
    return false;
}

// --- TFontPanel -------------------------------------------------------------------

TFontPanel::TFontPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FontPanel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    cboFont = new_font_box(this, "cboFont");
    cboSize = new_size_box(this, "cboSize", kSizes);
    cboColor = new QComboBox(this);
    cboColor->setObjectName(QStringLiteral("cboColor"));
    btnBold = tool(this, "btnBold", QStringLiteral("B"), true);
    QFont bf = btnBold->font();
    bf.setBold(true);
    btnBold->setFont(bf);
    row->addWidget(cboFont, 2);
    row->addWidget(cboSize, 1);
    row->addWidget(cboColor, 1);
    row->addWidget(btnBold);
    // The colour list is filled before setFont so the initial FFont colour can be selected in it.
    setColours(editor_colours(2, TEditorTexts()));
    setFont(FFont);
    connect(cboFont, &QComboBox::currentTextChanged, this, &TFontPanel::changed);
    connect(cboSize, &QComboBox::currentTextChanged, this, &TFontPanel::changed);
    connect(cboColor, &QComboBox::currentIndexChanged, this, &TFontPanel::changed);
    connect(btnBold, &QToolButton::toggled, this, &TFontPanel::changed);
}

void TFontPanel::loadLanguage(const TEditorTexts& texts) { apply_window_texts(*this, texts, QStringLiteral("FontPanel")); }

void TFontPanel::setColours(const std::vector<TEditorColour>& colours) {
    TLoading::Scope s(FLoading);
    // FFont's colour is read back from the box after refilling, so it follows whatever selection
    // fill_colour_box leaves.
    fill_colour_box(*cboColor, colours, FFont.color);
    FFont.color = current_colour(*cboColor, FFont.color);
}

void TFontPanel::setFont(const TRichFont& font) {
    TLoading::Scope s(FLoading);
    FFont = font;
    cboFont->setCurrentText(font.name);
    cboSize->setCurrentText(QString::number(font.size));
    // A colour not in the list selects the first entry and FFont takes that colour instead of the
    // one asked for.
    if (!select_by_data(*cboColor, QVariant::fromValue<uint>(font.color)) && cboColor->count() > 0) {
        cboColor->setCurrentIndex(0);
        FFont.color = current_colour(*cboColor, font.color);
    }
    btnBold->setChecked(font.bold);
}

TRichFont TFontPanel::font() const { return FFont; }

// Reads every control back into FFont; an empty name or a non-positive size keeps the previous
// value.
void TFontPanel::changed() {
    if (FLoading.active()) return;
    const QString name = cboFont->currentText().trimmed();
    if (!name.isEmpty()) FFont.name = name;
    if (cboSize->currentText().toInt() > 0) FFont.size = cboSize->currentText().toInt();
    FFont.color = current_colour(*cboColor, FFont.color);
    FFont.bold = btnBold->isChecked();
    if (FOnChange) FOnChange();
}

}  // namespace sd
