/*
 * Builds the main window: the device tree, the current-task page and the docked task panel inside
 * two splitters, with a menu bar built from the kMenus table. Each menu item carries its table
 * name, and run_item dispatches on that name. Each command first takes the checked devices into
 * the core with take_checked and then asks the core to send. The constructor hooks the core's
 * notices (tree, push state, busy notices, task documents) and the destructor unhooks them.
 * loadlanguage passes a language change on to every owned window and list.
 */
#include "ui/frm_main.h"

#include "base/dialog.h"
#include "base/json.h"
#include "base/codepage.h"
#include "base/log.h"
#include "base/md5.h"
#include "base/node_doc.h"
#include "base/settings.h"
#include "core/config/config.h"
#include "core/dm/dm.h"
#include "core/language/language.h"
#include "core/org_load/org_load.h"
#include "core/push/push_link.h"
#include "core/send/task_sender.h"
#include "core/store/program_store.h"
#include "core/store/program_store_web.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "device/transport/link_setup.h"
#include "ui/frm_input.h"
#include "ui/frm_list_dev.h"
#include "ui/frm_list_task.h"
#include "ui/login/frm_del_log_user.h"
#include "ui/login/frm_modify_pwd.h"
#include "ui/menu_visibility.h"
#include "ui/task_history.h"
#include "ui/dialogs/tree_actions.h"
#include "ui/task_list_view.h"
#include "ui/tree_icons.h"
#include "ui/vst_json.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

