// The property pages of the program editor window: the program page, the
// region box and the item page with a page per kind of item.

#include "editor/frm_editor.h"

#include "core/editor_run/program_kind.h"
#include "editor/fm_time_edit.h"
#include "editor/frm_animate_word.h"
#include "editor/frm_border.h"
#include "editor/frm_editor_util.h"
#include "editor/frm_rich_edit.h"
#include "editor/led_show.h"
#include "editor/my_rich_edit.h"
#include "program/effects/animate_mgr.h"
#include "program/model/items_graphic.h"
#include "program/model/items_rich.h"
#include "program/model/items_text.h"
#include "program/model/led_program.h"
#include "program/model/text_attr.h"
#include "program/model/weather.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace sd {

using namespace editor_window;

namespace {

// Display kind of the text editor for a text item (1 .. 3).
int text_kind(const TLEDTextBase& t) { return std::clamp<int>(t.FType_show_txt, 1, 3); }

// The language text that explains the fields of a text kind ("" for none).
QString description_key(int kind) {
    // Maps an item type to the language key of its help text; types with no case here get an empty
    // string, and fill_item_page then hides lbDescription.
    switch (kind) {
    case ik_text_clock: return QStringLiteral("Setting/TimingDescription");
    case ik_text_timing: return QStringLiteral("Setting/CountDownDescription");
    case ik_text_temp_humid: return QStringLiteral("Setting/THDescription");
    case ik_text_weather: return QStringLiteral("Setting/WeatherDescription");
    default: return {};
    }
}

}  // namespace

