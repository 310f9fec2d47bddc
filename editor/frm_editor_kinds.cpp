// The fields of single kinds of items on the editor window's item page:
// text clock formats, the audio box, sensor fields and templates, the dial's
// colour, the rich counters' parts, and the pictures' colour boost and gamma.
// Every change goes to the controller as one property.

#include "editor/frm_editor.h"

#include "base/dialog.h"
#include "core/editor_run/editor_ini.h"
#include "core/language/language.h"
#include "editor/frm_border.h"
#include "editor/frm_editor_util.h"
#include "editor/frm_sensor.h"
#include "editor/sensor_fields.h"
#include "program/model/items_graphic.h"
#include "program/model/items_rich.h"
#include "program/model/items_text.h"
#include "program/model/led_program.h"
#include "program/model/text_attr.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace sd {

using namespace editor_window;

namespace {

// The one pattern the rich timing target is both shown with and written back in, so the "target"
// text sent to the controller has the same layout the field displays.
const QString kDateTime = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// Formats offered by the lists; an item's own format is added when missing.
const char* const kClockFormats[] = {"{YYYY}-{MM}-{DD} {hh}:{mm}:{ss}", "{YYYY}-{MM}-{DD}", "{hh}:{mm}:{ss}", "{hh}:{mm}",
                                     "{YYYY}年{MM}月{DD}日 星期{w}", "{YY}-{MM}-{DD} {hh}:{mm}"};
// Each entry is used both as the text a rich clock box shows and as its item data, so box_format
// returns exactly the string listed here.
const char* const kDateFormats[] = {"yyyy-MM-dd", "yyyy/MM/dd", "yyyy年MM月dd日", "MM-dd", "dd/MM/yyyy"};
// Each week entry is a single comma-separated string, stored whole with its spaces as one item's
// data; the list is never split here.
const char* const kWeekFormats[] = {" SUN , MON ,TUES , WED ,THUR , FRI ,  SAT ", "星期日,星期一,星期二,星期三,星期四,星期五,星期六",
                                    "日,一,二,三,四,五,六"};
const char* const kTimeFormats[] = {"hh:mm:ss", "hh:mm", "HH:mm:ss AP", "hh时mm分ss秒"};
const char* const kTimingFormats[] = {"0天00时00分00秒", "0d00h00m00s", "0:00:00:00"};
const char* const kTempFormats[] = {"TT℃", "温度:TT℃", "TT°C"};
const char* const kHumidFormats[] = {"HH%", "湿度:HH%", "HH%RH"};

// Taking the array by reference lets N count the built-in entries. The box records N as "offered"
// so show_format can later drop anything beyond them; for example, kDateFormats gives 5.
template <size_t N>
QComboBox* format_box(QWidget* parent, const char* name, const char* const (&formats)[N]) {
    auto* box = named(new QComboBox(parent), name);
    for (const char* f : formats) box->addItem(QString::fromUtf8(f), QString::fromUtf8(f));
    box->setProperty("offered", int(N));
    return box;
}

// Selects a format, adding it when the list does not offer it (in place of
// the one another item added before).
void show_format(QComboBox& box, const QString& format) {
    // Reads the count format_box stored; only boxes made there carry it. The loop that follows
    // removes the extra entry a previous item appended. For example, with kTimeFormats (4 offered)
    // and an appended fifth entry, count 5 > 4 removes index 4 before the new format is looked up.
    const int offered = box.property("offered").toInt();
    while (box.count() > offered) box.removeItem(box.count() - 1);
    // When no remaining entry's data matches, the item's own format is appended and selected, so
    // the box holds offered+1 entries until the next show_format call.
    if (!select_by_data(box, format)) {
        box.addItem(format, format);
        box.setCurrentIndex(box.count() - 1);
    }
}

// Reads the item data, not the shown text; for offered and appended formats both hold the same
// string.
QString box_format(const QComboBox& box) { return box.currentData().toString(); }

// Real-valued spin with two decimals and a 0.1 step, starting at 1.0 until a value is set; the
// colour boost and gamma fields use it.
QDoubleSpinBox* new_real(QWidget* parent, const char* name, double lo, double hi) {
    auto* s = named(new QDoubleSpinBox(parent), name);
    s->setRange(lo, hi);
    s->setDecimals(2);
    s->setSingleStep(0.1);
    s->setValue(1.0);
    return s;
}

// Packs the widgets left to right with no margins, then adds a stretch so they stay at the left
// edge. The layout has no parent; the caller installs it or adds it to another layout, which then
// owns it.
QHBoxLayout* row_of(std::initializer_list<QWidget*> widgets) {
    auto* l = new QHBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets) l->addWidget(w);
    l->addStretch(1);
    return l;
}