namespace sd {

namespace {

// The "type" attribute value that marks a program node, both in the store's summary and in the
// list send_program builds.
constexpr int kProgramNode = 1;
// A plan file is read whole; anything larger is not a plan.
constexpr qint64 kMaxPlanBytes = 16 * 1024 * 1024;
// Names shown in a confirmation before "...".
constexpr int kNamesShown = 10;

// The menus and their items in order; "-" is a plain separator, kSepMode and
// kSepComm the separators the visibility decides on.
struct TMenuDef {
    // Each item name is at once the action's object name, its key in items_, its text key
    // "frmMain/<name>" and the name run_item dispatches on.
    const char* name;
    std::vector<const char*> items;
};
const TMenuDef kMenus[] = {
    {"miSystem", {"miUser", "miClear_user", "-", "miBroadcast", "miComm", "-", "miQuit"}},
    {"miCommand",
     {"acScan", "acCheck_all", "acUncheck_all", "acSend_pgm", "-", "miTiming", "miDel_all", "miOpen_screen",
      "miClose_screen", "miClear_task", "miPower", "miLight", "miParam_dev", "miSync", "miRate_star", "miDel_pgms",
      "miDel_insert", "miDel_alarm", "miRead_imsi", "sepComm", "miGprs", "miNet_dev", "miWifi", "miParam_svr",
      "miParam_svr_v4", "sepMode", "miModel_svr", "miModel_local", "miId_dev", "miUpgrade_dev", "-", "miExpend",
      "miStatus_led", "mibaudrate", "miTest", "miSend_data_bin"}},
    {"miManage", {"miM_user", "miM_diy", "miHistory_cmd", "miHistory_pgm"}},
    {"miReport", {"miOn_off_line", "miLog", "miLog_upgrade"}},
    {"miLanguage", {}},
    {"miHelp", {"miAbout", "miUpgrade"}},
};

// Commands sent as they are: key, document, task type.
struct TPlainCommand {
    // Each entry's document is parsed at every use and sent to the checked devices with its key
    // and task type unchanged.
    const char* item;
    const char* key;
    const char* doc;
    int type_task;
};
const TPlainCommand kPlainCommands[] = {
    {"miTiming", "timing", R"({"cmd":{"timing":1}})", 0},
    {"miOpen_screen", "power", R"({"cmd":{"power":{"type":1}}})", 1},
    {"miClose_screen", "power", R"({"cmd":{"power":{"type":0}}})", 0},
    {"miDel_insert", "cancel", R"({"cmd":{"cancel":"insert"}})", 1},
    {"miDel_alarm", "cancel", R"({"cmd":{"cancel":"alarm"}})", 2},
    {"miRead_imsi", "imsi", R"({"cmd":{"get":"imsi"}})", 129},
};

// Items whose windows arrive later: they answer with a notice for now.
const char* const kLaterItems[] = {
    "miComm",   "miPower",  "miLight",    "miDel_pgms",
    "miGprs",      "miNet_dev",    "miWifi",   "miExpend",     "miStatus_led", "miM_user",
    "miM_diy",     "miOn_off_line",
};

// Walks the tree depth first. Any node that is not a program is treated as a group, and only the
// nearest group's name prefixes a program. For example, root → "A" → "B" → program "p" gives "B /
// p", and a top-level program "p" gives just "p".
void collect_programs(const TNode& n, const QString& group, std::vector<std::pair<std::string, QString>>& out) {
    for (const auto& c : n.childs) {
        const QString name = QString::fromStdString(js_str(c->attrs, "name"));
        if (js_int(c->attrs, "type", -1) == kProgramNode)
            out.emplace_back(c->id(), group.isEmpty() ? name : group + QStringLiteral(" / ") + name);
        else
            collect_programs(*c, name, out);
    }
}

}  // namespace

// build_layout must run before the menus and splitters, which use its widgets. input_box_ and
// choose_file_ are hooks: ask_input and send_data_bin go through them, not through the dialogs
// directly.
TfrmMain::TfrmMain(TDM& dm, QWidget* parent) : QMainWindow(parent), dm_(dm) {
    setObjectName(QStringLiteral("frmMain"));
    FAppname = dm.language().app_name(QStringLiteral("signdesk"));
    // The default baud rate offered by set_baudrate, from [local] baudrate, otherwise 115200.
    FBaudrate_def = dm.config().settings().read_int(QStringLiteral("local"), QStringLiteral("baudrate"), 115200);
    input_ = new TfrmInput(dm.dialog(), dm.language(), this);
    input_box_ = [this](const QString& prompt, const QString& def, bool password) {
        return input_->input_box(prompt, def, password);
    };
    choose_file_ = [this] { return QFileDialog::getOpenFileName(this); };

    build_layout();
    build_menus();
    init_menus();
    init_splitters();

    // The core's notices. The tree's nodes are read by pointer, so the model
    // is reset in the same call that reports a change, never later.
    connect(&dm, &TDM::tree_changed, this, &TfrmMain::tree_reloaded);
    connect(&dm, &TDM::push_state_changed, this, &TfrmMain::set_push_state);
    if (const TPushLink* link = dm.push_link()) set_push_state(link->state());
    // These callbacks capture this, so the destructor clears each of them.
    dm.sender().set_on_dev_changed([this] { tree_reloaded(); });
    dm.store_web().set_busy_notice([this](const QString& text) { return busy_notice(text); });
    // A document change reaches both task lists and any history window already opened.
    dm.tasks().set_on_changed([this](int which) {
        current_->changed(which);
        tasks_->changed(which);
        if (history_cmd_) history_cmd_->changed(which);
        if (history_pgm_) history_pgm_->changed(which);
    });
    loadlanguage();
    tree_reloaded();
    resize(1100, 720);
}

// The explicit deletes run before the members are destroyed. Left to Qt, the history windows, as
// children, would only be deleted in the base destructor, after the history documents they read
// are gone.
TfrmMain::~TfrmMain() {
    // The core object outlives the window.
    dm_.sender().set_on_dev_changed({});
    dm_.store_web().set_busy_notice({});
    dm_.tasks().set_on_changed({});
    // The history windows read documents this window owns.
    delete history_cmd_;
    delete history_pgm_;
}

TVST_json& TfrmMain::tree_model() { return list_dev_->model(); }
QTreeView& TfrmMain::tree_view() { return list_dev_->tree_view(); }

QAction* TfrmMain::menu_item(const QString& name) const {
    const auto it = items_.find(name);
    return it == items_.end() ? nullptr : it->second;
}

QString TfrmMain::msg(const char* key, const char* zh) const {
    return dm_.language().get_message(QString::fromLatin1(key), QString::fromUtf8(zh));
}

// --- layout --------------------------------------------------------------------

void TfrmMain::build_layout() {
    list_dev_ = new TfrmList_dev(dm_, this);
    // The view shows the filter proxy, so each index is mapped back to the source model before its
    // node is read.
    install_tree_actions(list_dev_->tree_view(), dm_, [this](const QModelIndex& i) {
        return list_dev_->model().node(list_dev_->filter().mapToSource(i));
    })->set_import_numbers([this] { return list_dev_->import_numbers(); });
    current_ = new TTaskListView(dm_.tasks(), dm_.language(), true, this);
    current_->setObjectName(QStringLiteral("tvTask_cur"));
    // The task list of the run; in server mode its refresh asks the server
    // about the tasks not finished yet.
    const bool server = dm_.FType_trans == kTransServer;
    TfrmList_task::TUpdateList update;
    // Outside server mode there is no update callback, so the panel's refresh only redraws.
    if (server) update = [this](const json& query) { dm_.update_list_task(query); };
    task_panel_ = new TfrmList_task(
        dm_.language(), [this]() -> const TNodeDoc* { return &dm_.tasks().task_list(); }, std::move(update), 1, server, this);
    task_panel_->setObjectName(QStringLiteral("frmList_task_main"));
    // The panel's refresh button is shown only in server mode, where refreshing asks the server.
    task_panel_->set_docked(server);
    // tasks_ points into the panel, which owns the view.
    tasks_ = &task_panel_->list();
    tasks_->setObjectName(QStringLiteral("tvTask_list"));
    // The program pages; until the program list docks here the current tasks
    // of the last sending have the page.
    pcProgram_ = new QTabWidget(this);
    pcProgram_->setObjectName(QStringLiteral("pcProgram"));
    pcProgram_->addTab(current_, QString());

    splitter2_ = new QSplitter(Qt::Vertical, this);
    splitter2_->setObjectName(QStringLiteral("splitter2"));
    splitter2_->addWidget(pcProgram_);
    splitter2_->addWidget(task_panel_);
    splitter2_->setStretchFactor(0, 72);
    splitter2_->setStretchFactor(1, 28);
    splitter1_ = new QSplitter(Qt::Horizontal, this);
    splitter1_->setObjectName(QStringLiteral("splitter1"));
    splitter1_->addWidget(list_dev_);
    splitter1_->addWidget(splitter2_);
    splitter1_->setStretchFactor(0, 35);
    splitter1_->setStretchFactor(1, 65);
    for (QSplitter* s : {splitter1_, splitter2_}) s->setHandleWidth(10);
    setCentralWidget(splitter1_);
    lbStatus_ = new QLabel(this);
    lbStatus_->setObjectName(QStringLiteral("lbStatus"));
    statusBar()->addWidget(lbStatus_, 1);
    lbPush_ = new QLabel(this);
    lbPush_->setObjectName(QStringLiteral("lbPush"));
    // Only server mode has a push link.
    lbPush_->setVisible(dm_.FType_trans == kTransServer);
    statusBar()->addPermanentWidget(lbPush_);
}

// Any state other than the three named ones, including the initial one, reads as not connected.
QString TfrmMain::push_state_text() const {
    switch (FState_WS) {
    case kPushConnected: return msg("link_svr_connected", "推送已连接");
    case kPushLoggedIn: return msg("link_svr_ok", "服务器连接正常");
    case kPushError: return msg("link_svr_err", "推送连接异常");
    default: return msg("link_svr_none", "推送未连接");
    }
}

void TfrmMain::set_push_state(int state) {
    FState_WS = state;
    lbPush_->setText(push_state_text());
    // Shown whenever a state arrives, even though build_layout hides the label outside server
    // mode.
    lbPush_->show();
}

// The old password is checked by logging in again with it. Only after that check, and after the
// user record is stored, is the core told the new password.
bool TfrmMain::change_password(const QString& old_pwd, const QString& new_pwd) {
    if (dm_.FType_trans != kTransServer || dm_.FUser.isEmpty()) {
        not_available();
        return false;
    }
    // A wrong old password gets the gateway's own message.
    if (dm_.login_and_get_user_type(dm_.FUser, old_pwd) == 255) return false;
    json user = json::object();
    user["name"] = dm_.FUser.toStdString();
    // The new password is stored as the md5 hex of its text in the code page.
    user["pwd_md5"] = md5_hex(to_codepage(new_pwd));
    if (!dm_.org().addorset_user(2, user)) {
        dm_.dialog().show_error(msg("failed_modify_pwd", "密码修改失败"));
        return false;
    }
    // The web token's renewals need the new digest.
    dm_.password_changed(new_pwd);
    dm_.dialog().show_info(msg("succ_modify_pwd", "密码修改成功"));
    return true;
}

void TfrmMain::init_splitters() {
    // Each saved position is the first pane's size, and the second pane gets the rest, at least 1.
    // For example, H 400 with a width of 1100 gives {400, 700}. A position of 0 or below leaves
    // Qt's layout as it is.
    const TSettings& s = dm_.config().settings();
    const int h = s.read_int(QStringLiteral("FormSetting"), QStringLiteral("HPosition"), 0);
    const int v = s.read_int(QStringLiteral("FormSetting"), QStringLiteral("VPosition"), 0);
    if (h > 0) splitter1_->setSizes({h, qMax(1, width() - h)});
    if (v > 0) splitter2_->setSizes({v, qMax(1, height() - v)});
    set_splitters_locked(s.read_bool(QStringLiteral("FormSetting"), QStringLiteral("LockSplitter"), true));
    for (QSplitter* sp : {splitter1_, splitter2_}) {
        // Handle 1 is the only handle between the two panes of each splitter.
        QSplitterHandle* bar = sp->handle(1);
        bar->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(bar, &QWidget::customContextMenuRequested, this,
                [this, sp, bar](const QPoint& at) { splitter_menu(sp, bar->mapToGlobal(at)); });
    }
}

void TfrmMain::set_splitters_locked(bool locked) {
    // A disabled handle cannot be dragged, so a locked layout keeps its sizes.
    for (QSplitter* sp : {splitter1_, splitter2_}) sp->handle(1)->setEnabled(!locked);
}

void TfrmMain::splitter_menu(QSplitter*, const QPoint& at) {
    TSettings& s = dm_.config().settings();
    // The icons mark the current state. Locking also saves the current first-pane sizes, which
    // init_splitters restores next time. Unlocking saves only the flag.
    const bool locked = s.read_bool(QStringLiteral("FormSetting"), QStringLiteral("LockSplitter"), true);
    QMenu menu(this);
    QAction* lock = menu.addAction(tree_icon(locked ? TTreeIcon::selected : TTreeIcon::unselected),
                                   dm_.language().text(QStringLiteral("frmMain/miLock")));
    QAction* unlock = menu.addAction(tree_icon(locked ? TTreeIcon::unselected : TTreeIcon::selected),
                                     dm_.language().text(QStringLiteral("frmMain/miUnlock")));
    QAction* chosen = menu.exec(at);
    if (chosen == lock) {
        set_splitters_locked(true);
        s.write_bool(QStringLiteral("FormSetting"), QStringLiteral("LockSplitter"), true);
        s.write_int(QStringLiteral("FormSetting"), QStringLiteral("HPosition"), splitter1_->sizes().value(0));
        s.write_int(QStringLiteral("FormSetting"), QStringLiteral("VPosition"), splitter2_->sizes().value(0));
    } else if (chosen == unlock) {
        set_splitters_locked(false);
        s.write_bool(QStringLiteral("FormSetting"), QStringLiteral("LockSplitter"), false);
    }
}

// --- menus -----------------------------------------------------------------------

void TfrmMain::build_menus() {
    // A "-" adds a separator that is not kept. A "sep…" name adds a separator stored in items_, so
    // init_menus can hide it. Every other name gets an action that calls run_item with that name.
    for (const TMenuDef& m : kMenus) {
        QMenu* menu = menuBar()->addMenu(QString());
        menu->setObjectName(QString::fromLatin1(m.name));
        menus_[menu->objectName()] = menu;
        for (const char* item : m.items) {
            const QString name = QString::fromLatin1(item);
            if (name == QLatin1String("-")) {
                menu->addSeparator();
                continue;
            }
            QAction* a = name.startsWith(QLatin1String("sep")) ? menu->addSeparator() : menu->addAction(QString());
            a->setObjectName(name);
            items_[name] = a;
            if (!a->isSeparator()) connect(a, &QAction::triggered, this, [this, name] { run_item(name); });
        }
    }
    miLanguage_ = menus_[QStringLiteral("miLanguage")];
    acScan_ = items_[QStringLiteral("acScan")];
}

void TfrmMain::init_menus() {
    build_language_menu();
    // Only items listed by menu_item_names() and the two named separators take their visibility
    // from menu_visibility. Every other item stays visible.
    const std::set<QString> on =
        menu_visibility(dm_.FType_trans, dm_.FType_protocal, user_type_, dm_.config().settings());
    const QStringList& decided = menu_item_names();
    for (auto& [name, action] : items_) {
        if (decided.contains(name) || name == kSepMode || name == kSepComm) action->setVisible(on.count(name) > 0);
    }
    // Scanning exists only in LAN mode. Elsewhere the item is shown but disabled.
    acScan_->setEnabled(dm_.FType_trans == kTransLan);
    // A menu left without a visible item is not shown at all.
    for (auto& [name, menu] : menus_) {
        // The language menu is filled from the language files and is never hidden here.
        if (menu == miLanguage_) continue;
        bool any = false;
        for (QAction* a : menu->actions()) any = any || (a->isVisible() && !a->isSeparator());
        menu->menuAction()->setVisible(any);
    }
}

void TfrmMain::build_language_menu() {
    // The old group and its actions are dropped before the menu is filled again from the language
    // folder, so repeated calls do not pile up entries.
    miLanguage_->clear();
    delete language_group_;
    language_group_ = new QActionGroup(this);
    language_group_->setExclusive(true);
    for (const TLanguageInfo& info : list_languages(dm_.FPath_language)) {
        QAction* a = miLanguage_->addAction(info.name);
        // The object name is "mi" plus the file's base name, for example "mien" for en.xml. Both
        // show_language_chose and on_language_click match on it.
        a->setObjectName(QStringLiteral("mi") + QFileInfo(info.file).completeBaseName());
        a->setCheckable(true);
        a->setIcon(tree_icon(TTreeIcon::unselected));
        language_group_->addAction(a);
        const QString file = info.file;
        connect(a, &QAction::triggered, this, [this, file] { on_language_click(file); });
    }
    show_language_chose();
}

void TfrmMain::show_language_chose() {
    const QList<QAction*> entries = language_group_->actions();
    // Once an entry is checked it is left as it is. The saved [config] language decides only while
    // nothing is checked.
    for (QAction* a : entries)
        if (a->isChecked()) return;
    const QString current = dm_.config().settings().read_string(QStringLiteral("config"), QStringLiteral("language"));
    const QString name = QStringLiteral("mi") + QFileInfo(current).completeBaseName();
    for (QAction* a : entries) {
        const bool on = a->objectName() == name;
        a->setChecked(on);
        a->setIcon(tree_icon(on ? TTreeIcon::selected : TTreeIcon::unselected));
    }
}

bool TfrmMain::on_language_click(const QString& xmlname) {
    const QString name = QStringLiteral("mi") + QFileInfo(xmlname).completeBaseName();
    // The marks move to the clicked entry before loading. If loading fails they stay there, and a
    // warning tells the operator.
    for (QAction* a : language_group_->actions()) {
        const bool on = a->objectName() == name;
        a->setChecked(on);
        a->setIcon(tree_icon(on ? TTreeIcon::selected : TTreeIcon::unselected));
    }
    QString err;
    if (!dm_.language().load_language(xmlname, &err)) {
        log_write("load_language failed:", xmlname.toStdString(), err.toStdString());
        dm_.dialog().show_warning(msg("abnormal_language", "语言包异常,请更新语言包,系统将默认使用简体中文"));
        return false;
    }
    // Dialog captions and the language texts held in the device and task documents are renewed
    // before the window's own texts.
    dm_.dialog().set_captions(dm_.language().text(QStringLiteral("message/captions_dialog")));
    // The texts kept in the device and task documents follow the language too.
    dm_.tree().update_language_data_dev();
    dm_.tasks().update_language_data_task_all();
    loadlanguage();
    lbStatus_->setText(msg("link_svr_ok", "服务器连接正常"));
    return true;
}

void TfrmMain::loadlanguage() {
    const TLanguage& l = dm_.language();
    // The previous name is the fallback, so a language without an app name keeps the one shown.
    FAppname = l.app_name(FAppname.isEmpty() ? QStringLiteral("signdesk") : FAppname);
    for (auto& [name, menu] : menus_) menu->setTitle(l.text(QStringLiteral("frmMain/") + name));
    for (auto& [name, action] : items_)
        if (!action->isSeparator()) action->setText(l.text(QStringLiteral("frmMain/") + name));
    pcProgram_->setTabText(0, l.get_message(QStringLiteral("task_cur"), QStringLiteral("当前任务")));
    // update_broadcast_caption runs after the item loop, so its on/off text replaces the plain
    // text the loop gave miBroadcast.
    update_caption();
    update_broadcast_caption();
    input_->loadlanguage();
    lbPush_->setText(push_state_text());
    if (modify_pwd_) modify_pwd_->loadlanguage();
    if (del_log_user_) del_log_user_->loadlanguage();
    list_dev_->loadlanguage();
    current_->loadlanguage();
    task_panel_->loadlanguage();
    current_->refresh();
    for (TfrmList_task* h : {history_cmd_, history_pgm_}) {
        if (!h) continue;
        h->loadlanguage();
        h->setWindowTitle(l.get_public(h == history_cmd_ ? QStringLiteral("history_cmd") : QStringLiteral("history_pgm"),
                                       h == history_cmd_ ? QStringLiteral("指令历史") : QStringLiteral("节目历史")));
    }
    show_language_chose();
    // Emitted last, after every owned window has its new texts.
    emit language_changed();
}

void TfrmMain::update_caption() {
    setWindowTitle(dm_.caption(FAppname, QStringLiteral(" V") + QStringLiteral(SIGNDESK_VERSION)));
}

void TfrmMain::update_broadcast_caption() {
    const TLanguage& l = dm_.language();
    // The word is the action the item would take: "close" while broadcast is on, "open" while it
    // is off.
    const QString state = dm_.FBroadcast ? l.get_public(QStringLiteral("close"), QStringLiteral("关闭"))
                                         : l.get_public(QStringLiteral("open"), QStringLiteral("开启"));
    items_[QStringLiteral("miBroadcast")]->setText(state + l.get_public(QStringLiteral("model_broadcast"), QStringLiteral("广播模式")));
}

void TfrmMain::tree_reloaded() { list_dev_->tree_reloaded(); }

void TfrmMain::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Only the first show asks. The zero-delay timer starts the refresh after this show event
    // returns.
    if (shown_) return;
    shown_ = true;
    // The online states and program counts of the tree the login loaded,
    // asked once the window is drawn.
    if (dm_.FType_trans == kTransServer || dm_.FType_trans == kTransRelay)
        QTimer::singleShot(0, list_dev_, &TfrmList_dev::RefreshList);
}

