#pragma once
// The operator's windows for signdesk-screens, each on a core object of its
// own in a fresh data folder (kept apart from the editor's headers).

#include <QString>
#include <QWidget>
#include <memory>

// language: "zh" or "en"; language_dir: the shipped language files.
std::unique_ptr<QWidget> core_shot_login(const QString& language, const QString& language_dir);
// The login dialog in a mode (TTypeTrans).
std::unique_ptr<QWidget> core_shot_login_mode(const QString& language, const QString& language_dir, int mode);
// The login settings on the page of a mode, two serial ports offered.
std::unique_ptr<QWidget> core_shot_set_login(const QString& language, const QString& language_dir, int page);
// Clearing remembered logins, one of three checked.
std::unique_ptr<QWidget> core_shot_del_log_user(const QString& language, const QString& language_dir);
// Changing one's password.
std::unique_ptr<QWidget> core_shot_modify_pwd(const QString& language, const QString& language_dir);
// The main window with the push link's state in the status pane.
std::unique_ptr<QWidget> core_shot_main_push(const QString& language, const QString& language_dir);
// Server mode: the organisation's tree with online states and program
// counts, a command done by push on two signs, the push link logged in.
std::unique_ptr<QWidget> core_shot_main_server(const QString& language, const QString& language_dir);
// Signs found by a scan, two of them checked, a time setting and a program
// sent with their results.
std::unique_ptr<QWidget> core_shot_main(const QString& language, const QString& language_dir);
// The main window in LAN mode: signs found, two checked, results listed.
std::unique_ptr<QWidget> core_shot_main_lan(const QString& language, const QString& language_dir);
// The same with the command menu open.
std::unique_ptr<QWidget> core_shot_main_menu_command(const QString& language, const QString& language_dir);
// The device list filtered by a part of a device name.
std::unique_ptr<QWidget> core_shot_list_dev_filtered(const QString& language, const QString& language_dir);
// The command history over an earlier day's list and this run's tasks.
std::unique_ptr<QWidget> core_shot_history_cmd(const QString& language, const QString& language_dir);
