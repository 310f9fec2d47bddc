/*
 * Provides a modal one-line input box. prepare sets the caption, the default text and the echo
 * mode. input_box runs the dialog with exec and returns the text only when OK closed it. The
 * overridden accept will not close the box while the trimmed text is empty. Button captions come
 * from the language object at construction and again on each loadlanguage call.
 */
#include "ui/frm_input.h"

#include "base/dialog.h"
#include "core/language/language.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sd {

TfrmInput::TfrmInput(IDialog& dlg, const TLanguage& lang, QWidget* parent) : QDialog(parent), dlg_(dlg), lang_(lang) {
    setObjectName(QStringLiteral("frmInput"));
    setModal(true);
    edtInput_ = new QLineEdit(this);
    edtInput_->setObjectName(QStringLiteral("edtInput"));
    edtInput_->setMinimumWidth(280);
    btnOk_ = new QPushButton(this);
    btnOk_->setObjectName(QStringLiteral("btnOk"));
    // Because OK is the default button, Enter in the edit line presses it, and the press still
    // goes through the overridden accept check.
    btnOk_->setDefault(true);
    btnCancel_ = new QPushButton(this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOk_, &QPushButton::clicked, this, &TfrmInput::accept);
    connect(btnCancel_, &QPushButton::clicked, this, &TfrmInput::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    auto* box = new QVBoxLayout(this);
    box->addWidget(edtInput_);
    box->addLayout(buttons);
    loadlanguage();
}

void TfrmInput::loadlanguage() {
    btnOk_->setText(lang_.text(QStringLiteral("frmInput/btnOk")));
    btnCancel_->setText(lang_.text(QStringLiteral("frmInput/btnCancel")));
}

QString TfrmInput::text() const { return edtInput_->text(); }

void TfrmInput::prepare(const QString& prompt, const QString& def, bool password) {
    setWindowTitle(prompt);
    edtInput_->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    edtInput_->setText(def);
    // With the default text selected, the first keystroke replaces it instead of appending to it.
    edtInput_->selectAll();
    edtInput_->setFocus();
}

std::optional<QString> TfrmInput::input_box(const QString& prompt, const QString& def, bool password) {
    prepare(prompt, def, password);
    const bool ok = exec() == QDialog::Accepted;
    // The text has to be read before the clear below, or the answer would be lost.
    const QString entered = edtInput_->text();
    // A code typed into the box does not stay in it for the next question.
    edtInput_->clear();
    if (!ok) return std::nullopt;
    return entered;
}

void TfrmInput::accept() {
    // A text of spaces alone counts as empty. The early return skips QDialog::accept, so the
    // warning shows and the box stays open. Cancel goes through reject and never reaches this
    // check.
    if (edtInput_->text().trimmed().isEmpty()) {
        dlg_.show_warning(lang_.get_message(QStringLiteral("empty_input"), QStringLiteral("输入不可为空!")));
        return;
    }
    QDialog::accept();
}

}  // namespace sd
