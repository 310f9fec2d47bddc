/*
 * Builds the core's components in a fixed order at startup and releases them at exit, taking
 * paths, logins and link parameters from the settings file. DataModuleCreate makes the config
 * first because every later step reads it. It then builds the language, tree, tasks, editor,
 * store, link setup, relay session and sender, and routes the relay's answers and tree_changed
 * into the sender. A local-mode login runs set_mode, init_trans and start, plus the relay login
 * and tree load in relay mode; each step ends through a callback that reaches login_finished.
 * DataModuleDestroy saves device names and tasks, frees the link, then resets users before the
 * objects they reference.
 */
#include "core/dm/dm.h"

#include "base/dialog.h"
#include "base/log.h"
#include "base/md5.h"
#include "base/codepage.h"
#include "core/config/config.h"
#include "core/dm/local_proxy.h"
#include "core/dm/relay_session.h"
#include "core/org_load/org_gateway.h"
#include "core/org_load/org_load.h"
#include "server/gateway/db_kx_mysql.h"
#include "server/reports/interface_reports.h"
#include "server/web/interface_web.h"
#include "core/dm/updater.h"
#include "core/editor_run/led_editor_run.h"
#include "core/language/language.h"
#include "core/push/push_messages.h"
#include "core/send/task_sender.h"
#include "core/store/program_store_web.h"
#include "server/kv/cli_ssdb.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "device/transport/adapters.h"
#include "device/transport/link_setup.h"
#include "device/transport/link_thread.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <exception>

