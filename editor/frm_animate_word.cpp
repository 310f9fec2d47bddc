/*
 * The animated-text editor. The user writes rich text in rchWord with a toolbar for font, size,
 * colour, spacing and alignment and picks an animation mode. After each pause in editing, the text
 * is laid out at the preview size, built into a GIF and decoded into frames shown in imgShow.
 * FBuild delays the build until edits pause, and FPlay steps through the frames using each frame's
 * own delay. FLoading keeps toolbar handlers and edited() quiet while controls are filled from a
 * document or format. FOnChange gets the mode, document bytes and GIF after every build, and
 * save_animate_word and load_animate_word move those values to and from a TLEDAnimateWord.
 */
#include "editor/frm_animate_word.h"

#include "program/model/items_graphic.h"
#include "program/render/rich_document.h"
#include "program/wordfx/word_effects.h"
#include "program/wordfx/word_from_rich.h"
#include "program/wordfx/word_gif.h"

#include "program/raster/raster_bitmap.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace sd {

namespace {

const QString kNode = QStringLiteral("frmAnimateWord");
// Pixel sizes offered in the size box; other sizes from 1 to 1024 can be typed.
const std::vector<int> kSizes = {8, 10, 12, 14, 16, 18, 20, 24, 28, 32, 40, 48, 56, 64, 72, 96, 128};
// Letter spacings in pixels (absolute spacing), stored as item data.
const int kCharSpaces[] = {0, 1, 2, 3, 4, 5, 6, 8, 10, 12, 16};
// Line heights in percent of a normal line; 150 means one and a half lines.
const int kLineSpaces[] = {100, 120, 150, 200, 250, 300};
constexpr int kDefaultSize = 16;
constexpr int kZoomMax = 8;
// Upper bound for the preview width and height set through SetShowWidth and SetShowHeight.
constexpr int kPreviewMax = 4096;


// SP_CustomBase stands for no icon; those buttons rely on their language text.
QToolButton* tool(QWidget* parent, const char* name, QStyle::StandardPixmap icon, bool checkable = false) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    if (icon != QStyle::SP_CustomBase) b->setIcon(parent->style()->standardIcon(icon));
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    // Tab focus only, so clicking a tool button does not take the focus away from the text edit.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

}  // namespace

TfrmAnimateWord::TfrmAnimateWord(QWidget* parent) : QWidget(parent) {
    setObjectName(kNode);
    build();
    // loadLanguage fills the mode and colour lists before load, so load finds a current colour and
    // a mode index to select.
    loadLanguage(FTexts);
    load(0, {});
}

