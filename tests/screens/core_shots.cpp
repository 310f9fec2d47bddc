/*
 * Builds the operator's windows for screenshots, each on a fresh CoreShot, the ShotWindow that
 * owns a core object in the asked language. Every function writes settings, a device tree or tasks
 * through that core object, creates the window with the shot as parent, fills some controls by
 * object name, and passes it to hold, which embeds it at a fixed size or at the dialog's own size.
 * add_signs and add_tasks seed four discovered signs and two sent tasks; lan_main joins them for
 * the LAN main-window shots. The returned pointer owns the shot, and ShotWindow's destructor
 * deletes the held window before the core object.
 */
#include "tests/screens/core_shots.h"
#include "tests/screens/shot_window.h"

#include "base/dialog.h"
#include "base/json.h"
#include "core/dm/dm.h"
#include "core/language/language.h"
#include "core/org_load/org_load.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "base/node_doc.h"
#include "ui/frm_list_dev.h"
#include "ui/frm_list_task.h"
#include "ui/frm_login.h"
#include "ui/frm_main.h"
#include "ui/login/frm_del_log_user.h"
#include "ui/login/frm_modify_pwd.h"
#include "ui/login/frm_set_login.h"
#include "ui/login/remembered_logins.h"
#include "base/settings.h"
#include "core/config/config.h"
#include "core/push/push_link.h"
#include "ui/task_history.h"
#include "ui/task_list_view.h"
#include "ui/vst_json.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

using CoreShot = ShotWindow;

}  // namespace

std::unique_ptr<QWidget> core_shot_login(const QString& language, const QString& language_dir) {
    // The plain login shot is the server-mode variant of core_shot_login_mode.
    return core_shot_login_mode(language, language_dir, sd::kTransServer);
}

std::unique_ptr<QWidget> core_shot_login_mode(const QString& language, const QString& language_dir, int mode) {
    auto shot = std::make_unique<CoreShot>(language, language_dir);
    sd::TSettings& s = shot->dm().config().settings();
    // Written before the dialog is constructed, so anything the dialog reads from settings while
    // it builds itself sees these values.
    s.write_int(QStringLiteral("config"), QStringLiteral("show_type_login"), 15);
    s.write_int(QStringLiteral("config"), QStringLiteral("type_login"), mode);
    s.write_string(QStringLiteral("svr"), QStringLiteral("user"), QStringLiteral("operator"));
    s.write_string(QStringLiteral("svr_simple"), QStringLiteral("ip_svr"), QStringLiteral("relay.example.org"));
    auto* d = new sd::TfrmLogin(shot->dm(), shot.get());
    // Relies on the dialog having a combo box with object name cboUser; findChild returns null
    // when no child has that name.
    d->findChild<QComboBox*>(QStringLiteral("cboUser"))->setEditText(QStringLiteral("operator"));
    d->findChild<QLineEdit*>(QStringLiteral("edtPwd"))->setText(QStringLiteral("secret"));
    // The cast picks the QDialog overload of hold, which sizes the shot to the dialog's size hint
    // instead of a given size.
    shot->hold(static_cast<QDialog*>(d));
    return shot;
}

// page is a transfer-mode constant handed to load; the wrappers pass the server, relay, LAN and
// serial constants.
std::unique_ptr<QWidget> core_shot_set_login(const QString& language, const QString& language_dir, int page) {
    auto shot = std::make_unique<CoreShot>(language, language_dir);
    sd::TSettings& s = shot->dm().config().settings();
    s.write_string(QStringLiteral("dbapi"), QStringLiteral("url"), QStringLiteral("10.0.0.9"));
    // The saved port list names ttyUSB1, one of the two extra ports offered below, so the saved
    // choice is among the listed ports.
    s.write_string(QStringLiteral("local"), QStringLiteral("param_comm"), QStringLiteral(R"([{"comm":"/dev/ttyUSB1","baudrate":9600}])"));
    auto* d = new sd::TfrmSet_login(shot->dm(), shot.get());
    d->set_extra_ports({"/dev/ttyUSB0", "/dev/ttyUSB1"});
    // Called after set_extra_ports, so the page is loaded with both extra ports already offered.
    d->load(page);
    shot->hold(static_cast<QDialog*>(d));
    return shot;
}