// The key of a sensor field entry ({"key", "data"} or the flat record).
QString field_key(const json& entry) { return QString::fromStdString(js_str(entry, "key")); }

// Name through sensor_record, so both entry shapes give it; empty when the record has no "name",
// and callers then show the bare key.
QString field_name(const json& entry) {
    const json rec = sensor_record(entry);
    return QString::fromStdString(js_str(rec, "name"));
}

}  // namespace

// Folder of editor.ini, used to list, save and load sensor templates and to load the sensor
// dialog's files. Empty when no ini file is set; save_sensor_template then does nothing.
QString TfrmEditor::program_dir() const {
    return FFile_ini.isEmpty() ? QString() : QFileInfo(FFile_ini).absolutePath();
}

// Adds kind-specific controls to pages built earlier, casting their layouts unchecked. tsText's
// layout must be a QVBoxLayout whose last item is the text editor. tsCount's must be a
// QFormLayout. The first item of tsPic's layout must be a QVBoxLayout ending in a stretch.
void TfrmEditor::build_kind_pages() {
    // --- text items: clock format, audio box, sensor fields ---------------------
    auto* tl = static_cast<QVBoxLayout*>(tsText->layout());
    pnlClock = new QWidget(tsText);
    cbbFormat = format_box(pnlClock, "cbbFormat", kClockFormats);
    pnlClock->setLayout(row_of({new_label(pnlClock, "lbFormat", cbbFormat), cbbFormat}));
    gbAudio = named(new QGroupBox(tsText), "gbAudio");
    cbbSpeaker = named(new QComboBox(gbAudio), "cbbSpeaker");
    cbbHintVoice = named(new QComboBox(gbAudio), "cbbHintVoice");
    // Speech parameters are limited to 1..9 and the play count to 1..255; setValue in
    // fill_text_kind clamps any model value outside these ranges.
    seSpeakSpeed = new_spin(gbAudio, "seSpeakSpeed", 1, 9);
    seVolume = new_spin(gbAudio, "seVolume", 1, 9);
    seTone = new_spin(gbAudio, "seTone", 1, 9);
    sePlayCount = new_spin(gbAudio, "sePlayCount", 1, 255);
    cbSynchronous = named(new QCheckBox(gbAudio), "cbSynchronous");
    auto* al = new QVBoxLayout(gbAudio);
    al->setContentsMargins(4, 2, 4, 2);
    al->addLayout(row_of({new_label(gbAudio, "lbSpeaker", cbbSpeaker), cbbSpeaker, new_label(gbAudio, "lbHintVoice", cbbHintVoice),
                          cbbHintVoice, cbSynchronous}));
    al->addLayout(row_of({new_label(gbAudio, "lbSpeakSpeed", seSpeakSpeed), seSpeakSpeed, new_label(gbAudio, "lbVolume", seVolume),
                          seVolume, new_label(gbAudio, "lbTone", seTone), seTone, new_label(gbAudio, "lbPlayCount", sePlayCount),
                          sePlayCount}));
    pnlSensor = new QWidget(tsText);
    cgSensor = named(new QListWidget(pnlSensor), "cgSensor");
    // Height capped at 90 pixels, so longer field lists scroll inside the list instead of growing
    // the panel.
    cgSensor->setMaximumHeight(90);
    btnEdit_sensor = new_button(pnlSensor, "btnEdit_sensor");
    btnSave_templet_sensor = new_button(pnlSensor, "btnSave_templet_sensor");
    btnLoad_templet_sensor = new_button(pnlSensor, "btnLoad_templet_sensor");
    auto* sl = new QHBoxLayout(pnlSensor);
    sl->setContentsMargins(0, 0, 0, 0);
    // Stretch factor 1 gives the list the spare width, leaving the button column at its natural
    // size.
    sl->addWidget(cgSensor, 1);
    auto* sb = new QVBoxLayout;
    sb->addWidget(btnEdit_sensor);
    sb->addWidget(btnSave_templet_sensor);
    sb->addWidget(btnLoad_templet_sensor);
    sb->addStretch(1);
    sl->addLayout(sb);
    // Above the text editor, which stays last.
    tl->insertWidget(tl->count() - 1, pnlClock);
    tl->insertWidget(tl->count() - 1, gbAudio);
    tl->insertWidget(tl->count() - 1, pnlSensor);

    // Sends the format from item data; the shown text of an appended format is the same string.
    connect(cbbFormat, &QComboBox::currentIndexChanged, this,
            [this] { set_property("clock_format", box_format(*cbbFormat).toStdString()); });
    // Speaker and hint voice go to the model as the integer data of the chosen entry, not as its
    // index.
    connect(cbbSpeaker, &QComboBox::currentIndexChanged, this, [this] { set_property("speaker", cbbSpeaker->currentData().toInt()); });
    connect(cbbHintVoice, &QComboBox::currentIndexChanged, this,
            [this] { set_property("hint_voice", cbbHintVoice->currentData().toInt()); });
    on_finished(seSpeakSpeed, [this] { set_property("speak_speed", seSpeakSpeed->value()); });
    on_finished(seVolume, [this] { set_property("volume", seVolume->value()); });
    on_finished(seTone, [this] { set_property("tone", seTone->value()); });
    on_finished(sePlayCount, [this] { set_property("play_count", sePlayCount->value()); });
    connect(cbSynchronous, &QCheckBox::toggled, this, [this](bool on) { set_property("synchronous", on); });
    // itemChanged also fires while fill_sensor_list builds and checks entries; that runs under the
    // loading scope, so sensor_checked returns early for it.
    connect(cgSensor, &QListWidget::itemChanged, this, &TfrmEditor::sensor_checked);
    connect(btnEdit_sensor, &QPushButton::clicked, this, &TfrmEditor::edit_sensor);
    connect(btnSave_templet_sensor, &QPushButton::clicked, this, &TfrmEditor::save_sensor_template);
    // Offers the template files of the program folder in a fixed (non-editable) list starting at
    // the first one; with none found it warns instead, and a cancelled choice leaves ok false so
    // nothing loads.
    connect(btnLoad_templet_sensor, &QPushButton::clicked, this, [this] {
        const QStringList files = list_sensor_templates(program_dir());
        if (files.isEmpty()) {
            FDialog->show_warning(FTexts.message(QStringLiteral("abnormal_templet")));
            return;
        }
        bool ok = false;
        const QString file = QInputDialog::getItem(this, btnLoad_templet_sensor->text(), QString(), files, 0, false, &ok);
        if (ok) load_sensor_template(file);
    });

    // --- sensor templates ----------------------------------------------------------
    tsModel = named(new QWidget(pcKind), "tsModel");
    // Page for sensor templates: the template chooser, the title toggle with its text, and the
    // field list sharing sensor_checked with the text page.
    auto* ml = new QFormLayout(tsModel);
    cboTemplet = named(new QComboBox(tsModel), "cboTemplet");
    cgSensor_templet = named(new QListWidget(tsModel), "cgSensor_templet");
    cbTitle = named(new QCheckBox(tsModel), "cbTitle");
    edtTitle = named(new QLineEdit(tsModel), "edtTitle");
    ml->addRow(new_label(tsModel, "lbTemplet", cboTemplet), cboTemplet);
    ml->addRow(cbTitle, edtTitle);
    ml->addRow(new_label(tsModel, "lbSensor_templet", cgSensor_templet), cgSensor_templet);
    pcKind->addWidget(tsModel);
    // activated fires only on a user choice, not when fill_templates refills the box; the index
    // check also skips an empty selection (-1).
    connect(cboTemplet, &QComboBox::activated, this, [this] {
        if (!FIsLoading.active() && cboTemplet->currentIndex() >= 0) load_sensor_template(cboTemplet->currentText());
    });
    connect(cgSensor_templet, &QListWidget::itemChanged, this, &TfrmEditor::sensor_checked);
    // The title is trimmed before it is sent, so spaces around it never reach the model.
    connect(edtTitle, &QLineEdit::editingFinished, this, [this] { set_property("title", edtTitle->text().trimmed().toStdString()); });
    // Rewrites the simple text instead of setting a flag. Empty lines and every title-key line are
    // dropped, then the key is prepended when on, so repeated toggling never duplicates it. For
    // example, "a:k1", "", "b:k2" with on gives title, "a:k1", "b:k2".
    connect(cbTitle, &QCheckBox::toggled, this, [this](bool on) {
        auto* s = dynamic_cast<TLEDText_sensor*>(getCurElement());
        if (FIsLoading.active() || !s) return;
        // The title line leads the text.
        QStringList lines = simple_text(s->FjsText).split(u'\n');
        lines.removeAll(QString());
        // removeAll removes only lines equal to the key, so field lines that merely contain it
        // stay.
        lines.removeAll(kSensorTitleKey);
        if (on) lines.prepend(kSensorTitleKey);
        // Copies the whole text object so its other members survive and only the simple text
        // changes; a non-object text starts from an empty object.
        json t = s->FjsText.is_object() ? s->FjsText : json::object();
        set_simple_text(t, lines.join(u'\n'));
        set_property("text", t);
        // The page is refilled under the loading scope so the check states it sets do not send the
        // text again.
        TLoading::Scope l(FIsLoading);
        fill_item_page();
    });

    // --- dial ----------------------------------------------------------------------
    tsDial = named(new QWidget(pcKind), "tsDial");
    cbbColor_dial = named(new QComboBox(tsDial), "cbbColor_dial");
    auto* dl = new QVBoxLayout(tsDial);
    dl->addLayout(row_of({new_label(tsDial, "lbColor_dial", cbbColor_dial), cbbColor_dial}));
    dl->addStretch(1);
    pcKind->addWidget(tsDial);
    // The colour value is widened to int64_t for the JSON property.
    connect(cbbColor_dial, &QComboBox::currentIndexChanged, this,
            [this] { set_property("dial_color", int64_t(current_colour(*cbbColor_dial))); });

    // --- rich counters ---------------------------------------------------------------
    auto* cl = static_cast<QFormLayout*>(tsCount->layout());
    // Three panels share the count page; fill_count_kind shows only the one matching the item's
    // class.
    pnlRichClock = new QWidget(tsCount);
    cbDate = named(new QCheckBox(pnlRichClock), "cbDate");
    cbWeek = named(new QCheckBox(pnlRichClock), "cbWeek");
    cbTime = named(new QCheckBox(pnlRichClock), "cbTime");
    cbbFormat_date = format_box(pnlRichClock, "cbbFormat_date", kDateFormats);
    cbbFormat_week = format_box(pnlRichClock, "cbbFormat_week", kWeekFormats);
    cbbFormat_time = format_box(pnlRichClock, "cbbFormat_time", kTimeFormats);
    pnlRichClock->setLayout(row_of({cbDate, cbbFormat_date, cbWeek, cbbFormat_week, cbTime, cbbFormat_time}));
    pnlRichTiming = new QWidget(tsCount);
    cbbUnitMax = named(new QComboBox(pnlRichTiming), "cbbUnitMax");
    cbbUnitMin = named(new QComboBox(pnlRichTiming), "cbbUnitMin");
    // Length of the largest unit, 1..4.
    seLen_unitMax = new_spin(pnlRichTiming, "seLen_unitMax", 1, 4);
    cbReserve_rich = named(new QCheckBox(pnlRichTiming), "cbReserve_rich");
    cbbFormat_timing = format_box(pnlRichTiming, "cbbFormat_timing", kTimingFormats);
    rzdtTarget_rich = named(new QDateTimeEdit(pnlRichTiming), "rzdtTarget_rich");
    rzdtTarget_rich->setDisplayFormat(kDateTime);
    rzdtTarget_rich->setCalendarPopup(true);
    auto* tv = new QVBoxLayout(pnlRichTiming);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->addLayout(row_of({new_label(pnlRichTiming, "lbUnitMax", cbbUnitMax), cbbUnitMax, new_label(pnlRichTiming, "lbUnitMin", cbbUnitMin),
                          cbbUnitMin, new_label(pnlRichTiming, "lbLen_unitMax", seLen_unitMax), seLen_unitMax}));
    tv->addLayout(row_of({new_label(pnlRichTiming, "lbFormat_timing", cbbFormat_timing), cbbFormat_timing,
                          new_label(pnlRichTiming, "lbTarget_rich", rzdtTarget_rich), rzdtTarget_rich, cbReserve_rich}));
    pnlRichTH = new QWidget(tsCount);
    cbTemp = named(new QCheckBox(pnlRichTH), "cbTemp");
    cbHumid = named(new QCheckBox(pnlRichTH), "cbHumid");
    cbbFormat_temp = format_box(pnlRichTH, "cbbFormat_temp", kTempFormats);
    cbbFormat_humid = format_box(pnlRichTH, "cbbFormat_humid", kHumidFormats);
    pnlRichTH->setLayout(row_of({cbTemp, cbbFormat_temp, cbHumid, cbbFormat_humid}));
    // Inserted as rows 1–3, after the page's first row; QFormLayout appends a row whose index is
    // past the end.
    cl->insertRow(1, pnlRichClock);
    cl->insertRow(2, pnlRichTiming);
    cl->insertRow(3, pnlRichTH);
    // Every rich control goes to rich_format_changed, which sends the whole group of the current
    // kind, so one toggle resends all its fields.
    for (QCheckBox* c : {cbDate, cbWeek, cbTime, cbReserve_rich, cbTemp, cbHumid})
        connect(c, &QCheckBox::toggled, this, &TfrmEditor::rich_format_changed);
    for (QComboBox* b : {cbbFormat_date, cbbFormat_week, cbbFormat_time, cbbUnitMax, cbbUnitMin, cbbFormat_timing, cbbFormat_temp,
                         cbbFormat_humid})
        connect(b, &QComboBox::currentIndexChanged, this, &TfrmEditor::rich_format_changed);
    on_finished(seLen_unitMax, [this] { rich_format_changed(); });
    // The target is sent when editing finishes, not on each keystroke.
    connect(rzdtTarget_rich, &QDateTimeEdit::editingFinished, this, &TfrmEditor::rich_format_changed);

    // --- pictures: colour boost and gamma ----------------------------------------
    auto* picSide = static_cast<QVBoxLayout*>(tsPic->layout()->itemAt(0)->layout());
    // The colour boost and gamma controls send no property of their own; colour_boost reads them
    // when a picture is opened, and editor.ini keeps them between sessions.
    cbUp_color = named(new QCheckBox(tsPic), "cbUp_color");
    gbUp_color = new QWidget(tsPic);
    seScale_r = new_real(gbUp_color, "seScale_r", 0, 10);
    seScale_g = new_real(gbUp_color, "seScale_g", 0, 10);
    seScale_b = new_real(gbUp_color, "seScale_b", 0, 10);
    gbUp_color->setLayout(row_of({new_label(gbUp_color, "lbScale_r", seScale_r), seScale_r, new_label(gbUp_color, "lbScale_g", seScale_g),
                                  seScale_g, new_label(gbUp_color, "lbScale_b", seScale_b), seScale_b}));
    cbGamma = named(new QCheckBox(tsPic), "cbGamma");
    seGamma = new_real(tsPic, "seGamma", 0.1, 10);
    // Computed once before inserting: with 3 widgets and the stretch (count 4), at is 3, the
    // inserts land at 3, 4 and 5, and the stretch ends at 6, still last.
    const int at = picSide->count() - 1;  // before the stretch
    picSide->insertWidget(at, cbUp_color);
    picSide->insertWidget(at + 1, gbUp_color);
    picSide->insertLayout(at + 2, row_of({cbGamma, seGamma}));
    // The checkbox only shows or hides the scale fields, and the gamma box only enables its spin.
    connect(cbUp_color, &QCheckBox::toggled, gbUp_color, &QWidget::setVisible);
    connect(cbGamma, &QCheckBox::toggled, seGamma, &QWidget::setEnabled);
}

