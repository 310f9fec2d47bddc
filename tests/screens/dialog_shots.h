#pragma once
// The tree's edit dialogs for signdesk-screens, filled as an operator would
// have them on a small relay-mode tree.

#include <QString>
#include <QWidget>
#include <memory>

// language: "zh" or "en"; language_dir: the shipped language files.
std::unique_ptr<QWidget> dialog_shot_unit(const QString& language, const QString& language_dir);
std::unique_ptr<QWidget> dialog_shot_user(const QString& language, const QString& language_dir);
std::unique_ptr<QWidget> dialog_shot_dev(const QString& language, const QString& language_dir);
std::unique_ptr<QWidget> dialog_shot_chooser(const QString& language, const QString& language_dir);
std::unique_ptr<QWidget> dialog_shot_unit_mark(const QString& language, const QString& language_dir);
