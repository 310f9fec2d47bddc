/*
 * The main editor window: it builds the toolbars, the program tree, the LED show panel and the
 * stacked property pages, and hands every operator action to TEditorControl, which holds the
 * selection, undo and saving. After each model change, changed() refreshes the program, the show,
 * the actions and the status, and schedules the recovery write; structural edits also rebuild the
 * tree and refill the selected page. FIsLoading wraps every programmatic widget update, so the
 * signals it causes do not write back into the model. Held-back edits (text, animated word, rich
 * text waiting on its timer) are committed before selection changes, structural edits, preview,
 * save and close. show_modal runs a local event loop that closeEvent quits.
 */
#include "editor/frm_editor.h"

#include "core/editor_run/editor_ini.h"
#include "core/editor_run/editor_recovery.h"
#include "core/editor_run/program_kind.h"
#include "editor/fm_time_edit.h"
#include "editor/frm_animate_word.h"
#include "editor/frm_border.h"
#include "editor/frm_editor_util.h"
#include "editor/frm_rich_edit.h"
#include "editor/led_show.h"
#include "editor/message_box.h"
#include "editor/my_rich_edit.h"
#include "editor/program_show.h"
#include "editor/sensor_fields.h"
#include "program/effects/program_player.h"
#include "program/model/items_rich.h"
#include "program/model/items_text.h"
#include "program/model/led_group.h"
#include "program/model/led_program.h"
#include "program/model/text_attr.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace sd {

using namespace editor_window;

namespace {

// Delay both for applying rich-text edits and for recomputing the program size.
constexpr int kRichDelayMs = 300;
// Changes reach the recovery file at most this long after they were made.
constexpr int kRecoveryDelayMs = 2000;
// Preview tick interval; each tick advances the player by the measured elapsed time, so late ticks
// do not slow playback.
constexpr int kPlayTickMs = 20;
// Tree item role that holds the node identity.
constexpr int kRoleNode = Qt::UserRole;

// A node is stored as the triple kind, region index, item index.
QVariant node_data(const TEditorNode& n) { return QVariantList{int(n.kind), n.region, n.item}; }

// A missing item or data that is not a three-element list gives a default-constructed node.
TEditorNode node_of(const QTreeWidgetItem* item) {
    if (!item) return {};
    const QVariantList l = item->data(0, kRoleNode).toList();
    if (l.size() != 3) return {};
    return {TNodeKind(l[0].toInt()), l[1].toInt(), l[2].toInt()};
}

}  // namespace


const std::vector<TEditorKindButton>& editor_kind_buttons() {
    // Listed in toolbar order; each entry gives the item kind, the action's object name and the
    // ini key that shows or hides it.
    static const std::vector<TEditorKindButton> all = {
        {ik_text, "Text", "rztbText"},
        {ik_graphic_rich, "Subtitle", "rztbSubtitle"},
        {ik_text_pic, "Text_pic", "rztbText_pic"},
        {ik_graphic_pic, "Pic", "rztbPic"},
        {ik_graphic_gif, "Gif", "rztbGif"},
        {ik_animate_word, "AnimateWord", "rztbAnimateWord"},
        {ik_text_clock, "Clock_text", "rztbClock_text"},
        {ik_text_timing, "Timing_text", "rztbTiming_text"},
        {ik_text_temp_humid, "Temp_Humid_text", "rztbTemp_Humid_text"},
        {ik_rich_clock, "Clock_rich", "rztbClock_rich"},
        {ik_rich_timing, "Timing_rich", "rztbTiming_rich"},
        {ik_rich_temp_humid, "Temp_Humid_rich", "rztbTemp_Humid_rich"},
        {ik_dial, "Dial", "rztbDial"},
        {ik_text_weather, "Weather", "rztbWeather"},
        {ik_text_rt, "Text_RT", "rztbText_RT"},
        {ik_text_part, "Text_Part", "rztbText_Part"},
        {ik_text_audio, "Audio", "rztbAudio"},
        {ik_text_sensor, "sensor", "rztbSensor"},
        {ik_text_sensor_templet, "sensor_templet", "rztbSensor_templet"},
    };
    return all;
}

TfrmEditor::TfrmEditor(IDialog* dialog, QWidget* parent) : QMainWindow(parent), FDialog(dialog) {
    setObjectName(kNode);
    // Without a given dialog service, the window makes and owns a message-box one.
    if (!FDialog) {
        FOwnDialog = std::make_unique<TMessageBoxDialog>(this);
        FDialog = FOwnDialog.get();
    }
    build();
    resize(1024, 600);
    // Fills all labels and lists with the default texts before the caller loads a language.
    loadLanguage(FTexts);
}

TfrmEditor::~TfrmEditor() {
    FPlayer.reset();
    // The program outlives the window: it must not keep pointing here.
    if (FProgram) {
        // Clears the program's callbacks into this window, and its pointer to the show if it is
        // this window's.
        FProgram->FOnRegionChanged = nullptr;
        FProgram->FOnRegionRCChanged = nullptr;
        if (FProgram->FLEDShow == FLedShow) FProgram->FLEDShow = nullptr;
    }
    if (FLedShow) FLedShow->showNone();
}