// --- filling ---------------------------------------------------------------------

void TfrmEditor::fill_text_kind(TLEDElement& e) {
    // A clock's format is its simple text itself, so the box shows and edits that text.
    const bool clock = e.FItemType == ik_text_clock;
    pnlClock->setVisible(clock);
    // Items of kind ik_text_clock are cast to TLEDTextBase without a check.
    if (clock) show_format(*cbbFormat, static_cast<TLEDTextBase&>(e).simple_text());
    auto* a = dynamic_cast<TLEDText_audio*>(&e);
    gbAudio->setVisible(a != nullptr);
    if (a) {
        // A speaker or hint voice not in the lists falls back to the first entry.
        if (!select_by_data(*cbbSpeaker, a->FSpeaker)) cbbSpeaker->setCurrentIndex(0);
        if (!select_by_data(*cbbHintVoice, a->FHintVoice)) cbbHintVoice->setCurrentIndex(0);
        seSpeakSpeed->setValue(a->FSpeakSpeed);
        seVolume->setValue(a->FVolume);
        seTone->setValue(a->FTone);
        sePlayCount->setValue(a->FPlayCount);
        cbSynchronous->setChecked(a->FbSynchronous);
    }
    // The sensor panel shows only for sensor texts; its list is rebuilt from the item each time.
    auto* s = dynamic_cast<TLEDText_sensor*>(&e);
    pnlSensor->setVisible(s != nullptr);
    if (s) fill_sensor_list(*cgSensor, *s);
}