std::unique_ptr<QWidget> core_shot_del_log_user(const QString& language, const QString& language_dir) {
    auto shot = std::make_unique<CoreShot>(language, language_dir);
    // The file sits under the core object's FPath, so the remembered logins are the three added
    // here.
    const QString file = shot->dm().FPath + QStringLiteral("Temp.key");
    sd::TRememberedLogins logins(file);
    // Remembers guest, operator and admin in that order, each with an empty second argument.
    for (const char* name : {"guest", "operator", "admin"}) logins.remember(QString::fromLatin1(name), QString());
    // Saved before the dialog is built, because the dialog gets only the file path and not this
    // logins object.
    logins.save();
    auto* d = new sd::TfrmDel_log_user(shot->dm(), file, shot.get());
    // Checks the second row, the one of three that the header describes as checked.
    d->list().item(1)->setCheckState(Qt::Checked);
    shot->hold(static_cast<QDialog*>(d));
    return shot;
}

std::unique_ptr<QWidget> core_shot_modify_pwd(const QString& language, const QString& language_dir) {
    auto shot = std::make_unique<CoreShot>(language, language_dir);
    auto* d = new sd::TfrmModify_pwd(shot->dm(), shot.get());
    d->findChild<QLineEdit*>(QStringLiteral("edtPwd_old"))->setText(QStringLiteral("old"));
    shot->hold(static_cast<QDialog*>(d));
    return shot;
}