// The action is also added to the window itself, so its shortcut works even when its toolbar is
// hidden. The object name is the key for lookup and for texts.
QAction* TfrmEditor::new_action(QToolBar* bar, const char* name, const QKeySequence& key) {
    auto* a = new QAction(this);
    a->setObjectName(QLatin1String(name));
    if (!key.isEmpty()) a->setShortcut(key);
    if (bar) bar->addAction(a);
    addAction(a);
    return a;
}

// Looked up by object name; every name this file asks for is created in build.
QAction* TfrmEditor::action(const char* name) const { return findChild<QAction*>(QLatin1String(name)); }

void TfrmEditor::build() {
    // Item kinds on one row, edit commands on a second row below it.
    tbItems = addToolBar(QString());
    tbItems->setObjectName(QStringLiteral("tbItems"));
    tbItems->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tbItems->setMovable(false);
    addToolBarBreak();
    tbEdit = addToolBar(QString());
    tbEdit->setObjectName(QStringLiteral("tbEdit"));
    tbEdit->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tbEdit->setMovable(false);

    connect(new_action(tbItems, "rztbSearch", QKeySequence::Open), &QAction::triggered, this, &TfrmEditor::search);
    connect(new_action(tbItems, "rztbRegion", QKeySequence(Qt::CTRL | Qt::Key_R)), &QAction::triggered, this,
            &TfrmEditor::add_region);
    for (const TEditorKindButton& b : editor_kind_buttons()) {
        // Each kind button adds an item of its kind; only Text has a shortcut.
        QAction* a = new_action(tbItems, b.name, b.kind == ik_text ? QKeySequence(Qt::CTRL | Qt::Key_T) : QKeySequence());
        const int kind = b.kind;
        connect(a, &QAction::triggered, this, [this, kind] { add_item(kind); });
        FKindActions.push_back({kind, a});
    }

    QStyle* st = style();
    QAction* del = new_action(tbEdit, "rztbDel");
    del->setIcon(st->standardIcon(QStyle::SP_TrashIcon));
    connect(del, &QAction::triggered, this, &TfrmEditor::delete_selected);
    QAction* up = new_action(tbEdit, "rztbUp", QKeySequence(Qt::CTRL | Qt::Key_Up));
    up->setIcon(st->standardIcon(QStyle::SP_ArrowUp));
    connect(up, &QAction::triggered, this, [this] { move_selected(-1); });
    QAction* down = new_action(tbEdit, "rztbDown", QKeySequence(Qt::CTRL | Qt::Key_Down));
    down->setIcon(st->standardIcon(QStyle::SP_ArrowDown));
    connect(down, &QAction::triggered, this, [this] { move_selected(1); });
    tbEdit->addSeparator();
    QAction* u = new_action(tbEdit, "rztbUndo", QKeySequence::Undo);
    u->setIcon(st->standardIcon(QStyle::SP_ArrowBack));
    connect(u, &QAction::triggered, this, &TfrmEditor::undo);
    QAction* r = new_action(tbEdit, "rztbRedo", QKeySequence(Qt::CTRL | Qt::Key_Y));
    r->setIcon(st->standardIcon(QStyle::SP_ArrowForward));
    connect(r, &QAction::triggered, this, &TfrmEditor::redo);
    tbEdit->addSeparator();
    QAction* pv = new_action(tbEdit, "rztbPreview", QKeySequence(Qt::Key_F5));
    pv->setCheckable(true);
    pv->setIcon(st->standardIcon(QStyle::SP_MediaPlay));
    connect(pv, &QAction::triggered, this, [this](bool on) { set_preview(on); });
    connect(new_action(tbEdit, "rztbZoomIn", QKeySequence::ZoomIn), &QAction::triggered, this, [this] { zoom(1); });
    connect(new_action(tbEdit, "rztbZoomOut", QKeySequence::ZoomOut), &QAction::triggered, this, [this] { zoom(-1); });
    connect(new_action(tbEdit, "rztbZoomOriginal", QKeySequence(Qt::CTRL | Qt::Key_0)), &QAction::triggered, this,
            [this] { zoom(0); });
    tbEdit->addSeparator();
    // Each command runs through a pointer to its member function, so handlers assigned after build
    // are still the ones called.
    const std::pair<const char*, std::function<void()>*> hooks[] = {
        {"rztbSend", &FOnSend}, {"rztbUSB", &FOnUSB}, {"rztbProofTime", &FOnProofTime}, {"rztbClear", &FOnClear}};
    for (const auto& [name, hook] : hooks) {
        auto* fn = hook;
        connect(new_action(tbEdit, name), &QAction::triggered, this, [fn] {
            if (*fn) (*fn)();
        });
    }
    QAction* sv = new_action(tbEdit, "rztbSave", QKeySequence::Save);
    sv->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
    connect(sv, &QAction::triggered, this, [this] { save(); });

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("splitMain"));
    treePrograms = new QTreeWidget(split);
    treePrograms->setObjectName(QStringLiteral("treePrograms"));
    treePrograms->setHeaderHidden(true);
    treePrograms->setMinimumWidth(160);
    treePrograms->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
    connect(treePrograms, &QTreeWidget::currentItemChanged, this, [this] { tree_selected(); });
    connect(treePrograms, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* it) {
        // Renaming goes through the control: the renamed node is selected, renamed and the
        // previous selection restored. The control's result is then written back into the tree
        // under the loading scope, so the change does not re-enter this handler.
        if (FIsLoading.active() || !FControl) return;
        // In-place renaming: trimmed, an empty name restores the old one.
        const TEditorNode n = node_of(it);
        const TEditorNode keep = FControl->selected();
        FControl->select(n);
        FControl->set_property("name", it->text(0).trimmed().toStdString());
        FControl->select(keep);
        changed(false);
        TLoading::Scope s(FIsLoading);
        it->setText(0, node_text(n));
        // Renaming the program also updates the program page's name field.
        if (n.kind == TNodeKind::program) edtMsgName->setText(FProgram->FName);
    });
    treePrograms->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(treePrograms, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The context menu reuses the toolbar's delete and move actions, only those the ini left
        // visible.
        QMenu menu(this);
        for (const char* n : {"rztbDel", "rztbUp", "rztbDown"})
            if (action(n)->isVisible()) menu.addAction(action(n));
        if (!menu.isEmpty()) menu.exec(treePrograms->viewport()->mapToGlobal(at));
    });
    // Delete acts on the tree's node only where the tree has the focus, so
    // the key keeps deleting characters in the text fields.
    auto* delKey = new QAction(treePrograms);
    delKey->setShortcut(QKeySequence::Delete);
    delKey->setShortcutContext(Qt::WidgetShortcut);
    treePrograms->addAction(delKey);
    connect(delKey, &QAction::triggered, this, &TfrmEditor::delete_selected);

    auto* right = new QSplitter(Qt::Vertical, split);
    sbShow = new QScrollArea(right);
    sbShow->setObjectName(QStringLiteral("sbShow"));
    sbShow->setWidgetResizable(true);
    sbShow->setMinimumHeight(120);
    // The show sits on a dark grey panel inside a scroll area; zoom changes the panel's minimum
    // size.
    pnlShow = new QWidget;
    pnlShow->setObjectName(QStringLiteral("pnlShow"));
    QPalette dark = pnlShow->palette();
    dark.setColor(QPalette::Window, QColor(48, 48, 48));
    pnlShow->setPalette(dark);
    pnlShow->setAutoFillBackground(true);
    sbShow->setWidget(pnlShow);
    FLedShow = new TLEDShow(pnlShow);
    // Hidden until rebuild_tree has a program to show.
    FLedShow->setVisible(false);

    pcProperty = new QStackedWidget(right);
    pcProperty->setObjectName(QStringLiteral("pcProperty"));
    // Stack order: empty page, program, region, item.
    tsNone = new QWidget(pcProperty);
    pcProperty->addWidget(tsNone);
    pcProperty->addWidget(tsProgram = build_program_page());
    pcProperty->addWidget(tsRegion = build_region_page());
    pcProperty->addWidget(tsItem = build_item_page());
    right->addWidget(sbShow);
    right->addWidget(pcProperty);
    right->setStretchFactor(0, 1);
    right->setStretchFactor(1, 1);
    right->setSizes({280, 320});
    split->addWidget(treePrograms);
    split->addWidget(right);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 820});
    setCentralWidget(split);

    lbVersion = named(new QLabel(this), "lbVersion");
    rzspProgramSize = named(new QLabel(this), "rzspProgramSize");
    lbZoom = named(new QLabel(this), "lbZoom");
    statusBar()->addWidget(lbVersion);
    statusBar()->addWidget(rzspProgramSize);
    statusBar()->addPermanentWidget(lbZoom);

    FPlayTimer = new QTimer(this);
    // Precise timer, so preview ticks stay close to 20 ms.
    FPlayTimer->setTimerType(Qt::PreciseTimer);
    FPlayTimer->setInterval(kPlayTickMs);
    connect(FPlayTimer, &QTimer::timeout, this, &TfrmEditor::play_tick);
    FRichTimer = new QTimer(this);
    FRichTimer->setSingleShot(true);
    FRichTimer->setInterval(kRichDelayMs);
    connect(FRichTimer, &QTimer::timeout, this, &TfrmEditor::rich_changed);
    FSizeTimer = new QTimer(this);
    FSizeTimer->setSingleShot(true);
    FSizeTimer->setInterval(kRichDelayMs);
    connect(FSizeTimer, &QTimer::timeout, this, &TfrmEditor::update_program_size);
    // Single-shot: write_recovery runs once, 2 s after the timer is started.
    FRecoveryTimer = new QTimer(this);
    FRecoveryTimer->setSingleShot(true);
    FRecoveryTimer->setInterval(kRecoveryDelayMs);
    connect(FRecoveryTimer, &QTimer::timeout, this, &TfrmEditor::write_recovery);
    FTimeEdit = new TfmTimeEdit(this);
    // The period control uses the window's dialog service and time editor.
    FPeriod->set_services(FDialog, FTimeEdit);
    update_actions();
}