void TfrmAnimateWord::build() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(2, 2, 2, 2);
    top->setSpacing(3);

    auto* row1 = new QHBoxLayout;
    row1->setSpacing(3);
    // The alignment buttons are checkable so they can show the alignment of the cursor's
    // paragraph.
    btnLeft = tool(this, "btnLeft", QStyle::SP_CustomBase, true);
    btnCenter = tool(this, "btnCenter", QStyle::SP_CustomBase, true);
    btnRight = tool(this, "btnRight", QStyle::SP_CustomBase, true);
    auto combo = [this](const char* name, bool editable) {
        auto* c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        c->setEditable(editable);
        if (editable) c->setInsertPolicy(QComboBox::NoInsert);
        return c;
    };
    auto label = [this](const char* name, QWidget* buddy) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setBuddy(buddy);
        return l;
    };
    cboFont = new_font_box(this, "cboFont");
    cboSize = new_size_box(this, "cboSize", kSizes);
    cboColor = combo("cboColor", false);
    cboCharSpace = combo("cboCharSpace", false);
    for (int s : kCharSpaces) cboCharSpace->addItem(QString::number(s), s);
    cboLineSpace = combo("cboLineSpace", false);
    for (int s : kLineSpaces) cboLineSpace->addItem(QStringLiteral("%1%").arg(s), s);
    for (QWidget* w : {static_cast<QWidget*>(btnLeft), static_cast<QWidget*>(btnCenter), static_cast<QWidget*>(btnRight),
                       static_cast<QWidget*>(label("lbFont", cboFont)), static_cast<QWidget*>(cboFont),
                       static_cast<QWidget*>(label("lbSize", cboSize)), static_cast<QWidget*>(cboSize),
                       static_cast<QWidget*>(label("lbColor", cboColor)), static_cast<QWidget*>(cboColor),
                       static_cast<QWidget*>(label("lbCharSpace", cboCharSpace)), static_cast<QWidget*>(cboCharSpace),
                       static_cast<QWidget*>(label("lbLineSpace", cboLineSpace)), static_cast<QWidget*>(cboLineSpace)})
        row1->addWidget(w);
    row1->addStretch(1);
    top->addLayout(row1);

    rchWord = new QTextEdit(this);
    rchWord->setObjectName(QStringLiteral("rchWord"));
    rchWord->setTabChangesFocus(true);
    // Pasted text arrives without its formatting; formats come only from the toolbar.
    rchWord->setAcceptRichText(false);
    QPalette pal = rchWord->palette();
    // The edit shows a black background with white default text.
    pal.setColor(QPalette::Base, Qt::black);
    pal.setColor(QPalette::Text, Qt::white);
    rchWord->setPalette(pal);
    rchWord->setMinimumHeight(60);
    top->addWidget(rchWord, 1);

    auto* row2 = new QHBoxLayout;
    row2->setSpacing(3);
    cboMode = combo("cboMode", false);
    cboMode->setMaxVisibleItems(14);
    lbRate = new QLabel(this);
    lbRate->setObjectName(QStringLiteral("lbRate"));
    btnView = tool(this, "btnView", QStyle::SP_FileDialogContentsView);
    btnZoomIn = tool(this, "btnZoomIn", QStyle::SP_ArrowUp);
    btnZoomOut = tool(this, "btnZoomOut", QStyle::SP_ArrowDown);
    btnPlay = tool(this, "btnPlay", QStyle::SP_MediaPlay);
    btnPause = tool(this, "btnPause", QStyle::SP_MediaPause);
    btnFirst = tool(this, "btnFirst", QStyle::SP_MediaSkipBackward);
    btnPrev = tool(this, "btnPrev", QStyle::SP_MediaSeekBackward);
    btnNext = tool(this, "btnNext", QStyle::SP_MediaSeekForward);
    btnLast = tool(this, "btnLast", QStyle::SP_MediaSkipForward);
    lbFrame = new QLabel(this);
    lbFrame->setObjectName(QStringLiteral("lbFrame"));
    lbFrame->setFont(QFont(QStringLiteral("monospace")));
    row2->addWidget(label("lbMode", cboMode));
    row2->addWidget(cboMode);
    row2->addWidget(lbRate);
    row2->addWidget(label("lbRateUnit", nullptr));
    row2->addStretch(1);
    for (QToolButton* b : {btnView, btnZoomIn, btnZoomOut, btnFirst, btnPrev, btnPlay, btnPause, btnNext, btnLast})
        row2->addWidget(b);
    row2->addWidget(lbFrame);
    top->addLayout(row2);

    // imgShow has no parent until setWidget hands it to the scroll area.
    imgShow = new QLabel;
    imgShow->setObjectName(QStringLiteral("imgShow"));
    imgShow->setAlignment(Qt::AlignCenter);
    sbShow = new QScrollArea(this);
    sbShow->setObjectName(QStringLiteral("sbShow"));
    sbShow->setWidget(imgShow);
    sbShow->setWidgetResizable(true);
    sbShow->setAlignment(Qt::AlignCenter);
    sbShow->setBackgroundRole(QPalette::Dark);
    sbShow->setMinimumHeight(80);
    top->addWidget(sbShow, 1);

    FBuild = new QTimer(this);
    FBuild->setSingleShot(true);
    // Single shot: edited() restarts it on every change, so a build runs kWordBuildDelayMs after
    // the last edit.
    FBuild->setInterval(kWordBuildDelayMs);
    connect(FBuild, &QTimer::timeout, this, &TfrmAnimateWord::BuildGifAndShow);
    FPlay = new QTimer(this);
    FPlay->setInterval(kWordPlayTickMs);
    // A precise timer keeps the FElapsed count, which adds kWordPlayTickMs per tick, close to real
    // time.
    FPlay->setTimerType(Qt::PreciseTimer);
    connect(FPlay, &QTimer::timeout, this, &TfrmAnimateWord::play_tick);

    connect(cboFont, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        // Blank font names are ignored; a trimmed name is applied to the selection and to new
        // text.
        if (FLoading.active() || name.trimmed().isEmpty()) return;
        QTextCharFormat f;
        f.setFontFamilies({name.trimmed()});
        merge_format(f);
    });
    connect(cboSize, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        // Text that is not a positive integer, such as "" while typing, gives toInt() <= 0 and is
        // ignored.
        if (FLoading.active() || t.toInt() <= 0) return;
        QTextCharFormat f;
        f.setProperty(QTextFormat::FontPixelSize, t.toInt());
        merge_format(f);
    });
    connect(cboColor, &QComboBox::currentIndexChanged, this, [this] {
        if (FLoading.active()) return;
        QTextCharFormat f;
        f.setForeground(QColor::fromRgb(win_to_rgb(current_colour(*cboColor))));
        merge_format(f);
    });
    connect(cboCharSpace, &QComboBox::currentIndexChanged, this, [this] {
        if (FLoading.active()) return;
        QTextCharFormat f;
        f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        f.setFontLetterSpacing(cboCharSpace->currentData().toInt());
        merge_format(f);
    });
    connect(cboLineSpace, &QComboBox::currentIndexChanged, this, [this] {
        if (FLoading.active()) return;
        QTextBlockFormat f;
        // Merged into every block the cursor or selection touches; the line height is
        // proportional, so 200 means double lines.
        f.setLineHeight(cboLineSpace->currentData().toInt(), QTextBlockFormat::ProportionalHeight);
        rchWord->textCursor().mergeBlockFormat(f);
    });
    const std::pair<QToolButton*, Qt::Alignment> aligns[] = {
        {btnLeft, Qt::AlignLeft}, {btnCenter, Qt::AlignHCenter}, {btnRight, Qt::AlignRight}};
    for (const auto& [b, a] : aligns) connect(b, &QToolButton::clicked, this, [this, a = a] { set_alignment(a); });
    connect(cboMode, &QComboBox::currentIndexChanged, this, [this] {
        if (FLoading.active()) return;
        // A mode change rebuilds at once instead of waiting for the edit delay.
        FBuild->stop();
        BuildGifAndShow();
    });
    // Moving the cursor shows its format in the toolbar; show_format uses a loading scope so this
    // does not merge the format back.
    connect(rchWord, &QTextEdit::currentCharFormatChanged, this, &TfrmAnimateWord::show_format);
    connect(rchWord, &QTextEdit::cursorPositionChanged, this, [this] {
        TLoading::Scope s(FLoading);
        const Qt::Alignment a = rchWord->alignment() & Qt::AlignHorizontal_Mask;
        // Leading alignment and no alignment are both shown as left, and trailing alignment as
        // right.
        btnLeft->setChecked(a == Qt::AlignLeft || a == Qt::AlignLeading || a == 0);
        btnCenter->setChecked(a == Qt::AlignHCenter);
        btnRight->setChecked(a == Qt::AlignRight || a == Qt::AlignTrailing);
    });
    connect(btnPlay, &QToolButton::clicked, this, [this] {
        // Playing needs at least two frames.
        if (FFrames.size() > 1) FPlay->start();
    });
    connect(btnPause, &QToolButton::clicked, FPlay, &QTimer::stop);
    connect(btnFirst, &QToolButton::clicked, this, [this] {
        FPlay->stop();
        show_frame(0);
    });
    connect(btnLast, &QToolButton::clicked, this, [this] {
        FPlay->stop();
        show_frame(frame_count() - 1);
    });
    connect(btnPrev, &QToolButton::clicked, this, [this] {
        FPlay->stop();
        // Going back from the first frame wraps to the last. With no frames the index becomes -1,
        // and show_frame turns it into 0.
        show_frame(FFrame > 0 ? FFrame - 1 : frame_count() - 1);
    });
    connect(btnNext, &QToolButton::clicked, this, [this] {
        FPlay->stop();
        // Wraps from the last frame to the first.
        show_frame(frame_count() > 0 ? (FFrame + 1) % frame_count() : 0);
    });
    connect(btnZoomIn, &QToolButton::clicked, this, [this] { set_zoom(FZoom + 1); });
    connect(btnZoomOut, &QToolButton::clicked, this, [this] { set_zoom(FZoom - 1); });
    // The view button resets the zoom to 1.
    connect(btnView, &QToolButton::clicked, this, [this] { set_zoom(1); });
}

