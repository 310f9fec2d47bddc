/*
 * Edits one text element's settings and its styled text, both kept as JSON. load_data copies a
 * document into the controls and rebuilds the QTextEdit run by run; save_data starts from the
 * stored document, overwrites the fields the controls own and turns the text back into runs or
 * plain text. Every user change ends in edited(), which restarts a single-shot timer whose timeout
 * calls FOnChange, and commit() fires a pending change at once. FLoading marks programmatic
 * updates so that filling controls is not taken as an edit, and show_edit picks the visible
 * controls from richedit_show.
 */
#include "editor/frm_rich_edit.h"

#include "program/raster/raster_bitmap.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace sd {

namespace {

// Object name of the widget and root of its language keys, e.g. "frmRichEdit/AlignH/center" for a
// horizontal-alignment entry.
const QString kNode = QStringLiteral("frmRichEdit");
// Edits closer together than this restart the timer, so a burst of typing reports one change.
constexpr int kChangeDelayMs = 300;
constexpr uint32_t kDefaultColour = 0x0000FF;


// CRLF is replaced first so it becomes one "\n" rather than two; "a\r\nb\rc" gives "a\nb\nc".
QString normalise_breaks(QString t) {
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

// The attributes that split text into runs: get_text_json opens a new run whenever a fragment's
// key differs from the open run's, and the defaulted == compares all four fields.
struct TRunKey {
    QString font;
    uint32_t color = 0;
    bool bold = false, mark = false;
    bool operator==(const TRunKey&) const = default;
};

}  // namespace

// build must create the widgets before loadLanguage fills the combos; show_edit then fills sizes
// and fonts, and load_data shows whatever FDoc holds.
TFrmRichEdit::TFrmRichEdit(json config, QWidget* parent) : QWidget(parent), FConfig(std::move(config)) {
    setObjectName(kNode);
    build();
    loadLanguage(FTexts);
    show_edit(FKind);
    load_data(FDoc);
}

void TFrmRichEdit::build() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(2, 2, 2, 2);
    top->setSpacing(3);

    // Each label is recorded with its control so show_edit can hide or show the two together.
    auto label_for = [this](QWidget* control, const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setBuddy(control);
        FLabelled.push_back({l, control});
        return l;
    };
    auto combo = [this](const char* name) {
        auto* c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        return c;
    };