// --- IEditorWindow -------------------------------------------------------------

void TfrmEditor::setCaption(const QString& caption) { setWindowTitle(caption); }

void TfrmEditor::loadLanguage(const TEditorTexts& texts) {
    FTexts = texts;
    TLoading::Scope s(FIsLoading);
    // The caption set by the caller is kept, since applying the texts would replace it.
    const QString title = windowTitle();
    apply_window_texts(*this, texts, kNode);
    if (!title.isEmpty()) setWindowTitle(title);
    for (QAction* a : findChildren<QAction*>()) {
        if (a->objectName().isEmpty()) continue;
        // Each named action takes its text from "frmEditor/<object name>". A missing text leaves
        // the action as it was.
        const QString t = texts.text(kNode + u'/' + a->objectName());
        if (t.isEmpty()) continue;
        a->setText(t);
        // The tooltip repeats the text and adds the shortcut in native form when there is one.
        a->setToolTip(a->shortcut().isEmpty() ? t : t + QStringLiteral(" (") +
                                                        a->shortcut().toString(QKeySequence::NativeText) + u')');
    }
    QAction* pv = action("rztbPreview");
    // The preview button's text follows its state: Stop while previewing, Preview otherwise.
    pv->setText(texts.text(pv->isChecked() ? QStringLiteral("Public/Stop") : QStringLiteral("Public/Preview")));
    // Refills a list with the given values as item data and reselects the previous value, or the
    // first entry if it is gone.
    auto fill = [&](QComboBox* box, const QString& group, std::initializer_list<int> values, const char* prefix) {
        const QVariant cur = box->currentData();
        box->clear();
        for (int v : values)
            box->addItem(texts.text(kNode + u'/' + group + u'/' + QLatin1String(prefix) + QString::number(v)), v);
        if (!cur.isValid() || !select_by_data(*box, cur)) box->setCurrentIndex(0);
    };
    fill(rzcbColor, QStringLiteral("ColorType"), {0, 1, 2}, "c");
    fill(cbbProgram_modelEx, QStringLiteral("ModelEx"), {0, kKindFollowsDuration}, "m");
    fill(cboType_bg, QStringLiteral("TypeBg"), {0, 1, 4}, "b");
    fill(cbbSpeaker, QStringLiteral("Speaker"), {0, 1, 2, 3, 4, 5}, "s");
    fill(cbbHintVoice, QStringLiteral("HintVoice"), {0, 1, 2, 3, 4, 5}, "h");
    fill(cbbUnitMax, QStringLiteral("Unit"), {0, 1, 2, 3}, "u");
    fill(cbbUnitMin, QStringLiteral("Unit"), {0, 1, 2, 3}, "u");
    FTextEdit->loadLanguage(texts);
    MyRichEdit1->loadLanguage(texts);
    tsCoolWord->loadLanguage(texts);
    FontPanel->loadLanguage(texts);
    FBorder_program->loadLanguage(texts);
    FBorder_element->loadLanguage(texts);
    FPeriod->loadLanguage(texts);
    FTimeEdit->loadLanguage(texts);
    lbVersion->setText(texts.text(kNode + QStringLiteral("/lbVersion")) + u' ' + QLatin1String(kVersion));
    fill_colour_lists();
    update_status();
    // Refills the selected page so its labels change with the language.
    if (FProgram) show_selected();
}

