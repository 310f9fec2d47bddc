/*
 * Edits the list of sensor fields of a sensor text item. FEntries holds the stored entries;
 * sensor_record turns one into the flat record that the form on the right shows, and sensor_entry
 * turns an edited record back into an entry. Form edits are gathered by edited_record and rendered
 * by sensor_preview. Add, update and delete check the record with sensor_check against every
 * record before they change FEntries and refill the list. exec_on loads the item's FjsInfo and,
 * only on OK, writes fields() back. While FLoading is active, the code fills controls itself and
 * the preview and selection handlers stay quiet.
 */
#include "editor/frm_sensor.h"

#include "base/dialog.h"
#include "editor/sensor_fields.h"
#include "program/model/items_text.h"
#include "program/model/led_program.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace sd {

namespace {

// Both the dialog's object name and the prefix of every text key it looks up, such as
// "frmSensor/Part/p0".
const QString kNode = QStringLiteral("frmSensor");
// Column order of tblFormat; it must match kPartColumns. colCount is the "count" column, while
// colCount_ is the number of columns (5).
enum TPartColumn { colType, colLen, colCount, colValue, colFillZero, colCount_ };
const char* const kPartColumns[] = {"type", "len", "count", "value", "fill_zero"};

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// build must come first, because loadLanguage writes the table headers and refresh_preview reads
// the controls.
TfrmSensor::TfrmSensor(QWidget* parent) : QDialog(parent) {
    setObjectName(kNode);
    build();
    loadLanguage(FTexts);
    refresh_preview();
}

void TfrmSensor::build() {
    auto* top = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    top->addLayout(body, 1);

    auto* left = new QVBoxLayout;
    lstField = new QListWidget(this);
    lstField->setObjectName(QStringLiteral("lstField"));
    left->addWidget(new_label(this, "lbFields", lstField));
    left->addWidget(lstField, 1);
    auto* edit_row = new QHBoxLayout;
    QPushButton* btnAdd = new_button(this, "btnAdd");
    QPushButton* btnUpdate = new_button(this, "btnUpdate");
    QPushButton* btnDelete = new_button(this, "btnDelete");
    for (QPushButton* b : {btnAdd, btnUpdate, btnDelete}) edit_row->addWidget(b);
    left->addLayout(edit_row);
    body->addLayout(left, 2);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    cboCatalogue = new QComboBox(this);
    cboCatalogue->setObjectName(QStringLiteral("cboCatalogue"));
    form->addRow(new_label(this, "lbCatalogue", cboCatalogue), cboCatalogue);

    edtKey = new QLineEdit(this);
    edtKey->setObjectName(QStringLiteral("edtKey"));
    cbTitle = new QCheckBox(this);
    cbTitle->setObjectName(QStringLiteral("cbTitle"));
    auto* key_row = new QHBoxLayout;
    key_row->addWidget(edtKey, 1);
    key_row->addWidget(cbTitle);
    form->addRow(new_label(this, "lbKey", edtKey), key_row);

    edtName = new QLineEdit(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    form->addRow(new_label(this, "lbName", edtName), edtName);

    cboType = new QComboBox(this);
    cboType->setObjectName(QStringLiteral("cboType"));
    cboType->setMinimumContentsLength(8);
    seIndex = new QSpinBox(this);
    seIndex->setObjectName(QStringLiteral("seIndex"));
    // The same 0 .. 255 range that show_record clamps stored type and index values to.
    seIndex->setRange(0, 255);
    auto* type_row = new QHBoxLayout;
    type_row->addWidget(cboType, 1);
    type_row->addWidget(new_label(this, "lbIndex", seIndex));
    type_row->addWidget(seIndex);
    form->addRow(new_label(this, "lbType", cboType), type_row);

    cboUnit = new QComboBox(this);
    cboUnit->setObjectName(QStringLiteral("cboUnit"));
    // The unit can be typed freely; NoInsert keeps typed text out of the list, and edited_record
    // reads currentText.
    cboUnit->setEditable(true);
    cboUnit->setInsertPolicy(QComboBox::NoInsert);
    edtValueDef = new QLineEdit(this);
    edtValueDef->setObjectName(QStringLiteral("edtValueDef"));
    auto* value_row = new QHBoxLayout;
    value_row->addWidget(cboUnit, 1);
    value_row->addWidget(new_label(this, "lbValueDef", edtValueDef));
    value_row->addWidget(edtValueDef, 1);
    form->addRow(new_label(this, "lbUnit", cboUnit), value_row);

    cbSigned = new QCheckBox(this);
    cbSigned->setObjectName(QStringLiteral("cbSigned"));
    cbShowPlus = new QCheckBox(this);
    cbShowPlus->setObjectName(QStringLiteral("cbShowPlus"));
    auto* sign_row = new QHBoxLayout;
    sign_row->addWidget(cbSigned);
    sign_row->addWidget(cbShowPlus);
    sign_row->addStretch(1);
    form->addRow(QString(), sign_row);

    // Each cell holds a widget rather than an item, and parts() casts those widgets, so every row
    // must be created by add_part_row.
    tblFormat = new QTableWidget(0, colCount_, this);
    tblFormat->setObjectName(QStringLiteral("tblFormat"));
    tblFormat->verticalHeader()->hide();
    tblFormat->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tblFormat->horizontalHeader()->setSectionResizeMode(colValue, QHeaderView::Stretch);
    tblFormat->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblFormat->setSelectionMode(QAbstractItemView::SingleSelection);
    tblFormat->setMinimumHeight(110);
    QPushButton* btnAddPart = new_button(this, "btnAddPart");
    QPushButton* btnDelPart = new_button(this, "btnDelPart");
    auto* part_buttons = new QVBoxLayout;
    part_buttons->addWidget(btnAddPart);
    part_buttons->addWidget(btnDelPart);
    part_buttons->addStretch(1);
    auto* format_row = new QHBoxLayout;
    format_row->addWidget(tblFormat, 1);
    format_row->addLayout(part_buttons);
    form->addRow(new_label(this, "lbFormat", tblFormat), format_row);

    lbPreviewText = new QLabel(this);
    lbPreviewText->setObjectName(QStringLiteral("lbPreviewText"));
    lbPreviewText->setAutoFillBackground(true);
    lbPreviewText->setMinimumHeight(28);
    // Plain text, so a preview containing markup-like characters is shown literally.
    lbPreviewText->setTextFormat(Qt::PlainText);
    QFont big = lbPreviewText->font();
    big.setPixelSize(18);
    lbPreviewText->setFont(big);
    QPalette pal = lbPreviewText->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::red);
    lbPreviewText->setPalette(pal);
    form->addRow(new_label(this, "lbPreview", lbPreviewText), lbPreviewText);
    body->addLayout(form, 3);

    auto* bottom = new QHBoxLayout;
    QPushButton* btnSend = new_button(this, "btnSend");
    bottom->addWidget(btnSend);
    bottom->addStretch(1);
    bottom->addWidget(new_ok_cancel(this));
    top->addLayout(bottom);
    resize(760, 440);

    connect(btnAdd, &QPushButton::clicked, this, &TfrmSensor::add_field);
    connect(btnUpdate, &QPushButton::clicked, this, &TfrmSensor::update_field);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmSensor::delete_field);
    connect(btnSend, &QPushButton::clicked, this, &TfrmSensor::send_test);
    // A new part starts as type 1 with length 1 and is placed after the last row.
    connect(btnAddPart, &QPushButton::clicked, this, [this] {
        json part = json::object();
        part["type"] = 1;
        part["len"] = 1;
        add_part_row(part);
        refresh_preview();
    });
    connect(btnDelPart, &QPushButton::clicked, this, [this] {
        // -1 when no row is selected; nothing is removed then.
        const int row = tblFormat->currentRow();
        if (row < 0) return;
        tblFormat->removeRow(row);
        refresh_preview();
    });
    connect(lstField, &QListWidget::currentRowChanged, this, [this](int row) {
        // Ignored while fill_list or load_fields rebuild the list, so the form keeps what is being
        // edited.
        if (FLoading.active() || row < 0 || size_t(row) >= FEntries.size()) return;
        show_record(sensor_record(FEntries[size_t(row)]));
    });
    // activated fires only on a user choice, not on setCurrentIndex. The chosen catalogue record
    // only fills the form; FEntries changes only through Add or Update.
    connect(cboCatalogue, &QComboBox::activated, this, [this](int i) {
        const json records = sensor_catalogue_fields(FCatalogue);
        if (i >= 0 && size_t(i) < records.size()) show_record(records[size_t(i)]);
    });
    connect(cbTitle, &QCheckBox::toggled, this, &TfrmSensor::title_toggled);
    // Show plus means nothing without signed, so unchecking signed also clears it, and
    // enable_reading disables it.
    connect(cbSigned, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) cbShowPlus->setChecked(false);
        enable_reading();
        refresh_preview();
    });
    // Puts the controls in the state that matches the unchecked title box before any record is
    // shown.
    enable_reading();
    for (QLineEdit* e : {edtKey, edtName, edtValueDef})
        connect(e, &QLineEdit::textChanged, this, &TfrmSensor::refresh_preview);
    connect(cboUnit, &QComboBox::currentTextChanged, this, &TfrmSensor::refresh_preview);
    connect(cbShowPlus, &QCheckBox::toggled, this, &TfrmSensor::refresh_preview);
}

