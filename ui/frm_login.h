#pragma once
// TfrmLogin: the login dialog of the local modes. The operator picks how the
// signs are reached (LAN, serial port, relay server) and the protocol; relay
// mode also asks for the server and a user. Accepted once the core object's
// login finished.

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace sd {

class TDM;

class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogin(TDM& dm, QWidget* parent = nullptr);

    // Starts the login with what the fields hold; false when it did not start
    // (fields missing: the operator was told).
    bool login();
    bool running() const;
    int mode() const;  // the chosen TTypeTrans

private:
    void mode_changed();
    void finished_login(bool ok);

    TDM& dm_;
    QComboBox* cbMode_;
    QComboBox* cbProtocol_;
    QLabel* lbServer_;
    QLineEdit* edServer_;
    QLabel* lbPort_;
    QSpinBox* sePort_;
    QLabel* lbUser_;
    QLineEdit* edUser_;
    QLabel* lbPwd_;
    QLineEdit* edPwd_;
    QPushButton* btnLogin_;
};

}  // namespace sd
