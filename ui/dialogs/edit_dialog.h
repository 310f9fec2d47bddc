#pragma once
// What the tree's edit dialogs share: texts from the language document by
// path, OK that closes only when the dialog's check passes (Enter), Cancel
// (Esc), and messages through the core's message-box service.

#include "core/tree/tree_edit.h"

#include <QDialog>

class QDialogButtonBox;
class QPushButton;

namespace sd {

class IDialog;
class TLanguage;

class TEditDialog : public QDialog {
    Q_OBJECT
public:
    TEditDialog(const TLanguage& lang, IDialog& dlg, QWidget* parent);

    // Reloads every text from the current language (before each showing).
    virtual void load_language();
    // The dialog's check; a refusal is shown and keeps the dialog open.
    virtual TEditCheck check() { return {}; }
    // OK pressed: accepts when the check passes. True when accepted.
    bool ok_clicked();

    QPushButton* ok_button() const { return btnOk_; }

protected:
    QString t(const char* path) const;
    QString msg(const char* key) const;
    void show_check(const TEditCheck& c);
    QDialogButtonBox* buttons() const { return buttons_; }

    const TLanguage& lang_;
    IDialog& dlg_;

private:
    QDialogButtonBox* buttons_;
    QPushButton* btnOk_;
    QPushButton* btnCancel_;
};

}  // namespace sd
