/*
 * Builds the border editor row: a switch, a direction list and a pattern list whose entries carry
 * small painted previews of the border each one gives. The pattern list is filled either from the
 * fixed pattern numbers or from the user patterns, as FDIY says. Each entry's data holds the
 * pattern number or the user index, with 0 or -1 for "No Border". show_border moves a border's
 * state into the widgets and apply_to writes the chosen state back. Every programmatic change runs
 * inside an FLoading scope, so the three change callbacks fire only for the operator's own edits.
 */
#include "editor/frm_border.h"

#include "program/effects/border_paint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>

namespace sd {

namespace {

// Object name of the widget and prefix of every text key it looks up.
const QString kNode = QStringLiteral("frmBorder");
// Previews are painted 40 x 10 and shown at twice that size, 80 x 20, which is the icon size the
// style list is given.
constexpr int kPreviewW = 40, kPreviewH = 10, kPreviewZoom = 2;

// Painted small and then enlarged with fast (nearest-pixel) scaling, so each border pixel becomes
// a sharp 2 x 2 block instead of a blur.
QIcon preview_icon(const TLEDBorder& b) {
    const QImage img = border_preview(b, kPreviewW, kPreviewH);
    return QIcon(QPixmap::fromImage(img.scaled(img.size() * kPreviewZoom, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
}

}  // namespace

const std::vector<int>& fixed_border_patterns() {
    // Built once on first use: numbers 1 to 15, then kBorderArrow, 16 entries in all. In the style
    // list each sits one position later, because "No Border" comes first.
    static const std::vector<int> all = [] {
        std::vector<int> v;
        for (int p = 1; p <= 15; ++p) v.push_back(p);
        v.push_back(kBorderArrow);
        return v;
    }();
    return all;
}

QImage border_preview(const TLEDBorder& border, int w, int h) {
    // The max(1, …) keeps a zero or negative size from making an empty image.
    QImage img(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
    img.fill(Qt::black);
    paint_border(img, img.rect(), border);
    return img;
}

TfrmBorder::TfrmBorder(QWidget* parent) : QWidget(parent) {
    setObjectName(kNode);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    cbBorder = new QCheckBox(this);
    cbBorder->setObjectName(QStringLiteral("cbBorder"));
    rzcbDirect = new QComboBox(this);
    rzcbDirect->setObjectName(QStringLiteral("rzcbDirect"));
    rzcbStyle = new QComboBox(this);
    rzcbStyle->setObjectName(QStringLiteral("rzcbStyle"));
    rzcbStyle->setIconSize(QSize(kPreviewW * kPreviewZoom, kPreviewH * kPreviewZoom));
    rzcbStyle->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* lbDirect = new QLabel(this);
    lbDirect->setObjectName(QStringLiteral("lbDirect"));
    lbDirect->setBuddy(rzcbDirect);
    auto* lbStyle = new QLabel(this);
    lbStyle->setObjectName(QStringLiteral("lbStyle"));
    lbStyle->setBuddy(rzcbStyle);
    row->addWidget(cbBorder);
    row->addWidget(lbStyle);
    row->addWidget(rzcbStyle, 1);
    row->addWidget(lbDirect);
    row->addWidget(rzcbDirect);
    // Fills the direction and style lists with the default texts, so the lists are never empty
    // before the caller loads a language.
    loadLanguage(FTexts);

    // Toggling always updates which lists are enabled, but the callback is skipped while the
    // widgets are being set from a border.
    connect(cbBorder, &QCheckBox::toggled, this, [this](bool on) {
        enable_lists();
        if (!FLoading.active() && FOnBorderSwitch) FOnBorderSwitch(on);
    });
    connect(rzcbDirect, &QComboBox::currentIndexChanged, this, [this] {
        if (!FLoading.active() && FOnDirectChange) FOnDirectChange(Direct());
    });
    connect(rzcbStyle, &QComboBox::currentIndexChanged, this, [this] {
        if (!FLoading.active() && FOnStyleChange) FOnStyleChange(Style());
    });
    enable_lists();
}

void TfrmBorder::loadLanguage(const TEditorTexts& texts) {
    FTexts = texts;
    TLoading::Scope s(FLoading);
    apply_window_texts(*this, texts, kNode);
    // The current direction is kept across relabelling. On the first fill the index is -1, so
    // lbdStatic is chosen.
    const int dir = rzcbDirect->currentIndex();
    rzcbDirect->clear();
    // Four directions with data 0 to 3, so the list index equals the enum value that Direct and
    // show_border rely on.
    for (int d = 0; d < 4; ++d) rzcbDirect->addItem(texts.text(kNode + QStringLiteral("/Direct/d%1").arg(d)), d);
    rzcbDirect->setCurrentIndex(dir < 0 ? int(TLEDBorderDirect::lbdStatic) : dir);
    fill_styles();
}

void TfrmBorder::fill_styles() {
    TLoading::Scope s(FLoading);
    // The position, not the data, is restored afterwards; if the new list is shorter, "No Border"
    // is chosen.
    const int cur = rzcbStyle->currentIndex();
    rzcbStyle->clear();
    // The "No Border" data is -1 with user patterns, because user indices start at 0, and 0 with
    // fixed patterns, because fixed numbers start at 1.
    rzcbStyle->addItem(preview_icon(TLEDBorder()), FTexts.text(kNode + QStringLiteral("/NoBorder"), QStringLiteral("No Border")),
                       FDIY ? -1 : 0);
    if (FDIY) {
        for (size_t i = 0; i < FUser.size(); ++i) {
            TLEDBorder b;
            b.set_matrix(FUser[i].matrix);
            b.set_style(TLEDBorderStyle::lbsUserCustom);
            rzcbStyle->addItem(preview_icon(b), FUser[i].name, int(i));
        }
    } else {
        for (int p : fixed_border_patterns()) {
            TLEDBorder b;
            b.set_style(TLEDBorderStyle::lbsFixed);
            b.set_fixed_type(p);
            rzcbStyle->addItem(preview_icon(b), QString::number(p), p);
        }
    }
    rzcbStyle->setCurrentIndex(cur >= 0 && cur < rzcbStyle->count() ? cur : 0);
}

void TfrmBorder::setDIYShow(bool on) {
    if (FDIY == on) return;
    FDIY = on;
    {
        // Reset to "No Border" first and without a callback, because the old position would name a
        // pattern of the other list; fill_styles then keeps index 0.
        TLoading::Scope s(FLoading);
        rzcbStyle->setCurrentIndex(0);
    }
    fill_styles();
}

void TfrmBorder::setUserPatterns(std::vector<TUserPattern> patterns) {
    FUser = std::move(patterns);
    // The fixed list does not depend on user patterns, so it is refilled only while user patterns
    // are shown.
    if (FDIY) fill_styles();
}

void TfrmBorder::enable_lists() {
    rzcbDirect->setEnabled(cbBorder->isChecked());
    rzcbStyle->setEnabled(cbBorder->isChecked());
}

void TfrmBorder::show_border(const TLEDBorder& border) {
    TLoading::Scope s(FLoading);
    cbBorder->setChecked(border.style() != TLEDBorderStyle::lbsNone);
    rzcbDirect->setCurrentIndex(int(border.direct()));
    // Index 0 ("No Border") is kept when nothing matches. Fixed pattern 3 sits at position 2 of
    // the fixed list, so it becomes list index 3.
    int index = 0;
    if (!FDIY && border.style() == TLEDBorderStyle::lbsFixed) {
        const auto& all = fixed_border_patterns();
        const auto it = std::find(all.begin(), all.end(), int(border.fixed_type()));
        if (it != all.end()) index = int(it - all.begin()) + 1;
    } else if (FDIY && border.style() == TLEDBorderStyle::lbsUserCustom) {
        // User patterns are matched by their text with whitespace simplified and case ignored; if
        // several match, the last one wins.
        for (size_t i = 0; i < FUser.size(); ++i)
            if (FUser[i].matrix.simplified().compare(border.matrix().simplified(), Qt::CaseInsensitive) == 0) index = int(i) + 1;
    }
    // Set inside the loading scope, so showing a border never calls FOnStyleChange.
    rzcbStyle->setCurrentIndex(index);
    enable_lists();
}

bool TfrmBorder::BorderOn() const { return cbBorder->isChecked(); }

TLEDBorderDirect TfrmBorder::Direct() const {
    // The clamp turns an empty list's -1 into 0 and keeps any index inside the four directions.
    return TLEDBorderDirect(std::clamp(rzcbDirect->currentIndex(), 0, 3));
}

// Returns the entry's data, the pattern number or user index, not its list position.
int TfrmBorder::Style() const { return rzcbStyle->currentData().toInt(); }

void TfrmBorder::apply_to(TLEDBorder& border) const {
    const int style = Style();
    // Switched off, or "No Border" chosen, gives no style. With user patterns the index must also
    // lie inside FUser: with two patterns, a stored 2 gives no style.
    if (!BorderOn() || (FDIY ? style < 0 || size_t(style) >= FUser.size() : style <= 0)) {
        border.set_style(TLEDBorderStyle::lbsNone);
        return;
    }
    if (FDIY) {
        border.set_matrix(FUser[size_t(style)].matrix);
        border.set_style(TLEDBorderStyle::lbsUserCustom);
    } else {
        border.set_style(TLEDBorderStyle::lbsFixed);
        border.set_fixed_type(style);
    }
    // The arrow pattern sets its own direction; every other keeps the chosen one.
    if (!(style == kBorderArrow && !FDIY)) border.set_direct(Direct());
}

}  // namespace sd