// Builds one checkable entry per field, labelled "name (key)" or just the key, with key and name
// kept in the user roles for sensor_checked. An entry is checked when its key occurs anywhere in
// the current simple text. Entries without a key and the title key are skipped.
void TfrmEditor::fill_sensor_list(QListWidget& list, const TLEDText_sensor& s) {
    TLoading::Scope l(FIsLoading);
    list.clear();
    const QString text = simple_text(s.FjsText);
    // Info that is not an array leaves the list empty.
    if (!s.FjsInfo.is_array()) return;
    for (const json& entry : s.FjsInfo) {
        const QString key = field_key(entry);
        if (key.isEmpty() || key == kSensorTitleKey) continue;
        const QString name = field_name(entry);
        auto* it = new QListWidgetItem(name.isEmpty() ? key : name + QStringLiteral(" (") + key + u')', &list);
        it->setData(Qt::UserRole, key);
        it->setData(Qt::UserRole + 1, name);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(text.contains(key) ? Qt::Checked : Qt::Unchecked);
    }
}

// Refills the chooser from the program folder and reselects the previous template by text;
// findText gives -1 when it is gone, leaving no selection.
void TfrmEditor::fill_templates() {
    TLoading::Scope l(FIsLoading);
    const QString cur = cboTemplet->currentText();
    cboTemplet->clear();
    cboTemplet->addItems(list_sensor_templates(program_dir()));
    cboTemplet->setCurrentIndex(cboTemplet->findText(cur));
}