void TfrmEditor::loadSet(const QString& ini_file, int type) {
    // A type outside 0 to kEditorTypeCount-1 keeps the previous type.
    if (type >= 0 && type < kEditorTypeCount) FType = type;
    FFile_ini = ini_file;
    const TEditorIni ini(ini_file);
    FSet = ini.load_set(FType);
    if (FControl) FControl->loadSet(FSet);
    const QString sec = editor_section(FType);
    // Each kind button is shown only when the ini section for this type enables it.
    for (const TEditorKindButton& b : editor_kind_buttons()) action(b.name)->setVisible(ini.read_bool(sec, QLatin1String(b.key)));
    const std::pair<const char*, const char*> buttons[] = {
        {"rztbSearch", "Search"}, {"rztbRegion", "Region"},       {"rztbDel", "Del"},     {"rztbSend", "Send"},
        {"rztbUSB", "USB"},       {"rztbProofTime", "ProofTime"}, {"rztbClear", "Clear"}, {"rztbSave", "Save"},
        {"rztbPreview", "Preview"}};
    for (const auto& [name, key] : buttons) action(name)->setVisible(ini.read_bool(sec, QLatin1String(key)));
    // Moving goes with deleting: both edit the tree.
    action("rztbUp")->setVisible(action("rztbDel")->isVisible());
    action("rztbDown")->setVisible(action("rztbDel")->isVisible());
    // Remembered for closeEvent, which passes it to the control's close prompt.
    FSaveVisible = action("rztbSave")->isVisible();
    cbRam_pgm->setVisible(ini.read_bool(sec, QStringLiteral("ram_pgm")));
    cbRam_region->setVisible(ini.read_bool(sec, QStringLiteral("ram_region")));
    cbRam_item->setVisible(ini.read_bool(sec, QStringLiteral("ram_item")));
    cbPlay_cmd->setVisible(ini.read_bool(sec, QStringLiteral("play_cmd_item")));
    gbBorder_pro->setVisible(FSet.border_pro);
    cboType_bg->setVisible(FSet.background);
    lbType_bg->setVisible(FSet.background);
    // The period control's container is shown only when the set uses it.
    FPeriod->parentWidget()->setVisible(FSet.use_period_control);
    FPeriod->set_date_end(QDate::fromString(FSet.date_end, Qt::ISODate));
    FbSaveAs = FSet.save_as;
    load_colour_boost();
    // Sensor templates live in a folder of their own beside the program.
    if (!program_dir().isEmpty()) QDir(program_dir()).mkpath(kSensorTempletDir);
    // Filled after the template folder exists.
    fill_templates();
    // At least 1 program number, even if the set gives 0.
    seNO_pro->setMaximum(std::max(1, FSet.max_pro_no));
    // The stay time minimum is clamped to 0 to 255.
    edtStayTime->setMinimum(std::clamp(FSet.min_time_stay, 0, 255));
    MyRichEdit1->setShow(ini.read_bool(sec, QStringLiteral("RVE_table")), ini.read_bool(sec, QStringLiteral("RVE_rightToLeft")),
                         ini.read_bool(sec, QStringLiteral("RVE_line")), ini.read_bool(sec, QStringLiteral("RVE_backColor")),
                         ini.read_bool(sec, QStringLiteral("RVE_vertical")));
    MyRichEdit1->showSimpleLED();
    {
        TLoading::Scope s(FIsLoading);
        rzcbType_crop->clear();
        rzcbType_crop->addItem(FTexts.text(QStringLiteral("Public/Stretch")), 0);
        // Server mode offers only Stretch; other types also offer Zoom and Clip, with data 1 and
        // 2.
        if (FType != kEditorTypeServer) {
            rzcbType_crop->addItem(FTexts.text(QStringLiteral("Public/Zoom")), 1);
            rzcbType_crop->addItem(FTexts.text(QStringLiteral("Public/Clip")), 2);
        }
    }
    // Server mode keeps the node names as the server gave them.
    treePrograms->setEditTriggers(FType == kEditorTypeServer ? QAbstractItemView::NoEditTriggers
                                                               : QAbstractItemView::EditKeyPressed |
                                                                     QAbstractItemView::DoubleClicked);
    // Spreads the step to the size and position boxes and passes the set on to the control.
    setIncrement(FSet.increment);
    update_actions();
}

