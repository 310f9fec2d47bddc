#pragma once
// TDM: the application core object, created once before the login dialog and
// kept until the process ends. It owns the configuration, the language
// texts, the editor object, the organisation tree, the task documents, the
// program store and, in the local modes, the link; windows reach all of them
// through it. The work is done by those classes: this object holds them,
// brings the link of the chosen mode up and down, and saves at exit.
//
// Nothing here waits in a nested event loop: link starts, the relay login
// and the relay tree load finish through callbacks on the core's thread.

#include "base/json.h"
#include "core/editor_run/editor_window.h"
#include "core/push/online_refresh.h"
#include "core/push/push_link.h"
#include "device/transport/engine_clock.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sd {

class IDialog;
class TConfig;
class TDB_kx_mysql;
class TDbOrgGateway;
class TInterface_reports;
class TInterface_web;
class TLocalProxy;
class TOrgLoad;
class TLanguage;
class TLED_editor_run;
class TNode;
class TOrgTree;
class TCli_ssdb;
class TProgramStore;
class TProgramStoreWeb;
class TRelaySession;
class TTaskSender;
struct TSendSettings;
class TTasks;
class TTransSetup;

// Working modes (FType_trans).
enum TTypeTrans : int { kTransNone = -1, kTransServer = 0, kTransRelay = 1, kTransLan = 2, kTransSerial = 3 };

// [local] scan_targets: the addresses a LAN scan goes to, separated by commas
// or blanks; anything but an IPv4 address is logged and left out. None: the
// scan is broadcast.
std::vector<std::string> parse_scan_targets(const QString& text);

struct TDMOptions {
    QString data_dir;                      // --data-dir; "" = the executable's folder when writable, else XDG
    QString app_name = QStringLiteral("signdesk");  // names "<app_name>.ini"
    IDialog* dialog = nullptr;             // message boxes; required
    TEditorWindowFactory make_editor_window;  // the editor's window (none: headless)
    std::shared_ptr<IEngineClock> clock;   // the task engine's clock (none: the steady clock)
    // Serial ports taken as present although the system does not list them
    // (pseudo-terminals named by the operator).
    std::vector<std::string> extra_serial_ports;
    // The folder of the updater; "" = the executable's folder.
    QString app_dir;
    // Server mode: the web API's endpoint (".../trans_https") reached
    // directly instead of through the local proxy; "" = start the proxy.
    QString web_endpoint;
    // Server mode: the push channel's URL ("ws://..." or "wss://..."); "" =
    // the one the web URL gives. With the proxy it is what the proxy relays
    // to; with a direct web endpoint the push link connects to it itself.
    QString push_url;
    // Timer, login delay and silence limit of the push link.
    TPushTimings push_timings;
};

class TDM : public QObject {
    Q_OBJECT
public:
    // Runs DataModuleCreate.
    explicit TDM(TDMOptions opt, QObject* parent = nullptr);
    // Runs DataModuleDestroy (when not run before).
    ~TDM() override;
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    void DataModuleCreate();
    // Saves the device names or relay tree and the task list, stops the
    // link and releases the members. Runs once; errors are logged.
    void DataModuleDestroy();

    // --- members ---------------------------------------------------------------
    TConfig& config() { return *config_; }
    TLanguage& language() { return *FLanguage; }
    IDialog& dialog() { return *FDialog; }
    TLED_editor_run& editor() { return *FEditor; }
    TOrgTree& tree() { return *tree_; }
    TTasks& tasks() { return *tasks_; }
    TProgramStore& store();
    TProgramStoreWeb& store_web() { return *store_; }
    TTransSetup& trans() { return *trans_; }
    TRelaySession& relay() { return *relay_; }
    // Sending of the local and relay modes: its hooks are on trans() and it
    // takes the relay's results.
    TTaskSender& sender() { return *sender_; }
    // Server mode: the web API client, the staged organisation load and edits,
    // the gateway client (none before the first server login), the reports client.
    TInterface_web& web() { return *FWeb; }
    // The web client's key-value client ([web] kv_host, kv_port).
    TCli_ssdb& kv() { return *FKv; }
    TOrgLoad& org() { return *org_; }
    TDB_kx_mysql* db() { return FDB.get(); }
    TInterface_reports* reports() { return reports_.get(); }

    // --- folders and files -------------------------------------------------------
    QString FPath;             // the data folder, with a trailing "/"
    QString FPath_pgm;         // "program_ex/"
    QString FPath_templet;     // "templet/"
    QString Fpath_logs_local;  // "logs_local/"
    QString FPath_language;    // [config] dir_language + "/"
    QString FFile_local;       // "local.dev"
    QString FFile_summary;     // "local.txt"