    auto* row1 = new QHBoxLayout;
    row1->setSpacing(3);
    cboFont = new_font_box(this, "cboFont");
    cboSize = new_size_box(this, "cboSize", {});
    cbAutoSize = new QCheckBox(this);
    cbAutoSize->setObjectName(QStringLiteral("cbAutoSize"));
    cboColor = combo("cboColor");
    cboColorBg = combo("cboColorBg");
    btnBold = new QToolButton(this);
    btnBold->setObjectName(QStringLiteral("btnBold"));
    btnBold->setText(QStringLiteral("B"));
    QFont bf = btnBold->font();
    bf.setBold(true);
    btnBold->setFont(bf);
    btnMark = new QToolButton(this);
    btnMark->setObjectName(QStringLiteral("btnMark"));
    btnMark->setText(QStringLiteral("U"));
    QFont uf = btnMark->font();
    uf.setUnderline(true);
    btnMark->setFont(uf);
    // With tab focus only, clicking these buttons leaves keyboard focus in the text box.
    for (QToolButton* b : {btnBold, btnMark}) {
        b->setCheckable(true);
        b->setFocusPolicy(Qt::TabFocus);
    }
    cbRTL = new QCheckBox(this);
    cbRTL->setObjectName(QStringLiteral("cbRTL"));
    lbCount = new QLabel(this);
    lbCount->setObjectName(QStringLiteral("lbCount"));
    row1->addWidget(label_for(cboFont, "lbFont"));
    row1->addWidget(cboFont, 2);
    row1->addWidget(label_for(cboSize, "lbSize"));
    row1->addWidget(cboSize, 1);
    row1->addWidget(cbAutoSize);
    row1->addWidget(label_for(cboColor, "lbColor"));
    row1->addWidget(cboColor, 1);
    row1->addWidget(label_for(cboColorBg, "lbColorBg"));
    row1->addWidget(cboColorBg, 1);
    row1->addWidget(btnBold);
    row1->addWidget(btnMark);
    row1->addWidget(cbRTL);
    row1->addStretch(1);
    row1->addWidget(lbCount);
    top->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    row2->setSpacing(3);
    cboAlignH = combo("cboAlignH");
    cboAlignV = combo("cboAlignV");
    cboRotate = combo("cboRotate");
    cboAlignRotate = combo("cboAlignRotate");
    cboTypeSpace = combo("cboTypeSpace");
    seSpaceLine = new QSpinBox(this);
    seSpaceLine->setObjectName(QStringLiteral("seSpaceLine"));
    seSpaceFont = new QSpinBox(this);
    seSpaceFont->setObjectName(QStringLiteral("seSpaceFont"));
    // Both spacing fields take 0 to 255.
    for (QSpinBox* s : {seSpaceLine, seSpaceFont}) s->setRange(0, 255);
    row2->addWidget(label_for(cboAlignH, "lbAlignH"));
    row2->addWidget(cboAlignH);
    row2->addWidget(label_for(cboAlignV, "lbAlignV"));
    row2->addWidget(cboAlignV);
    row2->addWidget(label_for(cboRotate, "lbRotate"));
    row2->addWidget(cboRotate);
    row2->addWidget(label_for(cboAlignRotate, "lbAlignRotate"));
    row2->addWidget(cboAlignRotate);
    row2->addWidget(label_for(seSpaceLine, "lbSpaceLine"));
    row2->addWidget(seSpaceLine);
    row2->addWidget(label_for(seSpaceFont, "lbSpaceFont"));
    row2->addWidget(seSpaceFont);
    row2->addWidget(label_for(cboTypeSpace, "lbTypeSpace"));
    row2->addWidget(cboTypeSpace);
    row2->addStretch(1);
    top->addLayout(row2);

    rchText = new QTextEdit(this);
    rchText->setObjectName(QStringLiteral("rchText"));
    // Pasted text arrives plain, so character formats only come from these controls or from loaded
    // runs.
    rchText->setAcceptRichText(false);
    rchText->setTabChangesFocus(true);
    // Text with no colour of its own is drawn in the default colour on black.
    QPalette pal = rchText->palette();
    pal.setColor(QPalette::Base, Qt::black);
    pal.setColor(QPalette::Text, QColor::fromRgb(win_to_rgb(kDefaultColour)));
    rchText->setPalette(pal);
    top->addWidget(rchText, 1);

    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    FTimer->setInterval(kChangeDelayMs);
    // The timer is the only path from an edit to FOnChange apart from commit().
    connect(FTimer, &QTimer::timeout, this, [this] {
        if (FOnChange) FOnChange();
    });
    // Typing marks an edit; moving the cursor updates the controls to the format under it.
    connect(rchText->document(), &QTextDocument::contentsChanged, this, &TFrmRichEdit::edited);
    connect(rchText, &QTextEdit::currentCharFormatChanged, this, &TFrmRichEdit::show_format);