// Builds the program page: creates the member controls, lays them out in a form on the left beside
// a column holding the period and border panels, then wires each control so an edit writes back to
// the program. fill_program_page puts values into these controls.
QWidget* TfrmEditor::build_program_page() {
    auto* page = named(new QGroupBox(pcProperty), "tsProgram");
    auto* top = new QHBoxLayout(page);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    seNO_pro = new_spin(page, "seNO_pro", 1, 250);
    edtMsgName = named(new QLineEdit(page), "edtMsgName");
    rzcbColor = named(new QComboBox(page), "rzcbColor");
    rzcbGray = new_spin(page, "rzcbGray", 0, 7);
    seWidth = new_spin(page, "seWidth", 8, kScreenSideMax);
    seHeight = new_spin(page, "seHeight", 8, kScreenSideMax);
    cbbProgram_modelEx = named(new QComboBox(page), "cbbProgram_modelEx");
    rbCircle = named(new QRadioButton(page), "rbCircle");
    rbFixTime = named(new QRadioButton(page), "rbFixTime");
    seValue_circle = new_spin(page, "seValue_circle", 1, 1000);
    seValue_fixTime = new_spin(page, "seValue_fixTime", 1, 9999);
    // The extra time sync may be negative; lbTime_sync shows the base value before it as "N +".
    seTime_sync_ex = new_spin(page, "seTime_sync_ex", -65535, 65535);
    lbTime_sync = named(new QLabel(page), "lbTime_sync");
    btnAutoTimeSyn = named(new QPushButton(page), "btnAutoTimeSyn");
    cbRam_pgm = named(new QCheckBox(page), "cbRam_pgm");
    // Creates a label for a field and makes it the field's buddy, so the label's mnemonic moves
    // focus to that field.
    auto row = [&](const char* label, QWidget* field) {
        auto* l = named(new QLabel(page), label);
        l->setBuddy(field);
        form->addRow(l, field);
    };
    row("lbNO_pro", seNO_pro);
    row("lbMsgName", edtMsgName);
    // Colour type and gray level share one row; the colour combo takes the spare width, and
    // lbColor labels the whole row.
    auto* colour = new QHBoxLayout;
    colour->addWidget(rzcbColor, 1);
    auto* lbGray = named(new QLabel(page), "lbGray");
    lbGray->setBuddy(rzcbGray);
    colour->addWidget(lbGray);
    colour->addWidget(rzcbGray);
    auto* lbColor = named(new QLabel(page), "lbColor");
    lbColor->setBuddy(rzcbColor);
    form->addRow(lbColor, colour);
    // Width and height share one row labelled by lbWidth, with lbHeight between the two spinners.
    auto* size = new QHBoxLayout;
    size->addWidget(seWidth, 1);
    auto* lbHeight = named(new QLabel(page), "lbHeight");
    lbHeight->setBuddy(seHeight);
    size->addWidget(lbHeight);
    size->addWidget(seHeight, 1);
    auto* lbWidth = named(new QLabel(page), "lbWidth");
    lbWidth->setBuddy(seWidth);
    form->addRow(lbWidth, size);
    row("lbModelEx", cbbProgram_modelEx);
    // The two radio buttons act as row labels for the spinners that hold their values.
    form->addRow(rbCircle, seValue_circle);
    form->addRow(rbFixTime, seValue_fixTime);
    auto* sync = new QHBoxLayout;
    sync->addWidget(lbTime_sync);
    sync->addWidget(seTime_sync_ex, 1);
    sync->addWidget(btnAutoTimeSyn);
    auto* lbSyncEx = named(new QLabel(page), "lbTime_sync_ex");
    lbSyncEx->setBuddy(seTime_sync_ex);
    form->addRow(lbSyncEx, sync);
    form->addRow(cbRam_pgm);
    // The form gets stretch 3 and the side column 4, so the side column takes the larger share of
    // the width.
    top->addLayout(form, 3);

    auto* side = new QVBoxLayout;
    auto* gbPeriod = named(new QGroupBox(page), "gbPeriod");
    auto* pl = new QVBoxLayout(gbPeriod);
    pl->setContentsMargins(2, 2, 2, 2);
    FPeriod = new TPeriodPanel(gbPeriod);
    pl->addWidget(FPeriod);
    side->addWidget(gbPeriod, 1);
    gbBorder_pro = named(new QGroupBox(page), "gbBorder_pro");
    auto* bl = new QVBoxLayout(gbBorder_pro);
    bl->setContentsMargins(2, 2, 2, 2);
    FBorder_program = new TfrmBorder(gbBorder_pro);
    bl->addWidget(FBorder_program);
    side->addWidget(gbBorder_pro);
    top->addLayout(side, 4);

    on_finished(seNO_pro, [this] { set_property("no", seNO_pro->value()); });
    connect(edtMsgName, &QLineEdit::editingFinished, this, [this] {
        if (FIsLoading.active()) return;
        set_property("name", edtMsgName->text().trimmed().toStdString());
    });
    // The colour type decides which colours the editors may offer, so the colour lists are rebuilt
    // right after the new type is stored.
    connect(rzcbColor, &QComboBox::currentIndexChanged, this, [this] {
        if (FIsLoading.active() || !FProgram) return;
        set_property("color_type", rzcbColor->currentData().toInt());
        fill_colour_lists();
    });
    on_finished(rzcbGray, [this] { set_property("gray", rzcbGray->value()); });
    // Shared by the width and height spinners: both values are always sent together, so changing
    // one keeps the other as shown.
    auto screen = [this] {
        if (FIsLoading.active() || !FControl) return;
        FControl->set_screen_size(seWidth->value(), seHeight->value());
        // A very large screen comes back at its original size.
        if (int64_t(FProgram->Width()) * FProgram->Height() > 32767) FLedShow->SetZoomStep(-1);
        FLedShow->set_original_size(FProgram->Width(), FProgram->Height());
        changed(false);
    };
    on_finished(seWidth, screen);
    on_finished(seHeight, screen);
    // Only rbCircle is connected. Both buttons have the page as parent and are auto-exclusive, so
    // choosing either one toggles rbCircle: checked gives play model 0 and unchecked gives 1,
    // which matches fill_program_page.
    connect(rbCircle, &QRadioButton::toggled, this, [this](bool on) {
        if (!FIsLoading.active()) set_property("play_model", on ? 0 : 1);
    });
    on_finished(seValue_circle, [this] { set_property("loop", seValue_circle->value()); });
    on_finished(seValue_fixTime, [this] { set_property("fix_time", seValue_fixTime->value()); });
    connect(cbbProgram_modelEx, &QComboBox::currentIndexChanged, this, [this] {
        if (!FIsLoading.active()) set_property("kind", cbbProgram_modelEx->currentData().toInt());
    });
    on_finished(seTime_sync_ex, [this] { set_property("time_sync_ex", seTime_sync_ex->value()); });
    // The computed time sync is raised to at least 1, the lowest value seValue_fixTime accepts; a
    // result of 0 or less is stored as 1.
    connect(btnAutoTimeSyn, &QPushButton::clicked, this, [this] {
        if (FProgram) set_property("fix_time", std::max(1, FProgram->update_time_syn(false)));
    });
    connect(cbRam_pgm, &QCheckBox::toggled, this, [this](bool on) {
        if (!FIsLoading.active()) set_property("ram", on);
    });
    // Period edits only mark the document changed; applying forwards the period JSON to the
    // control and reports false when there is no control.
    FPeriod->FOnChange = [this] { changed(false); };
    FPeriod->FOnApply = [this](const json& period) { return FControl && FControl->set_property("period", period); };
    // All three border callbacks drop their argument and reapply the whole border from the panel,
    // with true here against false on the item page.
    auto border = [this] { apply_border(*FBorder_program, true); };
    FBorder_program->FOnBorderSwitch = [border](bool) { border(); };
    FBorder_program->FOnStyleChange = [border](int) { border(); };
    FBorder_program->FOnDirectChange = [border](TLEDBorderDirect) { border(); };
    return page;
}