// Besides headers, renames the type items of rows that already exist. Only types 0 .. 2 have
// texts; an unknown type keeps its number.
void TfrmSensor::loadLanguage(const TEditorTexts& texts) {
    FTexts = texts;
    apply_window_texts(*this, texts, kNode);
    apply_ok_cancel_texts(*this, texts);
    QStringList headers;
    for (const char* c : kPartColumns) headers << texts.text(kNode + QStringLiteral("/Format/") + QLatin1String(c));
    tblFormat->setHorizontalHeaderLabels(headers);
    for (int row = 0; row < tblFormat->rowCount(); ++row) {
        auto* type = qobject_cast<QComboBox*>(tblFormat->cellWidget(row, colType));
        for (int i = 0; type && i < type->count(); ++i) {
            const int t = type->itemData(i).toInt();
            if (t >= 0 && t <= 2) type->setItemText(i, texts.text(kNode + QStringLiteral("/Part/p%1").arg(t)));
        }
    }
}

void TfrmSensor::set_services(IDialog* dialog) { FDialog = dialog; }

// Each file is read independently. A failure substitutes an empty array or object and collects its
// error, and all errors are shown in one message. The result is true only when both files loaded.
bool TfrmSensor::load_files(const QString& program_dir) {
    QStringList errors;
    json catalogue, config;
    QString err;
    if (!load_sensor_json(QDir(program_dir).filePath(kSensorCatalogue), json::array(), catalogue, &err)) {
        errors << err;
        catalogue = json::array();
    }
    if (!load_sensor_json(QDir(program_dir).filePath(kSensorConfig), json::object(), config, &err)) {
        errors << err;
        config = json::object();
    }
    set_catalogue(catalogue);
    set_config(config);
    if (!errors.isEmpty() && FDialog)
        FDialog->show_error(FTexts.text(QStringLiteral("Message/sensor_err_file")) + u'\n' + errors.join(u'\n'));
    return errors.isEmpty();
}

