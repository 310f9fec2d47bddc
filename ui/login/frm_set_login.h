#pragma once
// TfrmSet_login: the connection settings of the login modes, one page each:
// server (web API address, database gateway host, local proxy port), relay
// server (address and port), LAN (network adapter and local port) and serial
// ports (a row per port, each with its baud rate). OK checks every page and
// writes them all; a bad value is refused with a message and nothing is written.

#include <QDialog>
#include <QString>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QVBoxLayout;

namespace sd {

class TDM;

class TfrmSet_login : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSet_login(TDM& dm, QWidget* parent = nullptr);

    // Ports taken as present although the system does not list them
    // (pseudo-terminals named by the operator); refills the serial page.
    void set_extra_ports(const std::vector<std::string>& ports);
    // Fills every page from the settings and shows the page of a login mode.
    void load(int type_login);
    // Checks and writes; false after a message naming the bad value.
    bool apply();
    void loadlanguage();

    // The ports of the serial page, in order.
    QStringList ports() const;

private:
    struct TCommRow {
        QWidget* row;
        QCheckBox* check;
        QComboBox* baud;
    };
    void fill_adapters();
    void fill_ports();
    bool refuse(QWidget* field, int page, const char* key, const char* zh);

    TDM& dm_;
    std::vector<std::string> extra_ports_;
    QTabWidget* pages_;
    // server
    QLabel* lbUrl_;
    QLineEdit* edtIp_svr_;
    QLabel* lbDb_;
    QLineEdit* edtDb_;
    QLabel* lbPort_lpc_;
    QSpinBox* sePort_lpc_;
    // relay
    QLabel* lbIp_relay_;
    QLineEdit* edtIp_relay_;
    QLabel* lbPort_relay_;
    QSpinBox* sePort_svr_;
    // LAN
    QLabel* lbNIC_;
    QComboBox* cboNIC_local_;
    QLabel* lbPort_local_;
    QSpinBox* sePort_local_;
    // serial
    QWidget* commBox_;
    QVBoxLayout* commRows_;
    QLabel* lbNo_comm_;
    std::vector<TCommRow> comm_;
    // The LAN and serial choices are written only when shown or changed:
    // an empty ip_local (the first adapter at each start) stays empty.
    bool lan_touched_ = false;
    bool comm_touched_ = false;
    class QPushButton* btnOk_;
    class QPushButton* btnCancel_;
};

// A host name or IPv4 address as the settings hold it (no scheme, no blanks).
bool valid_host(const QString& text);
// An http or https address with a host.
bool valid_web_url(const QString& text);

}  // namespace sd