void TfrmEditor::setIncrement(int value) {
    // At least 1: a stored 0 gives steps of 1.
    const int inc = std::max(1, value);
    FSet.increment = inc;
    for (QSpinBox* s : {seWidth, seHeight, seLeft, seTop, seWidth_region, seHeight_region}) s->setSingleStep(inc);
    if (FControl) FControl->loadSet(FSet);
}

void TfrmEditor::set_able_edit(bool able_edit) {
    FAble_edit = able_edit;
    tbItems->setVisible(able_edit);
    // Preview and zoom stay usable for viewing. The other edit actions are disabled when editing
    // is off, and stay as they were otherwise.
    for (QAction* a : tbEdit->actions())
        if (a->objectName() != QLatin1String("rztbPreview") && !a->objectName().startsWith(QLatin1String("rztbZoom")))
            a->setEnabled(able_edit && a->isEnabled());
    if (!able_edit) action("rztbSave")->setVisible(false);
    FSaveVisible = action("rztbSave")->isVisible();
    // Property pages stay usable without editing only when the set enables all properties.
    pcProperty->setEnabled(able_edit || FSet.enable_ppt_all);
    update_actions();
}

void TfrmEditor::addNode_group(TLEDGroup& group) {
    FGroup = &group;
    // Only the group's first program is edited; an empty group leaves the window without a program
    // or control.
    FProgram = group.FListProgram.empty() ? nullptr : group.FListProgram.front().get();
    if (!FProgram) return;
    FControl = std::make_unique<TEditorControl>(*FProgram, *FDialog, FTexts);
    FControl->loadSet(FSet);
    // The show reports clicks and drags through these; the destructor clears them again.
    FProgram->FOnRegionChanged = [this](int index) { region_picked(index); };
    FProgram->FOnRegionRCChanged = [this] { region_dragged(); };
    SetLEDShow(*FProgram, *FLedShow);
    FControl->select(TEditorNode::program());
    fill_colour_lists();
    rebuild_tree();
    update_actions();
    update_status();
}

void TfrmEditor::set_data_old(const std::string& data) {
    FData_old = data;
    if (FControl) FControl->set_data_old(data);
}

bool TfrmEditor::show_modal() {
    // Application-modal, and the recovery offer comes after the window is shown. The local loop
    // runs until closeEvent quits it; if the window is not visible by then, the loop is skipped.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    treePrograms->setFocus();
    offer_recovery();
    QEventLoop loop;
    FLoop = &loop;
    if (isVisible()) loop.exec();
    FLoop = nullptr;
    return FIsSave;
}

// --- model access ----------------------------------------------------------------

TLEDProgram* TfrmEditor::getCurProgram() const { return FProgram; }

TLEDRegion* TfrmEditor::getCurRegion() const {
    if (!FControl) return nullptr;
    const TEditorNode n = FControl->selected();
    // A region node or an item node both give their region.
    return n.kind == TNodeKind::region || n.kind == TNodeKind::item ? FControl->region_at(n.region) : nullptr;
}

TLEDElement* TfrmEditor::getCurElement() const {
    if (!FControl) return nullptr;
    const TEditorNode n = FControl->selected();
    return n.kind == TNodeKind::item ? FControl->item_at(n.region, n.item) : nullptr;
}

// --- tree ------------------------------------------------------------------------

QString TfrmEditor::node_text(const TEditorNode& n) const {
    // Fallback names: an unnamed region takes the Region button's text, an unnamed item its kind
    // button's text.
    switch (n.kind) {
    case TNodeKind::program: return FProgram->FName;
    case TNodeKind::region: {
        TLEDRegion* r = FControl->region_at(n.region);
        if (r && !r->FName.isEmpty()) return r->FName;
        return action("rztbRegion")->text();
    }
    case TNodeKind::item: {
        TLEDElement* e = FControl->item_at(n.region, n.item);
        if (!e) return {};
        if (!e->FName.isEmpty()) return e->FName;
        for (const auto& [kind, a] : FKindActions)
            if (kind == e->FItemType) return a->text();
        return {};
    }
    case TNodeKind::none: break;
    }
    return {};
}

