/*
 * Edits the login connection settings on four tab pages (server, relay, LAN, serial). load fills
 * every page from the settings, then clears the touched flags so that the filling does not count
 * as a change. OK calls apply, which validates the addresses and writes only when all of them
 * pass. The LAN and serial values are written only when the user changed them or their page is
 * current at OK.
 */
#include "ui/login/frm_set_login.h"

#include "base/dialog.h"
#include "base/json.h"
#include "base/settings.h"
#include "core/config/config.h"
#include "core/dm/dm.h"
#include "core/language/language.h"
#include "device/transport/adapters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace sd {

namespace {

// Section names in the settings store. The LAN and serial values share the local section.
const QString kLocal = QStringLiteral("local");
const QString kRelay = QStringLiteral("svr_simple");
const QString kWeb = QStringLiteral("web");
const QString kDbapi = QStringLiteral("dbapi");

// These match the order in which the constructor adds the tabs; loadlanguage and load index pages
// by them.
enum TPage { kPageServer = 0, kPageRelay = 1, kPageLan = 2, kPageComm = 3 };

// QSpinBox clamps to its range. A saved port of 80 on a box with low 1000 shows 1000, and apply
// writes back 1000.
QSpinBox* port_box(QWidget* parent, const char* name, int low) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(low, 65535);
    return s;
}

QLineEdit* line(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

// "/dev/ttyUSB0" and "ttyUSB0" name one port.
bool same_port(const QString& a, const QString& b) {
    // Only a leading "/dev/" is removed, so "/dev/pts/3" compares as "pts/3".
    auto base = [](const QString& p) { return p.startsWith(QLatin1String("/dev/")) ? p.mid(5) : p; };
    return base(a) == base(b);
}

}  // namespace

// Accepts 1 to 253 characters: the first a letter or digit, the rest letters, digits, dots or
// hyphens, with no ".." anywhere. Empty text fails the pattern. A text of only digits and dots
// passes only if parse_ipv4 accepts it. Example: "host-1.lan" passes and "a..b" fails.
bool valid_host(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]{0,252})$"));
    if (!re.match(text).hasMatch() || text.contains(QLatin1String(".."))) return false;
    // Digits and dots only: it has to be a whole IPv4 address.
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    if (numeric.match(text).hasMatch()) {
        uint32_t ip = 0;
        return parse_ipv4(text.toStdString(), ip);
    }
    return true;
}