// The pointers convert to bool for setVisible, so only the panels of the item's class show, and
// those fields are filled.
void TfrmEditor::fill_count_kind(TLEDElement& e) {
    auto* c = dynamic_cast<TLEDRich_clock*>(&e);
    auto* t = dynamic_cast<TLEDRich_timing*>(&e);
    auto* th = dynamic_cast<TLEDRich_temp_humid*>(&e);
    pnlRichClock->setVisible(c);
    pnlRichTiming->setVisible(t);
    pnlRichTH->setVisible(th);
    if (c) {
        cbDate->setChecked(c->FDateEnable);
        cbWeek->setChecked(c->FWeekEnable);
        cbTime->setChecked(c->FTimeEnable);
        show_format(*cbbFormat_date, c->FFormat_date);
        show_format(*cbbFormat_week, c->FFormat_week);
        show_format(*cbbFormat_time, c->FFormat_time);
        // A format box is enabled only when its part is shown.
        cbbFormat_date->setEnabled(c->FDateEnable);
        cbbFormat_week->setEnabled(c->FWeekEnable);
        cbbFormat_time->setEnabled(c->FTimeEnable);
    }
    if (t) {
        // The results are ignored, so a unit the list lacks leaves the previous selection in
        // place.
        select_by_data(*cbbUnitMax, t->FUnitMax);
        select_by_data(*cbbUnitMin, t->FUnitMin);
        seLen_unitMax->setValue(t->FLen_unitMax);
        cbReserve_rich->setChecked(t->FbReserve);
        show_format(*cbbFormat_timing, t->FstrFormat);
        rzdtTarget_rich->setDateTime(t->FdtTarget);
    }
    if (th) {
        cbTemp->setChecked(th->FTempEnable);
        cbHumid->setChecked(th->FHumidEnable);
        show_format(*cbbFormat_temp, th->FFormat_temp);
        show_format(*cbbFormat_humid, th->FFormat_humid);
        cbbFormat_temp->setEnabled(th->FTempEnable);
        cbbFormat_humid->setEnabled(th->FHumidEnable);
    }
}

