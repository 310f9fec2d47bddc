/*
 * Asks for the old password, a new one and its repetition; OK closes the dialog only when check
 * passes. showEvent empties the three fields on every showing, so nothing typed earlier survives a
 * reopening. After acceptance the caller reads old_password as typed and new_password trimmed.
 */
#include "ui/login/frm_modify_pwd.h"

#include "base/dialog.h"
#include "core/dm/dm.h"
#include "core/language/language.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sd {

namespace {

// Builds a masked line edit owned by parent, so its text is not echoed.
QLineEdit* pwd_edit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setEchoMode(QLineEdit::Password);
    return e;
}

}  // namespace

TfrmModify_pwd::TfrmModify_pwd(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setObjectName(QStringLiteral("frmModify_pwd"));
    edtOld_ = pwd_edit(this, "edtPwd_old");
    edtNew_ = pwd_edit(this, "edtPwd_new");
    edtRe_ = pwd_edit(this, "edtPwd_re");
    lbOld_ = new QLabel(this);
    lbNew_ = new QLabel(this);
    lbRe_ = new QLabel(this);
    auto* form = new QFormLayout;
    form->addRow(lbOld_, edtOld_);
    form->addRow(lbNew_, edtNew_);
    form->addRow(lbRe_, edtRe_);
    auto* buttons = new QDialogButtonBox(this);
    btnOk_ = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    btnOk_->setObjectName(QStringLiteral("btnOk"));
    btnCancel_ = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    // accept runs only when check returns true. On failure the dialog stays open with the
    // offending field focused.
    connect(btnOk_, &QPushButton::clicked, this, [this] {
        if (check()) accept();
    });
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(buttons);
    setMinimumWidth(320);
    loadlanguage();
}

void TfrmModify_pwd::loadlanguage() {
    const TLanguage& l = dm_.language();
    auto t = [&](const char* key) { return l.text(QStringLiteral("frmModify_pwd/") + QLatin1String(key)); };
    setWindowTitle(t("caption"));
    lbOld_->setText(t("lbPwd_old"));
    lbNew_->setText(t("lbPwd_new"));
    lbRe_->setText(t("lbPwd_re"));
    btnOk_->setText(t("btnOk"));
    btnCancel_->setText(t("btnCancel"));
}

void TfrmModify_pwd::clear() {
    edtOld_->clear();
    edtNew_->clear();
    edtRe_->clear();
}

// Clearing before the base event runs makes every showing start empty, not just the first.
void TfrmModify_pwd::showEvent(QShowEvent* e) {
    clear();
    QDialog::showEvent(e);
}

QString TfrmModify_pwd::old_password() const { return edtOld_->text(); }
QString TfrmModify_pwd::new_password() const { return edtNew_->text().trimmed(); }

// Checks run in a fixed order and stop at the first failure: old given, new given, repetition
// given, repetition equal to new. Both new entries are compared trimmed, so "abc " and "abc"
// agree. For the old password only emptiness is tested here.
bool TfrmModify_pwd::check() {
    const TLanguage& l = dm_.language();
    auto refuse = [&](QLineEdit* field, const char* key, const char* zh) {
        dm_.dialog().show_error(l.get_message(QString::fromLatin1(key), QString::fromUtf8(zh)));
        field->setFocus();
        return false;
    };
    // The old password is checked by the server when the change is made.
    if (edtOld_->text().isEmpty()) return refuse(edtOld_, "err_pwd_old", "旧密码错误!");
    if (new_password().isEmpty()) return refuse(edtNew_, "input_pwd_new", "请输入新密码!");
    const QString again = edtRe_->text().trimmed();
    if (again.isEmpty()) return refuse(edtRe_, "reinput_pwd", "请再次输入新密码!");
    if (again != new_password()) return refuse(edtRe_, "different_pwd", "再次输入的新密码不一致!");
    return true;
}

}  // namespace sd
