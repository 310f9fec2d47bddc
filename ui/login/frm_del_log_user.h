#pragma once
// TfrmDel_log_user: lists the remembered logins with a check box each;
// "clear" forgets the checked ones and writes the file again.

#include "ui/login/remembered_logins.h"

#include <QDialog>

class QListWidget;
class QPushButton;

namespace sd {

class TDM;

class TfrmDel_log_user : public QDialog {
    Q_OBJECT
public:
    TfrmDel_log_user(TDM& dm, const QString& file, QWidget* parent = nullptr);
    void loadlanguage();
    // Rereads the file into the list.
    void reload();
    // Forgets the checked names; false (after a message) when none is
    // checked or the file cannot be written.
    bool btnDelClick();
    QListWidget& list() { return *list_; }

private:
    TDM& dm_;
    TRememberedLogins logins_;
    QListWidget* list_;
    QPushButton* btnDel_;
    QPushButton* btnClose_;
};

}  // namespace sd