void TfrmSensor::set_catalogue(const json& catalogue) {
    FCatalogue = catalogue;
    // Signals are blocked while the list is refilled. Index -1 leaves nothing chosen, so no
    // catalogue record is offered as selected.
    const QSignalBlocker block(cboCatalogue);
    cboCatalogue->clear();
    for (const json& r : sensor_catalogue_fields(FCatalogue))
        cboCatalogue->addItem(qs(js_str(r, "name")) + QStringLiteral("  ") + qs(js_str(r, "key")));
    cboCatalogue->setCurrentIndex(-1);
}

// The current type and unit are read before their lists are rebuilt, then selected again. With the
// title box checked, edited_record has no type_sensor, so the type is left unselected.
void TfrmSensor::set_config(const json& config) {
    FConfig = config.is_object() ? config : json::object();
    const json rec = edited_record();
    fill_types(js_has(rec, "type_sensor") ? int(js_int(rec, "type_sensor")) : -1);
    const QString unit = cboUnit->currentText();
    const QSignalBlocker block(cboUnit);
    cboUnit->clear();
    cboUnit->addItems(sensor_units(FConfig));
    cboUnit->setCurrentText(unit);
}

// current -1 means nothing is selected.
void TfrmSensor::fill_types(int current) {
    const QSignalBlocker block(cboType);
    cboType->clear();
    for (const TSensorChoice& c : sensor_choices(FConfig, "type_sensor")) cboType->addItem(c.name, c.value);
    // Example: the config lists types 1, 2 and 5 and current is 7, so an item "7" with data 7 is
    // appended and selected.
    if (current >= 0 && !select_by_data(*cboType, current)) {
        // A type the lists do not name is kept and shown by its number.
        cboType->addItem(QString::number(current), current);
        cboType->setCurrentIndex(cboType->count() - 1);
    }
    if (current < 0) cboType->setCurrentIndex(-1);
}

