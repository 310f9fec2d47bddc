/*
 * Shows the names held in a remembered-logins file as checkable rows and removes the checked ones
 * from that file. The constructor binds a TRememberedLogins to the path and fills the rows through
 * reload, which rereads the file every time. btnDelClick collects the checked names, rereads the
 * file, forgets those names, saves, and then reloads so the rows match the file.
 */
#include "ui/login/frm_del_log_user.h"

#include "base/dialog.h"
#include "core/dm/dm.h"
#include "core/language/language.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace sd {

TfrmDel_log_user::TfrmDel_log_user(TDM& dm, const QString& file, QWidget* parent)
    : QDialog(parent), dm_(dm), logins_(file) {
    setObjectName(QStringLiteral("frmDel_log_user"));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("lstUser"));
    auto* buttons = new QDialogButtonBox(this);
    btnDel_ = buttons->addButton(QString(), QDialogButtonBox::ActionRole);
    btnDel_->setObjectName(QStringLiteral("btnDel"));
    btnClose_ = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    btnClose_->setObjectName(QStringLiteral("btnClose"));
    connect(btnDel_, &QPushButton::clicked, this, [this] { btnDelClick(); });
    connect(btnClose_, &QPushButton::clicked, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->addWidget(list_);
    box->addWidget(buttons);
    loadlanguage();
    reload();
    resize(300, 260);
}

void TfrmDel_log_user::loadlanguage() {
    const TLanguage& l = dm_.language();
    setWindowTitle(l.text(QStringLiteral("frmDel_log_user/caption")));
    btnDel_->setText(l.text(QStringLiteral("frmDel_log_user/btnDel")));
    btnClose_->setText(l.text(QStringLiteral("frmDel_log_user/btnClose")));
}

void TfrmDel_log_user::reload() {
    // Clearing first makes each reload replace the rows. If the file cannot be read, the list
    // stays empty, because load empties its entries before it fails.
    list_->clear();
    logins_.load();
    for (const QString& name : logins_.names()) {
        auto* item = new QListWidgetItem(name, list_);
        // Every row starts unchecked, so a reload also drops earlier ticks.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

bool TfrmDel_log_user::btnDelClick() {
    const TLanguage& l = dm_.language();
    QStringList names;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked) names << list_->item(i)->text();
    if (names.isEmpty()) {
        dm_.dialog().show_warning(l.get_message(QStringLiteral("select_user"), QStringLiteral("请选择用户!")));
        return false;
    }
    // Read again: the login dialog may have written the file meanwhile.
    bool ok = logins_.load();
    // If the reread fails, nothing is forgotten or saved, and the error message follows.
    if (ok) {
        for (const QString& n : names) logins_.forget(n);
        ok = logins_.save();
    }
    if (!ok) {
        dm_.dialog().show_error(l.get_message(QStringLiteral("failed_del"), QStringLiteral("清理失败")));
        return false;
    }
    // This rereads the saved file, so the rows show only the names that are left.
    reload();
    dm_.dialog().show_info(l.get_message(QStringLiteral("succ_del"), QStringLiteral("清理成功")));
    return true;
}

}  // namespace sd
