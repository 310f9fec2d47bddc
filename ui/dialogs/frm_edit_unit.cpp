/*
 * Builds and drives the unit dialog. The constructor lays out a disabled parent field and six
 * edits in a form above the shared button row. add_unit and show_unit prepare the fields for
 * adding below a parent or for editing an existing node, and get_data_unit turns the edits back
 * into a JSON object. Both entry points set FbAdd before calling load_language, because the window
 * title is chosen from that flag. The parent id lives in parent_id_ rather than in a widget, so it
 * is kept even while the parent row is hidden.
 */
#include "ui/dialogs/frm_edit_unit.h"

#include "base/node_doc.h"
#include "ui/dialogs/field_edits.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace sd {

TfrmEdit_unit::TfrmEdit_unit(const TLanguage& lang, IDialog& dlg, QWidget* parent) : TEditDialog(lang, dlg, parent) {
    setObjectName(QStringLiteral("frmEdit_unit"));
    edParent_ = line_edit(this, "edParent", 0);
    // The parent is shown only for context: add_unit sets it, and get_data_unit never reads it
    // back.
    edParent_->setEnabled(false);
    edName_ = line_edit(this, "edName", 20);  // checked again in code-page bytes
    edMan_ = line_edit(this, "edMan", 32);
    edTel_ = digits_edit(this, "edTel", 16);
    edFox_ = digits_edit(this, "edFox", 16);
    edAddr_ = line_edit(this, "edAddr", 128);
    edMemo_ = line_edit(this, "edMemo", 128);

    auto* form = new QFormLayout;
    lbParent_ = new QLabel(this);
    form->addRow(lbParent_, edParent_);
    // This order must match the label keys in load_language, because labels_[i] gets keys[i];
    // edName_ pairs with lbName and edFox_ with lbFox.
    QLineEdit* const edits[6] = {edName_, edMan_, edTel_, edFox_, edAddr_, edMemo_};
    for (int i = 0; i < 6; ++i) {
        labels_[i] = new QLabel(this);
        form->addRow(labels_[i], edits[i]);
    }
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(buttons());
    setMinimumWidth(360);
    load_language();
}

void TfrmEdit_unit::load_language() {
    TEditDialog::load_language();
    // The title depends on FbAdd, so add_unit and show_unit set the flag before they call this.
    setWindowTitle(FbAdd ? msg("add_unit") : msg("edit_unit"));
    lbParent_->setText(t("frmEdit_unit/lbParent"));
    const char* const keys[6] = {"frmEdit_unit/lbName", "frmEdit_unit/lbMan",  "frmEdit_unit/lbTel",
                                 "frmEdit_unit/lbFox",  "frmEdit_unit/lbAddr", "frmEdit_unit/lbMemo"};
    for (int i = 0; i < 6; ++i) labels_[i]->setText(t(keys[i]));
}

void TfrmEdit_unit::add_unit(const std::string& parent_id, const QString& parent_name) {
    FbAdd = true;
    parent_id_ = parent_id;
    edParent_->setText(parent_name);
    // All six edits are cleared so that text from an earlier edit does not carry over into a new
    // unit.
    for (QLineEdit* e : {edName_, edMan_, edTel_, edFox_, edAddr_, edMemo_}) e->clear();
    lbParent_->setVisible(true);
    edParent_->setVisible(true);
    load_language();
    edName_->setFocus();
}

void TfrmEdit_unit::show_unit(const TNode& unit) {
    FbAdd = false;
    // When editing, the parent id comes from the node's "pid" attribute, not from the hidden
    // parent field.
    parent_id_ = js_str(unit.attrs, "pid");
    auto text = [&](const char* k) { return QString::fromStdString(js_str(unit.attrs, k)); };
    edName_->setText(text("name"));
    edMan_->setText(text("man"));
    edTel_->setText(text("tel"));
    edAddr_->setText(text("addr"));
    edFox_->setText(text("fox"));
    edMemo_->setText(text("memo"));
    // The parent row is hidden when editing, since this dialog does not change a unit's parent.
    lbParent_->setVisible(false);
    edParent_->setVisible(false);
    load_language();
    edName_->setFocus();
}

TEditCheck TfrmEdit_unit::check_param_unit() const { return sd::check_param_unit(edName_->text()); }

json TfrmEdit_unit::get_data_unit() const {
    // Each value is trimmed, so "  A  " is stored as "A". "childs" is always present as an empty
    // array.
    auto v = [](const QLineEdit* e) { return e->text().trimmed().toStdString(); };
    json j = json::object();
    j["childs"] = json::array();
    j["name"] = v(edName_);
    j["memo"] = v(edMemo_);
    j["man"] = v(edMan_);
    j["tel"] = v(edTel_);
    j["fox"] = v(edFox_);
    j["addr"] = v(edAddr_);
    return j;
}

}  // namespace sd