namespace {

// Four signs found by discovery, the last offline.
void add_signs(sd::TDM& dm) {
    // Builds the device tree before any device is updated; a device that update_dev_info does not
    // leave in the tree is skipped rather than failing the shot.
    dm.tree().build_tree_all_device();
    const char* const names[] = {"gate-east", "gate-west", "hall", "yard"};
    for (int i = 0; i < 4; ++i) {
        // Ids run from 9000000001 to 9000000004; the LL literal keeps the sum 64-bit, since these
        // values exceed a 32-bit int.
        const std::string id = std::to_string(9000000001LL + i);
        dm.tree().update_dev_info(
            {{"id_dev", id}, {"param", "{\"ip_dev\":\"192.168.1." + std::to_string(20 + i) + "\"}"}, {"version", "5.1"}});
        sd::TNode* dev = dm.tree().get_dev_by_id(id);
        if (!dev) continue;
        // The display attributes are written straight onto the node after update_dev_info, so they
        // override anything it set.
        dev->attrs["name"] = names[i];
        dev->attrs["w"] = 128;
        dev->attrs["h"] = 32;
        // Only the fourth sign, yard (id 9000000004), is marked offline; the other three keep
        // whatever update_dev_info left.
        if (i == 3) dev->attrs["bOnline"] = 0;
    }
}

// A time setting and a program sent to the two checked signs, with their results.
void add_tasks(sd::TDM& dm) {
    sd::TTasks& tasks = dm.tasks();
    const sd::json timing = {{"cmd", {{"timing", "2026-12-15 09:30:00:000"}}}};
    // The update keys below join a task number and a device id; on a fresh task list the timing
    // task is task 1 and the program is task 2.
    tasks.build_task_send("timing", timing.dump(), 0, "", tasks.next_task_id());
    // Results are reported only for 9000000001 and 9000000002, the two signs the main-window shots
    // check.
    tasks.update_task("1_9000000001", sd::kTaskOk, "");
    tasks.update_task("1_9000000002", sd::kTaskOk, "");
    tasks.build_task_pgm({{"childs", sd::json::array({{{"type", 1}, {"id", "p1"}, {"name", "welcome"}}})}});
    tasks.update_task("2_9000000001", sd::kTaskOk, "");
    // The second sign's program ends in a timeout, so the list shows one success and one timeout
    // for task 2.
    tasks.update_task("2_9000000002", sd::kTaskTimeout, "");
}

// The window gets the shot as parent but is not held here; each caller holds it at its own size.
// LAN mode is set before the signs and the window are created.
sd::TfrmMain* lan_main(CoreShot& shot) {
    sd::TDM& dm = shot.dm();
    dm.FType_trans = sd::kTransLan;
    add_signs(dm);
    auto* w = new sd::TfrmMain(dm, &shot);
    sd::TVST_json& model = w->tree_model();
    // Row 0 at the top level is the unit; its rows 0 and 1 are the first two signs, 9000000001 and
    // 9000000002, matching the ids add_tasks reports on.
    const QModelIndex unit = model.index(0, 0);
    model.set_checked(model.index(0, 0, unit), true);
    model.set_checked(model.index(1, 0, unit), true);
    add_tasks(dm);
    // Refreshed after add_tasks so the list shows both tasks with their results.
    w->task_list().refresh();
    return w;
}

// Spins for ms milliseconds, processing events at most 20 ms per pass, so paints and popups are
// delivered before a grab; settle(200) makes ten or more passes.
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

// Same as lan_main except the transfer mode stays as the core object was built; held at 900 x 600.
std::unique_ptr<QWidget> core_shot_main(const QString& language, const QString& language_dir) {
    auto shot = std::make_unique<CoreShot>(language, language_dir);
    sd::TDM& dm = shot->dm();
    add_signs(dm);
    auto* w = new sd::TfrmMain(dm, shot.get());
    sd::TVST_json& model = w->tree_model();
    const QModelIndex unit = model.index(0, 0);
    model.set_checked(model.index(0, 0, unit), true);
    model.set_checked(model.index(1, 0, unit), true);
    add_tasks(dm);
    w->task_list().refresh();
    shot->hold(w, QSize(900, 600));
    return shot;
}

std::unique_ptr<QWidget> core_shot_main_server(const QString& language, const QString& language_dir) {
    auto shot = std::make_unique<CoreShot>(language, language_dir);
    sd::TDM& dm = shot->dm();
    dm.FType_trans = sd::kTransServer;
    dm.FUser = QStringLiteral("admin");
    // What a login and a refresh leave in the tree: two groups of signs,
    // some online with their program counts, some off since a time.
    struct TSign {
        // name becomes the node name and each sign's id follows its index, from 9000000001 up.
        const char* name;
        // Index into groups: 0 is Entrances, 1 is Buildings.
        int group;
        bool online;
        int count_pgm;
        // 5 gives show_ver V5.1_2, anything else gives V4.8_1.
        int model_ex;
    };
    const TSign signs[] = {{"north-gate", 0, true, 3, 5}, {"south-gate", 0, true, 1, 5}, {"car-park", 0, false, 0, 4},
                           {"lobby", 1, true, 6, 5},      {"canteen", 1, false, 2, 5},   {"warehouse", 1, true, 0, 4}};
    // Groups are built first so each sign can be appended to groups[group]["childs"].
    sd::json groups = sd::json::array();
    for (const char* g : {"Entrances", "Buildings"})
        groups.push_back({{"type", 1}, {"id", std::string("g_") + g}, {"name", g}, {"childs", sd::json::array()}});
    int online = 0;
    for (size_t i = 0; i < std::size(signs); ++i) {
        const TSign& s = signs[i];
        const std::string id = std::to_string(9000000001LL + int64_t(i));
        sd::json dev = {{"type", 2}, {"id", id}, {"no_dev", id}, {"name", s.name}, {"color", 1}, {"w", 128}, {"h", 32},
                        {"model_ex", s.model_ex}, {"show_ver", s.model_ex == 5 ? "V5.1_2" : "V4.8_1"},
                        {"bOnline", s.online ? 1 : 0}, {"count_pgm", s.count_pgm},
                        {"ts_on", "2026-12-15 08:0" + std::to_string(i) + ":12"},
                        {"ts_off", s.online ? "" : "2026-12-15 09:1" + std::to_string(i) + ":40"}};
        // Adds 1 per online sign: north-gate, south-gate, lobby and warehouse give count_online 4
        // of 6.
        online += s.online;
        groups[size_t(s.group)]["childs"].push_back(dev);
    }
    // The whole tree is loaded at once: one root unit with id 1 holding both groups, each holding
    // its three signs.
    dm.tree().load(sd::json{{"count_online", online},
                            {"childs", sd::json::array({{{"type", 0}, {"id", "1"}, {"name", "Head office"}, {"childs", groups}}})}});
    // Run after load so the signs just loaded are covered.
    dm.tree().update_language_data_dev();
    // A small organisation: the login loaded all of it.
    dm.org().FShow_sub = 3;
    // The device list wide enough for the server's columns.
    dm.config().settings().write_int(QStringLiteral("FormSetting"), QStringLiteral("HPosition"), 980);
    dm.config().settings().write_int(QStringLiteral("FormSetting"), QStringLiteral("VPosition"), 260);
    auto* w = new sd::TfrmMain(dm, shot.get());
    // The user type is set before init_menus, so the menus are built for that type.
    w->set_user_type(0);
    w->init_menus();
    // Checks exactly these two ids, the ones the timing task below reports on.
    w->tree_model().check_only({"9000000001", "9000000002"});
    // A time setting the two checked signs carried out, reported by push.
    sd::TTasks& tasks = dm.tasks();
    const sd::json timing = {{"cmd", {{"timing", 1}}}};
    // As in add_tasks, this is task 1, hence the keys 1_9000000001 and 1_9000000002.
    tasks.build_task_send("timing", timing.dump(), 0, "", tasks.next_task_id());
    tasks.update_task("1_9000000001", sd::kTaskOk, "");
    tasks.update_task("1_9000000002", sd::kTaskOk, "");
    w->task_list().refresh();
    // Set after the task list refresh, so the status pane shows the logged-in push state.
    w->set_push_state(sd::kPushLoggedIn);
    shot->hold(w, QSize(1560, 640));
    return shot;
}

std::unique_ptr<QWidget> core_shot_main_push(const QString& language, const QString& language_dir) {
    auto shot = std::make_unique<CoreShot>(language, language_dir);
    // lan_main already checked two signs and listed their results; only the push state is added
    // here.
    sd::TfrmMain* w = lan_main(*shot);
    w->set_push_state(sd::kPushLoggedIn);
    shot->hold(w, QSize(1100, 640));
    return shot;
}

std::unique_ptr<QWidget> core_shot_main_lan(const QString& language, const QString& language_dir) {
    auto shot = std::make_unique<CoreShot>(language, language_dir);
    shot->hold(lan_main(*shot), QSize(1100, 640));
    return shot;
}

// The shot lives on the stack and is destroyed on return; only a label holding the composed image
// is returned.
std::unique_ptr<QWidget> core_shot_main_menu_command(const QString& language, const QString& language_dir) {
    // A popup menu is a window of its own: the picture is the main window with
    // the open menu painted where it shows.
    CoreShot shot(language, language_dir);
    sd::TfrmMain* w = lan_main(shot);
    shot.hold(w, QSize(1100, 760));
    // Shown and settled before grabbing, so layout and painting are done and the menu bar has its
    // action geometry.
    shot.show();
    settle(200);
    // Without a child menu named miCommand, the picture is the plain window.
    QMenu* menu = w->findChild<QMenu*>(QStringLiteral("miCommand"));
    QImage image = shot.grab().toImage();
    if (menu) {
        // The action's rectangle is in menu-bar coordinates; its bottom-left corner is mapped to
        // the shot for painting and to global coordinates for the popup.
        const QRect bar = w->menuBar()->actionGeometry(menu->menuAction());
        const QPoint at = w->menuBar()->mapTo(&shot, bar.bottomLeft());
        menu->popup(w->menuBar()->mapToGlobal(bar.bottomLeft()));
        settle(200);
        QPainter p(&image);
        // The menu's own grab is painted over the window image at the point under its menu-bar
        // entry.
        p.drawImage(at, menu->grab().toImage());
        menu->hide();
    }
    // The label owns a pixmap made from the image, so it does not depend on the shot, which is
    // destroyed when this function returns.
    auto label = std::make_unique<QLabel>();
    label->setPixmap(QPixmap::fromImage(image));
    label->resize(image.size());
    return label;
}

std::unique_ptr<QWidget> core_shot_list_dev_filtered(const QString& language, const QString& language_dir) {
    auto shot = std::make_unique<CoreShot>(language, language_dir);
    sd::TDM& dm = shot->dm();
    dm.FType_trans = sd::kTransLan;
    add_signs(dm);
    auto* list = new sd::TfrmList_dev(dm, shot.get());
    // gate matches gate-east and gate-west among the four sign names.
    list->findChild<QLineEdit*>(QStringLiteral("edtSearch"))->setText(QStringLiteral("gate"));
    list->refresh_immediately();
    // Checks the first child of the first top-level row of the filtered model.
    list->model().set_checked(list->model().index(0, 0, list->model().index(0, 0)), true);
    shot->hold(list, QSize(760, 300));
    return shot;
}

namespace {
// Adds a TNodeDoc that lives as long as the shot, so the pointer the history window receives
// through its lambda points at a member of the shot.
class HistoryShot : public CoreShot {
public:
    using CoreShot::CoreShot;
    sd::TNodeDoc doc;
};
}  // namespace

std::unique_ptr<QWidget> core_shot_history_cmd(const QString& language, const QString& language_dir) {
    auto shot = std::make_unique<HistoryShot>(language, language_dir);
    sd::TDM& dm = shot->dm();
    dm.FType_trans = sd::kTransLan;
    add_signs(dm);
    // No main window exists here, so the two signs are checked through the tree's id text instead
    // of the model.
    dm.tree().set_ids_dev_checked_text("9000000001,9000000002");
    add_tasks(dm);
    // Writes tasks 1 and 2 to the local log folder as an earlier day's list, then clears the
    // in-memory list so only the power task remains in it.
    dm.tasks().save_task_list(dm.Fpath_logs_local, QDate(2026, 12, 1));
    dm.tasks().task_list().clear();
    sd::TTasks& tasks = dm.tasks();
    // The next id follows the two earlier tasks, which is why this task's keys start with 3.
    tasks.build_task_send("power", sd::json{{"cmd", {{"power", {{"type", 1}}}}}}.dump(), 1, "", tasks.next_task_id());
    tasks.update_task("3_9000000001", sd::kTaskOk, "");
    tasks.update_task("3_9000000002", sd::kTaskOk, "");
    // Loads the saved list and the current tasks into shot->doc.
    sd::load_local_history(tasks, dm.language(), dm.Fpath_logs_local, false, shot->doc);
    sd::TNodeDoc* d = &shot->doc;
    auto* h = new sd::TfrmList_task(dm.language(), [d] { return d; }, {}, 2, false, shot.get());
    // The title comes from the public language table, with the given text as the fallback when the
    // key is missing.
    h->setWindowTitle(dm.language().get_public(QStringLiteral("history_cmd"), QStringLiteral("指令历史")));
    h->refresh_list();
    // Expanded after refresh_list has built the rows.
    h->list().expandAll();
    shot->hold(h, QSize(900, 360));
    return shot;
}