// The notice lasts as long as the returned handle. Each call pushes one wait cursor, and the
// handle's deleter pops it and restores the previous status text. The deleter never uses the
// pointer it is given, and the QPointer skips the text when the label is already gone.
std::shared_ptr<void> TfrmMain::busy_notice(const QString& text) {
    const QString before = lbStatus_->text();
    lbStatus_->setText(text);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    lbStatus_->repaint();
    // The handle may outlive the window (the store is the core's).
    return std::shared_ptr<void>(lbStatus_, [label = QPointer<QLabel>(lbStatus_), before](void*) {
        QApplication::restoreOverrideCursor();
        if (label) label->setText(before);
    });
}

// --- commands ------------------------------------------------------------------------

int TfrmMain::take_checked(bool bNotify) {
    // The result is passed on unchanged. Callers treat 0 as nothing checked and test bits 0x10 and
    // 0x20, which the messages below answer as 4th- and 5th-generation cards.
    return dm_.tree().set_ids_dev_checked(list_dev_->nodes_checked(), bNotify);
}

bool TfrmMain::send(const char* key, const json& doc, int type_task) {
    // Nothing is sent when no device is checked.
    if (take_checked(true) == 0) return false;
    return dm_.send_task(key, doc.dump(), type_task, "");
}

std::optional<QString> TfrmMain::ask_input(const QString& prompt, const QString& def, bool password) {
    // Empty when no input hook is set or when the input is cancelled.
    return input_box_ ? input_box_(prompt, def, password) : std::nullopt;
}