// Builds the region page: name, position, size, RAM flag and background type, each written back
// through set_property or the control's region setters.
QWidget* TfrmEditor::build_region_page() {
    auto* page = named(new QGroupBox(pcProperty), "tsRegion");
    auto* form = new QFormLayout(page);
    edtRegionName = named(new QLineEdit(page), "edtRegionName");
    // Left and top accept values down to -kScreenSideMax, while width and height start at 1.
    seLeft = new_spin(page, "seLeft", -kScreenSideMax, kScreenSideMax);
    seTop = new_spin(page, "seTop", -kScreenSideMax, kScreenSideMax);
    seWidth_region = new_spin(page, "seWidth_region", 1, kScreenSideMax);
    seHeight_region = new_spin(page, "seHeight_region", 1, kScreenSideMax);
    cbRam_region = named(new QCheckBox(page), "cbRam_region");
    cboType_bg = named(new QComboBox(page), "cboType_bg");
    auto row = [&](const char* label, QWidget* field) {
        auto* l = named(new QLabel(page), label);
        l->setBuddy(field);
        form->addRow(l, field);
        // Returns the label so lbType_bg can be kept as a member.
        return l;
    };
    row("lbRegionName", edtRegionName);
    row("lbLeft", seLeft);
    row("lbTop", seTop);
    row("lbWidth_region", seWidth_region);
    row("lbHeight_region", seHeight_region);
    lbType_bg = row("lbType_bg", cboType_bg);
    form->addRow(cbRam_region);

    connect(edtRegionName, &QLineEdit::editingFinished, this, [this] {
        if (!FIsLoading.active()) set_property("name", edtRegionName->text().trimmed().toStdString());
    });
    // Pairs each geometry spinner with its region field so one loop can wire all four.
    const std::pair<QSpinBox*, TRegionField> fields[] = {{seLeft, TRegionField::left},
                                                         {seTop, TRegionField::top},
                                                         {seWidth_region, TRegionField::width},
                                                         {seHeight_region, TRegionField::height}};
    for (const auto& [spin, field] : fields) {
        // The bindings are copied into plain locals because structured bindings cannot be captured
        // by a lambda before C++20.
        QSpinBox* s = spin;
        const TRegionField f = field;
        // Each spinner sends only its own field to the control, leaving the other three as they
        // are.
        on_finished(s, [this, s, f] {
            if (FIsLoading.active() || !FControl) return;
            FControl->set_region_field(f, s->value());
            changed(false);
        });
    }
    connect(cbRam_region, &QCheckBox::toggled, this, [this](bool on) {
        if (!FIsLoading.active()) set_property("ram", on);
    });
    connect(cboType_bg, &QComboBox::currentIndexChanged, this, [this] {
        if (FIsLoading.active() || !FControl) return;
        FControl->set_region_background(cboType_bg->currentData().toInt());
        changed(false);
    });
    return page;
}