// Only visibility is set here; the checkbox and spin values come from editor.ini, not from the
// item, so every picture gets the same boost settings.
void TfrmEditor::fill_pic_kind(TLEDElement& e) {
    // The colour boost belongs to pictures, and only where the settings show it.
    const bool show = FSet.show_up_color && e.FItemType == ik_graphic_pic;
    cbUp_color->setVisible(show);
    gbUp_color->setVisible(show && cbUp_color->isChecked());
    cbGamma->setVisible(show);
    seGamma->setVisible(show);
    // The gamma spin's enabled state follows its checkbox even while hidden.
    seGamma->setEnabled(cbGamma->isChecked());
}

// --- changes ---------------------------------------------------------------------

void TfrmEditor::rich_format_changed() {
    // Sends all fields of the current rich kind as one property. While loading, or with no item
    // selected, it returns at once.
    TLEDElement* e = getCurElement();
    if (FIsLoading.active() || !e) return;
    if (dynamic_cast<TLEDRich_clock*>(e)) {
        set_property("rich_clock", json{{"enable_date", cbDate->isChecked()},
                                        {"format_date", box_format(*cbbFormat_date).toStdString()},
                                        {"enable_week", cbWeek->isChecked()},
                                        {"format_week", box_format(*cbbFormat_week).toStdString()},
                                        {"enable_time", cbTime->isChecked()},
                                        {"format_time", box_format(*cbbFormat_time).toStdString()}});
    } else if (dynamic_cast<TLEDRich_timing*>(e)) {
        // The smallest unit is never above the largest.
        const int top = cbbUnitMax->currentData().toInt();
        // Example: unit_max data 2 and a chosen unit_min data 1 send unit_min 2.
        const int bottom = std::max(top, cbbUnitMin->currentData().toInt());
        set_property("rich_timing", json{{"unit_max", top},
                                         {"unit_min", bottom},
                                         {"len_unit_max", seLen_unitMax->value()},
                                         {"reserve", cbReserve_rich->isChecked()},
                                         {"format", box_format(*cbbFormat_timing).toStdString()},
                                         {"target", rzdtTarget_rich->dateTime().toString(kDateTime).toStdString()}});
    } else if (dynamic_cast<TLEDRich_temp_humid*>(e)) {
        set_property("rich_temp_humid", json{{"enable_temp", cbTemp->isChecked()},
                                             {"format_temp", box_format(*cbbFormat_temp).toStdString()},
                                             {"enable_humid", cbHumid->isChecked()},
                                             {"format_humid", box_format(*cbbFormat_humid).toStdString()}});
    } else {
        // Other kinds send nothing and skip the refill.
        return;
    }
    // Refilled under the loading scope so the controls match the model, for example a raised
    // unit_min, without sending again.
    TLoading::Scope s(FIsLoading);
    fill_count_kind(*e);
}

