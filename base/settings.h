#pragma once
// INI settings file: section and key names match without regard to case, the
// file's order of sections and keys is kept, every key can have a registered
// default, and every write is saved to disk at once (atomically). Keys or values
// that would break the file (line breaks, '=' or brackets in names) are refused.

#include <QString>
#include <map>
#include <optional>
#include <mutex>
#include <vector>

namespace sd {

class TSettings {
public:
    TSettings() = default;
    explicit TSettings(const QString& path);

    // Loads the file (a missing file is an empty one). Keeps the path for saves.
    bool load(const QString& path);
    QString path() const;
    // Saving after every write can be turned off for batch updates.
    void set_autosave(bool on);
    bool save() const;

    void set_default(const QString& section, const QString& key, const QString& value);
    bool has_key(const QString& section, const QString& key) const;
    bool has_section(const QString& section) const;

    QString read_string(const QString& section, const QString& key) const;
    QString read_string(const QString& section, const QString& key, const QString& def) const;
    int read_int(const QString& section, const QString& key) const;
    int read_int(const QString& section, const QString& key, int def) const;
    bool read_bool(const QString& section, const QString& key) const;
    bool read_bool(const QString& section, const QString& key, bool def) const;
    double read_float(const QString& section, const QString& key) const;
    double read_float(const QString& section, const QString& key, double def) const;

    // false when the name or value would corrupt the file, or saving failed.
    bool write_string(const QString& section, const QString& key, const QString& value);
    bool write_int(const QString& section, const QString& key, int value);
    bool write_bool(const QString& section, const QString& key, bool value);
    bool write_float(const QString& section, const QString& key, double value);
    bool erase_key(const QString& section, const QString& key);

    QStringList sections() const;
    QStringList keys(const QString& section) const;

    static bool valid_name(const QString& name);
    static bool valid_value(const QString& value);

private:
    struct Entry { QString key; QString value; };
    struct Section { QString name; std::vector<Entry> entries; };
    const Entry* find_locked(const QString& section, const QString& key) const;
    std::optional<QString> value_locked(const QString& section, const QString& key) const;
    bool save_locked() const;
    QString serialize_locked() const;

    mutable std::mutex m_;
    QString path_;
    bool autosave_ = true;
    std::vector<Section> sections_;
    std::map<QString, QString> defaults_;  // "section\nkey" lower-cased
};

}  // namespace sd