    // --- state -------------------------------------------------------------------
    int FType_trans = kTransNone;  // chosen at login
    int FType_protocal = 1;
    std::string FParam_trans;      // what start hands the link
    QString FUrl_web, Furl_ws, Fhost_ws;
    int FPort_lpc = 18037;
    QString Furl_db, Fuser_db;
    QString FUser;        // server mode: the user logged in
    json FWeb_config;     // server mode: the configuration fetched with the token
    QString FUser_svr_simple;
    bool FbHide_use_user = false;
    int FType_data_svr_simple = 0;
    int FState_load_data = 255;
    json FjsSet_export;
    QByteArray FBin_plan;
    bool FbModel_LV_export = false;
    bool FBroadcast = false;
    int Ftype_audio = 0;
    json FData_save = json::object();

    // --- operations ------------------------------------------------------------------
    QString get_section() const;
    void seturl_web(const QString& url, bool bWrite_config);
    // [data_last] key = value.
    bool save_config(const QString& key, const QString& value);
    // Keeps a JSON value under key for the export (and in [data_last] when asked).
    void save_data(const QString& key, const QString& value, bool bSave_config);

    // The relay login's user and password; only the password's MD5 is kept.
    void set_relay_login(const QString& user, const QString& password);
    // [svr_simple] user and the password's digest, written for the next start.
    bool save_relay_login();

    // Login step of the local modes: the mode and protocol, written to
    // [config]; the editor told which device kind it edits.
    void set_mode(int type_trans, int type_protocal);
    // Builds link, protocol front and task engine for the mode (after
    // free_trans); writes what it decided (ip_local, param_comm) back.
    bool init_trans();
    void free_trans();
    // Opens the link; done(ok) follows on this thread. A failure shows the
    // mode's warning first.
    void start(std::function<void(bool)> done);
    // The configured serial ports reconciled with those present: the text
    // for the link; saved to [local] param_comm when it changed.
    std::string check_param_comm();

    // The login of a local mode: set_mode, init_trans, start and (relay) the
    // relay login, then the device tree of the mode (discovery's root, or the
    // relay's tree). done(ok); false when a login is already running.
    bool login_local(int type_trans, int type_protocal, std::function<void(bool)> done);
    bool login_running() const { return login_running_; }

    // --- server mode ---------------------------------------------------------------------
    // The whole server login: the local proxy (or the direct endpoint), the
    // base configuration, the gateway login with the user's data, the web
    // token and the configuration with it. Runs to its end before it returns
    // (each request waits with events running and user input held back);
    // done(ok) is called before the return. False without calling done when a
    // login is already running.
    bool login_svr(const QString& user, const QString& pwd, std::function<void(bool)> done);
    // The same with the password's MD5 (hex) only: a remembered login.
    bool login_svr_md5(const QString& user, const QString& md5, std::function<void(bool)> done);
    // After the operator changed the password on the server: the digest kept
    // for renewals follows and the web token is asked again with it.
    bool password_changed(const QString& new_pwd);
    // The gateway login and the user's own unit (state 0).
    bool login_db(const QString& user, const QString& pwd);
    // The user's type from the gateway login; 255 after a message box.
    int login_and_get_user_type(const QString& user, const QString& pwd);
    // The web token for the user of login_db (one more try when no reply came).
    bool login_web();
    // Makes sure the local proxy runs; its port, 0 when it did not start.
    int start_lpc(bool bRestart);
    // How the web client reaches the server: the direct endpoint when one is
    // set, else through the local proxy. False when neither is available.
    bool connect_web();
    // "http://<host>:<port>/<path>" for a configured host, or the text as it
    // stands when it is a URL already.
    static QString service_url(const QString& host_or_url, int port, const QString& path);

    // Device names (LAN, serial) or the relay tree, written now.
    bool save_data_dev_local();
    // LAN and serial: a device that discovery added gets the name saved for
    // its number at an earlier exit, if any. True when it was renamed.
    bool apply_dev_name(TNode& dev) const;
    // The task list of the run into "logs_local/<today>.txt".
    bool save_task_list();

    // --- sending (the sender's, in the mode chosen at login) -------------------------
    // A command document {"cmd":{...}} to the checked devices.
    bool send_task(const std::string& key, const std::string& strData, int type_task_ex, const std::string& param_show);
    // Stored programs {"childs":[{"type":1,"id","name"}]} to the checked devices.
    bool send_task_multi(const json& jsPgm);
    // The first result of the current tasks once they finished.
    std::string get_ret();

    // A text of the push link (server mode), handled on the core's thread:
    // task progress to the tasks, device states to the tree.
    void deal_data_rev_ws(const std::string& data);

    // Window caption: application name, version, protocol and broadcast marks.
    QString caption(const QString& app_name, const QString& version) const;

    // Whether the updater may look for a new version after a login.
    bool chek_upgrade() const;
    // Starts the updater when it passes its check ([config] updater_sha256
    // or its digest file); the check's result (an int of TUpdaterCheck).
    int launch_updater(int call_type, qint64 parent_window, const QString& folder = QString());