bool valid_web_url(const QString& text) {
    const QUrl u(text, QUrl::StrictMode);
    return u.isValid() && (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https")) &&
           !u.host().isEmpty() && !text.contains(QLatin1Char(' '));
}

TfrmSet_login::TfrmSet_login(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setObjectName(QStringLiteral("frmSet_login"));
    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("pcSet"));

    auto* server = new QWidget(pages_);
    server->setObjectName(QStringLiteral("tsServer"));
    edtIp_svr_ = line(server, "edtIp_svr");
    edtDb_ = line(server, "edtDb");
    sePort_lpc_ = port_box(server, "sePort_lpc", 1000);
    lbUrl_ = new QLabel(server);
    lbDb_ = new QLabel(server);
    lbPort_lpc_ = new QLabel(server);
    auto* f0 = new QFormLayout(server);
    f0->addRow(lbUrl_, edtIp_svr_);
    f0->addRow(lbDb_, edtDb_);
    f0->addRow(lbPort_lpc_, sePort_lpc_);

    auto* relay = new QWidget(pages_);
    relay->setObjectName(QStringLiteral("tsSvr_simple"));
    edtIp_relay_ = line(relay, "edtIp_relay");
    sePort_svr_ = port_box(relay, "sePort_svr", 1000);
    lbIp_relay_ = new QLabel(relay);
    lbPort_relay_ = new QLabel(relay);
    auto* f1 = new QFormLayout(relay);
    f1->addRow(lbIp_relay_, edtIp_relay_);
    f1->addRow(lbPort_relay_, sePort_svr_);

    auto* lan = new QWidget(pages_);
    lan->setObjectName(QStringLiteral("tsLocal_net"));
    cboNIC_local_ = new QComboBox(lan);
    cboNIC_local_->setObjectName(QStringLiteral("cboNIC_local"));
    sePort_local_ = port_box(lan, "sePort_local", 1);
    lbNIC_ = new QLabel(lan);
    lbPort_local_ = new QLabel(lan);
    auto* f2 = new QFormLayout(lan);
    f2->addRow(lbNIC_, cboNIC_local_);
    f2->addRow(lbPort_local_, sePort_local_);

    auto* comm = new QScrollArea(pages_);
    comm->setObjectName(QStringLiteral("tsComm_ex"));
    comm->setWidgetResizable(true);
    commBox_ = new QWidget(comm);
    commRows_ = new QVBoxLayout(commBox_);
    lbNo_comm_ = new QLabel(commBox_);
    lbNo_comm_->setObjectName(QStringLiteral("lbNo_comm"));
    commRows_->addWidget(lbNo_comm_);
    commRows_->addStretch(1);
    comm->setWidget(commBox_);

    // activated fires only on a user choice. valueChanged also fires on setValue, which is why
    // load resets the flag after filling.
    connect(cboNIC_local_, &QComboBox::activated, this, [this] { lan_touched_ = true; });
    connect(sePort_local_, &QSpinBox::valueChanged, this, [this] { lan_touched_ = true; });
    pages_->addTab(server, QString());
    pages_->addTab(relay, QString());
    pages_->addTab(lan, QString());
    pages_->addTab(comm, QString());

    auto* buttons = new QDialogButtonBox(this);
    btnOk_ = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    btnOk_->setObjectName(QStringLiteral("btnOk"));
    btnCancel_ = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOk_, &QPushButton::clicked, this, [this] {
        if (apply()) accept();
    });
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* box = new QVBoxLayout(this);
    box->addWidget(pages_);
    box->addWidget(buttons);
    loadlanguage();
    // Wide enough for the four page tabs in either language.
    setMinimumSize(460, 230);
}

void TfrmSet_login::loadlanguage() {
    const TLanguage& l = dm_.language();
    auto t = [&](const char* key) { return l.text(QStringLiteral("frmSet_login/") + QLatin1String(key)); };
    setWindowTitle(t("caption"));
    pages_->setTabText(kPageServer, t("tsServer"));
    pages_->setTabText(kPageRelay, t("tsSvr_simple"));
    pages_->setTabText(kPageLan, t("tsLocal_net"));
    pages_->setTabText(kPageComm, t("tsComm_ex"));
    lbUrl_->setText(t("lbUrl"));
    lbDb_->setText(t("lbDb"));
    lbPort_lpc_->setText(t("lbPort_lpc"));
    lbIp_relay_->setText(t("lbIp_svr"));
    lbPort_relay_->setText(t("lbPort"));
    lbNIC_->setText(t("lbNIC"));
    lbPort_local_->setText(t("lbPort_local"));
    lbNo_comm_->setText(l.get_message(QStringLiteral("no_comm_found"), QStringLiteral("未检测到串口!")));
    btnOk_->setText(t("btnOk"));
    btnCancel_->setText(t("btnCancel"));
}

// The list is kept, so later fill_ports calls, including the one in load, add these ports again.
void TfrmSet_login::set_extra_ports(const std::vector<std::string>& ports) {
    extra_ports_ = ports;
    fill_ports();
}

QStringList TfrmSet_login::ports() const {
    QStringList out;
    for (const TCommRow& r : comm_) out << r.check->text();
    return out;
}

void TfrmSet_login::fill_adapters() {
    const TSettings& s = dm_.config().settings();
    cboNIC_local_->clear();
    for (const TAdapter& a : list_adapters())
        if (a.ip != "0.0.0.0") cboNIC_local_->addItem(QString::fromStdString(a.ip));
    const int i = cboNIC_local_->findText(s.read_string(kLocal, QStringLiteral("ip_local")).trimmed());
    if (cboNIC_local_->count() > 0) cboNIC_local_->setCurrentIndex(std::max(i, 0));
}

