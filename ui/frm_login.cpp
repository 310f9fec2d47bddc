/*
 * Runs the login dialog. The constructor loads the remembered logins, offers the modes allowed by
 * the show_type_login bitmask and restores the last mode and protocol. mode_changed shows the
 * fields of the chosen mode and refills the user list. user_changed decides whether the password
 * field stands for a remembered digest (remembered_ with remembered_user_) rather than a typed
 * password. login checks the fields, stores the relay address and starts the core's login with a
 * callback. finished_login then records what to remember and accepts. set_busy disables every
 * control and holds a wait cursor while the core works.
 */
#include "ui/frm_login.h"

#include "base/dialog.h"
#include "base/log.h"
#include "base/settings.h"
#include "core/config/config.h"
#include "core/dm/dm.h"
#include "core/dm/relay_session.h"
#include "core/language/language.h"
#include "ui/login/frm_set_login.h"
#include "ui/login/remembered_logins.h"

#include <QApplication>
#include <QCheckBox>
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

// Settings sections: the general config, the relay server (svr_simple) and the web server (svr).
const QString kConfigSection = QStringLiteral("config");
const QString kRelaySection = QStringLiteral("svr_simple");
const QString kServerSection = QStringLiteral("svr");
// What the password field shows for a remembered login: never a password.
const QString kRememberedMask = QStringLiteral("********");

}  // namespace

TfrmLogin::TfrmLogin(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setObjectName(QStringLiteral("frmLogin"));
    // On a successful load, a file read in an older form (converted) is written back at once in
    // the current form.
    logins_ = std::make_unique<TRememberedLogins>(key_file());
    // An unreadable file leaves the list empty; the dialog still works.
    if (logins_->load() && logins_->converted()) logins_->save();
    // A remembered server login signs in with the kept digest.
    digest_login_ = [this](const QString& user, const QString& md5, std::function<void(bool)> done) {
        return dm_.login_svr_md5(user, md5, std::move(done));
    };

    cbMode_ = new QComboBox(this);
    cbMode_->setObjectName(QStringLiteral("cbMode"));
    cbProtocol_ = new QComboBox(this);
    cbProtocol_->setObjectName(QStringLiteral("cbProtocol"));
    const TSettings& s = dm.config().settings();
    // Bit `type` of show_type_login decides whether a mode is offered. Item data holds the mode
    // value, so a combobox index is not the mode. mode() reads the data.
    const int offered = s.read_int(kConfigSection, QStringLiteral("show_type_login"), 253);
    for (int type = kTransServer; type <= kTransSerial; ++type)
        if (offered & (1 << type)) cbMode_->addItem(QString(), type);
    // Protocol items carry 0 and 1 as data. Their texts come from "setting/protocal" in
    // loadlanguage.
    for (int p = 0; p < 2; ++p) cbProtocol_->addItem(QString(), p);

    edServer_ = new QLineEdit(this);
    edServer_->setObjectName(QStringLiteral("edServer"));
    sePort_ = new QSpinBox(this);
    sePort_->setObjectName(QStringLiteral("sePort"));
    // A saved port outside 1000–65535 is clamped by the spin box when mode_changed sets it.
    sePort_->setRange(1000, 65535);
    cboUser_ = new QComboBox(this);
    cboUser_->setObjectName(QStringLiteral("cboUser"));
    cboUser_->setEditable(true);
    // NoInsert: a typed name stays in the edit text and is never added to the list.
    cboUser_->setInsertPolicy(QComboBox::NoInsert);
    edPwd_ = new QLineEdit(this);
    edPwd_->setObjectName(QStringLiteral("edtPwd"));
    edPwd_->setEchoMode(QLineEdit::Password);
    cbKey_save_ = new QCheckBox(this);
    cbKey_save_->setObjectName(QStringLiteral("cbKey_save"));
    lbBusy_ = new QLabel(this);
    lbBusy_->setObjectName(QStringLiteral("lbBusy"));
    lbBusy_->hide();

    lbMode_ = new QLabel(this);
    lbProtocol_ = new QLabel(this);
    lbServer_ = new QLabel(this);
    lbPort_ = new QLabel(this);
    lbUser_ = new QLabel(this);
    lbPwd_ = new QLabel(this);
    auto* form = new QFormLayout;
    form->addRow(lbMode_, cbMode_);
    form->addRow(lbProtocol_, cbProtocol_);
    form->addRow(lbServer_, edServer_);
    form->addRow(lbPort_, sePort_);
    form->addRow(lbUser_, cboUser_);
    form->addRow(lbPwd_, edPwd_);
    form->addRow(QString(), cbKey_save_);

    auto* buttons = new QDialogButtonBox(this);
    btnSet_ = buttons->addButton(QString(), QDialogButtonBox::ActionRole);
    btnSet_->setObjectName(QStringLiteral("btnSet"));
    btnLogin_ = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    btnLogin_->setObjectName(QStringLiteral("btnLogin"));
    btnCancel_ = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    connect(btnSet_, &QPushButton::clicked, this, [this] { open_settings(); });
    connect(btnLogin_, &QPushButton::clicked, this, [this] { login(); });
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(lbBusy_);
    box->addWidget(buttons);
    loadlanguage();

    // The mode and protocol of the last login; the first mode offered when
    // that one is not.
    const int last = s.read_int(kConfigSection, QStringLiteral("type_login"), kTransServer);
    // findData returns -1 for a mode no longer offered, so max() falls back to the first item.
    cbMode_->setCurrentIndex(std::max(0, cbMode_->findData(last)));
    // Any saved protocol other than 0 counts as 1.
    const int protocol = s.read_int(kConfigSection, QStringLiteral("type_protocal"), 1) == 0 ? 0 : 1;
    cbProtocol_->setCurrentIndex(cbProtocol_->findData(protocol));
    // Connected only after the initial selections, so setting them fires no handler. mode_changed
    // then runs once, explicitly, at the end.
    connect(cbMode_, &QComboBox::currentIndexChanged, this, &TfrmLogin::mode_changed);
    // Choosing a name brings its remembered password; typing another name
    // drops a remembered password that belongs to someone else.
    connect(cboUser_, &QComboBox::currentIndexChanged, this, &TfrmLogin::user_changed);
    // Only an edit that changes the trimmed name away from remembered_user_ drops the mask.
    // Retyping the same name keeps it.
    connect(cboUser_, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (remembered_ && text.trimmed() != remembered_user_) {
            remembered_ = false;
            edPwd_->clear();
        }
    });
    // Typing replaces a remembered password.
    connect(edPwd_, &QLineEdit::textEdited, this, [this] { remembered_ = false; });
    mode_changed();
}

