#pragma once
// TfrmLogin: the login dialog. The operator picks how the signs are reached
// (server, relay server, LAN, serial port; the modes [config] show_type_login
// offers), the protocol in the local modes, and in the server modes the
// address, user and password. Accepted once the core object's login
// finished. Remembered logins keep the password's digest only, never the
// password.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace sd {

class TDM;
class TRememberedLogins;
class TfrmSet_login;

class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    // A server login with the password's digest instead of the password:
    // (user, md5, done) like TDM::login_svr.
    using TDigestLogin = std::function<bool(const QString&, const QString&, std::function<void(bool)>)>;

    explicit TfrmLogin(TDM& dm, QWidget* parent = nullptr);
    ~TfrmLogin() override;

    // Starts the login with what the fields hold; false when it did not start
    // (fields missing: the operator was told).
    bool login();
    bool running() const;
    int mode() const;  // the chosen TTypeTrans

    // The login a remembered server password uses (the core's
    // login_svr_md5 unless replaced); without one server mode remembers the
    // user name only.
    void set_digest_login(TDigestLogin fn);
    // Serial ports the settings offer beyond those the system lists.
    void set_extra_ports(std::vector<std::string> ports) { extra_ports_ = std::move(ports); }
    // Opens the settings of the chosen mode (modal); false when they cannot
    // open (no serial port at all).
    bool open_settings();
    TfrmSet_login* settings_dialog() { return set_login_.get(); }
    // Every text again from the current language document.
    void loadlanguage();
    // The remembered logins' file ("Temp.key" in the data folder).
    QString key_file() const;

private:
    void mode_changed();
    void user_changed();
    void fill_users();
    void finished_login(bool ok);
    void remember_login();
    void set_busy(bool busy);
    QString msg(const char* key, const char* zh) const;

    TDM& dm_;
    std::unique_ptr<TRememberedLogins> logins_;
    std::unique_ptr<TfrmSet_login> set_login_;
    TDigestLogin digest_login_;
    std::vector<std::string> extra_ports_;
    // The password field shows a remembered digest, not a typed password.
    bool remembered_ = false;
    bool busy_ = false;
    QString remembered_user_;  // whose remembered password the field stands for
    QString relay_digest_;  // the relay's remembered digest, "" none
    QLabel* lbMode_;
    QComboBox* cbMode_;
    QLabel* lbProtocol_;
    QComboBox* cbProtocol_;
    QLabel* lbServer_;
    QLineEdit* edServer_;
    QLabel* lbPort_;
    QSpinBox* sePort_;
    QLabel* lbUser_;
    QComboBox* cboUser_;
    QLabel* lbPwd_;
    QLineEdit* edPwd_;
    QCheckBox* cbKey_save_;
    QLabel* lbBusy_;
    QPushButton* btnSet_;
    QPushButton* btnLogin_;
    QPushButton* btnCancel_;
};

}  // namespace sd
