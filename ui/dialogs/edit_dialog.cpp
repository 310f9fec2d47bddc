/*
 * Holds what every edit dialog shares: an OK and a Cancel button whose texts load_language sets,
 * OK routed through the overridable check, and texts looked up by path in the TLanguage. A refused
 * check is shown through IDialog with its kind choosing the box, and the dialog stays open.
 */
#include "ui/dialogs/edit_dialog.h"

#include "base/dialog.h"
#include "core/language/language.h"

#include <QDialogButtonBox>
#include <QPushButton>

namespace sd {

TEditDialog::TEditDialog(const TLanguage& lang, IDialog& dlg, QWidget* parent)
    : QDialog(parent), lang_(lang), dlg_(dlg) {
    buttons_ = new QDialogButtonBox(this);
    // OK is the default button so Enter presses it, and Cancel is not auto-default so it never
    // takes Enter away from OK.
    btnOk_ = buttons_->addButton(QString(), QDialogButtonBox::AcceptRole);
    btnOk_->setObjectName(QStringLiteral("btnOk"));
    btnOk_->setDefault(true);
    btnCancel_ = buttons_->addButton(QString(), QDialogButtonBox::RejectRole);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    btnCancel_->setAutoDefault(false);
    // OK is not wired to accept, because ok_clicked closes the dialog only when check passes.
    connect(btnOk_, &QPushButton::clicked, this, [this] { ok_clicked(); });
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

QString TEditDialog::t(const char* path) const { return lang_.text(QString::fromLatin1(path)); }

// Message keys live under "message/", so msg("edit_dev") looks up "message/edit_dev".
QString TEditDialog::msg(const char* key) const { return lang_.text(QStringLiteral("message/") + QLatin1String(key)); }

void TEditDialog::load_language() {
    btnOk_->setText(t("dialog/btnOk"));
    btnCancel_->setText(t("dialog/btnCancel"));
}

void TEditDialog::show_check(const TEditCheck& c) {
    const QString text = check_text(lang_, c);
    // Any kind other than "error" or "info" is shown as a warning.
    const QString kind = QLatin1String(c.kind);
    if (kind == QLatin1String("error")) dlg_.show_error(text);
    else if (kind == QLatin1String("info")) dlg_.show_info(text);
    else dlg_.show_warning(text);
}

bool TEditDialog::ok_clicked() {
    const TEditCheck c = check();
    if (!c.ok()) {
        show_check(c);
        return false;
    }
    accept();
    return true;
}

}  // namespace sd