// set_busy(true) pushed an override cursor. It is popped here so the application's cursor stack
// stays balanced when the dialog closes mid-login.
TfrmLogin::~TfrmLogin() {
    // Closed while a link start was still on its way.
    if (busy_) QApplication::restoreOverrideCursor();
}

// Server mode re-evaluates the current user, so the mask appears or disappears with the new
// callback.
void TfrmLogin::set_digest_login(TDigestLogin fn) {
    digest_login_ = std::move(fn);
    // A remembered digest can be offered now.
    if (mode() == kTransServer) user_changed();
}

QString TfrmLogin::key_file() const { return dm_.FPath + QStringLiteral("Temp.key"); }

// The key is looked up in the language document. The zh text is the fallback.
QString TfrmLogin::msg(const char* key, const char* zh) const {
    return dm_.language().get_message(QString::fromLatin1(key), QString::fromUtf8(zh));
}

void TfrmLogin::loadlanguage() {
    const TLanguage& l = dm_.language();
    auto t = [&](const char* key) { return l.text(QStringLiteral("frmLogin/") + QLatin1String(key)); };
    setWindowTitle(t("caption"));
    for (int i = 0; i < cbMode_->count(); ++i)
        cbMode_->setItemText(i, l.text(QStringLiteral("setting/login"), cbMode_->itemData(i).toInt()));
    for (int i = 0; i < cbProtocol_->count(); ++i)
        cbProtocol_->setItemText(i, l.text(QStringLiteral("setting/protocal"), cbProtocol_->itemData(i).toInt()));
    lbMode_->setText(t("lbMode"));
    lbProtocol_->setText(t("lbProtocol"));
    lbServer_->setText(t("lbServer"));
    lbPort_->setText(t("lbPort"));
    lbUser_->setText(t("lbUser"));
    lbPwd_->setText(t("lbPwd"));
    cbKey_save_->setText(t("cbKey_save"));
    lbBusy_->setText(msg("loading_svr", "登录服务器...."));
    btnSet_->setText(t("btnSet"));
    btnLogin_->setText(t("btnLogin"));
    btnCancel_->setText(t("btnCancel"));
    // The settings dialog exists only after it was opened once.
    if (set_login_) set_login_->loadlanguage();
}

int TfrmLogin::mode() const { return cbMode_->currentData().toInt(); }

bool TfrmLogin::running() const { return dm_.login_running(); }

