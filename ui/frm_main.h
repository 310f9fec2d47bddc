#pragma once
// TfrmMain: the operator's main window. The device list on the left, the
// program pages and the task list on the right, and the menus: system,
// command, management, report, language and help. Every device command works
// on the devices checked in the device list.

#include "base/json.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QTreeView;

namespace sd {

class TDM;
class TfrmInput;
class TfrmList_dev;
class TfrmList_task;
class TNodeDoc;
class TTaskListView;
class TVST_json;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // The input box (prompt, default text, password) -> the text, or nothing on Cancel.
    using TInputBox = std::function<std::optional<QString>(const QString&, const QString&, bool)>;
    // Chooses a file to read; "" when none was chosen.
    using TFileChooser = std::function<QString()>;

    explicit TfrmMain(TDM& dm, QWidget* parent = nullptr);
    ~TfrmMain() override;

    TfrmList_dev& list_dev() { return *list_dev_; }
    TVST_json& tree_model();
    TTaskListView& task_list() { return *tasks_; }
    // The docked task list with its search and (server mode) refresh query.
    TfrmList_task& task_panel() { return *task_panel_; }
    QTreeView& tree_view();
    TfrmInput& input() { return *input_; }
    // A menu item by its object name ("miTiming", "miHistory_cmd", ...).
    QAction* menu_item(const QString& name) const;
    QMenu* language_menu() const { return miLanguage_; }
    // The history window (created on first use), or null.
    TfrmList_task* history(bool programs) const { return programs ? history_pgm_ : history_cmd_; }

    // Replaces the modal input box and file chooser (scripted tests).
    void set_input_box(TInputBox fn) { input_box_ = std::move(fn); }
    void set_file_chooser(TFileChooser fn) { choose_file_ = std::move(fn); }
    // The user's rank in server mode (0 super administrator ... 3 normal user).
    void set_user_type(int type) { user_type_ = type; }

    // The stored program id to the checked devices; false (and nothing sent)
    // when no device is checked, the program is unknown or the sending failed.
    bool send_program(const std::string& id_pgm);
    // Sets the clock of the checked devices to this computer's.
    bool sync_time();
    // Asks the devices to answer now: at each address given, else where the
    // link's scan goes. LAN only.
    bool scan(const QStringList& targets = {});
    // The stored programs as (id, "group / name").
    std::vector<std::pair<std::string, QString>> programs() const;

    // Runs the menu item of that name; false when it is unknown.
    bool run_item(const QString& name);
    // Server mode: the old password checked by the server, then the new one's
    // digest stored for the user; false after the message saying why.
    bool change_password(const QString& old_pwd, const QString& new_pwd);
    // The push link's state text in the status pane.
    QString push_state_text() const;

public slots:
    // The push link's state (kPushNone, kPushConnected, kPushLoggedIn,
    // kPushError) shown in the status pane.
    void set_push_state(int state);
public:

    // Menu visibility, decided once; the language menu is built again.
    void init_menus();
    void update_caption();
    void update_broadcast_caption();
    // Every text of this window and the windows it holds, from the current
    // language document.
    void loadlanguage();
    // Loads a language file and changes every open window's texts at once;
    // false (with a warning) when the file cannot be used.
    bool on_language_click(const QString& xmlname);
    void show_language_chose();

signals:
    // The language changed: every window reads its texts again.
    void language_changed();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void build_menus();
    // The program store's busy notice: the text in the status pane and a wait cursor.
    std::shared_ptr<void> busy_notice(const QString& text);
    void build_language_menu();
    void build_layout();
    void init_splitters();
    void splitter_menu(QSplitter* s, const QPoint& at);
    void set_splitters_locked(bool locked);
    void tree_reloaded();

    // The checked devices into the tree's selection; their generation flags
    // (0x10 older cards, 0x20 TLV cards), 0 when none (with a message when bNotify).
    int take_checked(bool bNotify);
    bool send(const char* key, const json& doc, int type_task);
    bool confirm_op(const QString& op);
    std::optional<QString> ask_input(const QString& prompt, const QString& def, bool password);
    // An access code asked once per run; the setting holds the code.
    bool check_access(bool& given, const char* key);
    void not_available();
    void show_history(bool programs);
    void about();
    void toggle_broadcast();
    bool set_param_svr(int open);
    void set_baudrate();
    void send_test();
    void send_data_bin();
    QString msg(const char* key, const char* zh) const;

    TDM& dm_;
    TfrmList_dev* list_dev_;
    TTaskListView* current_;
    TfrmList_task* task_panel_;
    TTaskListView* tasks_;
    TfrmInput* input_;
    class TfrmModify_pwd* modify_pwd_ = nullptr;
    class TfrmDel_log_user* del_log_user_ = nullptr;
    TfrmList_task* history_cmd_ = nullptr;
    TfrmList_task* history_pgm_ = nullptr;
    std::unique_ptr<TNodeDoc> history_doc_cmd_;
    std::unique_ptr<TNodeDoc> history_doc_pgm_;
    QTabWidget* pcProgram_;
    QSplitter* splitter1_;
    QSplitter* splitter2_;
    QLabel* lbStatus_;
    QLabel* lbPush_ = nullptr;
    int FState_WS = 0;
    std::map<QString, QAction*> items_;
    std::map<QString, QMenu*> menus_;
    QMenu* miLanguage_ = nullptr;
    QActionGroup* language_group_ = nullptr;
    QAction* acScan_ = nullptr;
    TInputBox input_box_;
    TFileChooser choose_file_;

    QString FAppname;
    int FBaudrate_def = 115200;
    int user_type_ = 3;
    bool FbChecked_upgrade = false;
    bool FbChecked_param_dev = false;
    bool FbChecked_param_svr = false;
    bool shown_ = false;
};

}  // namespace sd