// Keeps the selected index, limited to the new count. Deleting the last of four rows while row 3
// is selected leaves row 2; an empty list gives -1. The scope stops the row change from
// overwriting the form.
void TfrmSensor::fill_list() {
    TLoading::Scope s(FLoading);
    const int row = lstField->currentRow();
    lstField->clear();
    for (const json& e : FEntries) {
        const json r = sensor_record(e);
        lstField->addItem(qs(js_str(r, "name")) + QStringLiteral("  ") + qs(js_str(r, "key")));
    }
    lstField->setCurrentRow(std::min(row, lstField->count() - 1));
}

// Appends one editable row for a part object. A missing type becomes -1 and, like any type without
// a name, is added by its number.
void TfrmSensor::add_part_row(const json& part) {
    const int row = tblFormat->rowCount();
    tblFormat->insertRow(row);
    auto* type = new QComboBox(tblFormat);
    for (int t = 0; t <= 2; ++t) type->addItem(FTexts.text(kNode + QStringLiteral("/Part/p%1").arg(t)), t);
    const int t = int(js_int(part, "type", -1));
    if (!select_by_data(*type, t)) {
        type->addItem(QString::number(t), t);
        type->setCurrentIndex(type->count() - 1);
    }
    // Length and count share the range 0 .. kSensorPartLenMax; stored values are clamped before
    // setValue, so out-of-range JSON cannot leave a spin box at a silently different bound.
    auto spin = [this](int value) {
        auto* s = new QSpinBox(tblFormat);
        s->setRange(0, kSensorPartLenMax);
        s->setValue(value);
        connect(s, &QSpinBox::valueChanged, this, &TfrmSensor::refresh_preview);
        return s;
    };
    auto* value = new QLineEdit(qs(js_str(part, "value")), tblFormat);
    auto* fill = new QCheckBox(tblFormat);
    fill->setChecked(js_flag(part, "fill_zero"));
    tblFormat->setCellWidget(row, colType, type);
    tblFormat->setCellWidget(row, colLen, spin(int(std::clamp<int64_t>(js_int(part, "len"), 0, kSensorPartLenMax))));
    tblFormat->setCellWidget(row, colCount,
                             spin(int(std::clamp<int64_t>(js_int(part, "count"), 0, kSensorPartLenMax))));
    tblFormat->setCellWidget(row, colValue, value);
    tblFormat->setCellWidget(row, colFillZero, fill);
    // Text parts take a value, digit parts padding.
    auto enable = [type, value, fill] {
        const int kind = type->currentData().toInt();
        value->setEnabled(kind == 0);
        fill->setEnabled(kind == 1 || kind == 2);
    };
    enable();
    // enable is captured by value, so it stays valid after add_part_row returns; it reruns on each
    // type change.
    connect(type, &QComboBox::currentIndexChanged, this, [this, enable] {
        enable();
        refresh_preview();
    });
    connect(value, &QLineEdit::textChanged, this, &TfrmSensor::refresh_preview);
    connect(fill, &QCheckBox::toggled, this, &TfrmSensor::refresh_preview);
}

// Rows are read top to bottom, which is the part order. value and fill_zero are stored even when
// their controls are disabled, and fill_zero is saved as 1 or 0.
json TfrmSensor::parts() const {
    json out = json::array();
    for (int row = 0; row < tblFormat->rowCount(); ++row) {
        json p = json::object();
        p["type"] = qobject_cast<QComboBox*>(tblFormat->cellWidget(row, colType))->currentData().toInt();
        p["len"] = qobject_cast<QSpinBox*>(tblFormat->cellWidget(row, colLen))->value();
        p["count"] = qobject_cast<QSpinBox*>(tblFormat->cellWidget(row, colCount))->value();
        p["value"] = qobject_cast<QLineEdit*>(tblFormat->cellWidget(row, colValue))->text().toStdString();
        p["fill_zero"] = qobject_cast<QCheckBox*>(tblFormat->cellWidget(row, colFillZero))->isChecked() ? 1 : 0;
        out.push_back(std::move(p));
    }
    return out;
}