bool TfrmMain::check_access(bool& given, const char* key) {
    // given is the caller's own flag, so each feature asks for its password once. After one
    // correct entry it is not asked again while the window lives.
    if (given) return true;
    const auto code = ask_input(msg("input_pwd", "请输入密码!"), QString(), true);
    if (!code) return false;
    const QString expected =
        dm_.config().settings().read_string(QStringLiteral("setting"), QString::fromLatin1(key));
    if (*code != expected) {
        dm_.dialog().show_error(msg("err_pwd", "密码错误"));
        return false;
    }
    given = true;
    return true;
}

void TfrmMain::not_available() { dm_.dialog().show_info(dm_.language().text(QStringLiteral("frmMain/unavailable"))); }

bool TfrmMain::confirm_op(const QString& op) {
    // count goes in as kNamesShown by reference. Its value after the call fills the %d of the
    // question.
    int count = kNamesShown;
    const QString names = dm_.tree().get_names_dev_selected(false, QStringLiteral("\n"), count);
    return dm_.dialog().ask(format_text(msg("qry_op_dev", "是否对%d个设备[%s]执行%s?"), {count, names, op}));
}

bool TfrmMain::run_item(const QString& name) {
    // Dispatch order: the plain commands, then the items answered with a notice, then each named
    // case. An unknown name returns false. Most handled items return true even when they only show
    // a notice.
    const std::string n = name.toStdString();
    for (const TPlainCommand& c : kPlainCommands) {
        if (n == c.item) {
            const auto doc = js_parse(c.doc);
            return send(c.key, *doc, c.type_task);
        }
    }
    for (const char* later : kLaterItems) {
        if (n == later) {
            not_available();
            return true;
        }
    }
    if (n == "miUser") {
        if (!modify_pwd_) modify_pwd_ = new TfrmModify_pwd(dm_, this);
        if (modify_pwd_->exec() == QDialog::Accepted) change_password(modify_pwd_->old_password(), modify_pwd_->new_password());
        modify_pwd_->clear();
        return true;
    }
    if (n == "miClear_user") {
        if (!del_log_user_) del_log_user_ = new TfrmDel_log_user(dm_, dm_.FPath + QStringLiteral("Temp.key"), this);
        del_log_user_->reload();
        del_log_user_->exec();
        return true;
    }
    const TLanguage& l = dm_.language();
    if (n == "acScan") return scan();
    if (n == "acCheck_all" || n == "acUncheck_all") {
        list_dev_->model().set_all_checked(n == "acCheck_all");
        return true;
    }
    if (n == "acSend_pgm") {
        // Until the program page arrives: a stored program chosen from a list.
        if (take_checked(true) == 0) return false;
        // The store's program list is fetched again before the choice, and the chosen text is
        // mapped back to its id by position.
        dm_.store().get_list_pgm();
        const auto list = programs();
        if (list.empty()) {
            dm_.dialog().show_info(l.text(QStringLiteral("frmMain/no_pgm")));
            return false;
        }
        QStringList names;
        for (const auto& p : list) names << p.second;
        bool ok = false;
        const QString chosen = QInputDialog::getItem(this, l.text(QStringLiteral("frmMain/acSend_pgm")),
                                                     l.text(QStringLiteral("frmMain/choose_pgm")), names, 0, false, &ok);
        const auto i = names.indexOf(chosen);
        return ok && i >= 0 && send_program(list[size_t(i)].first);
    }
    // close() returns whether the window accepted closing.
    if (n == "miQuit") return close();
    if (n == "miClear_task") {
        // Waiting tasks live on the server only.
        if (dm_.FType_trans != kTransServer) {
            not_available();
            return true;
        }
        if (take_checked(true) == 0) return false;
        return dm_.clear_task_svr();
    }
    if (n == "miBroadcast") {
        toggle_broadcast();
        return true;
    }
    if (n == "miDel_all") {
        if (take_checked(true) == 0) return false;
        if (!confirm_op(l.get_setting_by_index(QStringLiteral("delete"), QStringLiteral("清屏"), 0))) return false;
        return dm_.send_task("delete", json{{"cmd", {{"delete", {{"del_all", 1}}}}}}.dump(), 0, "");
    }
    if (n == "miParam_dev") {
        const int flags = take_checked(false);
        // 0x30 means both card bits are set, which the screen parameters cannot serve in one go.
        if (flags == 0x30) {
            dm_.dialog().show_error(msg("unsupport_v4_v5", "屏参不能同时设置4代,5代卡,请重新选择"));
            return false;
        }
        if (!check_access(FbChecked_param_dev, "pwd_param_dev")) return false;
        not_available();
        return true;
    }
    if (n == "miSync" || n == "miRate_star") {
        if (take_checked(false) & 0x10) {
            dm_.dialog().show_error(msg("unsupport_v4", "该功能不支持4代卡!"));
            return false;
        }
        not_available();
        return true;
    }
    if (n == "miParam_svr" || n == "miParam_svr_v4") {
        const int flags = take_checked(false);
        const bool v4 = n == "miParam_svr_v4";
        if (!v4 && (flags & 0x10)) {
            dm_.dialog().show_error(msg("unsupport_v4", "该功能不支持4代卡!"));
            return false;
        }
        if (v4 && (flags & 0x20)) {
            dm_.dialog().show_error(msg("unsupport_v5", "该功能不支持5代卡!"));
            return false;
        }
        if (!check_access(FbChecked_param_svr, "pwd_param_svr")) return false;
        not_available();
        return true;
    }
    if (n == "miUpgrade_dev") {
        if (take_checked(false) & 0x10) {
            dm_.dialog().show_error(msg("unsupport_v4", "该功能不支持4代卡!"));
            return false;
        }
        if (!check_access(FbChecked_upgrade, "pwd_upgrade_dev")) return false;
        not_available();
        return true;
    }
    if (n == "miId_dev") {
        // One device only: the focused row, else exactly one checked.
        const TNode* focused = list_dev_->node_selected();
        // The request is refused only when the focused row is not a device and the checked id list
        // holds a comma, that is, more than one device is checked.
        if (!(focused && js_int(focused->attrs, "type", -1) == kNodeDev) && take_checked(false) != 0 &&
            dm_.tree().ids_dev_checked().find(',') != std::string::npos) {
            dm_.dialog().show_info(msg("dev_should_selected", "本功能只能对单独设备操作,请选中设备,勾选无效"));
            return false;
        }
        not_available();
        return true;
    }
    if (n == "miModel_svr" || n == "miModel_local") return set_param_svr(n == "miModel_svr" ? 1 : 0);
    if (n == "mibaudrate") {
        set_baudrate();
        return true;
    }
    if (n == "miTest") {
        send_test();
        return true;
    }
    if (n == "miSend_data_bin") {
        send_data_bin();
        return true;
    }
    if (n == "miHistory_cmd" || n == "miHistory_pgm") {
        show_history(n == "miHistory_pgm");
        return true;
    }
    if (n == "miAbout") {
        about();
        return true;
    }
    if (n == "miUpgrade") {
        // The updater gets the window's native id.
        dm_.launch_updater(0, qint64(winId()));
        return true;
    }
    return false;
}

