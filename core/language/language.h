#pragma once
// Language texts: the loaded language document, the lookups every window and
// message goes through, the built-in catalogue of keys with their Chinese
// defaults, and a formatter for texts with placeholders.
//
// Layout of a language file under its root element (attributes "Name" and
// "Index" name the language and sort it in the language menu):
//   AppName                 application name
//   message/<key>           message texts
//   public/<key>            common words
//   setting/<key>/<n-th>    enumerations: the n-th child is entry n
//   cmd/<key>, error/<key>  command names, device error names
//   <window name>/...       window and control captions (written by the windows)
//   MarqueePad/...          the program editor's own texts

#include "base/xml_node.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <variant>
#include <vector>

namespace sd {

class TSettings;

// ---------------------------------------------------------------------------
// Catalogue

struct TLangText {
    const char* path;   // "message/failed_retry", "setting/state", ...
    int index;          // entry of a setting list, -1 for a plain text node
    const char* zh;     // Chinese default
    const char* value;  // "value" attribute of a list entry, or nullptr
};

// Every key the program looks up, in file order.
const std::vector<TLangText>& language_catalogue();
// The Chinese default of a catalogued text; "" when it is not catalogued.
QString catalogue_default(const QString& path, int index = -1);
// A language document holding every catalogue entry with its Chinese text.
FreeNode build_default_language();
bool write_default_language(const QString& path, QString* err = nullptr);

inline const QString kLanguageChinese = QStringLiteral("chinese.xml");
inline const QString kLanguageEnglish = QStringLiteral("english.xml");

// ---------------------------------------------------------------------------
// Placeholders: printf-style "%s", "%d", "%.3d", "%-5.2f", "%%" (flags '-' and
// '0' only, so "100% sure" stays text) ... Texts come
// from files, so the formatter never trusts them: a placeholder without an
// argument becomes "", surplus arguments are ignored, a number placeholder
// given text shows the text, widths and precisions are capped, and anything
// it does not understand is copied literally.

class TFmtArg {
public:
    TFmtArg(int v) : v_(qint64(v)) {}
    TFmtArg(unsigned v) : v_(qint64(v)) {}
    TFmtArg(long v) : v_(qint64(v)) {}
    TFmtArg(long long v) : v_(qint64(v)) {}
    TFmtArg(unsigned long v) : v_(qint64(v)) {}
    TFmtArg(double v) : v_(v) {}
    TFmtArg(const QString& v) : v_(v) {}
    TFmtArg(const char* v) : v_(QString::fromUtf8(v)) {}
    TFmtArg(const std::string& v) : v_(QString::fromStdString(v)) {}
    const std::variant<qint64, double, QString>& value() const { return v_; }

private:
    std::variant<qint64, double, QString> v_;
};

QString format_text(const QString& tmpl, std::initializer_list<TFmtArg> args);
QString format_text(const QString& tmpl, const std::vector<TFmtArg>& args);
// The placeholders of a text in order ("%s", "%d", "%.3d"; "%%" is not one).
QStringList placeholder_sequence(const QString& text);

// ---------------------------------------------------------------------------
// Language folder

// A plain file name ending in ".xml": no folder part, no "..", no separators.
bool valid_language_file_name(const QString& name);

struct TLanguageInfo {
    QString file;   // "english.xml"
    QString name;   // root attribute "Name" (the file name without ".xml" when absent)
    QString index;  // root attribute "Index"
};
// Files "*.xml" of the folder that load as XML documents, sorted by Index as text.
std::vector<TLanguageInfo> list_languages(const QString& folder);

// Copies chinese.xml and english.xml into folder when they are missing there,
// from the first of source_dirs that holds them; chinese.xml is written from
// the catalogue when no source has it. Creates the folder. False when a file
// could not be written.
bool ensure_language_files(const QString& folder, const QStringList& source_dirs, QString* err = nullptr);
// Where shipped language files are looked for: beside the executable
// ("share/language", "../share/signdesk/language", "../share/language").
QStringList default_language_source_dirs();

// ---------------------------------------------------------------------------
// List helpers (combo boxes, check lists). Empty texts never replace an entry.

// Entry i := text of child i, as far as both reach.
void replace_list_texts(QStringList& items, const FreeNode& node);
// Entries and values from the children (child text, attribute "value").
void build_list_entries(const FreeNode& node, QStringList& items, QStringList& values);
// The entry whose value equals a child's "value" attribute takes the child's text.
void replace_list_by_value(QStringList& items, const QStringList& values, const FreeNode& node);
struct TKeyedEntry {
    QString key;
    QString text;
};
// Each entry with a key takes the text of the child named by it.
void replace_keyed_entries(std::vector<TKeyedEntry>& entries, const FreeNode& node);

// The eight colour names of the editor ("Setting/Color" below the editor's
// node: Red, Lime, Yellow, Blue, Fuchsia, Aqua, White, Black); English names
// where the node has none.
QStringList editor_colour_names(const FreeNode& editor_node);
extern const char* const kEditorColourKeys[8];

// Time zones: 34 values (hours from UTC, "-12" … "13") and their names; the
// names are replaced by the node's entries where it has them.
QStringList time_zone_values();
QStringList time_zone_names();
void fill_time_zones(QStringList& names, QStringList& values, const FreeNode& node);

// ---------------------------------------------------------------------------

class TLanguage {
public:
    TLanguage();

    void set_folder(const QString& folder);
    QString folder() const;
    // [config] language is written here after every successful load.
    void set_config(TSettings* config);
    // Called with the full path after a successful load (the editor loads its
    // own texts from the same file).
    void set_on_loaded(std::function<void(const QString& path)> fn);

    // Loads folder/xmlname into a new document and makes it current only when
    // it parses; a bad name, a missing or broken file gives false and keeps
    // the current texts (and [config] language).
    bool load_language(const QString& xmlname, QString* err = nullptr);
    QString current_file() const;
    FreeNode document() const;
    QString language_name() const;
    QString app_name(const QString& def) const;

    QString get_message(const QString& key, const QString& def) const;
    QString get_public(const QString& key, const QString& def) const;
    QString get_setting_by_index(const QString& key, const QString& def, int index) const;
    QString get_cmd(const QString& key, const QString& def) const;
    QString get_err(const QString& key, const QString& def) const;
    // Text at a path below the root, def when missing or empty.
    QString node_text(const QString& path, const QString& def) const;
    // A catalogued text, with its Chinese default.
    QString text(const QString& path, int index = -1) const;
    FreeNode node(const QString& path) const;

    QStringList editor_colour_names() const;
    void time_zones(QStringList& names, QStringList& values) const;

private:
    mutable std::mutex m_;
    FreeNode FLanguage;
    QString folder_;
    QString file_;
    TSettings* config_ = nullptr;
    std::function<void(const QString&)> on_loaded_;
};

}  // namespace sd
