/*
 * One dialog covers three device edits, chosen by FType: batch adding a numbered range to a group
 * and generation change both use page 0, while the device info edit uses page 1. Each entry method
 * sets FType, the page and the rows it needs, then calls load_language, which refills the
 * generation and time zone lists and sets the title for that mode. get_data_dev builds the JSON
 * for the current mode. check_param checks only batch input and may rewrite the prefix field.
 */
#include "ui/dialogs/frm_edit_dev.h"

#include "base/node_doc.h"
#include "core/language/language.h"
#include "ui/dialogs/field_edits.h"

#include <QDialogButtonBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace sd {

namespace {

// The upper bound still fits an int, and both number boxes start at 1.
constexpr int kNumberMax = 999999999;
// Controller models offered; any other may be typed.
const char* const kCardModels[] = {"C5-S1", "C5-S2", "C5-M1", "C5-M2", "C4-G1", "C4-W1"};

QSpinBox* number_box(QWidget* parent, const char* name) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(1, kNumberMax);
    s->setValue(1);
    return s;
}

// Rows of a form that are shown or hidden together.
void show_row(QLabel* label, QWidget* field, bool on) {
    label->setVisible(on);
    field->setVisible(on);
}

}  // namespace

TfrmEdit_dev::TfrmEdit_dev(const TLanguage& lang, IDialog& dlg, QWidget* parent) : TEditDialog(lang, dlg, parent) {
    setObjectName(QStringLiteral("frmEdit_dev"));
    // Unit and group are shown disabled, for display only.
    edUnit_ = line_edit(this, "edUnit", 0);
    edUnit_->setEnabled(false);
    edGroup_ = line_edit(this, "edGroup", 0);
    edGroup_->setEnabled(false);
    // A device prefix is at most 9 letters or digits.
    edPrefix_ = alnum_edit(this, "edPrefix", 9);
    seFrom_ = number_box(this, "seFrom");
    seTo_ = number_box(this, "seTo");
    cbVer_ = new QComboBox(this);
    cbVer_->setObjectName(QStringLiteral("cbVer"));
    cbTz_ = new QComboBox(this);
    cbTz_->setObjectName(QStringLiteral("cbTz"));
    cbModel_ = new QComboBox(this);
    cbModel_->setObjectName(QStringLiteral("cbModel"));
    cbModel_->setEditable(true);
    for (const char* m : kCardModels) cbModel_->addItem(QLatin1String(m));
    cbGps_ = new QCheckBox(this);
    cbGps_->setObjectName(QStringLiteral("cbGps"));
    cbGps_->setVisible(false);
    edName_ = line_edit(this, "edName", 0);
    edMan_ = line_edit(this, "edMan", 10);
    edPhone_ = digits_edit(this, "edPhone", 16);
    edMemo_ = line_edit(this, "edMemo", 0);

    // Each row's label is created inline and stored in its member as the row is added, so
    // load_language can set its text later.
    auto label = [this] { return new QLabel(this); };
    auto* batch_page = new QWidget(this);
    auto* f0 = new QFormLayout(batch_page);
    f0->addRow(lbUnit_ = label(), edUnit_);
    f0->addRow(lbGroup_ = label(), edGroup_);
    f0->addRow(lbPrefix_ = label(), edPrefix_);
    f0->addRow(lbFrom_ = label(), seFrom_);
    f0->addRow(lbTo_ = label(), seTo_);
    f0->addRow(lbVer_ = label(), cbVer_);
    f0->addRow(lbTz_ = label(), cbTz_);
    f0->addRow(lbModel_ = label(), cbModel_);
    // The GPS row has no label of its own; its text is the check box's.
    f0->addRow(QString(), cbGps_);
    auto* info_page = new QWidget(this);
    auto* f1 = new QFormLayout(info_page);
    f1->addRow(lbName_ = label(), edName_);
    f1->addRow(lbMan_ = label(), edMan_);
    f1->addRow(lbPhone_ = label(), edPhone_);
    f1->addRow(lbMemo_ = label(), edMemo_);
    pages_ = new QStackedWidget(this);
    pages_->addWidget(batch_page);
    pages_->addWidget(info_page);

    auto* box = new QVBoxLayout(this);
    box->addWidget(pages_);
    box->addWidget(buttons());
    setMinimumWidth(420);
    // The lists must exist before time zone value "8" can be selected.
    fill_lists();
    if (const int i = cbTz_->findData(QStringLiteral("8")); i >= 0) cbTz_->setCurrentIndex(i);
    load_language();
}