    // --- server mode: online state and counts ----------------------------------------
    // Online states of the organisation's devices; in server mode asked in
    // pieces of FOnline_piece numbers, the program counts after them, the tree
    // announced once. Relay mode asks the relay. done(count online) follows
    // (in server mode before the return); a call while a refresh runs joins
    // it. False without calling done in the local modes or when the relay is busy.
    bool refresh_online(std::function<void(int)> done);
    bool online_refresh_running() const { return online_running_; }
    // Server mode: the states of the given devices (all when empty); how many
    // the web API called online. The root's "count_online" is recounted.
    int refresh_online_from_svr_dev(const std::string& ids);
    // Server mode: "count_pgm" of the given devices (all when empty), asked
    // in batches; the number of requests.
    int refresh_count_pro(const std::string& ids);
    int Fstate_refresh_online = 0;  // 1 while a refresh runs
    size_t FOnline_piece = kOnlinePiece;  // device numbers per online request

private:
    void finish_online(int count);
    bool online_running_ = false;
    std::vector<std::function<void(int)>> online_waiters_;

signals:
    // The organisation tree was replaced or its states changed.
    void tree_changed();

private:
    void build_paths();
    TSendSettings send_settings() const;
    void read_settings();
    void load_saved_tasks();
    void on_link_started(bool ok, const std::function<void(bool)>& done);
    void login_finished(bool ok);

    TDMOptions opt_;
    bool created_ = false;
    bool destroyed_ = false;
    bool login_running_ = false;
    std::function<void(bool)> login_done_;
    std::string pwd_md5_svr_simple_;
    bool login_svr_run(const QString& user, const QString& md5);
    bool login_db_md5(const QString& user, const QString& md5);
    int user_type_md5(const QString& user, const QString& md5);
    void setup_reports(const json& config);
    QString Fpwd_db;           // [dbapi] pwd, never logged
    std::string FPwd_md5;      // server login: only the digest is kept
    int FType_user = 2;

    IDialog* FDialog = nullptr;
    std::unique_ptr<TConfig> config_;
    std::unique_ptr<TLanguage> FLanguage;
    std::unique_ptr<TLED_editor_run> FEditor;
    std::unique_ptr<TOrgTree> tree_;
    std::unique_ptr<TTasks> tasks_;
    // Local files, or the server's store after login_svr.
    std::unique_ptr<TProgramStoreWeb> store_;
    std::unique_ptr<TTransSetup> trans_;
    std::unique_ptr<TRelaySession> relay_;
    // After trans_ and relay_: released before the link it sends on and the
    // session that hands it the relay's results.
    std::unique_ptr<TTaskSender> sender_;
    std::unique_ptr<TInterface_web> FWeb;
    std::unique_ptr<TCli_ssdb> FKv;
    std::unique_ptr<TInterface_reports> reports_;
    std::unique_ptr<TLocalProxy> proxy_;
    std::unique_ptr<TDB_kx_mysql> FDB;
    std::unique_ptr<TDbOrgGateway> org_gw_;
    std::unique_ptr<TOrgLoad> org_;

    // --- server mode: sending and push -------------------------------------------------
public:
    // send_task / send_task_multi in server mode: through the web API. The
    // tasks the server made are recorded; a request that fails or is refused
    // is recorded as a failed task after its message.
    bool send_task_svr(const std::string& key, const std::string& strData, int type_task_ex,
                       const std::string& param_show);
    bool send_task_multi_svr(const json& jsPgm);
    // Waiting tasks of the checked devices dropped on the server.
    bool clear_task_svr();
    // Asks the server again about the unfinished tasks of the task list;
    // false (the task list window's update callback).
    bool update_list_task(const json& jsKey = json());
    // One page of the server's command or program records into the history.
    bool update_history_cmd(const json& jsKey);
    bool update_history_pgm(const json& jsKey);
    // The push link, made by a server login; null before.
    TPushLink* push_link() const { return push_.get(); }
    // Where the push link connects (the proxy's "/ws" or the push URL).
    QUrl push_link_url() const;
    void stop_push_link();

signals:
    void push_state_changed(int state);

private:
    void start_push_link();
    void on_push_state(int state);
    void requery_after_reconnect(int attempt);
    // get_task_by_ids for the unfinished tasks; false when a request got no reply.
    bool requery_unfinished();
    QString svr_msg(const char* key, const char* zh) const;
    std::unique_ptr<TPushLink> push_;
    // While a sending waits for the server's reply, pushes about the tasks it
    // makes can come first: they are held and handled once the tasks exist.
    bool hold_push(const std::string& data);
    void release_pushes();
    bool holding_pushes_ = false;
    std::vector<std::string> held_pushes_;
    bool push_was_logged_in_ = false;
    bool requery_running_ = false;
};

}  // namespace sd