// Builds the record from the form. Key and name are trimmed, while value_def is kept exactly as
// typed.
json TfrmSensor::edited_record() const {
    json r = json::object();
    const bool title = cbTitle->isChecked();
    r["key"] = (title ? kSensorTitleKey : edtKey->text().trimmed()).toStdString();
    r["name"] = edtName->text().trimmed().toStdString();
    // The title line shows its default value as it stands: no reading.
    if (title) {
        r["value_def"] = edtValueDef->text().toStdString();
        r["format"] = json::array();
        return r;
    }
    // type_sensor is left out when no type is selected; sensor_check judges such a record.
    if (cboType->currentIndex() >= 0) r["type_sensor"] = cboType->currentData().toInt();
    r["index_sensor"] = seIndex->value();
    r["unit"] = cboUnit->currentText().toStdString();
    r["value_def"] = edtValueDef->text().toStdString();
    r["signed"] = cbSigned->isChecked() ? 1 : 0;
    r["show_plus"] = cbShowPlus->isChecked() ? 1 : 0;
    r["format"] = parts();
    return r;
}

// All controls are set under the scope, so neither the preview nor title_toggled's key swap runs
// once per control. FKeyBeforeTitle is cleared, so unchecking the title box after loading a title
// record leaves an empty key.
void TfrmSensor::show_record(const json& record) {
    {
        TLoading::Scope s(FLoading);
        const QString key = qs(js_str(record, "key"));
        const bool title = key == kSensorTitleKey;
        FKeyBeforeTitle.clear();
        cbTitle->setChecked(title);
        edtKey->setText(key);
        edtName->setText(qs(js_str(record, "name")));
        // A stored type outside 0 .. 255 is clamped, so 300 is shown as 255.
        fill_types(js_has(record, "type_sensor") ? int(std::clamp<int64_t>(js_int(record, "type_sensor"), 0, 255))
                                                 : -1);
        seIndex->setValue(int(std::clamp<int64_t>(js_int(record, "index_sensor"), 0, 255)));
        cboUnit->setCurrentText(qs(js_str(record, "unit")));
        edtValueDef->setText(qs(js_str(record, "value_def")));
        cbSigned->setChecked(js_flag(record, "signed"));
        // show_plus is honoured only together with signed, matching the rule enforced by the
        // cbSigned handler.
        cbShowPlus->setChecked(js_flag(record, "signed") && js_flag(record, "show_plus"));
        tblFormat->setRowCount(0);
        if (const json* fmt = js_get(record, "format"); fmt && fmt->is_array())
            for (const json& part : *fmt) add_part_row(part.is_object() ? part : json::object());
    }
    enable_reading();
    refresh_preview();
}

// When the user toggles the box, the typed key is remembered and replaced by the title key;
// unchecking restores it. During loading, show_record has already set the key.
void TfrmSensor::title_toggled() {
    if (!FLoading.active()) {
        if (cbTitle->isChecked()) {
            FKeyBeforeTitle = edtKey->text();
            edtKey->setText(kSensorTitleKey);
        } else {
            edtKey->setText(FKeyBeforeTitle);
        }
    }
    enable_reading();
    refresh_preview();
}

void TfrmSensor::enable_reading() {
    const bool reading = !cbTitle->isChecked();
    edtKey->setEnabled(reading);
    // The part buttons are not members, so they are found by the object names given to new_button.
    for (QWidget* w : std::initializer_list<QWidget*>{cboType, seIndex, cboUnit, cbSigned, tblFormat,
                                                      findChild<QWidget*>(QStringLiteral("btnAddPart")),
                                                      findChild<QWidget*>(QStringLiteral("btnDelPart"))})
        w->setEnabled(reading);
    // Show plus is enabled only for a signed reading line.
    cbShowPlus->setEnabled(reading && cbSigned->isChecked());
}

QString TfrmSensor::preview_text() const { return lbPreviewText->text(); }

// Skipped while loading; show_record and load_fields call it once the scope ends.
void TfrmSensor::refresh_preview() {
    if (FLoading.active()) return;
    lbPreviewText->setText(sensor_preview(edited_record()));
}