    connect(cboFont, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        // Blank names, as seen while the combo is cleared or being typed into, are not applied.
        if (FLoading.active() || name.trimmed().isEmpty()) return;
        QTextCharFormat f;
        f.setFontFamilies({name.trimmed()});
        merge_format(f);
    });
    connect(cboColor, &QComboBox::currentIndexChanged, this, [this] {
        if (FLoading.active()) return;
        QTextCharFormat f;
        f.setForeground(QColor::fromRgb(win_to_rgb(current_colour(*cboColor))));
        merge_format(f);
    });
    connect(btnBold, &QToolButton::toggled, this, [this](bool on) {
        if (FLoading.active()) return;
        QTextCharFormat f;
        f.setFontWeight(on ? QFont::Bold : QFont::Normal);
        merge_format(f);
    });
    connect(btnMark, &QToolButton::toggled, this, [this](bool on) {
        if (FLoading.active()) return;
        QTextCharFormat f;
        f.setFontUnderline(on);
        merge_format(f);
    });
    // FOn_auto_size can refuse the change by clearing ok; the box is then set back inside a
    // loading scope, so this handler returns at once instead of asking again.
    connect(cbAutoSize, &QCheckBox::toggled, this, [this](bool on) {
        if (FLoading.active()) return;
        bool ok = true;
        if (FOn_auto_size) FOn_auto_size(on, ok);
        if (!ok) {
            TLoading::Scope s(FLoading);
            cbAutoSize->setChecked(!on);
            return;
        }
        // A fixed size is only editable while auto size is off.
        cboSize->setEnabled(!cbAutoSize->isChecked());
        edited();
    });
    connect(cboSize, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        // Non-numeric or non-positive text is ignored, since toInt gives 0. The display clamps to
        // 8..64 pixels: "100" shows at 64 while the combo, and so save_data, keeps 100.
        if (FLoading.active() || t.toInt() <= 0) return;
        QFont f = rchText->document()->defaultFont();
        f.setPixelSize(std::clamp(t.toInt(), 8, 64));
        rchText->document()->setDefaultFont(f);
        edited();
    });
    // These controls only mark an edit; save_data reads their values directly.
    for (QComboBox* c : {cboColorBg, cboAlignH, cboAlignV, cboRotate, cboAlignRotate, cboTypeSpace})
        connect(c, &QComboBox::currentIndexChanged, this, &TFrmRichEdit::edited);
    for (QSpinBox* s : {seSpaceLine, seSpaceFont}) connect(s, &QSpinBox::valueChanged, this, &TFrmRichEdit::edited);
    connect(cbRTL, &QCheckBox::toggled, this, [this](bool on) {
        if (FLoading.active()) return;
        QTextOption o = rchText->document()->defaultTextOption();
        o.setTextDirection(on ? Qt::RightToLeft : Qt::LeftToRight);
        rchText->document()->setDefaultTextOption(o);
        edited();
    });
}

// FTexts is stored first because setColours reads colour names from it; the loading scope keeps
// the refills below from counting as edits.
void TFrmRichEdit::loadLanguage(const TEditorTexts& texts) {
    FTexts = texts;
    TLoading::Scope s(FLoading);
    apply_window_texts(*this, texts, kNode);
    // Entries named by key below the group, each with its value.
    auto fill = [&](QComboBox* box, const QString& group, const std::vector<std::pair<QString, QVariant>>& entries) {
        const QVariant cur = box->currentData();
        box->clear();
        for (const auto& [key, value] : entries) box->addItem(texts.text(kNode + u'/' + group + u'/' + key), value);
        if (!cur.isValid() || !select_by_data(*box, cur)) box->setCurrentIndex(0);
    };
    // named uses each key as the stored value too; numbered gives keys like "a0".."a2" with values
    // 0..2.
    auto named = [](std::initializer_list<const char*> keys) {
        std::vector<std::pair<QString, QVariant>> out;
        for (const char* k : keys) out.push_back({QLatin1String(k), QString::fromLatin1(k)});
        return out;
    };
    auto numbered = [](const char* prefix, int n) {
        std::vector<std::pair<QString, QVariant>> out;
        for (int i = 0; i < n; ++i) out.push_back({QLatin1String(prefix) + QString::number(i), i});
        return out;
    };
    fill(cboAlignH, QStringLiteral("AlignH"), named({"left", "center", "right"}));
    fill(cboAlignV, QStringLiteral("AlignV"), named({"top", "center", "bottom"}));
    fill(cboAlignRotate, QStringLiteral("AlignRotate"), numbered("a", 3));
    fill(cboTypeSpace, QStringLiteral("TypeSpace"), numbered("t", 4));
    setColours(editor_colours(2, texts));
    // FShow is rebuilt because the rotate choices carry translated names.
    FShow = richedit_show(FConfig, FKind, texts);
    fill_rotates();
}

void TFrmRichEdit::setColours(const std::vector<TEditorColour>& colours) {
    TLoading::Scope s(FLoading);
    fill_colour_box(*cboColor, colours, current_colour(*cboColor, kDefaultColour));
    // The background list gets an extra first entry with value 0, ahead of the ordinary colours.
    std::vector<TEditorColour> bg{{FTexts.colour_names().value(7), 0}};
    bg.insert(bg.end(), colours.begin(), colours.end());
    fill_colour_box(*cboColorBg, bg, current_colour(*cboColorBg, 0));
}