void TfrmEditor::rebuild_tree() {
    if (!FControl) return;
    // The loading scope keeps clearing and refilling from reaching tree_selected and the rename
    // handler.
    TLoading::Scope s(FIsLoading);
    treePrograms->clear();
    const Qt::ItemFlags editable = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
    // Built apart and handed to the view at once: one insertion instead of
    // one per node (programs may hold hundreds of items).
    auto add = [&](QTreeWidgetItem* parent, const TEditorNode& n, const QIcon& icon) {
        // Items are made without a view and get their parent directly; the root is added once at
        // the end.
        auto* it = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem();
        it->setData(0, kRoleNode, node_data(n));
        it->setText(0, node_text(n));
        it->setFlags(editable);
        it->setIcon(0, icon);
        return it;
    };
    const QIcon program_icon = style()->standardIcon(QStyle::SP_DirHomeIcon);
    const QIcon region_icon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon item_icon = style()->standardIcon(QStyle::SP_FileIcon);
    QTreeWidgetItem* root = add(nullptr, TEditorNode::program(), program_icon);
    for (int r = 0; r < int(FProgram->FListRegion.size()); ++r) {
        QTreeWidgetItem* rn = add(root, TEditorNode::of_region(r), region_icon);
        for (int i = 0; i < int(FProgram->FListRegion[size_t(r)]->FListElement.size()); ++i)
            add(rn, TEditorNode::of_item(r, i), item_icon);
    }
    treePrograms->addTopLevelItem(root);
    treePrograms->expandAll();
    // Takes fresh region rectangles, since the tree may have been rebuilt after regions were added
    // or removed.
    snapshot_rects();
    // Restores the control's selection in the view, still under the loading scope, so the control
    // is not asked to select again.
    if (QTreeWidgetItem* cur = tree_item(FControl->selected())) treePrograms->setCurrentItem(cur);
    FLedShow->setVisible(true);
}

QTreeWidgetItem* TfrmEditor::tree_item(const TEditorNode& n) const {
    // The tree mirrors the model's indices: root child r is region r, and its child i is item i.
    QTreeWidgetItem* root = treePrograms->topLevelItem(0);
    if (!root) return nullptr;
    switch (n.kind) {
    case TNodeKind::program: return root;
    case TNodeKind::region: return root->child(n.region);
    case TNodeKind::item: {
        QTreeWidgetItem* r = root->child(n.region);
        return r ? r->child(n.item) : nullptr;
    }
    case TNodeKind::none: break;
    }
    return nullptr;
}

void TfrmEditor::tree_selected() {
    if (FIsLoading.active() || !FControl) return;
    // An edit still held back belongs to the node being left.
    commit_edits();
    FControl->select(node_of(treePrograms->currentItem()));
    show_selected();
    update_actions();
}

void TfrmEditor::select_node(const TEditorNode& node) {
    QTreeWidgetItem* it = tree_item(node);
    if (!it) return;
    // Setting the item that is already current emits no change signal, so the selection handler is
    // called directly.
    if (treePrograms->currentItem() == it) {
        tree_selected();
    } else {
        treePrograms->setCurrentItem(it);
    }
}

void TfrmEditor::snapshot_rects() {
    // FRects holds each region's rectangle as last recorded; region_dragged passes these to
    // region_moved as the previous rectangles.
    FRects.clear();
    if (!FProgram) return;
    for (const auto& r : FProgram->FListRegion) FRects.push_back(QRect(r->Left(), r->Top(), r->Width(), r->Height()));
}

void TfrmEditor::region_dragged() {
    if (!FControl) return;
    // Every region is reported, not just the dragged one. The region page is refilled unless the
    // program is selected.
    for (int i = 0; i < int(FRects.size()); ++i) FControl->region_moved(i, FRects[size_t(i)]);
    if (FControl->selected().kind != TNodeKind::program) fill_region_page();
    changed(false);
}

void TfrmEditor::region_picked(int index) {
    // Clicks on the show are ignored while the property pages are disabled, as during preview.
    if (!FControl || !pcProperty->isEnabled()) return;
    TLEDRegion* r = FControl->region_at(index);
    if (!r) return;
    const int cur = r->FCurIndex;
    // A click selects the region's current item when its index is valid, otherwise the region
    // itself.
    select_node(cur >= 0 && cur < int(r->FListElement.size()) ? TEditorNode::of_item(index, cur)
                                                              : TEditorNode::of_region(index));
}

// --- changes -----------------------------------------------------------------------

void TfrmEditor::set_property(const char* key, const json& value) {
    if (FIsLoading.active() || !FControl) return;
    // The control may refuse a value; show_selected then puts the model's value back into the
    // field.
    if (!FControl->set_property(key, value)) {
        // Refused: the field shows what the model holds again.
        show_selected();
        return;
    }
    const std::string k = key;
    if (k == "name") {
        TLoading::Scope s(FIsLoading);
        if (QTreeWidgetItem* it = tree_item(FControl->selected())) it->setText(0, node_text(FControl->selected()));
    }
    // These keys change which fields the page shows, so they refill it.
    changed(k == "kind" || k == "play_model" || k == "fix_time" || k == "time_sync_ex");
}

