#include "ui/frm_login.h"

#include "base/dialog.h"
#include "base/settings.h"
#include "core/config/config.h"
#include "core/dm/dm.h"
#include "core/language/language.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace sd {

namespace {

const QString kConfigSection = QStringLiteral("config");
const QString kRelaySection = QStringLiteral("svr_simple");

}  // namespace

TfrmLogin::TfrmLogin(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    const TLanguage& l = dm.language();
    auto t = [&](const char* key) { return l.text(QString::fromLatin1(key)); };
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(t("frmLogin/caption"));

    cbMode_ = new QComboBox(this);
    cbMode_->setObjectName(QStringLiteral("cbMode"));
    cbMode_->addItem(t("frmLogin/mode_lan"), int(kTransLan));
    cbMode_->addItem(t("frmLogin/mode_serial"), int(kTransSerial));
    cbMode_->addItem(t("frmLogin/mode_relay"), int(kTransRelay));
    cbProtocol_ = new QComboBox(this);
    cbProtocol_->setObjectName(QStringLiteral("cbProtocol"));
    cbProtocol_->addItem(t("frmLogin/protocol_tlv"), 1);
    cbProtocol_->addItem(t("frmLogin/protocol_bin"), 0);

    const TSettings& s = dm.config().settings();
    edServer_ = new QLineEdit(s.read_string(kRelaySection, QStringLiteral("ip_svr")), this);
    edServer_->setObjectName(QStringLiteral("edServer"));
    sePort_ = new QSpinBox(this);
    sePort_->setObjectName(QStringLiteral("sePort"));
    sePort_->setRange(1, 65535);
    sePort_->setValue(s.read_int(kRelaySection, QStringLiteral("port"), 9590));
    edUser_ = new QLineEdit(dm.FUser_svr_simple, this);
    edUser_->setObjectName(QStringLiteral("edUser"));
    edPwd_ = new QLineEdit(this);
    edPwd_->setObjectName(QStringLiteral("edPwd"));
    edPwd_->setEchoMode(QLineEdit::Password);

    auto* form = new QFormLayout;
    form->addRow(t("frmLogin/lbMode"), cbMode_);
    form->addRow(t("frmLogin/lbProtocol"), cbProtocol_);
    lbServer_ = new QLabel(t("frmLogin/lbServer"), this);
    lbPort_ = new QLabel(t("frmLogin/lbPort"), this);
    lbUser_ = new QLabel(t("frmLogin/lbUser"), this);
    lbPwd_ = new QLabel(t("frmLogin/lbPwd"), this);
    form->addRow(lbServer_, edServer_);
    form->addRow(lbPort_, sePort_);
    form->addRow(lbUser_, edUser_);
    form->addRow(lbPwd_, edPwd_);

    auto* buttons = new QDialogButtonBox(this);
    btnLogin_ = buttons->addButton(t("frmLogin/btnLogin"), QDialogButtonBox::AcceptRole);
    btnLogin_->setObjectName(QStringLiteral("btnLogin"));
    QPushButton* cancel = buttons->addButton(t("frmLogin/btnCancel"), QDialogButtonBox::RejectRole);
    connect(btnLogin_, &QPushButton::clicked, this, [this] { login(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(buttons);

    // The mode and protocol of the last login.
    const int last = s.read_int(kConfigSection, QStringLiteral("type_login"), kTransLan);
    if (const int i = cbMode_->findData(last); i >= 0) cbMode_->setCurrentIndex(i);
    const int protocol = s.read_int(kConfigSection, QStringLiteral("type_protocal"), 1) == 0 ? 0 : 1;
    if (const int i = cbProtocol_->findData(protocol); i >= 0) cbProtocol_->setCurrentIndex(i);
    connect(cbMode_, &QComboBox::currentIndexChanged, this, &TfrmLogin::mode_changed);
    mode_changed();
}

int TfrmLogin::mode() const { return cbMode_->currentData().toInt(); }

bool TfrmLogin::running() const { return dm_.login_running(); }

void TfrmLogin::mode_changed() {
    const bool relay = mode() == kTransRelay;
    for (QWidget* w : std::initializer_list<QWidget*>{lbServer_, edServer_, lbPort_, sePort_, lbUser_, edUser_, lbPwd_, edPwd_})
        w->setVisible(relay);
    adjustSize();
}

bool TfrmLogin::login() {
    if (dm_.login_running()) return false;
    const int type = mode();
    if (type == kTransRelay) {
        const QString server = edServer_->text().trimmed();
        const QString user = edUser_->text().trimmed();
        if (server.isEmpty() || user.isEmpty() || edPwd_->text().isEmpty()) {
            dm_.dialog().show_warning(dm_.language().text(QStringLiteral("message/empty_user_pwd")));
            return false;
        }
        TSettings& s = dm_.config().settings();
        s.write_string(kRelaySection, QStringLiteral("ip_svr"), server);
        s.write_int(kRelaySection, QStringLiteral("port"), sePort_->value());
        // Only the digest of the password is kept; the field is emptied at once.
        dm_.set_relay_login(user, edPwd_->text());
        edPwd_->clear();
    }
    btnLogin_->setEnabled(false);
    // The dialog may be gone when a slow link start reports back.
    QPointer<TfrmLogin> self(this);
    const bool started = dm_.login_local(type, cbProtocol_->currentData().toInt(), [self](bool ok) {
        if (self) self->finished_login(ok);
    });
    if (!started) btnLogin_->setEnabled(true);
    return started;
}

void TfrmLogin::finished_login(bool ok) {
    btnLogin_->setEnabled(true);
    if (!ok) return;  // the core object showed why
    if (mode() == kTransRelay) dm_.save_relay_login();
    accept();
}

}  // namespace sd