// Builds the item page: the fields shared by all items and the item border sit on top, and below
// them the stacked widget pcKind holds one editor page per kind of item. fill_item_page chooses
// which page is shown.
QWidget* TfrmEditor::build_item_page() {
    auto* page = named(new QGroupBox(pcProperty), "tsItem");
    auto* top = new QVBoxLayout(page);
    auto* common = new QHBoxLayout;
    auto* form = new QFormLayout;
    edtItemName = named(new QLineEdit(page), "edtItemName");
    edtStayTime = new_spin(page, "edtStayTime", 1, 255);
    seSpeed = new_spin(page, "seSpeed", 1, 15);
    // The registered effects: continuous moves at 0 and below, entry effects above.
    const std::vector<int> effects = animate_mgr().numbers();
    // The first and last registered numbers bound the spinner; for example, numbers -3, 0, 1 and
    // 25 give a range of -3 to 25. With none registered it falls back to -255 to 255.
    seAnimate = new_spin(page, "seAnimate", effects.empty() ? -255 : effects.front(), effects.empty() ? 255 : effects.back());
    seInsert = new_spin(page, "seInsert", 0, 100);
    cbRam_item = named(new QCheckBox(page), "cbRam_item");
    cbPlay_cmd = named(new QCheckBox(page), "cbPlay_cmd");
    auto row = [&](QFormLayout* f, const char* label, QWidget* field) {
        auto* l = named(new QLabel(page), label);
        l->setBuddy(field);
        f->addRow(l, field);
    };
    row(form, "lbItemName", edtItemName);
    auto* timing = new QHBoxLayout;
    timing->addWidget(edtStayTime);
    auto* lbSpeed = named(new QLabel(page), "lbSpeed");
    lbSpeed->setBuddy(seSpeed);
    timing->addWidget(lbSpeed);
    timing->addWidget(seSpeed);
    auto* lbAnimate = named(new QLabel(page), "lbAnimate");
    lbAnimate->setBuddy(seAnimate);
    timing->addWidget(lbAnimate);
    timing->addWidget(seAnimate);
    auto* lbInsert = named(new QLabel(page), "lbInsert");
    lbInsert->setBuddy(seInsert);
    timing->addWidget(lbInsert);
    timing->addWidget(seInsert);
    timing->addStretch(1);
    auto* lbStay = named(new QLabel(page), "lbStayTime");
    lbStay->setBuddy(edtStayTime);
    form->addRow(lbStay, timing);
    // The bottom row puts the RAM and play command flags on the left and the page navigation on
    // the right, with a stretch between them.
    auto* pages = new QHBoxLayout;
    btnPrevPage = named(new QPushButton(page), "btnPrevPage");
    btnNextPage = named(new QPushButton(page), "btnNextPage");
    lbPage = named(new QLabel(page), "lbPage");
    pages->addWidget(cbRam_item);
    pages->addWidget(cbPlay_cmd);
    pages->addStretch(1);
    pages->addWidget(btnPrevPage);
    pages->addWidget(lbPage);
    pages->addWidget(btnNextPage);
    form->addRow(pages);
    common->addLayout(form, 3);
    gbBorder_item = named(new QGroupBox(page), "gbBorder_item");
    auto* bl = new QVBoxLayout(gbBorder_item);
    bl->setContentsMargins(2, 2, 2, 2);
    FBorder_element = new TfrmBorder(gbBorder_item);
    bl->addWidget(FBorder_element);
    common->addWidget(gbBorder_item, 2);
    top->addLayout(common);

    pcKind = named(new QStackedWidget(page), "pcKind");
    // This page is added to the stack only later, but every switch uses setCurrentWidget, so the
    // order in the stack does not matter.
    tsKindNone = new QWidget(pcKind);
    auto* nl = new QVBoxLayout(tsKindNone);
    nl->addWidget(named(new QLabel(tsKindNone), "lbNoEditor"));
    nl->addStretch(1);
    tsPic = new QWidget(pcKind);
    auto* pic = new QHBoxLayout(tsPic);
    auto* picSide = new QVBoxLayout;
    btnOpen = named(new QPushButton(tsPic), "btnOpen");
    rzcbType_crop = named(new QComboBox(tsPic), "rzcbType_crop");
    lbCrop = named(new QLabel(tsPic), "lbCrop");
    lbCrop->setBuddy(rzcbType_crop);
    picSide->addWidget(btnOpen);
    picSide->addWidget(lbCrop);
    picSide->addWidget(rzcbType_crop);
    picSide->addStretch(1);
    pic->addLayout(picSide);
    imgShow = named(new QLabel(tsPic), "imgShow");
    imgShow->setAlignment(Qt::AlignCenter);
    // The minimum size keeps the thumbnail from collapsing; show_thumbnail scales into this
    // label's size less 4 pixels.
    imgShow->setMinimumSize(160, 80);
    imgShow->setFrameShape(QFrame::StyledPanel);
    pic->addWidget(imgShow, 1);
    pcKind->addWidget(tsPic);
    connect(btnOpen, &QPushButton::clicked, this, &TfrmEditor::open_picture);
    // Only resource items react. When the control rejects the new crop type, nothing is redrawn;
    // otherwise the thumbnail is redrawn, since cropping changes the first page image.
    connect(rzcbType_crop, &QComboBox::currentIndexChanged, this, [this] {
        auto* g = dynamic_cast<TLEDRes*>(getCurElement());
        if (FIsLoading.active() || !g) return;
        if (!FControl->set_property("type_crop", rzcbType_crop->currentData().toInt())) return;
        show_thumbnail(*g);
        changed(false);
    });
    // Counters drawn as rich text: line mode, font, texts around the value.
    tsCount = named(new QWidget(pcKind), "tsCount");
    auto* cl = new QFormLayout(tsCount);
    cbLine = named(new QCheckBox(tsCount), "cbLine");
    FontPanel = new TFontPanel(tsCount);
    edtFront = named(new QLineEdit(tsCount), "edtFront");
    edtBehind = named(new QLineEdit(tsCount), "edtBehind");
    cl->addRow(cbLine);
    cl->addRow(FontPanel);
    auto* lbFront = named(new QLabel(tsCount), "lbFront");
    lbFront->setBuddy(edtFront);
    cl->addRow(lbFront, edtFront);
    auto* lbBehind = named(new QLabel(tsCount), "lbBehind");
    lbBehind->setBuddy(edtBehind);
    cl->addRow(lbBehind, edtBehind);
    pcKind->addWidget(tsCount);
    // The line flag, both texts and the font panel all go through counter_changed, which sends
    // every counter field at once.
    connect(cbLine, &QCheckBox::toggled, this, &TfrmEditor::counter_changed);
    connect(edtFront, &QLineEdit::editingFinished, this, &TfrmEditor::counter_changed);
    connect(edtBehind, &QLineEdit::editingFinished, this, &TfrmEditor::counter_changed);
    FontPanel->FOnChange = [this] { counter_changed(); };
    tsCoolWord = new TfrmAnimateWord(pcKind);
    pcKind->addWidget(tsCoolWord);
    // The callback's arguments are ignored; the whole widget state is saved into the current
    // animated word item.
    tsCoolWord->FOnChange = [this](int, const TBytes&, const TBytes&) {
        auto* a = dynamic_cast<TLEDAnimateWord*>(getCurElement());
        if (FIsLoading.active() || !a) return;
        save_animate_word(*tsCoolWord, *a);
        changed(false);
    };
    // Text items: the text editor, under the fields of timing and weather items.
    tsText = named(new QWidget(pcKind), "tsText");
    auto* tl = new QVBoxLayout(tsText);
    tl->setContentsMargins(0, 0, 0, 0);
    pnlTiming = new QWidget(tsText);
    auto* timingRow = new QHBoxLayout(pnlTiming);
    timingRow->setContentsMargins(0, 0, 0, 0);
    rzdtCount_target = named(new QDateTimeEdit(pnlTiming), "rzdtCount_target");
    // This display format is the same one used to turn the target into text when it is saved
    // below, so the shown value and the stored value match.
    rzdtCount_target->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    rzdtCount_target->setCalendarPopup(true);
    cbReserve = named(new QCheckBox(pnlTiming), "cbReserve");
    auto* lbTarget = named(new QLabel(pnlTiming), "lbTarget");
    lbTarget->setBuddy(rzdtCount_target);
    timingRow->addWidget(lbTarget);
    timingRow->addWidget(rzdtCount_target);
    timingRow->addWidget(cbReserve);
    timingRow->addStretch(1);
    pnlWeather = new QWidget(tsText);
    auto* weatherRow = new QHBoxLayout(pnlWeather);
    weatherRow->setContentsMargins(0, 0, 0, 0);
    edtCity = named(new QLineEdit(pnlWeather), "edtCity");
    // The weather interval is limited to 1 to 7.
    seInsert_weather = new_spin(pnlWeather, "seInsert_weather", 1, 7);
    auto* lbCity = named(new QLabel(pnlWeather), "lbCity");
    lbCity->setBuddy(edtCity);
    auto* lbInterval = named(new QLabel(pnlWeather), "lbInterval_weather");
    lbInterval->setBuddy(seInsert_weather);
    weatherRow->addWidget(lbCity);
    weatherRow->addWidget(edtCity);
    weatherRow->addWidget(lbInterval);
    weatherRow->addWidget(seInsert_weather);
    weatherRow->addStretch(1);
    // Order from the top: description, timing fields, weather fields, then the text editor, which
    // takes all the spare height.
    lbDescription = named(new QLabel(tsText), "lbDescription");
    lbDescription->setWordWrap(true);
    tl->addWidget(lbDescription);
    tl->addWidget(pnlTiming);
    tl->addWidget(pnlWeather);
    connect(rzdtCount_target, &QDateTimeEdit::editingFinished, this, [this] {
        set_property("target", rzdtCount_target->dateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString());
    });
    connect(cbReserve, &QCheckBox::toggled, this, [this](bool on) { set_property("reserve", on); });
    connect(edtCity, &QLineEdit::editingFinished, this,
            [this] { set_property("city", edtCity->text().trimmed().toStdString()); });
    on_finished(seInsert_weather, [this] { set_property("interval", seInsert_weather->value()); });
    FTextEdit = new TFrmRichEdit(default_richedit_config(), tsText);
    tl->addWidget(FTextEdit, 1);
    MyRichEdit1 = new TMyRichEdit(pcKind);
    MyRichEdit1->showSimpleLED();
    // Adds the remaining pages; tsText holds the shared text editor, and MyRichEdit1 is itself a
    // page.
    pcKind->addWidget(tsKindNone);
    pcKind->addWidget(tsText);
    pcKind->addWidget(MyRichEdit1);
    top->addWidget(pcKind, 1);

    connect(edtItemName, &QLineEdit::editingFinished, this, [this] {
        if (!FIsLoading.active()) set_property("name", edtItemName->text().trimmed().toStdString());
    });
    on_finished(edtStayTime, [this] { set_property("stay_time", edtStayTime->value()); });
    on_finished(seSpeed, [this] { set_property("speed", seSpeed->value()); });
    on_finished(seAnimate, [this] { set_property("animate", seAnimate->value()); });
    on_finished(seInsert, [this] { set_property("insert", seInsert->value()); });
    connect(cbRam_item, &QCheckBox::toggled, this, [this](bool on) {
        if (!FIsLoading.active()) set_property("ram", on);
    });
    connect(cbPlay_cmd, &QCheckBox::toggled, this, [this](bool on) {
        if (!FIsLoading.active()) set_property("play_cmd", on);
    });
    // Moves the current page by delta and clamps it to the item's pages. For example, with 3 pages
    // at index 2, +1 stays at 2. Items with no pages return early, because the clamp would
    // otherwise get an upper bound of -1 below its lower bound of 0.
    auto turn = [this](int delta) {
        TLEDElement* e = getCurElement();
        if (!e || e->GetpageCount() == 0) return;
        e->SetpageIndex(std::clamp(e->FCurIndex + delta, 0, e->GetpageCount() - 1));
        changed(false);
    };
    connect(btnPrevPage, &QPushButton::clicked, this, [turn] { turn(-1); });
    connect(btnNextPage, &QPushButton::clicked, this, [turn] { turn(1); });
    auto border = [this] { apply_border(*FBorder_element, false); };
    FBorder_element->FOnBorderSwitch = [border](bool) { border(); };
    FBorder_element->FOnStyleChange = [border](int) { border(); };
    FBorder_element->FOnDirectChange = [border](TLEDBorderDirect) { border(); };
    FTextEdit->FOnChange = [this] { text_changed(); };
    // The editor asks before switching auto size; ok reports whether the control accepted it, and
    // only then is the document marked changed.
    FTextEdit->FOn_auto_size = [this](bool on, bool& ok) {
        ok = FControl && FControl->set_auto_adapt(on);
        if (ok) changed(false);
    };
    // Rich edits are deferred to FRichTimer; start() restarts a running timer, so quick edits keep
    // pushing the timeout back.
    MyRichEdit1->FOnChange = [this] {
        if (!FIsLoading.active()) FRichTimer->start();
    };
    build_kind_pages();
    return page;
}