void TfrmEditor::changed(bool refill) {
    // Order: refill the page, record the rectangles, refresh the program, size the show and its
    // panel, repaint, then update actions, status and recovery.
    if (refill) show_selected();
    snapshot_rects();
    FProgram->Refresh();
    FLedShow->set_original_size(FProgram->Width(), FProgram->Height());
    pnlShow->setMinimumSize(FLedShow->size());
    FLedShow->Refresh();
    update_actions();
    update_status();
    recovery_due();
}

void TfrmEditor::text_changed() {
    if (FIsLoading.active() || !FControl) return;
    auto* t = dynamic_cast<TLEDTextBase*>(getCurElement());
    // The text editor edits only the item it shows (not a sensor template).
    if (!t || pcKind->currentWidget() != tsText) return;
    if (FControl->set_property("text", FTextEdit->save_data())) {
        // The length is counted in local 8-bit bytes. The limit is 60000 for types 3 and 4, and
        // 986 otherwise.
        const QByteArray bytes = simple_text(t->FjsText).toLocal8Bit();
        FTextEdit->show_count_text(int(bytes.size()), FType == 3 || FType == 4 ? 60000 : 986);
        TLoading::Scope s(FIsLoading);
        // Page label "current/total", for example "2/3" at index 1 of 3 pages, and "0/0" when
        // there are no pages.
        lbPage->setText(QString::asprintf("%d/%d", t->GetpageCount() ? t->FCurIndex + 1 : 0, t->GetpageCount()));
    }
    changed(false);
}

void TfrmEditor::rich_changed() {
    // Runs when the rich timer fires; only a rich graphic item takes the rich editor's content.
    TLEDElement* e = getCurElement();
    if (!e || e->FItemType != ik_graphic_rich) return;
    save_rich_item(*MyRichEdit1, static_cast<TLEDRich&>(*e));
    changed(false);
}

void TfrmEditor::commit_edits() {
    // Both editors may hold a build or edit back. The rich edit is applied at once if its timer is
    // still waiting.
    FTextEdit->commit();
    tsCoolWord->commit();
    if (FRichTimer->isActive()) {
        FRichTimer->stop();
        rich_changed();
    }
}

void TfrmEditor::update_actions() {
    // When there is no control, edit is false, so the can_undo and can_redo calls below are never
    // reached without one.
    const bool edit = FAble_edit && FControl && !previewing();
    const TNodeKind k = FControl ? FControl->selected().kind : TNodeKind::none;
    // Item buttons need any selected node; delete and move need a region or item.
    for (QAction* a : tbItems->actions()) a->setEnabled(edit && k != TNodeKind::none);
    action("rztbSearch")->setEnabled(edit);
    action("rztbDel")->setEnabled(edit && (k == TNodeKind::region || k == TNodeKind::item));
    action("rztbUp")->setEnabled(edit && (k == TNodeKind::region || k == TNodeKind::item));
    action("rztbDown")->setEnabled(edit && (k == TNodeKind::region || k == TNodeKind::item));
    action("rztbUndo")->setEnabled(edit && FControl->can_undo());
    action("rztbRedo")->setEnabled(edit && FControl->can_redo());
    action("rztbSave")->setEnabled(FAble_edit && !previewing());
    for (const char* n : {"rztbSend", "rztbUSB", "rztbProofTime", "rztbClear"}) action(n)->setEnabled(!previewing());
    treePrograms->setEnabled(!previewing());
    pcProperty->setEnabled(!previewing() && (FAble_edit || FSet.enable_ppt_all));
    // Automatic size: the regions follow the screen, so none may be added.
    if (FProgram && FProgram->FbAuto_adapt) {
        for (QAction* a : tbItems->actions()) a->setEnabled(false);
        action("rztbDel")->setEnabled(false);
    }
}

void TfrmEditor::update_status() {
    // The zoom label is the zoom size followed by "00%", so a size of 2 shows "200%".
    lbZoom->setText(FTexts.text(kNode + QStringLiteral("/lbZoom")) + u' ' + QString::number(FLedShow->ZoomSize()) +
                    QStringLiteral("00%"));
    // The program size packs every changed item's pages: done once the
    // window has painted and the operator's changes have settled.
    if (FProgram) FSizeTimer->start();
}

void TfrmEditor::update_program_size() {
    if (!FProgram) return;
    // The largest content: the sending form's item pages, in kilobytes.
    size_t largest = 0;
    for (const auto& r : FProgram->FListRegion)
        for (const auto& e : r->FListElement) largest = std::max(largest, e->get_data_zip_bmp().size());
    rzspProgramSize->setText(FTexts.text(kNode + QStringLiteral("/lbProgramSize")) + u' ' +
                             QString::number((largest + 1023) / 1024) + u'k');
}

// --- toolbar -----------------------------------------------------------------------

void TfrmEditor::add_item(int kind) {
    if (!FControl || !FAble_edit || previewing()) return;
    commit_edits();
    // The new item is named after its kind button's text.
    QString name;
    for (const auto& [k, a] : FKindActions)
        if (k == kind) name = a->text();
    // When the control refuses, nothing is rebuilt and nothing counts as changed.
    if (!FControl->add_item(kind, name)) return;
    rebuild_tree();
    show_selected();
    changed(false);
    treePrograms->setFocus();
}