void TfrmMain::toggle_broadcast() {
    // Confirmation is asked only when switching broadcast on. The new state is saved and shown in
    // the caption and the item text.
    if (!dm_.FBroadcast &&
        !dm_.dialog().ask(msg("qry_broadcast", "广播模式将对局域网内所有设备发送数据 请谨慎使用\n是否使用广播模式?")))
        return;
    dm_.FBroadcast = !dm_.FBroadcast;
    dm_.config().settings().write_bool(QStringLiteral("config"), QStringLiteral("broadcast"), dm_.FBroadcast);
    update_caption();
    update_broadcast_caption();
}

bool TfrmMain::set_param_svr(int open) {
    // open goes both into the document and into the task type.
    if (!send("param_svr", json{{"cmd", {{"param_svr", {{"open", open}}}}}}, open)) return false;
    // The devices answer in their new mode a moment later.
    QTimer::singleShot(1000, list_dev_, &TfrmList_dev::RefreshList);
    return true;
}

void TfrmMain::set_baudrate() {
    // Devices are checked before the rate is asked for, so 4th-generation cards are refused
    // without a prompt.
    const int flags = take_checked(true);
    if (flags == 0) return;
    if (flags & 0x10) {
        dm_.dialog().show_error(msg("unsupport_v4", "该功能不支持4代卡!"));
        return;
    }
    const auto text = ask_input(msg("input_boadrate", "请输入波特率!"), QString::number(FBaudrate_def), false);
    if (!text) return;
    bool ok = false;
    // The text is trimmed first, so "9600 " gives 9600. Zero, negatives and non-numbers are
    // refused.
    const int rate = text->trimmed().toInt(&ok);
    if (!ok || rate <= 0) {
        dm_.dialog().show_error(msg("input_boadrate_right", "请输入正确格式的波特率!"));
        return;
    }
    // The accepted rate becomes the next prompt's default for this window only. It is not written
    // to the settings.
    FBaudrate_def = rate;
    dm_.send_task("baudrate", json{{"cmd", {{"baudrate", rate}}}}.dump(), 0, "");
}