void TfrmAnimateWord::loadLanguage(const TEditorTexts& texts) {
    FTexts = texts;
    // The scope keeps cboMode's clear and refill and the colour refill from starting builds.
    TLoading::Scope s(FLoading);
    apply_window_texts(*this, texts, kNode);
    for (QToolButton* b : {btnView, btnZoomIn, btnZoomOut, btnPlay, btnPause, btnFirst, btnPrev, btnNext, btnLast}) {
        // Each tool button's language text becomes its tooltip and the button shows only its icon.
        b->setToolTip(b->text());
        b->setText(QString());
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    // The current mode is kept across the refill; max turns -1 on the first, empty call into 0.
    const int mode = std::max(0, cboMode->currentIndex());
    cboMode->clear();
    for (int m = 0; m < kWordModes; ++m) cboMode->addItem(texts.text(kNode + QStringLiteral("/Mode/m%1").arg(m)), m);
    cboMode->setCurrentIndex(mode);
    setColours(editor_colours(2, texts));
    // Shows 100 divided by kWordFrameDelay with one decimal.
    lbRate->setText(QString::asprintf("%.1f", 100.0 / kWordFrameDelay));
}

void TfrmAnimateWord::setColours(const std::vector<TEditorColour>& colours) {
    TLoading::Scope s(FLoading);
    // Keeps the current colour when it is still listed. On the first fill the box is empty, so the
    // first listed colour is chosen, or 0x0000FF when none are listed.
    fill_colour_box(*cboColor, colours, current_colour(*cboColor, colours.empty() ? 0x0000FF : colours.front().value));
}

void TfrmAnimateWord::SetShowWidth(int w) {
    // Sizes are kept between 1 and kPreviewMax; an unchanged size does not rebuild, and a changed
    // one schedules a build (none while loading).
    w = std::clamp(w, 1, kPreviewMax);
    if (w == FShowWidth) return;
    FShowWidth = w;
    edited();
}

void TfrmAnimateWord::SetShowHeight(int h) {
    h = std::clamp(h, 1, kPreviewMax);
    if (h == FShowHeight) return;
    FShowHeight = h;
    edited();
}

bool TfrmAnimateWord::load(int mode, const TBytes& doc, std::string* err) {
    bool ok = true;
    {
        TLoading::Scope s(FLoading);
        // New and stored documents start from one default font, so a stored
        // document shown again is saved again unchanged.
        auto* d = new TRichDocument(rchWord);
        QFont f(QStringLiteral("黑体"));
        f.setPixelSize(kDefaultSize);
        d->setDefaultFont(f);
        // An empty document is not parsed. A failed load clears the document, returns false and
        // leaves err as load_rich_document set it.
        if (!doc.empty() && !load_rich_document(doc, *d, err)) {
            ok = false;
            d->clear();
        }
        // Marked as unmodified so document_stream can return the loaded bytes unchanged.
        d->setModified(false);
        // After a failed load nothing is kept, so the cleared document is saved through
        // save_rich_document.
        FLoaded = ok ? doc : TBytes();
        rchWord->setDocument(d);
        connect(d, &QTextDocument::contentsChanged, this, &TfrmAnimateWord::edited);
        show_format(rchWord->currentCharFormat());
        // New or failed documents get the default font, size and the toolbar's current colour for
        // typing.
        if (doc.empty() || !ok) {
            QTextCharFormat cf;
            cf.setFontFamilies({QStringLiteral("黑体")});
            cf.setProperty(QTextFormat::FontPixelSize, kDefaultSize);
            cf.setForeground(QColor::fromRgb(win_to_rgb(current_colour(*cboColor))));
            rchWord->setCurrentCharFormat(cf);
        }
        // Set inside the scope so the mode handler does not build; one build follows after the
        // scope.
        cboMode->setCurrentIndex(mode >= 0 && mode < kWordModes ? mode : 0);
    }
    // Any build scheduled by edits before load is dropped for the immediate build.
    FBuild->stop();
    BuildGifAndShow();
    return ok;
}

int TfrmAnimateWord::mode() const { return cboMode->currentData().toInt(); }

void TfrmAnimateWord::setMode(int mode) {
    if (mode >= 0 && mode < kWordModes) cboMode->setCurrentIndex(mode);
}

TBytes TfrmAnimateWord::document_stream() const {
    // An untouched document goes back exactly as it came.
    if (!rchWord->document()->isModified() && !FLoaded.empty()) return FLoaded;
    return save_rich_document(*rchWord->document());
}

void TfrmAnimateWord::BuildGifAndShow() {
    FPlay->stop();
    // The layout wraps at the preview width, and the GIF is built at the preview width and height.
    const TWordLayout layout = word_layout_of_document(*rchWord->document(), FShowWidth);
    FGif = build_word_gif(layout, mode(), FShowWidth, FShowHeight);
    FFrames.clear();
    // If the GIF cannot be decoded, the frame list stays empty and the preview is cleared.
    if (auto frames = read_gif_frames(FGif)) FFrames = std::move(frames->frames);
    show_frame(0);
    if (FFrames.size() > 1) FPlay->start();
    // FOnChange gets the bytes of an untouched document exactly as loaded.
    if (FOnChange) FOnChange(mode(), document_stream(), FGif);
}

void TfrmAnimateWord::commit() {
    // Runs a pending delayed build at once; with none pending the current GIF is already up to
    // date.
    if (!FBuild->isActive()) return;
    FBuild->stop();
    BuildGifAndShow();
}

bool TfrmAnimateWord::playing() const { return FPlay->isActive(); }

QString TfrmAnimateWord::frame_text() const {
    // Frames count from 1 and use three digits, for example " 005/012" for the fifth of twelve;
    // with no frames it shows " 000/000".
    return QString::asprintf(" %.3d/%.3d", FFrames.empty() ? 0 : FFrame + 1, frame_count());
}

void TfrmAnimateWord::show_frame(int index) {
    // Any index is clamped into the frame range, and showing a frame restarts its delay.
    FFrame = FFrames.empty() ? 0 : std::clamp(index, 0, frame_count() - 1);
    FElapsed = 0;
    lbFrame->setText(frame_text());
    if (FFrames.empty()) {
        imgShow->clear();
        return;
    }
    const QImage& img = FFrames[size_t(FFrame)].image;
    // Scaled by whole zoom factors without smoothing, so pixels stay sharp.
    imgShow->setPixmap(QPixmap::fromImage(img.scaled(img.size() * FZoom, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
}

void TfrmAnimateWord::play_tick() {
    if (FFrames.size() < 2) {
        FPlay->stop();
        return;
    }
    FElapsed += kWordPlayTickMs;
    // GIF delays count hundredths of a second and are at least 1. A delay of 5 moves on once 50 ms
    // have passed.
    const int delay_ms = std::max(1, FFrames[size_t(FFrame)].delay) * 10;
    if (FElapsed < delay_ms) return;
    show_frame((FFrame + 1) % frame_count());
}

void TfrmAnimateWord::set_zoom(int zoom) {
    FZoom = std::clamp(zoom, 1, kZoomMax);
    const int keep = FFrame;
    const int elapsed = FElapsed;
    // show_frame resets the elapsed time, so it is restored to keep playback timing through a
    // zoom.
    show_frame(keep);
    FElapsed = elapsed;
}

void TfrmAnimateWord::edited() {
    if (FLoading.active()) return;
    // Restarting the single-shot timer moves the build to kWordBuildDelayMs after this edit.
    FBuild->start();
}

void TfrmAnimateWord::merge_format(const QTextCharFormat& f) {
    merge_char_format(*rchWord, f);
    edited();
}

void TfrmAnimateWord::show_format(const QTextCharFormat& f) {
    TLoading::Scope s(FLoading);
    show_char_format(f, cboFont, cboSize, cboColor);
    // A format without letter spacing counts as 0; a spacing that is not listed selects the first
    // entry.
    const int spacing = f.hasProperty(QTextFormat::FontLetterSpacing) ? int(f.fontLetterSpacing()) : 0;
    if (!select_by_data(*cboCharSpace, spacing)) cboCharSpace->setCurrentIndex(0);
}

void TfrmAnimateWord::set_alignment(Qt::Alignment a) {
    if (FLoading.active()) return;
    rchWord->setAlignment(a);
    // Only a button whose alignment matches exactly is checked; the cursor handler also maps
    // leading and trailing alignment.
    btnLeft->setChecked(a == Qt::AlignLeft);
    btnCenter->setChecked(a == Qt::AlignHCenter);
    btnRight->setChecked(a == Qt::AlignRight);
}

void save_animate_word(const TfrmAnimateWord& editor, TLEDAnimateWord& item) {
    item.FWordMode = editor.mode();
    // Stores the mode, the document bytes and the last built GIF, so a pending delayed build
    // should be run with commit first.
    item.FDoc.set(editor.document_stream());
    item.FStream_src.set(editor.gif());
    item.buildFormat();
    item.SetpageIndex(0);
}

bool load_animate_word(TfrmAnimateWord& editor, const TLEDAnimateWord& item, std::string* err) {
    // The size is set before load so load's immediate build already uses the item's client area.
    editor.SetShowWidth(item.client_width());
    editor.SetShowHeight(item.client_height());
    return editor.load(item.FWordMode, item.FDoc.data(), err);
}

}  // namespace sd
