#pragma once
// The configuration file (named after the executable, in the data folder),
// with every section, key and default the program reads, plus the start-up
// settings "System.ini" and the export list "export.ini".

#include "base/json.h"
#include "base/settings.h"
#include <QString>

namespace sd {

// Folder for the program's files: the override when given, else the
// executable's folder when writable, else the per-user data folder.
QString resolve_data_dir(const QString& override_dir);

class TConfig {
public:
    // dir: the data folder; name: the executable's name (file "<name>.ini").
    TConfig(const QString& dir, const QString& name = QStringLiteral("signdesk"));

    TSettings& settings() { return settings_; }
    const TSettings& settings() const { return settings_; }
    QString dir() const { return dir_; }
    QString file() const { return settings_.path(); }

    // Every key's default, by section.
    static void register_defaults(TSettings& s);

    // [data_last] key = value (last parameters of a command dialog).
    bool save_config(const QString& key, const QString& value);
    QString data_last(const QString& key) const;

    // Applies [config] codepage, sno_mark and gamma, and [setting] debug with the
    // log folder "<dir>/log", prefix "clt".
    void apply_process_settings();
    // sno_mark shifted into the high 16 bits.
    uint32_t sno_mark() const;
    // Binary replies whose sum does not match are decoded instead of dropped
    // (the protocol front's option; card families that compute it differently).
    bool accept_bad_checksum() const;

    // "export.ini": the JSON object it holds, else the default export list
    // built with the [export] show values (not written back).
    json load_export_list() const;
    json default_export_list() const;

private:
    QString dir_;
    TSettings settings_;
};

// "System.ini", section [App].
struct TSystemIni {
    bool keepOne = true;
    QString AppIcon;
    QString AppName;
    static TSystemIni read(const QString& dir);
    // The icon file to use, or empty: a name of at least five characters ending
    // in ".ico" (any case) that exists in dir.
    QString icon_path(const QString& dir) const;
};

}  // namespace sd