void TfrmEdit_dev::fill_lists() {
    // Generations and time zones in the current language, keeping the choice.
    QStringList items, values;
    // The language's own generation list is used only if it has exactly three entries with values
    // 3, 4 and 5; otherwise three texts are read by index, and the values are always "3", "4" and
    // "5".
    build_list_entries(lang_.node(QStringLiteral("setting/model_ex")), items, values);
    const QStringList def_values = {QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")};
    if (items.size() != 3 || values != def_values) {
        items.clear();
        for (int i = 0; i < 3; ++i) items << lang_.text(QStringLiteral("setting/model_ex"), i);
    }
    // The current index is saved across the rebuild so a language change keeps the choice; on the
    // first fill it is -1, so no generation is chosen at first.
    const int ver = cbVer_->currentIndex();
    cbVer_->clear();
    for (int i = 0; i < 3; ++i) cbVer_->addItem(items[i], def_values[i]);
    cbVer_->setCurrentIndex(ver);
    QStringList tz_names, tz_values;
    lang_.time_zones(tz_names, tz_values);
    const int tz = cbTz_->currentIndex();
    cbTz_->clear();
    // Names and values are paired only up to the shorter of the two lists.
    for (qsizetype i = 0; i < tz_names.size() && i < tz_values.size(); ++i) cbTz_->addItem(tz_names[i], tz_values[i]);
    cbTz_->setCurrentIndex(tz);
}

void TfrmEdit_dev::load_language() {
    TEditDialog::load_language();
    fill_lists();
    if (FType == info) setWindowTitle(msg("edit_dev"));
    else if (FType == generation) setWindowTitle(t("frmEdit_dev/caption_ver"));
    else setWindowTitle(msg("batch_add_dev"));
    const std::pair<QLabel*, const char*> labels[] = {
        {lbUnit_, "frmEdit_dev/lbUnit"},   {lbGroup_, "frmEdit_dev/lbGroup"}, {lbPrefix_, "frmEdit_dev/lbPrefix"},
        {lbFrom_, "frmEdit_dev/lbFrom"},   {lbTo_, "frmEdit_dev/lbTo"},       {lbVer_, "frmEdit_dev/lbVer"},
        {lbTz_, "frmEdit_dev/lbTz"},       {lbModel_, "frmEdit_dev/lbModel"}, {lbName_, "frmEdit_dev/lbName"},
        {lbMan_, "frmEdit_dev/lbMan"},     {lbPhone_, "frmEdit_dev/lbPhone"}, {lbMemo_, "frmEdit_dev/lbMemo"},
    };
    // Each label is set from its "frmEdit_dev/..." path in the table above.
    for (const auto& [l, key] : labels) l->setText(t(key));
    cbGps_->setText(t("frmEdit_dev/cbGps"));
}

void TfrmEdit_dev::batch_add_dev(const TNode& group, const TNode* unit) {
    FType = batch;
    pages_->setCurrentIndex(0);
    // Batch mode shows again every row that update_dev may have hidden.
    for (QWidget* w : std::initializer_list<QWidget*>{lbUnit_, edUnit_, lbGroup_, edGroup_, lbPrefix_, edPrefix_, lbFrom_,
                                                      seFrom_, lbTo_, seTo_, lbTz_, cbTz_, lbModel_, cbModel_})
        w->setVisible(true);
    edUnit_->setText(unit ? QString::fromStdString(js_str(unit->attrs, "name")) : QString());
    edGroup_->setText(QString::fromStdString(js_str(group.attrs, "name")));
    // The default prefix is filled in only when the field is blank, so a prefix typed earlier is
    // kept when the dialog is reused.
    if (edPrefix_->text().trimmed().isEmpty()) edPrefix_->setText(default_prefix_dev(today));
    // load_language runs after FType is set, so the title matches batch mode.
    load_language();
    adjustSize();
    edPrefix_->setFocus();
}

void TfrmEdit_dev::update_dev_info(const TNode& dev) {
    FType = info;
    pages_->setCurrentIndex(1);
    auto text = [&](const char* k) { return QString::fromStdString(js_str(dev.attrs, k)); };
    edName_->setText(text("name"));
    edMan_->setText(text("man"));
    edPhone_->setText(text("tel"));
    edMemo_->setText(text("memo"));
    load_language();
    adjustSize();
    edName_->setFocus();
}

void TfrmEdit_dev::update_dev(int mode, int current) {
    FType = mode == info ? info : generation;
    // Page 0 is used, but every row except the generation row is hidden.
    pages_->setCurrentIndex(0);
    // Only the generation row.
    for (QWidget* w : std::initializer_list<QWidget*>{lbUnit_, edUnit_, lbGroup_, edGroup_, lbPrefix_, edPrefix_, lbFrom_,
                                                      seFrom_, lbTo_, seTo_, lbTz_, cbTz_, lbModel_, cbModel_})
        w->setVisible(false);
    show_row(lbVer_, cbVer_, true);
    load_language();
    // The generation is looked up by value, so current 4 selects "4" at index 1; an unknown value
    // keeps the earlier choice.
    if (const int i = cbVer_->findData(QString::number(current)); i >= 0) cbVer_->setCurrentIndex(i);
    adjustSize();
    cbVer_->setFocus();
}

TEditCheck TfrmEdit_dev::check_param() {
    if (FType != batch) return {};
    QString prefix = edPrefix_->text();
    // The prefix is passed by reference, and whatever check_batch_dev leaves in it is written back
    // to the field.
    const TEditCheck c = check_batch_dev(prefix, seFrom_->value(), seTo_->value(), cbVer_->currentIndex() >= 0, FbID_upper);
    edPrefix_->setText(prefix);
    return c;
}

json TfrmEdit_dev::get_data_dev() const {
    json j = json::object();
    if (FType == info) {
        j["name"] = edName_->text().trimmed().toStdString();
        j["memo"] = edMemo_->text().trimmed().toStdString();
        j["man"] = edMan_->text().trimmed().toStdString();
        j["tel"] = edPhone_->text().trimmed().toStdString();
    } else if (FType == generation) {
        j["model_ex"] = cbVer_->currentData().toString().toStdString();
    } else {
        // Unlike the other text fields, the prefix is not trimmed here.
        j["prefix"] = edPrefix_->text().toStdString();
        j["nfrom"] = seFrom_->value();
        j["nto"] = seTo_->value();
        j["tz"] = cbTz_->currentData().toString().toStdString();
        j["model"] = cbModel_->currentText().trimmed().toStdString();
        j["model_ex"] = cbVer_->currentData().toString().toStdString();
        // GPS is sent as 1 or 0 rather than as a boolean.
        j["gps"] = cbGps_->isChecked() ? 1 : 0;
    }
    return j;
}

}  // namespace sd
