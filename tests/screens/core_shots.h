#pragma once
// The operator's windows for signdesk-screens, each on a core object of its
// own in a fresh data folder (kept apart from the editor's headers).

#include <QString>
#include <QWidget>
#include <memory>

// language: "zh" or "en"; language_dir: the shipped language files.
std::unique_ptr<QWidget> core_shot_login(const QString& language, const QString& language_dir);
// Signs found by a scan, two of them checked, a time setting and a program
// sent with their results.
std::unique_ptr<QWidget> core_shot_main(const QString& language, const QString& language_dir);
