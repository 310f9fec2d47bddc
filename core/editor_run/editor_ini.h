#pragma once
// The editor settings file "editor.ini": the section "Setting" shared by all
// device types and one section per device type. Names match without regard
// to case; every value is read afresh from the file on each use (the
// operator may edit the file while the program runs) and every write is
// saved at once, atomically.

#include <QString>
#include <vector>

namespace sd {

// Device types of the editor and their sections.
constexpr int kEditorTypeCount = 5;
constexpr int kEditorTypeTLV = 3;
constexpr int kEditorTypeServer = 4;
// "EditorV1", "EditorV2", "EditorGPRS", "EditorTLV", "Editor_Svr"; "" outside 0..4.
QString editor_section(int type);
inline const QString kEditorSetting = QStringLiteral("Setting");

struct TEditorKey {
    bool device;      // in the device-type section (else in "Setting")
    const char* key;
    const char* def;  // nullptr: no default ("gamma")
};
// Every key of the file with its default.
const std::vector<TEditorKey>& editor_ini_keys();
// Default of a key ("" when it has none); the section "Setting" or any
// device-type section.
QString editor_ini_default(const QString& section, const QString& key);

// What the editor applies from the file for one device type, read in one go.
struct TEditorSet {
    int type = kEditorTypeTLV;
    int max_pro_no = 250;
    int type_show_text = 2;
    bool text_simple = false;
    bool check_region = true;
    bool background = false;
    bool bg_only_one = true;
    bool bg_only_graphic = true;
    bool save_as = false;
    bool border_pro = false;
    int max_count_region = 8;
    int max_count_item = 8;
    int increment = 8;
    bool use_period_control = true;
    bool gif_zoom_only = true;
    bool show_up_color = false;
    QString date_end = QStringLiteral("2037-12-31");
    int min_time_stay = 1;
    bool enable_ppt_all = false;
};

class TEditorIni {
public:
    explicit TEditorIni(QString path) : path_(std::move(path)) {}
    const QString& path() const { return path_; }

    // The value in the file, else the key's default.
    QString read_string(const QString& section, const QString& key) const;
    int read_int(const QString& section, const QString& key) const;
    bool read_bool(const QString& section, const QString& key) const;
    double read_float(const QString& section, const QString& key) const;
    // Whether the file holds the key.
    bool has_key(const QString& section, const QString& key) const;

    bool write_string(const QString& section, const QString& key, const QString& value);
    bool write_int(const QString& section, const QString& key, int value);
    bool write_bool(const QString& section, const QString& key, bool value);
    bool write_float(const QString& section, const QString& key, double value);

    // The settings of one device type (section of the type, and "Setting").
    TEditorSet load_set(int type) const;

private:
    QString path_;
};

}  // namespace sd