void TfrmMain::send_test() {
    const json* saved = js_get(dm_.FData_save, "test");
    const QString def = saved ? QString::fromStdString(saved->dump()) : QString();
    const auto text = ask_input(msg("input_test", "请输入测试数据!"), def, false);
    if (!text) return;
    const auto doc = js_parse(text->toStdString());
    if (!doc || !doc->is_object()) {
        dm_.dialog().show_error(msg("err_data", "数据错误"));
        return;
    }
    // The test document is kept before the devices are checked, so it is offered again even when
    // nothing was sent.
    dm_.FData_save["test"] = *doc;
    if (take_checked(true) == 0) return;
    dm_.send_task("test", doc->dump(), 0, "");
}

void TfrmMain::send_data_bin() {
    // Raw plan data goes only over a LAN or serial link.
    if (dm_.FType_trans != kTransLan && dm_.FType_trans != kTransSerial) return;
    if (take_checked(true) == 0) return;
    // The plan is read from a file once and kept in the core. Later sends reuse it without asking.
    if (dm_.FBin_plan.isEmpty()) {
        const QString path = choose_file_ ? choose_file_() : QString();
        if (path.isEmpty()) return;
        QFile f(path);
        if (f.size() > kMaxPlanBytes || !f.open(QIODevice::ReadOnly)) {
            dm_.dialog().show_warning(msg("err_data", "数据错误"));
            return;
        }
        dm_.FBin_plan = f.readAll();
    }
    const TBytes bin(dm_.FBin_plan.begin(), dm_.FBin_plan.end());
    // The raw bytes are sent under a fresh task id.
    const bool ok = dm_.sender().send_task_local(dm_.tasks().next_task_id(), "", bin);
    const TLanguage& l = dm_.language();
    dm_.dialog().show_info(ok ? l.get_public(QStringLiteral("done_succ"), QStringLiteral("执行成功"))
                              : l.get_public(QStringLiteral("done_failed"), QStringLiteral("执行失败")));
}