namespace sd {

namespace {

// Section names of the settings file, shared by the reads and writes below.
const QString kSvrSimple = QStringLiteral("svr_simple");
const QString kLocal = QStringLiteral("local");
const QString kConfig = QStringLiteral("config");

// Boxes of a core made without a window program: logged, every question answered No.
class TLogDialog : public IDialog {
public:
    // Without a window every confirmation is declined, so any step that asks takes its "No"
    // branch.
    bool ask(const QString& text) override {
        log_write("ask:", text);
        return false;
    }
    void show_info(const QString& text) override { log_write("info:", text); }
    void show_warning(const QString& text) override { log_write("warning:", text); }
    void show_error(const QString& text) override { log_write("error:", text); }
    void set_captions(const QString&) override {}
};

// Appends '/' only when it is missing, so "data" and "data/" both give "data/".
QString with_slash(const QString& dir) { return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/'); }

// kTransNone and any unknown value fall to lan, which is also the mode the tree and tasks start in
// before a login.
TTreeMode tree_mode(int type_trans) {
    switch (type_trans) {
    case kTransServer: return TTreeMode::server;
    case kTransRelay: return TTreeMode::relay;
    case kTransSerial: return TTreeMode::serial;
    default: return TTreeMode::lan;
    }
}

}  // namespace

std::vector<std::string> parse_scan_targets(const QString& text) {
    std::vector<std::string> out;
    // Static, so the pattern is compiled once for all calls.
    static const QRegularExpression sep(QStringLiteral("[,;\\s]+"));
    for (const QString& part : text.split(sep, Qt::SkipEmptyParts)) {
        QHostAddress a;
        if (!a.setAddress(part) || a.protocol() != QAbstractSocket::IPv4Protocol) {
            log_write("scan_targets: not an IPv4 address:", part.toStdString());
            continue;
        }
        const std::string ip = a.toString().toStdString();
        // Linear search keeps the input order while dropping repeats.
        if (std::find(out.begin(), out.end(), ip) == out.end()) out.push_back(ip);
    }
    return out;
}

// DataModuleCreate runs here, so a constructed TDM already has every member it hands out.
TDM::TDM(TDMOptions opt, QObject* parent) : QObject(parent), opt_(std::move(opt)) { DataModuleCreate(); }

TDM::~TDM() { DataModuleDestroy(); }

// Every folder is derived from the resolved data folder; FPath_language is set later because it
// depends on a setting, and the config does not exist yet.
void TDM::build_paths() {
    FPath = with_slash(resolve_data_dir(opt_.data_dir));
    FPath_pgm = FPath + QStringLiteral("program_ex/");
    FPath_templet = FPath + QStringLiteral("templet/");
    Fpath_logs_local = FPath + QStringLiteral("logs_local/");
    FFile_local = FPath + QStringLiteral("local.dev");
    FFile_summary = FPath + QStringLiteral("local.txt");
}

void TDM::DataModuleCreate() {
    // DataModuleCreate is public; the flag makes a second call a no-op.
    if (created_) return;
    created_ = true;
    build_paths();
    // Created first: everything below reads or writes its settings.
    config_ = std::make_unique<TConfig>(FPath, opt_.app_name);
    TSettings& s = config_->settings();
    // The language folder is a name inside the data folder, nothing else.
    QString dir_language = s.read_string(kConfig, QStringLiteral("dir_language")).trimmed();
    // A value holding a separator or equal to "." or ".." falls back to "language". For example,
    // "../x" contains '/', so the folder stays inside the data folder.
    if (dir_language.isEmpty() || dir_language.contains(QLatin1Char('/')) || dir_language.contains(QLatin1Char('\\')) ||
        dir_language == QLatin1String("..") || dir_language == QLatin1String("."))
        dir_language = QStringLiteral("language");
    FPath_language = FPath + dir_language + QLatin1Char('/');
    // A folder that cannot be made is only logged; startup continues.
    for (const QString& d : {FPath_pgm, FPath_templet, Fpath_logs_local, FPath_language})
        if (!QDir().mkpath(d)) log_write("DataModuleCreate: cannot create", d);
    config_->apply_process_settings();  // log, code page, sno_mark, gamma

    // The static fallback outlives this object, so FDialog never points at a destroyed dialog.
    FDialog = opt_.dialog;
    if (!FDialog) {
        static TLogDialog log_dialog;
        FDialog = &log_dialog;
    }
    FLanguage = std::make_unique<TLanguage>();
    tree_ = std::make_unique<TOrgTree>(FLanguage.get(), FDialog, TTreeMode::lan);
    tree_->set_local_file(FFile_local);
    tasks_ = std::make_unique<TTasks>(FLanguage.get(), tree_.get(), TTreeMode::lan);

    // Runs before the relay session is made, so the user, digest and data type passed to it below
    // are already read.
    read_settings();

    FEditor = std::make_unique<TLED_editor_run>(FPath, opt_.make_editor_window);
    FLanguage->set_folder(FPath_language);
    FLanguage->set_config(&s);
    // Captures this; FEditor is created just above, so it exists when the load further down fires
    // the callback.
    FLanguage->set_on_loaded([this](const QString& path) { FEditor->FLanguage = path; });
    ensure_language_files(FPath_language, default_language_source_dirs());
    QString err;
    const QString lang_file = s.read_string(kConfig, QStringLiteral("language"));
    // A failed load is logged and the core carries on.
    if (!FLanguage->load_language(lang_file, &err)) log_write("load_language failed:", lang_file, err);

    FBin_plan.clear();
    FbModel_LV_export = false;
    FjsSet_export = config_->load_export_list();

    store_ = std::make_unique<TProgramStoreWeb>(FPath, FLanguage.get(), FDialog, FEditor.get());
    // An injected clock replaces the shared steady clock.
    trans_ = std::make_unique<TTransSetup>(opt_.clock ? opt_.clock : TSteadyClock::shared());
    relay_ = std::make_unique<TRelaySession>(*tree_, FLanguage.get(), FDialog);
    relay_->set_type_data(FType_data_svr_simple);
    relay_->set_login(FUser_svr_simple.toStdString(), pwd_md5_svr_simple_);
    connect(relay_.get(), &TRelaySession::tree_changed, this, &TDM::tree_changed);
    // The sender holds references to the tasks, tree, store, language and dialog, which is why
    // DataModuleDestroy resets it before them.
    sender_ = std::make_unique<TTaskSender>(*tasks_, *tree_, *store_, *FLanguage, *FDialog, send_settings());
    // The engine's hooks stay on the link setup across init_trans/free_trans.
    sender_->attach(trans_.get());
    // Relay answers go to the sender; DataModuleDestroy clears this hook before resetting the
    // sender.
    relay_->set_on_answer([this](const json& answer) { sender_->deal_relay_answer(answer); });
    // Every tree_changed, from the relay or from this object, also reaches the sender; this is the
    // connection's context, so Qt drops it with this object.
    connect(this, &TDM::tree_changed, this, [this] { sender_->tree_changed(); });
    load_saved_tasks();

    FWeb = std::make_unique<TInterface_web>();
    // Web errors appear as a message box: the text followed by the error code.
    FWeb->set_on_deal_err([this](int errcode, const QString& text) {
        FDialog->show_error(QStringLiteral("%1 错误码:%2").arg(text).arg(errcode));
    });
    FKv = std::make_unique<TCli_ssdb>();
    FKv->connect(s.read_string(QStringLiteral("web"), QStringLiteral("kv_host")),
                 uint16_t(s.read_int(QStringLiteral("web"), QStringLiteral("kv_port"))));
    FWeb->set_db(FKv.get());
    store_->set_web(FWeb.get());
    org_ = std::make_unique<TOrgLoad>(*tree_, FLanguage.get(), FDialog);
    // An empty app_dir means the executable's folder, the same rule launch_updater uses.
    const QString dir = opt_.app_dir.isEmpty() ? QCoreApplication::applicationDirPath() : opt_.app_dir;
    proxy_ = std::make_unique<TLocalProxy>(QDir(dir).filePath(QStringLiteral("tunnelhost")), &config_->settings());
}

// Hands out the web store through its base interface.
TProgramStore& TDM::store() { return *store_; }

// A snapshot of the current mode; set_mode rebuilds it so the sender follows a mode change.
TSendSettings TDM::send_settings() const {
    TSendSettings ss;
    ss.mode = tree_mode(FType_trans);
    ss.protocol = FType_protocal;
    ss.merge_rect = config_->settings().read_bool(kConfig, QStringLiteral("merge_rect"));
    ss.type_audio = Ftype_audio;
    return ss;
}

// Server mode goes through the web API; every other mode, kTransNone included, goes to the sender.
bool TDM::send_task(const std::string& key, const std::string& strData, int type_task_ex,
                    const std::string& param_show) {
    if (FType_trans == kTransServer) return send_task_svr(key, strData, type_task_ex, param_show);
    return sender_->send_task(key, strData, type_task_ex, param_show);
}

bool TDM::send_task_multi(const json& jsPgm) {
    if (FType_trans == kTransServer) return send_task_multi_svr(jsPgm);
    return sender_->send_task_multi(jsPgm);
}

std::string TDM::get_ret() { return sender_->get_ret(); }

void TDM::read_settings() {
    TSettings& s = config_->settings();
    FPort_lpc = s.read_int(QStringLiteral("web"), QStringLiteral("port_lpc"));
    seturl_web(s.read_string(QStringLiteral("web"), QStringLiteral("url")), false);
    FBroadcast = s.read_bool(kConfig, QStringLiteral("broadcast"));
    // A bare host becomes a URL with port 8088 and the query path; an existing URL is kept as it
    // stands.
    Furl_db = service_url(s.read_string(QStringLiteral("dbapi"), QStringLiteral("url")), 8088,
                          QStringLiteral("api/dbsqlquery"));
    Fuser_db = s.read_string(QStringLiteral("dbapi"), QStringLiteral("user"));
    // The gateway's password is a setting (its default is the gateway's own default).
    Fpwd_db = s.read_string(QStringLiteral("dbapi"), QStringLiteral("pwd"));
    FUser_svr_simple = s.read_string(kSvrSimple, QStringLiteral("user"));
    FbHide_use_user = s.read_bool(kSvrSimple, QStringLiteral("hide_use_user"));
    FType_data_svr_simple = s.read_int(kSvrSimple, QStringLiteral("type_data_svr_simple"));
    // The relay login needs only the password's digest: a password stored in
    // the clear by an older version becomes its digest.
    pwd_md5_svr_simple_ = s.read_string(kSvrSimple, QStringLiteral("pwd_md5")).trimmed().toLower().toStdString();
    const QString plain = s.read_string(kSvrSimple, QStringLiteral("pwd"));
    // A stored plain password wins over any stored digest. The plain key is erased only after the
    // digest was written, so a failed write leaves it for the next start.
    if (!plain.isEmpty()) {
        pwd_md5_svr_simple_ = md5_hex(to_codepage(plain));
        if (s.write_string(kSvrSimple, QStringLiteral("pwd_md5"), QString::fromStdString(pwd_md5_svr_simple_)))
            s.erase_key(kSvrSimple, QStringLiteral("pwd"));
    }
    FState_load_data = 255;
    FType_protocal = s.read_int(kConfig, QStringLiteral("type_protocal"));
    Ftype_audio = s.read_int(kConfig, QStringLiteral("type_audio"));
}

// A missing file just means no list was saved today, so it returns quietly; a failed load is only
// logged.
void TDM::load_saved_tasks() {
    // Today's list: the file the save at exit adds to, so a restart shows it again.
    const QString path = QDir(Fpath_logs_local).filePath(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                                                       QStringLiteral(".txt"));
    if (!QFileInfo::exists(path)) return;
    QString err;
    if (!tasks_->load_task_list(path, &err)) log_write("load task list:", err);
}

void TDM::DataModuleDestroy() {
    // Runs once and only after DataModuleCreate; the destructor calls it too.
    if (destroyed_ || !created_) return;
    destroyed_ = true;
    // The saving steps are guarded, so an exception there still lets the releases below run.
    try {
        // Step 1: the local proxy this program started (the push link through it first).
        stop_push_link();
        if (proxy_) proxy_->stop();
        // Step 2: device names or the relay tree (only once a mode was chosen).
        if ((FType_trans == kTransRelay && FType_data_svr_simple < 2) || FType_trans == kTransLan ||
            FType_trans == kTransSerial)
            save_data_dev_local();
        // Saved before free_trans, while the tasks still match the run.
        save_task_list();
        free_trans();
    } catch (const std::exception& e) {
        log_write("----except DataModuleDestroy", e.what());
    } catch (...) {
        log_write("----except DataModuleDestroy");
    }
    // The server clients and the loader hold the tree and the gateway.
    org_.reset();
    org_gw_.reset();
    FDB.reset();
    reports_.reset();
    // The store's pointer to the web client is cleared before that client is destroyed.
    if (store_) store_->set_web(nullptr);
    FWeb.reset();
    FKv.reset();
    proxy_.reset();
    // The sender goes first: it holds hooks on the link and the session.
    if (relay_) relay_->set_on_answer(nullptr);
    sender_.reset();
    relay_.reset();
    trans_.reset();
    store_.reset();
    tasks_.reset();
    tree_.reset();
    FEditor.reset();
    FLanguage.reset();
    // Last, because the saves above write to its settings.
    config_.reset();
}

QString TDM::get_section() const {
    switch (FType_trans) {
    case kTransServer: return QStringLiteral("svr");
    case kTransRelay: return kSvrSimple;
    // kTransNone, LAN and serial all use the "local" section.
    default: return kLocal;
    }
}

void TDM::seturl_web(const QString& url, bool bWrite_config) {
    FUrl_web = url;
    const QString host = QUrl(url).host();
    Furl_ws = QStringLiteral("wss://%1/kxwebsocket").arg(host);
    Fhost_ws = QStringLiteral("https://%1/").arg(host);
    if (bWrite_config) config_->settings().write_string(QStringLiteral("web"), QStringLiteral("url"), url);
}

bool TDM::save_config(const QString& key, const QString& value) {
    // The last parameters are a convenience: passwords in them (Wi-Fi,
    // server logins) are not kept in the settings file.
    std::string text = value.toStdString();
    // JSON objects and arrays are redacted field by field; any other text, JSON scalars included,
    // goes through the text redaction.
    if (auto j = js_parse(text); j && (j->is_object() || j->is_array())) {
        redact_json(*j);
        text = js_dump(*j);
    } else {
        text = redact(text);
    }
    return config_->save_config(key, QString::fromStdString(text));
}

void TDM::save_data(const QString& key, const QString& value, bool bSave_config) {
    auto j = js_parse(value.toStdString());
    // Text that is not JSON is kept as a string, and a repeated key replaces the earlier value.
    // Only the copy written to the settings passes through save_config's redaction.
    FData_save[key.toStdString()] = j ? std::move(*j) : json(value.toStdString());
    if (bSave_config) save_config(key, value);
    FDialog->show_info(FLanguage->get_message(QStringLiteral("succ_save_data_for_usb"),
                                              QStringLiteral("数据保存成功 可用于数据导出到USB等")));
}

void TDM::set_relay_login(const QString& user, const QString& password) {
    FUser_svr_simple = user.trimmed();
    // An empty password gives an empty digest, not the digest of an empty text. The relay gets the
    // new login at once; writing it to the settings is save_relay_login's job.
    pwd_md5_svr_simple_ = password.isEmpty() ? std::string() : md5_hex(to_codepage(password));
    relay_->set_login(FUser_svr_simple.toStdString(), pwd_md5_svr_simple_);
}

bool TDM::save_relay_login() {
    TSettings& s = config_->settings();
    // If the user cannot be written, the digest is not attempted.
    return s.write_string(kSvrSimple, QStringLiteral("user"), FUser_svr_simple) &&
           s.write_string(kSvrSimple, QStringLiteral("pwd_md5"), QString::fromStdString(pwd_md5_svr_simple_));
}

void TDM::set_mode(int type_trans, int type_protocal) {
    // Values outside server..serial become relay; for example, kTransNone (-1) or 7 give
    // kTransRelay.
    FType_trans = type_trans >= kTransServer && type_trans <= kTransSerial ? type_trans : kTransRelay;
    TSettings& s = config_->settings();
    s.write_int(kConfig, QStringLiteral("type_login"), FType_trans);
    FEditor->FType_svr_local = FType_trans != kTransServer ? 1 : 0;
    // The server's store only once a server login succeeded.
    store_->set_server_mode(false);
    if (FType_trans != kTransServer) {
        // Any nonzero protocol becomes 1; server mode keeps the previous protocol.
        FType_protocal = type_protocal == 0 ? 0 : 1;
        s.write_int(kConfig, QStringLiteral("type_protocal"), FType_protocal);
        FEditor->show_type(FType_protocal == 0 ? 2 : 3);
    } else {
        FEditor->show_type(4);
    }
    // The tree, tasks, relay and sender are all told the new mode, so none keeps the old one.
    tree_->set_mode(tree_mode(FType_trans));
    tree_->set_protocol(FType_protocal);
    tasks_->set_mode(tree_mode(FType_trans));
    relay_->set_type_data(FType_data_svr_simple);
    sender_->set_settings(send_settings());
}

bool TDM::init_trans() {
    // Any previous link is freed first, so a repeated login replaces it.
    free_trans();
    const TSettings& s = config_->settings();
    TTransConfig c;
    c.type_trans = FType_trans;
    c.type_protocal = FType_protocal;
    c.ip_local = s.read_string(kLocal, QStringLiteral("ip_local")).trimmed().toStdString();
    c.ip_dev = s.read_string(kLocal, QStringLiteral("ip_dev")).trimmed().toStdString();
    c.scan_targets = parse_scan_targets(s.read_string(kLocal, QStringLiteral("scan_targets")));
    c.port_local = s.read_int(kLocal, QStringLiteral("port_local"));
    c.port_dev = s.read_int(kLocal, QStringLiteral("port_dev"));
    c.param_comm = s.read_string(kLocal, QStringLiteral("param_comm")).toStdString();
    c.size_max_pkt_res = s.read_int(kLocal, QStringLiteral("size_max_pkt_res"));
    c.accept_bad_checksum = config_->accept_bad_checksum();
    c.interval_scan_dev = s.read_int(kLocal, QStringLiteral("interval_scan_dev"));
    c.time_out_trans = s.read_int(kLocal, QStringLiteral("time_out_trans"));
    c.extra_serial_ports = opt_.extra_serial_ports;
    c.ip_svr = s.read_string(kSvrSimple, QStringLiteral("ip_svr")).trimmed().toStdString();
    c.port_svr = s.read_int(kSvrSimple, QStringLiteral("port"));
    c.broadcast = FBroadcast;
    // The engine's hooks (ready-send, scan tick, results) are the sender's; it
    // sets them on trans() before this call.
    TConfigWrites writes;
    // The link setup reports values it chose in writes; only those present are written back to
    // [local].
    const bool ok = trans_->init_trans(c, &writes);
    TSettings& w = config_->settings();
    if (writes.ip_local) w.write_string(kLocal, QStringLiteral("ip_local"), QString::fromStdString(*writes.ip_local));
    if (writes.param_comm)
        w.write_string(kLocal, QStringLiteral("param_comm"), QString::fromStdString(*writes.param_comm));
    // Copied whether or not the setup succeeded.
    FParam_trans = trans_->param_trans();
    // The relay is wired to the link only when the setup succeeded in relay mode.
    if (ok && FType_trans == kTransRelay) {
        // Relay answers arrive on the link's thread: handed to this thread, in order.
        // free_trans detaches the sink before the session goes, and a call
        // queued for a session that is gone is dropped by Qt.
        TRelaySession* relay = relay_.get();
        trans_->link()->set_sink([relay](TData_rev_dev&& d) {
            // Copies the bytes, so the queued call owns its data after the callback returns.
            QByteArray bytes(reinterpret_cast<const char*>(d.FData.data()), qsizetype(d.FData.size()));
            QMetaObject::invokeMethod(relay, [relay, bytes] { relay->feed(bytes); }, Qt::QueuedConnection);
        });
        auto link = trans_->link();
        relay_->set_send([this, link](const std::string& text, std::function<void(bool)> done) {
            // The relay's text is sent as a task-kind packet; done reports the send's outcome,
            // with this as the call's context.
            link->send_async("", TBytes(text.begin(), text.end()), TSendKind::task, this, std::move(done));
        });
    }
    return ok;
}

void TDM::free_trans() {
    if (relay_) {
        // The session loses its send hook and state before the link is freed, so nothing it sends
        // later reaches a freed link.
        relay_->set_send(nullptr);
        relay_->reset();
    }
    if (trans_) trans_->free_trans();
    FParam_trans.clear();
}

void TDM::start(std::function<void(bool)> done) {
    // The relay session starts from a clean state for each link start.
    if (FType_trans == kTransRelay) relay_->reset();
    trans_->open_async(this, [this, done](bool ok) { on_link_started(ok, done); });
}

void TDM::on_link_started(bool ok, const std::function<void(bool)>& done) {
    // On failure, the mode's warning is shown first; done is called whether or not the link
    // opened.
    if (!ok) {
        const auto w = TTransSetup::start_warning(FType_trans);
        FDialog->show_warning(
            FLanguage->get_message(QString::fromStdString(w.first), QString::fromStdString(w.second)));
    }
    if (done) done(ok);
}

std::string TDM::check_param_comm() {
    TSettings& s = config_->settings();
    const std::string param = s.read_string(kLocal, QStringLiteral("param_comm")).toStdString();
    std::vector<std::string> present = list_serial_ports();
    // Ports named in the options count as present alongside those the system lists.
    present.insert(present.end(), opt_.extra_serial_ports.begin(), opt_.extra_serial_ports.end());
    bool write = false;
    FParam_trans = TTransSetup::check_param_comm(param, present, write);
    // The reconciled text is written back only when the check says it changed.
    if (write) s.write_string(kLocal, QStringLiteral("param_comm"), QString::fromStdString(FParam_trans));
    return FParam_trans;
}

bool TDM::login_local(int type_trans, int type_protocal, std::function<void(bool)> done) {
    // The dialog may press Login again while the link opens: one login at a time.
    if (login_running_) return false;
    // Only relay, LAN and serial are accepted, and a rejected call returns false without calling
    // done. True means done will be called.
    if (type_trans < kTransRelay || type_trans > kTransSerial) return false;
    login_running_ = true;
    login_done_ = std::move(done);
    set_mode(type_trans, type_protocal);
    if (!init_trans()) {
        // When setup fails, the warning and the failed finish happen before this returns true.
        on_link_started(false, [this](bool) { login_finished(false); });
        return true;
    }
    start([this](bool ok) {
        if (!ok) return login_finished(false);
        // LAN and serial: the tree is built from the discovered devices and announced.
        if (FType_trans != kTransRelay) {
            tree_->build_tree_all_device();
            emit tree_changed();
            return login_finished(true);
        }
        // Relay: the login, then the tree load. If either cannot be started, the login finishes as
        // failed. The load's own result is not passed on; once it completes, the login counts as
        // done.
        const bool asked = relay_->login_svr_simple([this](bool logged_in) {
            if (!logged_in) return login_finished(false);
            if (!relay_->load_data_dev_svr_simple([this](bool) { login_finished(true); })) login_finished(false);
        });
        if (!asked) login_finished(false);
    });
    return true;
}

void TDM::login_finished(bool ok) {
    // The flag is cleared before done runs, so done may start another login. On failure the link
    // is freed.
    login_running_ = false;
    if (!ok) free_trans();
    // Emptied before the call, so a second finish calls nothing.
    auto done = std::exchange(login_done_, nullptr);
    if (done) done(ok);
}

bool TDM::save_data_dev_local() {
    if (FType_trans == kTransRelay) return tree_->save_data_dev_local();
    // Server mode and kTransNone write nothing and report success.
    if (FType_trans != kTransLan && FType_trans != kTransSerial) return true;
    TSettings& s = config_->settings();
    const QString section = QStringLiteral("dev_name");
    // One save for all names.
    s.set_autosave(false);
    // A std::function, so the lambda can call itself. It visits every node depth-first and writes
    // each device node as number = name in [dev_name].
    std::function<void(const TNode&)> walk = [&](const TNode& n) {
        for (const auto& c : n.childs) {
            if (js_int(c->attrs, "type", -1) == kNodeDev) {
                const QString no = QString::fromStdString(c->id());
                const QString name = QString::fromStdString(js_str(c->attrs, "name"));
                // A number or name that would break the file is left out.
                if (TSettings::valid_name(no) && TSettings::valid_value(name)) s.write_string(section, no, name);
            }
            walk(*c);
        }
    };
    walk(tree_->root());
    s.set_autosave(true);
    const bool ok = s.save();
    if (!ok) log_write("----save dev_name: cannot write", s.path());
    return ok;
}

// Returns false for an empty or invalid number, no saved name, or a name already equal. For
// example, a saved "Hall" for a node named "LED" renames it and returns true; a second call
// returns false.
bool TDM::apply_dev_name(TNode& dev) const {
    const QString no = QString::fromStdString(dev.id());
    if (no.isEmpty() || !TSettings::valid_name(no)) return false;
    const QString name = config_->settings().read_string(QStringLiteral("dev_name"), no);
    if (name.isEmpty() || name.toStdString() == js_str(dev.attrs, "name")) return false;
    dev.attrs["name"] = name.toStdString();
    return true;
}

bool TDM::save_task_list() {
    // An empty list writes nothing and reports success.
    if (!tasks_ || tasks_->task_list().root().childs.empty()) return true;
    QString err;
    const bool ok = tasks_->save_task_list(Fpath_logs_local, QDate::currentDate(), &err);
    if (!ok) log_write("----save task list:", err);
    return ok;
}

QString TDM::caption(const QString& app_name, const QString& version) const {
    QString c = FLanguage->app_name(app_name) + version;
    // The protocol mark appears only in LAN and serial mode: 1 gives "_TLV", any other value gives
    // "_GPRS".
    if (FType_trans == kTransLan || FType_trans == kTransSerial) c += FType_protocal == 1 ? "_TLV" : "_GPRS";
    if (FType_trans == kTransLan && FBroadcast)
        c += QStringLiteral("    ") + FLanguage->get_message(QStringLiteral("model_broadcast"), QStringLiteral("广播模式"));
    return c;
}

bool TDM::chek_upgrade() const {
    // Needs server mode and [config] upgrade_soft. After that, a client_upgrade value from the
    // server decides, and only exactly 1 allows; without one the check is allowed.
    if (FType_trans != kTransServer || !config_->settings().read_bool(kConfig, QStringLiteral("upgrade_soft")))
        return false;
    // The server may switch the update check off.
    if (FWeb_config.is_object() && FWeb_config.contains("client_upgrade"))
        return js_int(FWeb_config, "client_upgrade") == 1;
    return true;
}

}  // namespace sd

namespace sd {

int TDM::launch_updater(int call_type, qint64 parent_window, const QString& folder) {
    const TSettings& s = config_->settings();
    const QString dir = opt_.app_dir.isEmpty() ? QCoreApplication::applicationDirPath() : opt_.app_dir;
    // The updater speaks Chinese unless another language file is named.
    const QString lang = s.read_string(QStringLiteral("Language"), QStringLiteral("LanguageFile")).trimmed().toLower();
    // Only call_type 0 with a named language file other than chinese.xml passes 1; the name is
    // compared trimmed and lower-cased.
    const int language = call_type == 0 && lang != QLatin1String("chinese.xml") ? 1 : 0;
    TUpdater u(dir, s.read_string(kConfig, QStringLiteral("updater_sha256")));
    return int(u.launch(call_type, parent_window, language, folder));
}

void TDM::deal_data_rev_ws(const std::string& data) {
    // A text taken by hold_push is not handled now. Of the handled ones, only a state push
    // announces the tree.
    if (hold_push(data)) return;
    if (sd::deal_data_rev_ws(*tree_, *tasks_, data) == TPushDealt::state) emit tree_changed();
}

}  // namespace sd