void TFrmRichEdit::fill_rotates() {
    const QVariant cur = cboRotate->currentData();
    cboRotate->clear();
    for (const TRotateChoice& r : FShow.rotates) cboRotate->addItem(r.name, r.value);
    if (!cur.isValid() || !select_by_data(*cboRotate, cur)) cboRotate->setCurrentIndex(0);
}

// Size and font text survive the refill; when empty, as on the first call, the first offered entry
// is used, so FShow.sizes and FShow.fonts must not be empty.
void TFrmRichEdit::show_edit(int kind) {
    FKind = kind;
    FShow = richedit_show(FConfig, kind, FTexts);
    TLoading::Scope s(FLoading);
    const QString size = cboSize->currentText();
    cboSize->clear();
    for (int n : FShow.sizes) cboSize->addItem(QString::number(n), n);
    cboSize->setCurrentText(size.isEmpty() ? QString::number(FShow.sizes.front()) : size);
    const QString font = cboFont->currentText();
    cboFont->clear();
    cboFont->addItems(FShow.fonts);
    cboFont->setCurrentText(font.isEmpty() ? FShow.fonts.front() : font);
    fill_rotates();
    // Each control's visibility follows its FShow flag, and labels recorded by label_for follow
    // their control.
    const std::pair<QWidget*, bool> shown[] = {
        {cboFont, FShow.font},           {cboSize, FShow.size},         {cbAutoSize, FShow.size_auto},
        {cboColor, FShow.color},         {cboColorBg, FShow.color_bg},  {btnBold, FShow.bold},
        {btnMark, FShow.color},          {cbRTL, FShow.dir_rtl},        {cboAlignH, FShow.align_h},
        {cboAlignV, FShow.align_v},      {cboRotate, FShow.rotate},     {cboAlignRotate, FShow.align_rotate},
        {seSpaceLine, FShow.space_line}, {seSpaceFont, FShow.space_font}, {cboTypeSpace, FShow.type_space}};
    for (const auto& [w, on] : shown) {
        w->setVisible(on);
        for (const auto& [label, control] : FLabelled)
            if (control == w) label->setVisible(on);
    }
}

// A non-object document is treated as an empty one, and every field is read with a fallback.
void TFrmRichEdit::load_data(const json& doc) {
    FDoc = doc.is_object() ? doc : json::object();
    {
        TLoading::Scope s(FLoading);
        // A size of 0 or less shows the first offered size in the combo but displays at 16 pixels.
        const int64_t size = js_int(FDoc, "size");
        cboSize->setCurrentText(QString::number(size > 0 ? size : FShow.sizes.front()));
        QFont f = rchText->document()->defaultFont();
        f.setPixelSize(std::clamp<int>(int(size > 0 ? size : 16), 8, 64));
        rchText->document()->setDefaultFont(f);
        cbAutoSize->setChecked(js_flag(FDoc, "auto_size"));
        cboSize->setEnabled(!cbAutoSize->isChecked());
        if (!select_by_data(*cboColorBg, QVariant::fromValue<uint>(uint32_t(js_int(FDoc, "color_bg")))))
            cboColorBg->setCurrentIndex(0);
        cbRTL->setChecked(js_flag(FDoc, "dir_rtl"));
        QTextOption o = rchText->document()->defaultTextOption();
        o.setTextDirection(cbRTL->isChecked() ? Qt::RightToLeft : Qt::LeftToRight);
        rchText->document()->setDefaultTextOption(o);
        const int rotate = int(js_int(FDoc, "rotate"));
        // A rotation not among the choices is added as an extra entry labelled with its number, so
        // save_data writes it back unchanged.
        if (!select_by_data(*cboRotate, rotate)) {
            cboRotate->addItem(QString::number(rotate), rotate);
            cboRotate->setCurrentIndex(cboRotate->count() - 1);
        }
        if (!select_by_data(*cboAlignH, QString::fromStdString(js_str(FDoc, "align_horizontal", "left"))))
            cboAlignH->setCurrentIndex(0);
        if (!select_by_data(*cboAlignV, QString::fromStdString(js_str(FDoc, "align_vertical", "top"))))
            cboAlignV->setCurrentIndex(0);
        if (!select_by_data(*cboAlignRotate, int(js_int(FDoc, "align_rotate")))) cboAlignRotate->setCurrentIndex(0);
        // Only the low two bits are used, giving 0..3 to match the four spacing types.
        if (!select_by_data(*cboTypeSpace, int(js_int(FDoc, "type_space") & 3))) cboTypeSpace->setCurrentIndex(0);
        seSpaceLine->setValue(int(js_int(FDoc, "space_line")));
        seSpaceFont->setValue(int(js_int(FDoc, "space_font")));
        set_text_json(FDoc);
    }
    // Stopping here cancels any edit pending from before the load, so the new document is not
    // reported as a change.
    FTimer->stop();
}