void TfrmMain::show_history(bool programs) {
    TfrmList_task*& win = programs ? history_pgm_ : history_cmd_;
    // Each kind of history window is made once and kept. Server mode shows the core's pages, and
    // refreshing asks the server. Local mode fills a document of its own from the local logs, the
    // first time at creation.
    if (!win) {
        const bool server = dm_.FType_trans == kTransServer;
        TfrmList_task::TGetList get;
        TfrmList_task::TUpdateList update;
        if (server) {
            // The server's pages, kept by the core.
            get = [this, programs]() -> const TNodeDoc* {
                return programs ? &dm_.tasks().history_pgm() : &dm_.tasks().history_cmd();
            };
            update = [this, programs](const json& query) {
                programs ? dm_.update_history_pgm(query) : dm_.update_history_cmd(query);
            };
        } else {
            auto& doc = programs ? history_doc_pgm_ : history_doc_cmd_;
            doc = std::make_unique<TNodeDoc>();
            TNodeDoc* d = doc.get();
            get = [d]() -> const TNodeDoc* { return d; };
            update = [this, d, programs](const json&) {
                load_local_history(dm_.tasks(), dm_.language(), dm_.Fpath_logs_local, programs, *d);
            };
            update(json::object());
        }
        // 3 and 2 are the core's change numbers for the program and command documents, which
        // changed() filters on.
        win = new TfrmList_task(dm_.language(), std::move(get), std::move(update), programs ? 3 : 2, server, this);
        win->setObjectName(programs ? QStringLiteral("frmHistory_pgm") : QStringLiteral("frmHistory_cmd"));
        win->setWindowTitle(dm_.language().get_public(programs ? QStringLiteral("history_pgm") : QStringLiteral("history_cmd"),
                                                      programs ? QStringLiteral("节目历史") : QStringLiteral("指令历史")));
    } else {
        // An existing window updates its document again before it is shown.
        win->btnRefreshClick();
    }
    win->refresh_list();
    // open() shows the window modal to this window without blocking here.
    win->open();
}

