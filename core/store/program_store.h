#pragma once
// The operator's programs in groups. The summary tree {"childs":[groups]}
// holds group nodes ("type" 0, their programs as children) and program nodes
// ("type" 1); its map finds a group under "g_" + id and a program under its
// id. In the local modes (LAN, serial, relay) everything lives in the data
// folder: the summary "local.txt", one file "program_ex/<id>.pgm" per program
// holding {"data": editing form, "data_send": sending form}, and the template
// cache "templet/templet.web". Server mode keeps the same tree, filled from
// the server: a subclass supplies the *_web hooks and switches the mode.
//
// Every operation reports failure by its result, a log line and, where the
// operator must know, a message through IDialog; none lets an exception out.

#include "base/json.h"
#include "base/node_doc.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sd {

class IDialog;
class TLanguage;
class TLED_editor_run;

// How a summary file read went.
enum class TSummaryLoad {
    loaded,     // the stored summary
    defaulted,  // missing or empty: one default group
    corrupt,    // unreadable: default group; the file is kept aside before being replaced
};

// The two forms of a program file.
struct TPgmFile {
    json data;
    json data_send;
};

// Wait for a program download when nothing better is known (the web client's default).
constexpr int kTimeoutUploadDefault = 30;

class TProgramStore {
public:
    // data_dir: the folder of "local.txt", "program_ex/" and "templet/".
    TProgramStore(QString data_dir, const TLanguage* lang, IDialog* dlg, TLED_editor_run* editor);
    virtual ~TProgramStore() = default;
    TProgramStore(const TProgramStore&) = delete;
    TProgramStore& operator=(const TProgramStore&) = delete;

    // --- files ----------------------------------------------------------------
    const QString FFile_summary;                    // "local.txt"
    const QString FPath_pgm;                        // "program_ex/"
    const QString FPath_templet;                    // "templet/"
    QString file_pgm(const std::string& id) const;  // "" when id cannot name a file
    QString file_templet() const;

    // --- summary tree and its map ---------------------------------------------
    TNode& root_summary() { return FRoot_summary.root(); }
    const TNode& root_summary() const { return FRoot_summary.root(); }
    // "g_" + id for a group, the id for a program.
    TNode* map_pgm(const std::string& key) const { return FRoot_summary.find(key); }
    TNode* get_group(const std::string& id) const;
    TNode* get_pgm(const std::string& id) const;
    size_t size_map() const { return FRoot_summary.size(); }
    json summary_json() const;
    static std::string group_key(const std::string& id) { return id.empty() ? std::string() : "g_" + id; }
    // A new GUID text for a program or group id.
    static std::string new_id();

    void set_server_mode(bool on) { FServer = on; }
    bool server_mode() const { return FServer; }
    // The web client's default wait, seconds.
    void set_timeout_default(int seconds) { FTimeout_default = seconds; }

    // --- operations -------------------------------------------------------------
    // Rebuilds the summary tree and its map. Local modes: from "local.txt",
    // dropping programs whose file is gone (the summary then written back).
    TSummaryLoad get_list_pgm();
    // Adds (group nullptr) or renames a group; its id, or "" on failure (the
    // tree is then as before).
    std::string addorset_group_pgm(TNode* group, const std::string& name);
    // A new program through the editor; its id or "".
    std::string add_pgm(TNode* group);
    // A new program from its two forms, without the editor: first in group,
    // file and summary written (server mode: uploaded); its id or "".
    std::string add_pgm_data(TNode* group, const std::string& data, const std::string& data_send);
    // Edits a program through the editor; true when saved.
    bool edit_pgm(TNode* node, const QString& name_group);
    // The editor on a program document, view only.
    bool show_pgm_data(const std::string& data);
    // A copy in the program's group; its id or "".
    std::string copy_pgm(TNode* node);
    // jsData {"childs":[checked nodes]}: deletes the programs, or the groups
    // when no program is checked, after asking. True when done.
    bool del_pgm(const json& jsData);
    // The editing form (bSend false) or the sending form as JSON text, "" when
    // the program cannot be read.
    std::string get_data_pgm(const std::string& id, bool bSend);
    // Writes a program file (a new id when id is ""); the id or "".
    std::string save_pgm_local(const std::string& id, const std::string& data, const std::string& data_send);
    // Refreshes a program node from the program's editing form; false when
    // the text is not a program object.
    bool update_summary_pgm(TNode& node, const std::string& data) const;
    // True when some item is a "text_pic" item (edited on the web only).
    static bool check_pgm_only_read(const std::string& data);
    // Seconds to wait for a program download.
    int get_timeout_upload_pgm(const std::string& id) const;
    // Parameter templates; nullopt when there are none.
    std::optional<json> get_list_templet();
    bool save_templet_cache(const json& templets) const;
    // Server templates {id: {"name","sort","res_val":{"param_dev": text}}} as
    // [{"name","id","templet"}], highest "sort" first; nullopt when not an object.
    static std::optional<json> templet_web_to_local(const json& jsWeb);
    QString show_type_pgm(int64_t kind) const;
    // Display texts of every program node again, after a language change.
    void update_language_data_pgm();

    // --- readers of the files (no file access; used by the fuzz targets) ------
    // Replaces the tree with the summary in raw; corrupt or empty text gives
    // the default group. Program files are not checked here.
    TSummaryLoad load_summary_bytes(const QByteArray& raw);
    // {"data","data_send"} from a program file's bytes; nullopt unless both are there.
    static std::optional<TPgmFile> parse_pgm_bytes(const QByteArray& raw);

    bool save_summary();
    QString last_error() const { return FError; }

protected:
    // Server half. The defaults log and fail, so a store without a server
    // half never pretends to have done anything in server mode.
    virtual bool get_list_pgm_web();
    virtual std::string addorset_group_pgm_web(TNode* group, const std::string& name);
    virtual std::string add_pgm_web(TNode& group, const json& data);
    // Uploads an edited program; true when the server took it.
    virtual bool edit_pgm_web(TNode& node, const json& data);
    virtual std::string copy_pgm_web(TNode& node, TNode& group);
    virtual bool del_pgm_web(const std::vector<std::string>& ids_pgm, const std::vector<std::string>& ids_group);
    // A server program in the local form.
    virtual std::optional<json> get_data_pgm_web(const std::string& id, bool bSended);
    virtual std::optional<json> get_list_templet_web();

    const TLanguage& lang() const;
    void set_error(QString text) { FError = std::move(text); }
    QString msg(const char* key, const char* zh) const;
    QString pub(const char* key, const char* zh) const;
    void notify(const char* kind, const QString& text) const;
    TNodeDoc& doc() { return FRoot_summary; }
    void build_default_summary();
    void set_show_texts(json& node) const;

private:
    bool read_pgm_file(const std::string& id, TPgmFile& out);
    bool write_pgm_file(const std::string& id, const TPgmFile& pgm);

    TNodeDoc FRoot_summary;  // with its map (FMap_pgm)
    QString FDir;
    const TLanguage* FLang;
    IDialog* FDlg;
    TLED_editor_run* FEditor;
    bool FServer = false;
    int FTimeout_default = kTimeoutUploadDefault;
    bool FSave_blocked = false;  // "local.txt" is unreadable and could not be kept aside
    QString FError;
};

}  // namespace sd