// --- pages -----------------------------------------------------------------------

void TfrmEditor::show_selected() {
    // Stops any pending rich text timeout before the selection's page is refilled. The loading
    // scope covers the whole fill, so the setValue calls below do not write back through the
    // handlers.
    if (!FControl) return;
    FRichTimer->stop();
    TLoading::Scope s(FIsLoading);
    FLedShow->set_original_size(FProgram->Width(), FProgram->Height());
    switch (FControl->selected().kind) {
    case TNodeKind::program:
        // No region is current: the preview outlines none.
        FProgram->FCurIndex = -1;
        fill_program_page();
        pcProperty->setCurrentWidget(tsProgram);
        break;
    case TNodeKind::region:
        fill_region_page();
        pcProperty->setCurrentWidget(tsRegion);
        break;
    case TNodeKind::item:
        fill_item_page();
        pcProperty->setCurrentWidget(tsItem);
        break;
    case TNodeKind::none: pcProperty->setCurrentWidget(tsNone); break;
    }
    // The preview is shown only while the tree has at least one program, and the panel around it
    // is kept at least as large as the preview.
    FLedShow->setVisible(treePrograms->topLevelItemCount() > 0);
    pnlShow->setMinimumSize(FLedShow->size());
    FLedShow->Refresh();
}