// Edits the simple text, not the field list. Every line containing the key is removed first, then
// a checked field is appended last, so checking again moves its line to the end. Empty lines are
// dropped. A field without a name is appended as the bare key.
void TfrmEditor::sensor_checked(QListWidgetItem* it) {
    auto* s = dynamic_cast<TLEDText_sensor*>(getCurElement());
    if (FIsLoading.active() || !s || !it) return;
    const QString key = it->data(Qt::UserRole).toString();
    const QString name = it->data(Qt::UserRole + 1).toString();
    QStringList lines = simple_text(s->FjsText).split(u'\n');
    lines.removeAll(QString());
    // A field shows as its own line "name:key".
    lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(key); }), lines.end());
    if (it->checkState() == Qt::Checked) lines << (name.isEmpty() ? key : name + u':' + key);
    // Only the simple text of the object changes; its other members are kept.
    json t = s->FjsText.is_object() ? s->FjsText : json::object();
    set_simple_text(t, lines.join(u'\n'));
    set_property("text", t);
    // Refilled under the loading scope so the new check states do not loop back here.
    TLoading::Scope l(FIsLoading);
    fill_item_page();
}

// Does nothing unless a sensor text is selected and editing is allowed. The dialog is created once
// as a child of the window; its services, texts and folder files are set only at that first
// creation.
void TfrmEditor::edit_sensor() {
    auto* s = dynamic_cast<TLEDText_sensor*>(getCurElement());
    if (!s || !FAble_edit) return;
    if (!FSensor) {
        FSensor = new TfrmSensor(this);
        FSensor->set_services(FDialog);
        FSensor->loadLanguage(FTexts);
        FSensor->load_files(program_dir());
    }
    // The dialog edits the item; its result becomes one step of the controller.
    const json before = s->FjsInfo;
    if (FSensor->exec_on(*s) != QDialog::Accepted) return;
    const json after = s->FjsInfo;
    // The dialog changed the item directly; restoring the old info lets the accepted result reach
    // the model only through set_property, as one controller step.
    s->FjsInfo = before;
    set_property("sensor_info", after);
    TLoading::Scope l(FIsLoading);
    fill_item_page();
}