// Non-object entries are dropped. Row -1 is set first, so fill_list keeps no selection. The first
// record is shown, then row 0 is selected under the scope so the row handler does not load it a
// second time.
void TfrmSensor::load_fields(const json& info_format) {
    FEntries = json::array();
    if (info_format.is_array())
        for (const json& e : info_format)
            if (e.is_object()) FEntries.push_back(e);
    lstField->setCurrentRow(-1);
    fill_list();
    show_record(FEntries.empty() ? json::object() : sensor_record(FEntries.front()));
    if (!FEntries.empty()) {
        TLoading::Scope s(FLoading);
        lstField->setCurrentRow(0);
    }
}

json TfrmSensor::fields() const { return FEntries; }

// The list selection decides which entry Update and Delete act on, not the record shown in the
// form.
int TfrmSensor::target() const { return lstField->currentRow(); }

void TfrmSensor::warn(const std::string& key) {
    if (FDialog) FDialog->show_warning(FTexts.text(QStringLiteral("Message/") + qs(key)));
}

namespace {

// One record per entry at the same index, so a row number means the same entry in both.
json records_of(const json& entries) {
    json out = json::array();
    for (const json& e : entries) out.push_back(sensor_record(e));
    return out;
}

}  // namespace

// sensor_check returns an empty string for an acceptable record, otherwise the message key of the
// warning. On success the new entry is appended and selected under the scope, so the form keeps
// its values.
bool TfrmSensor::add_field() {
    const json rec = edited_record();
    if (const std::string bad = sensor_check(rec, records_of(FEntries), false, -1); !bad.empty()) {
        warn(bad);
        return false;
    }
    FEntries.push_back(sensor_entry(rec));
    fill_list();
    TLoading::Scope s(FLoading);
    lstField->setCurrentRow(lstField->count() - 1);
    return true;
}

bool TfrmSensor::update_field() {
    const json rec = edited_record();
    const int row = target();
    // Indexing FEntries with row below relies on sensor_check returning a message for a row
    // outside FEntries, such as -1.
    if (const std::string bad = sensor_check(rec, records_of(FEntries), true, row); !bad.empty()) {
        warn(bad);
        return false;
    }
    const json old = sensor_record(FEntries[size_t(row)]);
    // The confirmation names the entry being replaced, using its key when its name is empty.
    const QString name = qs(js_str(old, "name")).isEmpty() ? qs(js_str(old, "key")) : qs(js_str(old, "name"));
    // Without a dialog service the update proceeds unasked; a "no" leaves FEntries unchanged.
    if (FDialog && !FDialog->ask(FTexts.text(QStringLiteral("Message/sensor_ask_update")) + name)) return false;
    FEntries[size_t(row)] = sensor_entry(rec);
    fill_list();
    return true;
}

// Removes the selected entry; the form keeps showing its values, so Add can restore it.
bool TfrmSensor::delete_field() {
    const int row = target();
    if (row < 0 || size_t(row) >= FEntries.size()) {
        warn("sensor_select_target");
        return false;
    }
    FEntries.erase(FEntries.begin() + row);
    fill_list();
    return true;
}

// Sends the saved entries rather than the unsaved form, with the area, colour type, size and
// colour taken by exec_on.
void TfrmSensor::send_test() {
    if (FOnSend) FOnSend(sensor_test_program(FEntries, FWidth, FHeight, FColourType, FSize, FColour));
}

// Item values must be copied before load_fields and exec, since send_test and the preview use them
// while the dialog runs.
int TfrmSensor::exec_on(TLEDText_sensor& item) {
    FWidth = item.client_width();
    FHeight = item.client_height();
    // Without a program, the previous colour type is kept.
    FColourType = item.program() ? item.program()->ColorType() : FColourType;
    // Defaults to 16 and is clamped to 1 .. 1024, so a stored 0 becomes 1.
    FSize = int(std::clamp<int64_t>(js_int(item.FjsText, "size", 16), 1, 1024));
    FColour = uint32_t(js_int(item.FjsText, "color", kColorRed));
    load_fields(item.FjsInfo);
    const int result = exec();
    if (result == QDialog::Accepted) {
        // Only on OK are the fields written back and the item's format rebuilt; Cancel leaves the
        // item as it was.
        item.FjsInfo = fields();
        item.buildFormat();
    }
    return result;
}

}  // namespace sd
