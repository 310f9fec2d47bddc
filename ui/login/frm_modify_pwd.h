#pragma once
// TfrmModify_pwd: old password, new password and its repetition. OK checks
// that all are given and the two new ones agree; the caller verifies the old
// one with the server and makes the change.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace sd {

class TDM;

class TfrmModify_pwd : public QDialog {
    Q_OBJECT
public:
    explicit TfrmModify_pwd(TDM& dm, QWidget* parent = nullptr);
    void loadlanguage();
    // Empties the three fields.
    void clear();
    // The checks of OK; false after a message.
    bool check();
    QString old_password() const;
    QString new_password() const;  // trimmed

protected:
    void showEvent(QShowEvent* e) override;

private:
    TDM& dm_;
    QLabel* lbOld_;
    QLabel* lbNew_;
    QLabel* lbRe_;
    QLineEdit* edtOld_;
    QLineEdit* edtNew_;
    QLineEdit* edtRe_;
    QPushButton* btnOk_;
    QPushButton* btnCancel_;
};

}  // namespace sd
