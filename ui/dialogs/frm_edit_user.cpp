/*
 * Runs the user dialog for adding a user to a unit or editing one. dialog_add_user and
 * dialog_edit_user wrap it: each opens the dialog, collects its JSON and passes that to the core
 * callback. The logged-in user given to set_login decides which user types the combo box offers
 * and whether the dialog counts as editing oneself. For an edit, the stored hash sits in FPwd_md5
 * and is shown in the disabled password field until the reset box is ticked. load_language
 * rebuilds the type list, so add_user and show_user call it only after FbAdd, Fid_unit and
 * user_name_ are set.
 */
#include "ui/dialogs/frm_edit_user.h"

#include "base/codepage.h"
#include "base/md5.h"
#include "base/node_doc.h"
#include "core/language/language.h"
#include "ui/dialogs/field_edits.h"

#include <QDialogButtonBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace sd {

namespace {

// Hashes the bytes that to_codepage produces, not the UTF-16 text; md5_hex gives the hex text sent
// as "pwd_md5".
std::string pwd_md5(const QString& pwd) { return md5_hex(to_codepage(pwd)); }

}  // namespace

TfrmEdit_user::TfrmEdit_user(const TLanguage& lang, IDialog& dlg, QWidget* parent) : TEditDialog(lang, dlg, parent) {
    setObjectName(QStringLiteral("frmEdit_user"));
    edUnit_ = line_edit(this, "edUnit", 0);
    edUnit_->setEnabled(false);
    edName_ = alnum_edit(this, "edName", 16);
    edPwd_ = line_edit(this, "edPwd", 32);
    edPwd_->setEchoMode(QLineEdit::Password);
    cbReset_ = new QCheckBox(this);
    cbReset_->setObjectName(QStringLiteral("cbReset"));
    edMemo_ = line_edit(this, "edMemo", 80);
    edMan_ = line_edit(this, "edMan", 10);
    edPhone_ = digits_edit(this, "edPhone", 16);
    edTel_ = digits_edit(this, "edTel", 16);
    cbType_ = new QComboBox(this);
    cbType_->setObjectName(QStringLiteral("cbType"));

    auto* form = new QFormLayout;
    lbUnit_ = new QLabel(this);
    form->addRow(lbUnit_, edUnit_);
    QWidget* const fields[7] = {edName_, edPwd_, edMemo_, edMan_, edPhone_, edTel_, cbType_};
    for (int i = 0; i < 7; ++i) {
        labels_[i] = new QLabel(this);
        form->addRow(labels_[i], fields[i]);
        // The reset check box gets its own unlabelled row right after the password row (i == 1),
        // so it sits next to the field it unlocks.
        if (i == 1) form->addRow(QString(), cbReset_);
    }
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(buttons());
    setMinimumWidth(340);
    // show_user blocks this signal while it unticks the box, so reset_toggled does not run during
    // setup.
    connect(cbReset_, &QCheckBox::toggled, this, &TfrmEdit_user::reset_toggled);
    load_language();
}

void TfrmEdit_user::load_language() {
    TEditDialog::load_language();
    setWindowTitle(FbAdd ? msg("add_user") : msg("edit_user"));
    lbUnit_->setText(t("frmEdit_user/lbUnit"));
    cbReset_->setText(t("frmEdit_user/cbReset"));
    const char* const keys[7] = {"frmEdit_user/lbName",  "frmEdit_user/lbPwd", "frmEdit_user/lbMemo",
                                 "frmEdit_user/lbMan",   "frmEdit_user/lbPhone", "frmEdit_user/lbTel",
                                 "frmEdit_user/lbType"};
    for (int i = 0; i < 7; ++i) labels_[i]->setText(t(keys[i]));
    // init_type_user clears and refills the combo box, so the chosen index is saved first and
    // restored only if it still fits. For example, index 1 of three entries stays 1, but if the
    // refill leaves a single entry, the refill's own choice stands.
    const int chosen = cbType_->currentIndex();
    init_type_user();
    if (chosen >= 0 && chosen < cbType_->count()) cbType_->setCurrentIndex(chosen);
}

// True only when editing an existing user whose name equals the logged-in name; an empty login
// name never counts as self.
bool TfrmEdit_user::editing_self() const { return !FbAdd && !login_.name.empty() && user_name_ == login_.name; }

void TfrmEdit_user::add_user(const std::string& id_unit, const QString& unit_name) {
    FbAdd = true;
    Fid_unit = id_unit;
    user_name_.clear();
    FPwd_md5.clear();
    edUnit_->setText(unit_name);
    for (QLineEdit* e : {edName_, edPwd_, edMemo_, edMan_, edPhone_, edTel_}) {
        e->clear();
        e->setEnabled(true);
    }
    cbReset_->setVisible(false);
    cbReset_->setChecked(false);
    lbUnit_->setVisible(true);
    edUnit_->setVisible(true);
    // Index -1 makes the saved-index check in load_language fail, so the first entry that
    // init_type_user selects is kept.
    cbType_->setCurrentIndex(-1);
    load_language();
    edName_->setFocus();
}