// Each attribute comes from the run, else from the document, else a fixed default; underline comes
// only from the run, and bold only when the value is exactly 1.
QTextCharFormat TFrmRichEdit::run_format(const json& run, const json& doc) const {
    auto pick = [&](const char* key) -> const json* {
        if (run.is_object() && run.contains(key)) return &run[key];
        if (doc.is_object() && doc.contains(key)) return &doc[key];
        return nullptr;
    };
    QTextCharFormat f;
    const json* font = pick("font");
    const std::string family = font ? js_as_str(*font) : std::string();
    f.setFontFamilies({family.empty() ? QStringLiteral("宋体") : QString::fromStdString(family)});
    const json* color = pick("color");
    f.setForeground(QColor::fromRgb(win_to_rgb(color ? uint32_t(js_as_int(*color)) : kDefaultColour)));
    const json* bold = pick("bold");
    f.setFontWeight(bold && js_as_int(*bold) == 1 ? QFont::Bold : QFont::Normal);
    f.setFontUnderline(js_flag(run, "mark"));
    return f;
}

// A non-empty list_text array is inserted run by run with each run's format; otherwise the plain
// "text" field is inserted with the document-level format.
void TFrmRichEdit::set_text_json(const json& doc) {
    TLoading::Scope s(FLoading);
    rchText->clear();
    QTextCursor c(rchText->document());
    const json* runs = js_get(doc, "list_text");
    QTextCharFormat last = run_format(json::object(), doc);
    if (runs && runs->is_array() && !runs->empty()) {
        for (const json& run : *runs) {
            last = run_format(run, doc);
            c.insertText(normalise_breaks(QString::fromStdString(js_str(run, "text"))), last);
        }
    } else {
        c.insertText(normalise_breaks(QString::fromStdString(js_str(doc, "text"))), last);
    }
    // Typing at the end continues in the last run's format, and the controls are updated to match
    // it.
    rchText->setCurrentCharFormat(last);
    show_format(last);
}

// Walks blocks and their fragments, merging neighbouring fragments with equal keys. Line
// separators and block ends are appended as "\n" to the current run and close it, so following
// text opens a new run even with the same format: bold "ab", Enter, bold "cd" gives runs "ab\n"
// and "cd".
json TFrmRichEdit::get_text_json() const {
    json runs = json::array();
    const QTextDocument* doc = rchText->document();
    TRunKey key;
    bool open = false;
    auto key_of = [](const QTextCharFormat& f) {
        TRunKey k;
        const QStringList fam = f.fontFamilies().toStringList();
        k.font = fam.isEmpty() ? QStringLiteral("宋体") : fam.front();
        // A fragment with no foreground of its own gets the default colour, matching run_format.
        k.color = f.hasProperty(QTextFormat::ForegroundBrush) ? rgb_to_win(f.foreground().color().rgb()) : kDefaultColour;
        k.bold = f.fontWeight() >= QFont::Bold;
        k.mark = f.fontUnderline();
        return k;
    };
    auto start = [&](const TRunKey& k) {
        json r = json::object();
        r["text"] = "";
        r["font"] = k.font.toStdString();
        r["color"] = k.color;
        r["bold"] = k.bold ? 1 : 0;
        r["mark"] = k.mark ? 1 : 0;
        runs.push_back(std::move(r));
        key = k;
        open = true;
    };
    auto append = [&](const QString& text) {
        json& t = runs.back()["text"];
        t = t.get<std::string>() + text.toStdString();
    };
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const TRunKey k = key_of(frag.charFormat());
            QString text = frag.text();
            qsizetype from = 0;
            // The loop runs to i == size so the text after the last separator is flushed too.
            for (qsizetype i = 0; i <= text.size(); ++i) {
                const bool brk = i < text.size() && text[i] == QChar::LineSeparator;
                if (i < text.size() && !brk) continue;
                const QString part = text.mid(from, i - from);
                if (!part.isEmpty()) {
                    if (!open || !(key == k)) start(k);
                    append(part);
                }
                if (brk) {
                    // An empty stretch before a separator still needs a run to carry its "\n".
                    if (!open) start(k);
                    append(QStringLiteral("\n"));
                    open = false;
                }
                from = i + 1;
            }
        }
        // No "\n" follows the last block; an empty block starts a run from the block's format just
        // to hold its break.
        if (b.next().isValid()) {
            if (!open) start(key_of(b.charFormat()));
            append(QStringLiteral("\n"));
            open = false;
        }
    }
    return runs;
}