void TfrmEditor::save_sensor_template() {
    auto* s = dynamic_cast<TLEDText_sensor*>(getCurElement());
    if (!s || program_dir().isEmpty()) return;
    // The size comes from the text object's "size", 16 when absent, clamped to 1..1024; for
    // example, 2000 gives 1024.
    const int size = int(std::clamp<int64_t>(js_int(s->FjsText, "size", 16), 1, 1024));
    QString err;
    // On failure the error text is shown and the chooser is left as it was; on success it is
    // refilled to list the new file.
    if (!sd::save_sensor_template(program_dir(), s->client_width(), s->client_height(), size, s->FjsInfo, s->FjsText, &err)) {
        FDialog->show_error(err);
        return;
    }
    fill_templates();
    FDialog->show_info(FTexts.message(QStringLiteral("succ_save_templet")));
}

// Only for a sensor text. Format and data are sent together as one "templet" property; a failed
// load warns, adding the error on a new line when there is one.
void TfrmEditor::load_sensor_template(const QString& file) {
    if (!dynamic_cast<TLEDText_sensor*>(getCurElement())) return;
    json format, data;
    QString err;
    if (!sd::load_sensor_template(program_dir(), file, format, data, &err)) {
        FDialog->show_warning(FTexts.message(QStringLiteral("abnormal_templet")) + (err.isEmpty() ? QString() : u'\n' + err));
        return;
    }
    set_property("templet", json{{"format", format}, {"data", data}});
    TLoading::Scope l(FIsLoading);
    fill_item_page();
}

// Null unless a picture is selected and the settings show the boost. Otherwise it starts from the
// controller's "pic_color" value, which must exist. Scales are added only when the boost is
// checked, gamma only when gamma is checked.
json TfrmEditor::colour_boost() const {
    auto* p = dynamic_cast<TLEDPic*>(getCurElement());
    if (!p || !FSet.show_up_color) return nullptr;
    json v = *FControl->property("pic_color");
    if (cbUp_color->isChecked()) {
        v["scale_r"] = seScale_r->value();
        v["scale_g"] = seScale_g->value();
        v["scale_b"] = seScale_b->value();
    }
    if (cbGamma->isChecked()) v["gamma"] = seGamma->value();
    return v;
}

// Values are set under the loading scope. The scale fields only show when the checkbox is both
// visible and checked.
void TfrmEditor::load_colour_boost() {
    const TEditorIni ini(FFile_ini);
    TLoading::Scope s(FIsLoading);
    seScale_r->setValue(ini.read_float(kEditorSetting, QStringLiteral("scale_r")));
    seScale_g->setValue(ini.read_float(kEditorSetting, QStringLiteral("scale_g")));
    seScale_b->setValue(ini.read_float(kEditorSetting, QStringLiteral("scale_b")));
    cbUp_color->setChecked(ini.read_bool(kEditorSetting, QStringLiteral("up_color")));
    cbGamma->setChecked(ini.read_bool(kEditorSetting, QStringLiteral("gamma_checked")));
    gbUp_color->setVisible(cbUp_color->isVisible() && cbUp_color->isChecked());
}

// With no ini file nothing is written. Values are written whether or not their checkboxes are
// checked.
void TfrmEditor::save_colour_boost() {
    if (FFile_ini.isEmpty()) return;
    TEditorIni ini(FFile_ini);
    ini.write_float(kEditorSetting, QStringLiteral("scale_r"), seScale_r->value());
    ini.write_float(kEditorSetting, QStringLiteral("scale_g"), seScale_g->value());
    ini.write_float(kEditorSetting, QStringLiteral("scale_b"), seScale_b->value());
    ini.write_bool(kEditorSetting, QStringLiteral("up_color"), cbUp_color->isChecked());
    ini.write_float(kEditorSetting, QStringLiteral("gamma"), seGamma->value());
    ini.write_bool(kEditorSetting, QStringLiteral("gamma_checked"), cbGamma->isChecked());
}

// Works on a copy of the program's or item's border: the border editor applies its fields to the
// copy, and the four values go to the controller as one "border" property, so the model changes
// only there. It does nothing while loading, without a controller or program, or on the item page
// with no item selected.
void TfrmEditor::apply_border(TfrmBorder& editor, bool program) {
    if (FIsLoading.active() || !FControl || !FProgram) return;
    // The program page shows with the program node, the item page with an item.
    TLEDElement* e = getCurElement();
    if (!program && !e) return;
    TLEDBorder b = program ? FProgram->FLEDBorder : e->FLEDBorder;
    editor.apply_to(b);
    set_property("border", json{{"style", int(b.style())},
                                {"fixed", int(b.fixed_type())},
                                {"matrix", b.matrix().toStdString()},
                                {"direct", int(b.direct())}});
}

}  // namespace sd