void TfrmLogin::fill_users() {
    // Blocked so that clearing and refilling fire no user_changed per item. Callers run
    // user_changed once afterwards.
    const QSignalBlocker block(cboUser_);
    cboUser_->clear();
    const TSettings& s = dm_.config().settings();
    QString preselected;
    // The relay digest is kept only while the saved relay user exists and the saved value passes
    // is_digest. It is reset on every fill.
    relay_digest_.clear();
    if (mode() == kTransServer) {
        cboUser_->addItems(logins_->names());
        preselected = s.read_string(kServerSection, QStringLiteral("user"));
    } else {
        preselected = dm_.FUser_svr_simple;
        const QString md5 = s.read_string(kRelaySection, QStringLiteral("pwd_md5")).trimmed().toLower();
        if (!preselected.isEmpty()) {
            cboUser_->addItem(preselected);
            if (TRememberedLogins::is_digest(md5)) relay_digest_ = md5;
        }
    }
    // Preselection: the saved name if it is listed, otherwise the first listed name, otherwise the
    // saved name as plain edit text. For example, names {"a","b"} with a saved "c" select "a".
    const int i = cboUser_->findText(preselected);
    if (i >= 0)
        cboUser_->setCurrentIndex(i);
    else if (cboUser_->count() > 0)
        cboUser_->setCurrentIndex(0);
    else
        cboUser_->setEditText(preselected);
}

void TfrmLogin::mode_changed() {
    const int type = mode();
    const bool server = type == kTransServer;
    const bool relay = type == kTransRelay;
    // Server and relay modes show address, user and password. Only relay shows the port. Only the
    // remaining local modes show the protocol.
    for (QWidget* w : std::initializer_list<QWidget*>{lbServer_, edServer_, lbUser_, cboUser_, lbPwd_, edPwd_, cbKey_save_})
        w->setVisible(server || relay);
    lbPort_->setVisible(relay);
    sePort_->setVisible(relay);
    lbProtocol_->setVisible(!server && !relay);
    cbProtocol_->setVisible(!server && !relay);
    const TSettings& s = dm_.config().settings();
    if (server) {
        edServer_->setText(dm_.FUrl_web);
    } else if (relay) {
        edServer_->setText(s.read_string(kRelaySection, QStringLiteral("ip_svr")));
        sePort_->setValue(s.read_int(kRelaySection, QStringLiteral("port"), 9590));
    }
    // Local modes have no user, so the user list and password stay as they are.
    if (server || relay) {
        fill_users();
        user_changed();
    }
    // Shrinks or grows the dialog to the rows now visible.
    adjustSize();
}

void TfrmLogin::user_changed() {
    const QString name = cboUser_->currentText().trimmed();
    QString md5;
    bool known = false;
    if (mode() == kTransServer) {
        known = logins_->contains(name);
        // A digest is offered only when a digest login can use it. Otherwise a remembered server
        // user gets only the name and the checked box.
        md5 = digest_login_ ? logins_->digest(name) : QString();
    } else if (!name.isEmpty() && name == dm_.FUser_svr_simple && !relay_digest_.isEmpty()) {
        known = true;
        md5 = relay_digest_;
    }
    // remembered_ and remembered_user_ change together. The editTextChanged handler compares
    // against remembered_user_ to know when the mask no longer fits.
    remembered_ = !md5.isEmpty();
    remembered_user_ = name;
    edPwd_->setText(remembered_ ? kRememberedMask : QString());
    cbKey_save_->setChecked(known);
}

bool TfrmLogin::open_settings() {
    // Made once and kept. The extra serial ports are handed over only at that first creation.
    if (!set_login_) {
        set_login_ = std::make_unique<TfrmSet_login>(dm_, this);
        set_login_->set_extra_ports(extra_ports_);
    }
    set_login_->load(mode());
    // The port list is known only after load, so the serial check follows it.
    if (mode() == kTransSerial && set_login_->ports().isEmpty()) {
        dm_.dialog().show_info(msg("no_comm_found", "未检测到串口!"));
        return false;
    }
    // Centred over the login dialog.
    set_login_->move(geometry().center() - set_login_->rect().center());
    if (set_login_->exec() == QDialog::Accepted) {
        // The addresses shown here follow what was set.
        const QString user = cboUser_->currentText();
        mode_changed();
        cboUser_->setEditText(user);
    }
    return true;
}