void TfrmEditor::fill_program_page() {
    TLEDProgram& p = *FProgram;
    // The program number is shown for every kind but can be edited only for kinds that have one.
    seNO_pro->setValue(p.FNO);
    seNO_pro->setEnabled(kind_has_number(p.FPlayModel_ex));
    edtMsgName->setText(p.FName);
    select_by_data(*rzcbColor, p.ColorType());
    rzcbGray->setValue(p.Gray());
    seWidth->setValue(p.Width());
    seHeight->setValue(p.Height());
    // A play kind missing from the combo is added as its raw number and selected, so the value
    // stays visible and is not replaced.
    if (!select_by_data(*cbbProgram_modelEx, int(p.FPlayModel_ex))) {
        cbbProgram_modelEx->addItem(QString::number(p.FPlayModel_ex), int(p.FPlayModel_ex));
        cbbProgram_modelEx->setCurrentIndex(cbbProgram_modelEx->count() - 1);
    }
    // Loop and fixed time can be chosen only for some kinds; the checked state still follows
    // FPlayModel either way.
    const bool choose = kind_offers_play_mode(p.FPlayModel_ex);
    rbCircle->setEnabled(choose);
    rbFixTime->setEnabled(choose);
    rbCircle->setChecked(p.FPlayModel == 0);
    rbFixTime->setChecked(p.FPlayModel != 0);
    seValue_circle->setValue(p.FPlayValue_count);
    seValue_fixTime->setValue(p.FPlayValue_fixTime);
    seTime_sync_ex->setValue(p.FTime_sync_ex);
    lbTime_sync->setText(QString::number(p.FTime_sync) + QStringLiteral(" +"));
    cbRam_pgm->setChecked(p.FbRam);
    FBorder_program->show_border(p.FLEDBorder);
    FPeriod->show_program(&p);
}