void TfrmEditor::add_region() {
    if (!FControl || !FAble_edit || previewing()) return;
    commit_edits();
    if (!FControl->add_region(action("rztbRegion")->text())) return;
    rebuild_tree();
    show_selected();
    changed(false);
    treePrograms->setFocus();
}

void TfrmEditor::delete_selected() {
    if (!FControl || !FAble_edit || previewing()) return;
    commit_edits();
    if (!FControl->delete_selected()) return;
    rebuild_tree();
    show_selected();
    changed(false);
}

void TfrmEditor::move_selected(int delta) {
    if (!FControl || !FAble_edit || previewing()) return;
    commit_edits();
    if (!FControl->move_selected(delta)) return;
    rebuild_tree();
    show_selected();
    changed(false);
}

void TfrmEditor::undo() {
    if (!FControl || previewing()) return;
    commit_edits();
    if (!FControl->undo()) return;
    fill_colour_lists();
    rebuild_tree();
    show_selected();
    changed(false);
}

void TfrmEditor::redo() {
    if (!FControl || previewing()) return;
    commit_edits();
    if (!FControl->redo()) return;
    fill_colour_lists();
    rebuild_tree();
    show_selected();
    changed(false);
}

bool TfrmEditor::save() {
    if (!FControl || !FAble_edit) return false;
    commit_edits();
    // Preview is stopped before saving, and edits are committed first.
    set_preview(false);
    QString file;
    // The file dialog is shown only with save-as and a program that validates. Otherwise, or when
    // the dialog is cancelled, an empty name goes to the control.
    if (FbSaveAs && FControl->validate())
        file = QFileDialog::getSaveFileName(this, FTexts.text(kNode + QStringLiteral("/save_file")), QString(),
                                            QStringLiteral("XML (*.xml)"));
    if (!FControl->save(file)) return false;
    FIsSave = true;
    if (FOnSave) FOnSave();
    // FIsSave is already true, so closeEvent skips the close prompt.
    close();
    return true;
}

void TfrmEditor::search() {
    if (!FControl || !FAble_edit) return;
    // The caller's hook runs before the open dialog.
    if (FOnSearchClick) FOnSearchClick();
    const QString file = QFileDialog::getOpenFileName(this, FTexts.text(kNode + QStringLiteral("/open_file")), QString(),
                                                      QStringLiteral("XML (*.xml)"));
    // A cancelled dialog or a failed load leaves the editor as it was.
    if (file.isEmpty() || !FControl->search(file)) return;
    fill_colour_lists();
    rebuild_tree();
    show_selected();
    changed(false);
}

void TfrmEditor::set_preview(bool on) {
    // With no change or no program, only the button's checked state is brought back in line.
    if (on == previewing() || !FProgram) {
        action("rztbPreview")->setChecked(previewing());
        return;
    }
    if (on) {
        commit_edits();
        // Each preview starts a new player on the program, timed from now.
        FPlayer = std::make_unique<TProgramPlayer>();
        FPlayer->load(FProgram);
        FPlayClock.start();
        FPlayTimer->start();
    } else {
        FPlayTimer->stop();
        FPlayer.reset();
        // The selected item is the current one again, its region redrawn.
        if (FControl) FControl->select(FControl->selected());
        FProgram->Refresh();
    }
    QAction* pv = action("rztbPreview");
    pv->setChecked(on);
    pv->setText(FTexts.text(on ? QStringLiteral("Public/Stop") : QStringLiteral("Public/Preview")));
    pv->setIcon(style()->standardIcon(on ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
    pv->setToolTip(pv->text() + QStringLiteral(" (") + pv->shortcut().toString(QKeySequence::NativeText) + u')');
    update_actions();
    FLedShow->Refresh();
    if (FOnPreview) FOnPreview(on);
}

void TfrmEditor::play_tick() {
    if (!FPlayer) return;
    // Advances the player by the milliseconds since the last tick.
    FPlayer->tick(FPlayClock.restart());
    FLedShow->Refresh();
}

void TfrmEditor::zoom(int delta) {
    // Zoom 0 sets step -1; other zoom steps never go below -1.
    FLedShow->SetZoomStep(delta == 0 ? -1 : std::max(-1, FLedShow->ZoomStep() + delta));
    pnlShow->setMinimumSize(FLedShow->size());
    FLedShow->OnReSize();
    update_status();
}

void TfrmEditor::closeEvent(QCloseEvent* event) {
    // Held-back edits are committed and preview is stopped before the control decides about
    // unsaved changes.
    commit_edits();
    save_colour_boost();
    set_preview(false);
    if (FControl && !FIsSave) {
        const TCloseResult r = FControl->close(FSaveVisible);
        // The prompt may keep the window open, and then the close is refused.
        if (r == TCloseResult::stays_open) {
            event->ignore();
            return;
        }
        // The result tells show_modal whether the program was saved.
        FIsSave = r == TCloseResult::saved;
    }
    event->accept();
    // The operator decided about the changes: nothing is left to recover.
    FRecoveryTimer->stop();
    if (FRecovery) FRecovery->remove();
    // Ends the loop of show_modal when the window was shown that way.
    if (FLoop) FLoop->quit();
}

}  // namespace sd