void TfrmSet_login::fill_ports() {
    // Deleting a row widget also deletes its check box and combo box and takes it out of
    // commRows_, so a refill leaves no old rows.
    for (TCommRow& r : comm_) delete r.row;
    comm_.clear();
    // The system lists each port by name and by path: the paths, and the extra ports.
    QStringList names;
    for (const std::string& p : list_serial_ports())
        if (p.rfind("/dev/", 0) == 0) names << QString::fromStdString(p);
    for (const std::string& p : extra_ports_) names << QString::fromStdString(p);
    const TSettings& s = dm_.config().settings();
    const auto saved = js_parse(s.read_string(kLocal, QStringLiteral("param_comm")).toStdString());
    // A configured device the system does not list (a pseudo-terminal) while it exists.
    if (saved && saved->is_array())
        for (const json& e : *saved) {
            const QString port = e.is_object() ? QString::fromStdString(js_str(e, "comm")) : QString();
            // A saved port joins the list only if it starts with "/dev/", has no "/../" and exists
            // now, so a vanished device is not shown.
            if (port.startsWith(QLatin1String("/dev/")) && !port.contains(QLatin1String("/../")) && QFileInfo::exists(port))
                names << port;
        }
    // std::unique collapses only adjacent entries that same_port treats as one and keeps the
    // first. Sorting first brings such entries together.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end(), same_port), names.end());

    QStringList rates;
    // The setting is a comma list; entries that are not positive integers are dropped. "9600,
    // x,0,115200" gives 9600 and 115200. An empty or wholly invalid setting falls back to 115200
    // alone.
    for (const QString& r : s.read_string(kLocal, QStringLiteral("baudrates")).split(QLatin1Char(','))) {
        bool ok = false;
        if (const int v = r.trimmed().toInt(&ok); ok && v > 0) rates << QString::number(v);
    }
    if (rates.isEmpty()) rates << QStringLiteral("115200");
    int row = 0;
    for (const QString& name : names) {
        auto* w = new QWidget(commBox_);
        auto* line_box = new QHBoxLayout(w);
        line_box->setContentsMargins(0, 0, 0, 0);
        TCommRow r{w, new QCheckBox(name, w), new QComboBox(w)};
        r.check->setObjectName(QStringLiteral("cbComm%1").arg(row));
        r.baud->setObjectName(QStringLiteral("cboBaud%1").arg(row));
        r.baud->addItems(rates);
        // These also fire while rows are filled and the saved choice is restored, so comm_touched_
        // can become true here. load clears it afterwards.
        connect(r.check, &QCheckBox::toggled, this, [this] { comm_touched_ = true; });
        connect(r.baud, &QComboBox::currentIndexChanged, this, [this] { comm_touched_ = true; });
        line_box->addWidget(r.check, 1);
        line_box->addWidget(r.baud);
        // Inserting at index row keeps each new row above the no-port label and the trailing
        // stretch.
        commRows_->insertWidget(row, w);
        comm_.push_back(r);
        ++row;
    }
    lbNo_comm_->setVisible(comm_.empty());
    // The saved choice: each entry checks its port's row and sets its rate.
    if (!saved || !saved->is_array()) return;
    for (const json& e : *saved) {
        if (!e.is_object()) continue;
        const QString port = QString::fromStdString(js_str(e, "comm"));
        for (TCommRow& r : comm_) {
            // Every row matching a saved port is checked. An entry with an empty port matches no
            // row.
            if (port.isEmpty() || !same_port(r.check->text(), port)) continue;
            r.check->setChecked(true);
            if (e.contains("baudrate")) {
                const QString rate = QString::number(js_int(e, "baudrate"));
                // A saved rate missing from the list is added to that row, so it can still be
                // selected.
                if (r.baud->findText(rate) < 0) r.baud->addItem(rate);
                r.baud->setCurrentText(rate);
            }
        }
    }
}