void TfrmEditor::fill_region_page() {
    TLEDRegion* r = getCurRegion();
    if (!r) return;
    // Sets its own loading scope, so it stays silent even when called outside show_selected.
    TLoading::Scope s(FIsLoading);
    edtRegionName->setText(r->FName);
    seLeft->setValue(r->Left());
    seTop->setValue(r->Top());
    seWidth_region->setValue(r->Width());
    seHeight_region->setValue(r->Height());
    cbRam_region->setChecked(r->isSaveRam());
    // The region's RAM flag is locked while the whole program is kept in RAM.
    cbRam_region->setEnabled(!FProgram->FbRam);
    // Chooses 0 when the region has no background; otherwise the program's FType_bk, or 4 when
    // FType_bk is 0. For example, background on with FType_bk 2 selects 2, and with FType_bk 0
    // selects 4.
    select_by_data(*cboType_bg, r->FbBackground ? int(FProgram->FType_bk ? FProgram->FType_bk : 4) : 0);
    // While the program adapts regions automatically, the geometry spinners are disabled.
    const bool manual = !FProgram->FbAuto_adapt;
    for (QSpinBox* sp : {seLeft, seTop, seWidth_region, seHeight_region}) sp->setEnabled(manual);
}

// Fills the shared item fields, then picks the kind page with an ordered chain of type tests. It
// sets no loading scope itself, so its setValue calls rely on the caller's scope to stay silent.
void TfrmEditor::fill_item_page() {
    TLEDElement* e = getCurElement();
    if (!e) return;
    edtItemName->setText(e->FName);
    edtStayTime->setValue(e->FStayTime);
    seSpeed->setValue(e->FAnimateSpeed);
    seAnimate->setValue(e->AnimateType());
    seInsert->setValue(e->FInsertSize);
    cbRam_item->setChecked(e->FbRam);
    cbRam_item->setEnabled(!FProgram->FbRam);
    cbPlay_cmd->setChecked(e->FbPlay_cmd);
    FBorder_element->show_border(e->FLEDBorder);
    // GIF items have their effect spinner disabled and their border box hidden.
    const bool gif = e->FItemType == ik_graphic_gif;
    seAnimate->setEnabled(e->has_animate() && !gif);
    gbBorder_item->setVisible(!gif);
    // Shows the current page out of the total; 3 pages at index 0 gives "1/3", and an item with no
    // pages gives "0/0".
    lbPage->setText(QString::asprintf("%d/%d", e->GetpageCount() ? e->FCurIndex + 1 : 0, e->GetpageCount()));
    auto* text = dynamic_cast<TLEDTextBase*>(e);
    // Sensor templates are excluded here so that they reach their own branch below.
    if (text && e->FItemType != ik_text_sensor_templet) {
        FTextEdit->show_edit(text_kind(*text));
        FTextEdit->load_data(text->FjsText);
        const QByteArray bytes = simple_text(text->FjsText).toLocal8Bit();
        // The count is the byte length of the plain text in the local 8-bit encoding; the limit is
        // 60000 when FType is 3 or 4 and 986 otherwise.
        FTextEdit->show_count_text(int(bytes.size()), FType == 3 || FType == 4 ? 60000 : 986);
        // The lookup uses the item type, not the clamped editor kind from text_kind.
        const QString description = description_key(e->FItemType);
        lbDescription->setText(description.isEmpty() ? QString() : FTexts.text(description));
        lbDescription->setVisible(!description.isEmpty());
        auto* timing = dynamic_cast<TLEDText_timing*>(e);
        pnlTiming->setVisible(timing != nullptr);
        if (timing) {
            rzdtCount_target->setDateTime(timing->FTargetTime);
            cbReserve->setChecked(timing->FbReserve);
        }
        auto* weather = dynamic_cast<TLEDText_weather*>(e);
        pnlWeather->setVisible(weather != nullptr);
        if (weather) {
            edtCity->setText(weather->FCityName);
            seInsert_weather->setValue(weather->FInterval);
        }
        fill_text_kind(*e);
        pcKind->setCurrentWidget(tsText);
    } else if (auto* templet = dynamic_cast<TLEDText_sensor_templet*>(e)) {
        fill_templates();
        edtTitle->setText(templet->FName_Templet);
        // The title box is checked when one line of the template's plain text is exactly
        // "{title}".
        cbTitle->setChecked(simple_text(templet->FjsText).split(u'\n').contains(QStringLiteral("{title}")));
        fill_sensor_list(*cgSensor_templet, *templet);
        pcKind->setCurrentWidget(tsModel);
    } else if (auto* dial = dynamic_cast<TLEDDial*>(e)) {
        fill_colour_box(*cbbColor_dial, editor_colours(FProgram->ColorType(), FTexts), dial->FColor);
        pcKind->setCurrentWidget(tsDial);
    } else if (e->FItemType == ik_graphic_pic || e->FItemType == ik_graphic_gif) {
        // Picture and GIF items are treated as resource items here, so their crop type can be read
        // directly.
        select_by_data(*rzcbType_crop, int(static_cast<const TLEDRes&>(*e).FType_crop));
        // The crop choice is hidden for GIF items only when the settings allow GIFs to be zoomed
        // and nothing else.
        const bool crop = !(gif && FSet.gif_zoom_only);
        rzcbType_crop->setVisible(crop);
        lbCrop->setVisible(crop);
        show_thumbnail(*e);
        fill_pic_kind(*e);
        pcKind->setCurrentWidget(tsPic);
    } else if (auto* f = dynamic_cast<TLEDRich_format*>(e)) {
        cbLine->setChecked(f->FIsLine);
        FontPanel->setColours(editor_colours(FProgram->ColorType(), FTexts));
        FontPanel->setFont(f->FFont);
        edtFront->setText(f->FFront);
        edtBehind->setText(f->FBehind);
        fill_count_kind(*e);
        pcKind->setCurrentWidget(tsCount);
    } else if (e->FItemType == ik_animate_word) {
        tsCoolWord->setColours(editor_colours(FProgram->ColorType(), FTexts));
        // The animated word editor is sized to the item's client area before the item's data is
        // loaded into it.
        tsCoolWord->SetShowWidth(e->client_width());
        tsCoolWord->SetShowHeight(e->client_height());
        load_animate_word(*tsCoolWord, static_cast<const TLEDAnimateWord&>(*e));
        pcKind->setCurrentWidget(tsCoolWord);
    } else if (e->FItemType == ik_graphic_rich) {
        load_rich_item(*MyRichEdit1, static_cast<const TLEDRich&>(*e));
        pcKind->setCurrentWidget(MyRichEdit1);
    } else {
        pcKind->setCurrentWidget(tsKindNone);
    }
}