void TfrmEdit_user::show_user(const TNode& user, const QString& name) {
    FbAdd = false;
    Fid_unit = js_str(user.attrs, "id_unit");
    auto text = [&](const char* k) { return QString::fromStdString(js_str(user.attrs, k)); };
    // A normal user only ever edits himself.
    user_name_ = login_.type == 3 ? login_.name : name.toStdString();
    // A missing "type_user" is read as 3.
    user_type_ = js_int(user.attrs, "type_user", 3);
    edName_->setText(QString::fromStdString(user_name_));
    edName_->setEnabled(false);
    // The stored hash is kept so that reset_toggled can put it back when the reset box is
    // unticked.
    FPwd_md5 = text("pwd_user");
    cbReset_->blockSignals(true);
    cbReset_->setChecked(false);
    cbReset_->blockSignals(false);
    cbReset_->setVisible(true);
    // The field shows the stored hash and is disabled; get_data_user hashes the field's text only
    // when reset is ticked.
    edPwd_->setText(FPwd_md5);
    edPwd_->setEnabled(false);
    edMemo_->setText(text("memo"));
    edMan_->setText(text("man"));
    edTel_->setText(text("tel"));
    edPhone_->setText(text("phone"));
    lbUnit_->setVisible(false);
    edUnit_->setVisible(false);
    cbType_->setCurrentIndex(-1);
    load_language();
    // This is chosen after load_language has refilled the list. If the stored type is not offered
    // to this login, the first entry stays selected.
    if (const int i = cbType_->findData(int(user_type_)); i >= 0) cbType_->setCurrentIndex(i);
    edMemo_->setFocus();
}

void TfrmEdit_user::reset_toggled(bool on) {
    // When adding, the password field stays enabled whatever the box says. When editing, ticking
    // clears it for a new password and unticking puts the stored hash back.
    edPwd_->setEnabled(on || FbAdd);
    if (FbAdd) return;
    if (on) edPwd_->clear();
    else edPwd_->setText(FPwd_md5);
}

void TfrmEdit_user::init_type_user() {
    cbType_->clear();
    // Entries of "type_user" are found by their value; type 0 (a super
    // administrator editing himself) takes the full list's first entry.
    QStringList items, values;
    build_list_entries(lang_.node(QStringLiteral("setting/type_user")), items, values);
    // Looks a type up by its value in the language list; an empty or missing entry falls back to
    // the indexed text of the same node.
    auto name_of = [&](int type) {
        const auto i = values.indexOf(QString::number(type));
        if (i >= 0 && !items[i].isEmpty()) return items[i];
        return lang_.text(QStringLiteral("setting/type_user"), type);
    };
    // Someone editing himself sees only his own type, in a disabled combo box, so he cannot change
    // it.
    if (editing_self()) {
        cbType_->addItem(name_of(login_.type), login_.type);
        cbType_->setEnabled(false);
        cbType_->setCurrentIndex(0);
        return;
    }
    cbType_->setEnabled(true);
    const int lowest = lowest_user_type(login_.type, Fid_unit == login_.id_unit);
    // Offers the types from lowest_user_type up to 3, never below 1. For example, a lowest of 0
    // gives 1, 2 and 3, and a lowest of 2 gives 2 and 3.
    for (int type = std::max(lowest, 1); type <= 3; ++type) cbType_->addItem(name_of(type), type);
    if (cbType_->count()) cbType_->setCurrentIndex(0);
}

TEditCheck TfrmEdit_user::check_param() const {
    return check_param_user(edName_->text(), edPwd_->text(), FbAdd, cbReset_->isChecked());
}

json TfrmEdit_user::get_data_user() const {
    json j = json::object();
    const std::string name = edName_->text().trimmed().toStdString();
    j["id"] = name;
    j["name"] = name;
    if (FbAdd) {
        // A new user is always sent with "type" 3 and a password hash. An edit carries "pwd_md5"
        // only when reset is ticked.
        j["type"] = 3;
        j["pwd_md5"] = pwd_md5(edPwd_->text());
    } else if (cbReset_->isChecked()) {
        j["pwd_md5"] = pwd_md5(edPwd_->text());
    }
    j["isenable"] = 1;
    j["man"] = edMan_->text().trimmed().toStdString();
    j["tel"] = edTel_->text().trimmed().toStdString();
    j["phone"] = edPhone_->text().trimmed().toStdString();
    j["memo"] = edMemo_->text().trimmed().toStdString();
    j["type_user"] = cbType_->currentData().toInt();
    return j;
}

json dialog_add_user(TfrmEdit_user& dlg, const TNode& unit, const TAddorsetUser& addorset_user) {
    dlg.add_user(unit.id(), QString::fromStdString(js_str(unit.attrs, "name")));
    // Returns null when the dialog is cancelled or no callback is set, so get_data_user is read
    // only after acceptance.
    if (dlg.exec() != QDialog::Accepted || !addorset_user) return nullptr;
    json user = dlg.get_data_user();
    // The unit id is added here because get_data_user does not include it.
    user["id_unit"] = unit.id();
    if (!addorset_user(0, user)) return nullptr;
    return user;
}

bool dialog_edit_user(TfrmEdit_user& dlg, TNode& user, const TAddorsetUser& addorset_user) {
    dlg.show_user(user, QString::fromStdString(js_str(user.attrs, "name")));
    if (dlg.exec() != QDialog::Accepted || !addorset_user) return false;
    json data = dlg.get_data_user();
    // A user's name never changes.
    data["name"] = js_str(user.attrs, "name");
    if (!addorset_user(1, data)) return false;
    // Only keys present in the sent data are copied into the node, so without a reset the node
    // keeps its old "pwd_md5".
    for (const char* k : {"pwd_md5", "man", "tel", "phone", "memo", "type_user"})
        if (data.contains(k)) user.attrs[k] = data[k];
    return true;
}

}  // namespace sd