void TfrmLogin::set_busy(bool busy) {
    // Repeated calls with the same state return here, so each pushed wait cursor is popped exactly
    // once.
    if (busy == busy_) return;
    busy_ = busy;
    // The loading text is shown only in server mode. The other modes just disable the controls.
    lbBusy_->setVisible(busy && mode() == kTransServer);
    for (QWidget* w : std::initializer_list<QWidget*>{cbMode_, cbProtocol_, edServer_, sePort_, cboUser_, edPwd_, cbKey_save_,
                                                     btnSet_, btnLogin_, btnCancel_})
        w->setEnabled(!busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool TfrmLogin::login() {
    // A login already started by the core is not started again.
    if (dm_.login_running()) return false;
    const int type = mode();
    const QString user = cboUser_->currentText().trimmed();
    const QString pwd = edPwd_->text().trimmed();
    // The core calls done later, possibly after the dialog was destroyed. The QPointer turns that
    // late call into nothing.
    QPointer<TfrmLogin> self(this);
    auto done = [self](bool ok) {
        if (self) self->finished_login(ok);
    };
    if (type == kTransServer) {
        if (user.isEmpty() || pwd.isEmpty()) {
            dm_.dialog().show_error(msg("empty_user_pwd", "用户名或密码不能为空!"));
            return false;
        }
        const QString url = edServer_->text().trimmed();
        // The address is checked and handed to the core only when it differs from the current one.
        if (url != dm_.FUrl_web) {
            if (!valid_web_url(url)) {
                dm_.dialog().show_warning(msg("invalid_url_svr", "服务器地址格式错误!"));
                return false;
            }
            dm_.seturl_web(url, true);
        }
        set_busy(true);
        // The core's waits keep events running with input held back; the
        // controls stay disabled until it returns.
        const bool started = remembered_ && digest_login_ ? digest_login_(user, logins_->digest(user), done)
                                                          : dm_.login_svr(user, pwd, done);
        // The core's waits run events, so the dialog may be gone when this returns. self is
        // checked before set_busy touches it.
        if (!started && self) set_busy(false);
        return started;
    }
    if (type == kTransRelay) {
        const QString server = edServer_->text().trimmed();
        // The relay password is tested untrimmed, unlike the server password.
        if (server.isEmpty() || user.isEmpty() || edPwd_->text().isEmpty()) {
            dm_.dialog().show_warning(msg("empty_user_pwd", "用户名或密码不能为空!"));
            return false;
        }
        if (!valid_host(server)) {
            dm_.dialog().show_warning(msg("invalid_host", "地址格式错误!"));
            return false;
        }
        // Address and port are saved before the login starts, so they stay saved even when it
        // fails.
        TSettings& s = dm_.config().settings();
        s.write_string(kRelaySection, QStringLiteral("ip_svr"), server);
        s.write_int(kRelaySection, QStringLiteral("port"), sePort_->value());
        // The remembered relay digest is handed over directly only for the user it belongs to.
        if (remembered_ && user == dm_.FUser_svr_simple) {
            dm_.relay().set_login(user.toStdString(), relay_digest_.toStdString());
        } else {
            // Only the digest of the password is kept; the field is emptied at once.
            dm_.set_relay_login(user, edPwd_->text());
            edPwd_->clear();
            remembered_ = false;
        }
    }
    // Every local mode, and relay after its login details are set, starts through login_local with
    // the chosen protocol.
    set_busy(true);
    const bool started = dm_.login_local(type, cbProtocol_->currentData().toInt(), done);
    if (!started) set_busy(false);
    return started;
}

void TfrmLogin::finished_login(bool ok) {
    // Busy state ends whether or not the login succeeded.
    set_busy(false);
    if (!ok) return;  // the core object showed why
    remember_login();
    accept();
}

// Runs only after a successful login. The remembered logins file is written only when remember or
// forget reported a change, and a failed write is only logged.
void TfrmLogin::remember_login() {
    TSettings& s = dm_.config().settings();
    const QString user = cboUser_->currentText().trimmed();
    const bool keep = cbKey_save_->isChecked();
    if (mode() == kTransServer) {
        s.write_string(kServerSection, QStringLiteral("user"), user);
        bool changed = false;
        if (keep) {
            // The digest only where it can be used again for a login.
            QString md5;
            if (digest_login_)
                md5 = remembered_ ? logins_->digest(user) : TRememberedLogins::digest_of(edPwd_->text().trimmed());
            changed = logins_->remember(user, md5);
        } else {
            changed = logins_->forget(user);
        }
        if (changed && !logins_->save()) log_write("remembered logins not written:", key_file().toStdString());
        edPwd_->clear();
        return;
    }
    if (mode() != kTransRelay) return;
    // A remembered relay login saves nothing new. Otherwise the core saves the login just set
    // through set_relay_login.
    if (!remembered_) dm_.save_relay_login();
    s.write_string(kRelaySection, QStringLiteral("user"), user);
    // Unchecking the box removes the relay digest, so user_changed will not offer it next time.
    if (!keep) s.erase_key(kRelaySection, QStringLiteral("pwd_md5"));
}

}  // namespace sd