void TfrmMain::about() {
    const TLanguage& l = dm_.language();
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const QString text = FAppname + QStringLiteral("\n") + l.text(QStringLiteral("frmMain/version")) +
                         QStringLiteral("V") + QStringLiteral(SIGNDESK_VERSION) + QStringLiteral("\n") +
                         l.text(QStringLiteral("frmMain/update_time")) +
                         exe.lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    dm_.dialog().show_info(text);
}

// --- sending used by tests and the program list ------------------------------------

std::vector<std::pair<std::string, QString>> TfrmMain::programs() const {
    std::vector<std::pair<std::string, QString>> out;
    // Reads the store's summary as it stands. acSend_pgm asks the store for the list first.
    collect_programs(dm_.store().root_summary(), QString(), out);
    return out;
}

bool TfrmMain::send_program(const std::string& id_pgm) {
    if (take_checked(true) == 0) return false;
    const TNode* pgm = dm_.store().get_pgm(id_pgm);
    if (!pgm) {
        dm_.dialog().show_warning(dm_.language().text(QStringLiteral("frmMain/no_pgm")));
        return false;
    }
    // One program child with its type, id and name, handed to the multi-task sender.
    const json list = {{"childs", json::array({{{"type", kProgramNode}, {"id", id_pgm}, {"name", js_str(pgm->attrs, "name")}}})}};
    return dm_.send_task_multi(list);
}

// Same path as the menu item, so the checked devices receive the timing command.
bool TfrmMain::sync_time() { return run_item(QStringLiteral("miTiming")); }

bool TfrmMain::scan(const QStringList& targets) {
    if (dm_.FType_trans != kTransLan) return false;
    // No targets means one scan of everything.
    if (targets.isEmpty()) return dm_.trans().scan_now();
    bool ok = true;
    // The scan is evaluated before ok, so every target is scanned even after a failure. The result
    // is false if any scan failed.
    for (const QString& t : targets) ok = dm_.trans().scan_now(t.toStdString()) && ok;
    return ok;
}

}  // namespace sd