// Rebuilds the colour choices of both text editors from the program's colour type; this needs a
// program, so it returns without one.
void TfrmEditor::fill_colour_lists() {
    if (!FProgram) return;
    FTextEdit->setColours(editor_colours(FProgram->ColorType(), FTexts));
    MyRichEdit1->InitColorLists();
}

// Sends the whole counter at once as one JSON object with line, front, behind and a nested font of
// name, size, colour and bold, so one change never leaves the other fields out of step.
void TfrmEditor::counter_changed() {
    if (FIsLoading.active() || !dynamic_cast<TLEDRich_format*>(getCurElement())) return;
    const TRichFont f = FontPanel->font();
    set_property("counter", json{{"line", cbLine->isChecked()},
                                 {"front", edtFront->text().toStdString()},
                                 {"behind", edtBehind->text().toStdString()},
                                 {"font", json{{"name", f.name.toStdString()},
                                               {"size", f.size},
                                               {"color", f.color},
                                               {"bold", f.bold}}}});
}

// Shows the item's first page scaled into the label less 4 pixels, keeping its aspect ratio; for
// example, a 164 x 84 label fits the image within 160 x 80. An item with no pages, or a null first
// image, clears the label.
void TfrmEditor::show_thumbnail(const TLEDElement& item) {
    const QImage page = item.pages().empty() ? QImage() : item.pages().front();
    imgShow->setPixmap(page.isNull() ? QPixmap()
                                     : QPixmap::fromImage(page.scaled(imgShow->size() - QSize(4, 4), Qt::KeepAspectRatio)));
}

// Offers only GIF files for GIF items and common picture types otherwise, using the button's text
// as the dialog title; cancelling gives an empty name and nothing happens.
void TfrmEditor::open_picture() {
    auto* g = dynamic_cast<TLEDGraphic*>(getCurElement());
    if (!g || !FAble_edit) return;
    const bool gif = g->FItemType == ik_graphic_gif;
    const QString filter = gif ? QStringLiteral("Gif (*.gif)")
                               : QStringLiteral("All Pic (*.png *.jpg *.jpeg *.bmp *.tif *.tiff *.ico)");
    const QString file = QFileDialog::getOpenFileName(this, btnOpen->text(), QString(), filter);
    if (!file.isEmpty()) open_picture_file(file);
}

// Returns false, changing nothing, when no graphic item is current, editing is not allowed or
// there is no control.
bool TfrmEditor::open_picture_file(const QString& file) {
    auto* g = dynamic_cast<TLEDGraphic*>(getCurElement());
    if (!g || !FAble_edit || !FControl) return false;
    // A picture that cannot be read leaves the item as it was. The picture
    // lands in a new item object, so the page is filled again.
    if (!FControl->open_picture(file, colour_boost())) return false;
    show_selected();
    changed(false);
    return true;
}

}  // namespace sd