// Fields the controls do not own are carried over from FDoc unchanged.
json TFrmRichEdit::save_data() const {
    json j = FDoc;
    // The size is at least 1, even for blank or non-numeric combo text.
    j["size"] = std::max(1, cboSize->currentText().toInt());
    j["auto_size"] = cbAutoSize->isChecked() ? 1 : 0;
    j["color_bg"] = current_colour(*cboColorBg, 0);
    j["dir_rtl"] = cbRTL->isChecked() ? 1 : 0;
    j["rotate"] = cboRotate->currentData().toInt();
    j["align_horizontal"] = cboAlignH->currentData().toString().toStdString();
    j["align_vertical"] = cboAlignV->currentData().toString().toStdString();
    j["align_rotate"] = cboAlignRotate->currentData().toInt();
    j["space_line"] = seSpaceLine->value();
    j["space_font"] = seSpaceFont->value();
    j["type_space"] = cboTypeSpace->currentData().toInt();
    const json runs = get_text_json();
    // Document-level bold comes from the first run; with no text, from the stored document.
    j["bold"] = runs.empty() ? (js_flag(FDoc, "bold") ? 1 : 0) : js_int(runs.front(), "bold");
    // Plain form joins all run texts and takes font and colour from the first run; an empty text
    // box yields no runs, so "text" becomes "" and the stored font and colour stay.
    if (FShow.simple_text || runs.empty()) {
        std::string text;
        for (const json& r : runs) text += js_str(r, "text");
        j.erase("list_text");
        j["text"] = text;
        if (!runs.empty()) {
            j["font"] = runs.front()["font"];
            j["color"] = runs.front()["color"];
        }
    } else {
        j.erase("text");
        j["font"] = runs.front()["font"];
        j["color"] = runs.front()["color"];
        j["list_text"] = runs;
    }
    return j;
}

// Shown as "used/maximum".
void TFrmRichEdit::show_count_text(int used, int maximum) {
    lbCount->setText(QString::asprintf("%d/%d", used, maximum));
}

// Fires only when an edit is pending, so calling it with nothing pending does nothing.
void TFrmRichEdit::commit() {
    if (!FTimer->isActive()) return;
    FTimer->stop();
    if (FOnChange) FOnChange();
}

void TFrmRichEdit::edited() {
    if (FLoading.active()) return;
    FTimer->start();
}

// The merged format is an edit like any other and goes through the same delay.
void TFrmRichEdit::merge_format(const QTextCharFormat& f) {
    merge_char_format(*rchText, f);
    edited();
}

// The loading scope stops the control updates from merging the format back into the text; the size
// box is not updated from the character format.
void TFrmRichEdit::show_format(const QTextCharFormat& f) {
    TLoading::Scope s(FLoading);
    show_char_format(f, cboFont, nullptr, cboColor);
    btnBold->setChecked(f.fontWeight() >= QFont::Bold);
    btnMark->setChecked(f.fontUnderline());
}

}  // namespace sd