// The server URL comes from dm_.FUrl_web, not from the settings. Absent ports default to 18037,
// 9590 and 9001, and a local port below 1 is raised to 1.
void TfrmSet_login::load(int type_login) {
    const TSettings& s = dm_.config().settings();
    edtIp_svr_->setText(dm_.FUrl_web);
    edtDb_->setText(s.read_string(kDbapi, QStringLiteral("url")));
    sePort_lpc_->setValue(s.read_int(kWeb, QStringLiteral("port_lpc"), 18037));
    edtIp_relay_->setText(s.read_string(kRelay, QStringLiteral("ip_svr")));
    sePort_svr_->setValue(s.read_int(kRelay, QStringLiteral("port"), 9590));
    sePort_local_->setValue(std::max(1, s.read_int(kLocal, QStringLiteral("port_local"), 9001)));
    fill_adapters();
    fill_ports();
    lan_touched_ = comm_touched_ = false;
    // A type_login outside 0 to 3 leaves the current page unchanged.
    if (type_login >= kPageServer && type_login <= kPageComm) pages_->setCurrentIndex(type_login);
}

// Switches to the page that holds the bad field before warning, so the focus lands on a visible
// widget. It returns false so apply can return its result directly.
bool TfrmSet_login::refuse(QWidget* field, int page, const char* key, const char* zh) {
    pages_->setCurrentIndex(page);
    dm_.dialog().show_warning(dm_.language().get_message(QString::fromLatin1(key), QString::fromUtf8(zh)));
    field->setFocus();
    return false;
}

bool TfrmSet_login::apply() {
    const QString url = edtIp_svr_->text().trimmed();
    const QString db = edtDb_->text().trimmed();
    const QString relay = edtIp_relay_->text().trimmed();
    // All checks run before any write. The database address may be empty, a host or a web URL. The
    // relay address is required, since valid_host fails on empty text.
    if (!valid_web_url(url)) return refuse(edtIp_svr_, kPageServer, "invalid_url_svr", "服务器地址格式错误!");
    if (!db.isEmpty() && !valid_host(db) && !valid_web_url(db))
        return refuse(edtDb_, kPageServer, "invalid_host", "地址格式错误!");
    if (!valid_host(relay)) return refuse(edtIp_relay_, kPageRelay, "invalid_host", "地址格式错误!");

    TSettings& s = dm_.config().settings();
    dm_.seturl_web(url, true);
    s.write_string(kDbapi, QStringLiteral("url"), db);
    s.write_int(kWeb, QStringLiteral("port_lpc"), sePort_lpc_->value());
    // Besides the settings, the proxy port is also stored in dm_.FPort_lpc.
    dm_.FPort_lpc = sePort_lpc_->value();
    s.write_string(kRelay, QStringLiteral("ip_svr"), relay);
    s.write_int(kRelay, QStringLiteral("port"), sePort_svr_->value());
    const int shown = pages_->currentIndex();
    // These values are written only when an adapter is selected. Otherwise the saved ip_local is
    // kept, even if empty.
    if ((lan_touched_ || shown == kPageLan) && cboNIC_local_->currentIndex() >= 0) {
        s.write_string(kLocal, QStringLiteral("ip_local"), cboNIC_local_->currentText());
        s.write_int(kLocal, QStringLiteral("port_local"), sePort_local_->value());
    }
    // The serial choices are written only when rows exist. Each checked row becomes
    // {"comm":name,"baudrate":rate}. If no row is checked, an empty string is written instead of
    // "[]".
    if ((comm_touched_ || shown == kPageComm) && !comm_.empty()) {
        json ports = json::array();
        for (const TCommRow& r : comm_) {
            if (!r.check->isChecked()) continue;
            json e = json::object();
            e["comm"] = r.check->text().toStdString();
            e["baudrate"] = r.baud->currentText().toInt();
            ports.push_back(std::move(e));
        }
        s.write_string(kLocal, QStringLiteral("param_comm"), ports.empty() ? QString() : QString::fromStdString(js_dump(ports)));
    }
    return true;
}

}  // namespace sd
