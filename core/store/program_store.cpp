// The summary tree, its file "local.txt" and the groups.

#include "core/store/program_store.h"

#include "base/dialog.h"
#include "base/log.h"
#include "base/safe_path.h"
#include "base/textfile.h"
#include "core/language/language.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace sd {

namespace {

// Groups hang from the root and are keyed "g_" + id; programs below them by
// their id. Anything deeper is not part of a summary.
std::string summary_key(const TNode& n) {
    // The root gets an empty key, a child of the root takes the group key, and anything below
    // takes its plain id. This way get_group and get_pgm look up different keys even when a group
    // and a program share an id.
    if (!n.parent) return {};
    if (!n.parent->parent) return TProgramStore::group_key(n.id());
    return n.id();
}

// Only objects, and no children below programs, reach the tree.
json sanitize_summary(const json& doc) {
    json out = json::object();
    // Every top-level attribute except "childs" is copied unchanged.
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "childs") out[it.key()] = it.value();
    json groups = json::array();
    // A missing or non-array "childs" yields an empty group list rather than a failure.
    if (const json* childs = js_get(doc, "childs"); childs && childs->is_array()) {
        for (const json& g : *childs) {
            // Non-object entries are skipped. For example, [1, {"id":"a"}] keeps only the object.
            if (!g.is_object()) continue;
            json group = g;
            json pgms = json::array();
            if (auto pc = g.find("childs"); pc != g.end() && pc->is_array())
                for (const json& p : *pc) {
                    if (!p.is_object()) continue;
                    json pgm = p;
                    // A program's own children are dropped, so the loaded tree is never deeper
                    // than root, group and program.
                    pgm.erase("childs");
                    pgms.push_back(std::move(pgm));
                }
            // Every group ends up with a "childs" array, empty when the input had none or it was
            // not an array.
            group["childs"] = std::move(pgms);
            groups.push_back(std::move(group));
        }
    }
    out["childs"] = std::move(groups);
    return out;
}

}  // namespace

// Both directory paths end in '/', so file names are appended to them directly.
TProgramStore::TProgramStore(QString data_dir, const TLanguage* lang, IDialog* dlg, TLED_editor_run* editor)
    : FFile_summary(QDir(data_dir).filePath(QStringLiteral("local.txt"))),
      FPath_pgm(QDir(data_dir).filePath(QStringLiteral("program_ex")) + QLatin1Char('/')),
      FPath_templet(QDir(data_dir).filePath(QStringLiteral("templet")) + QLatin1Char('/')),
      FRoot_summary(summary_key),
      FDir(std::move(data_dir)),
      FLang(lang),
      FDlg(dlg),
      FEditor(editor) {}

const TLanguage& TProgramStore::lang() const {
    // A function-local default language stands in when none was given, so msg and pub work with a
    // null lang.
    static const TLanguage none;
    return FLang ? *FLang : none;
}

QString TProgramStore::msg(const char* key, const char* zh) const {
    return lang().get_message(QString::fromUtf8(key), QString::fromUtf8(zh));
}

QString TProgramStore::pub(const char* key, const char* zh) const {
    return lang().get_public(QString::fromUtf8(key), QString::fromUtf8(zh));
}

void TProgramStore::notify(const char* kind, const QString& text) const {
    log_write("store:", kind, text);
    if (!FDlg) return;
    const std::string k = kind;
    // The kind is compared as text: "warning" and "error" pick their dialogs, and any other kind
    // shows an info. The message is logged even when there is no dialog.
    if (k == "warning")
        FDlg->show_warning(text);
    else if (k == "error")
        FDlg->show_error(text);
    else
        FDlg->show_info(text);
}

QString TProgramStore::file_pgm(const std::string& id) const {
    // Ids come from the summary file: one that is not a plain name names no file.
    const QString name = QString::fromStdString(id) + QStringLiteral(".pgm");
    // An empty id or a name plain_file_name rejects gives an empty path. get_list_pgm then drops
    // that program from the summary.
    if (id.empty() || !plain_file_name(name)) return {};
    return FPath_pgm + name;
}

std::string TProgramStore::new_id() { return QUuid::createUuid().toString().toUpper().toStdString(); }

QString TProgramStore::file_templet() const { return FPath_templet + QStringLiteral("templet.web"); }

TNode* TProgramStore::get_group(const std::string& id) const {
    TNode* n = id.empty() ? nullptr : map_pgm(group_key(id));
    // Only a node whose parent is the root counts as a group. A node found under the key but
    // sitting deeper yields null.
    return n && n->parent && !n->parent->parent ? n : nullptr;
}

TNode* TProgramStore::get_pgm(const std::string& id) const {
    TNode* n = id.empty() ? nullptr : map_pgm(id);
    // A program sits below a group; a group never answers for a program id.
    return n && n->parent && n->parent->parent ? n : nullptr;
}

json TProgramStore::summary_json() const {
    json out = json::object();
    for (auto it = root_summary().attrs.begin(); it != root_summary().attrs.end(); ++it) out[it.key()] = it.value();
    json groups = json::array();
    for (const auto& g : root_summary().childs) {
        json j = g->to_json(false);
        // A group with no programs still gets an empty "childs", matching the shape
        // sanitize_summary produces on load.
        if (!j.contains("childs")) j["childs"] = json::array();
        groups.push_back(std::move(j));
    }
    out["childs"] = std::move(groups);
    return out;
}

void TProgramStore::build_default_summary() {
    // Clears the whole tree and leaves one group with a fresh id and the localized name. Nothing
    // is saved here; the callers save.
    FRoot_summary.clear();
    json group = json::object();
    group["type"] = 0;
    group["name"] = msg("all_pgm", "全部节目").toStdString();
    group["id"] = new_id();
    FRoot_summary.add(nullptr, std::move(group));
}

TSummaryLoad TProgramStore::load_summary_bytes(const QByteArray& raw) {
    const QString text = decode_text_bytes(raw);
    // An empty or whitespace-only file counts as defaulted, not corrupt, so it is overwritten
    // without being kept aside.
    if (text.trimmed().isEmpty()) {
        build_default_summary();
        return TSummaryLoad::defaulted;
    }
    const auto doc = js_parse(text.toStdString());
    if (!doc || !doc->is_object()) {
        build_default_summary();
        return TSummaryLoad::corrupt;
    }
    // Entries of the wrong type are dropped by sanitizing rather than failing the load.
    FRoot_summary.load(sanitize_summary(*doc));
    return TSummaryLoad::loaded;
}

bool TProgramStore::save_summary() {
    // A blocked save touches nothing and returns false. This keeps a corrupt summary that could
    // not be copied aside from being overwritten by the default tree.
    if (FSave_blocked) {
        FError = QStringLiteral("%1 is unreadable and could not be kept aside; not overwritten").arg(FFile_summary);
    } else if (!QDir().mkpath(FDir) ||
               !write_text_file(FFile_summary, QString::fromStdString(js_dump(summary_json())))) {
        FError = QStringLiteral("cannot write %1").arg(FFile_summary);
    } else {
        return true;
    }
    log_write("----save local.txt:", FError);
    return false;
}

TSummaryLoad TProgramStore::get_list_pgm() {
    // In server mode the web call's result is ignored and the load always reports loaded.
    if (FServer) {
        // A missing reply leaves the tree as it was.
        get_list_pgm_web();
        return TSummaryLoad::loaded;
    }
    // The block and error are reset on every local load; only the corrupt path below sets them
    // again.
    FSave_blocked = false;
    FError.clear();
    if (!QFileInfo::exists(FFile_summary)) {
        build_default_summary();
        save_summary();
        return TSummaryLoad::defaulted;
    }
    // A read that fails is treated as corrupt, the same as unparsable text.
    const auto raw = read_file_bytes(FFile_summary, kTextFileCap);
    const TSummaryLoad result = raw ? load_summary_bytes(*raw) : TSummaryLoad::corrupt;
    if (result == TSummaryLoad::corrupt) {
        // When the bytes could not be read, load_summary_bytes never ran, so the default tree is
        // built here. After a parse failure it already exists.
        if (!raw) build_default_summary();
        // The groups and programs it listed are gone from the tree; the file
        // is kept so they can be recovered, and the program files stay.
        const QString aside = FFile_summary + QStringLiteral(".bad-") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
        // The millisecond stamp gives each corrupt load its own copy name. A failed copy blocks
        // saving, so the save that follows leaves the file as it is.
        FSave_blocked = !QFile::copy(FFile_summary, aside);
        FError = FSave_blocked ? QStringLiteral("corrupt program summary %1, not overwritten").arg(FFile_summary)
                               : QStringLiteral("corrupt program summary %1, kept as %2").arg(FFile_summary, aside);
        log_write("----load local.txt:", FError);
        save_summary();
        return result;
    }
    if (result == TSummaryLoad::defaulted) {
        save_summary();
        return result;
    }
    bool removed = false;
    for (auto& g : root_summary().childs) {
        // Counting down means removing the current program leaves the indices still to visit
        // unchanged.
        for (size_t i = g->childs.size(); i-- > 0;) {
            TNode* p = g->childs[i].get();
            const QString file = file_pgm(p->id());
            // A program stays only when its id forms a valid file name and that path is a regular
            // file; a directory of that name does not count.
            if (!file.isEmpty() && QFileInfo(file).isFile()) continue;
            log_write("get_list_pgm: program file missing, dropped:", p->id());
            FRoot_summary.remove(p);
            removed = true;
        }
    }
    if (removed) save_summary();
    return result;
}

std::string TProgramStore::addorset_group_pgm(TNode* group, const std::string& name) {
    // A non-null group must be the node the map holds as a group for its id. A program node or a
    // node no longer in the tree is refused. Null means a new group is added.
    if (group && get_group(group->id()) != group) {
        notify("error", msg("abnormal_group", "分组数据异常!"));
        return {};
    }
    if (FServer) return addorset_group_pgm_web(group, name);
    if (group) {
        // The old name is kept, "" when absent, so a failed save restores it and the tree stays in
        // step with the file.
        const json old_name = group->attrs.value("name", json(""));
        group->attrs["name"] = name;
        if (save_summary()) return group->id();
        group->attrs["name"] = old_name;
        return {};
    }
    json n = json::object();
    n["type"] = 0;
    n["name"] = name;
    n["id"] = new_id();
    TNode* added = FRoot_summary.add(nullptr, std::move(n));
    if (save_summary()) return added->id();
    // A new group whose save failed is taken out again. An empty return signals failure in every
    // branch.
    FRoot_summary.remove(added);
    return {};
}

// --- server half: not part of the local store -------------------------------

bool TProgramStore::get_list_pgm_web() {
    // Each server-side call below only logs and returns an empty, false or nullopt result.
    log_write("----except get_list_pgm: no server half");
    return false;
}

std::string TProgramStore::addorset_group_pgm_web(TNode*, const std::string&) {
    log_write("----except addorset_group_pgm: no server half");
    return {};
}

std::string TProgramStore::add_pgm_web(TNode&, const json&) {
    log_write("----except add_pgm: no server half");
    return {};
}

bool TProgramStore::edit_pgm_web(TNode&, const json&) {
    log_write("----except edit_pgm: no server half");
    return false;
}

std::string TProgramStore::copy_pgm_web(TNode&, TNode&) {
    log_write("----except copy_pgm: no server half");
    return {};
}

bool TProgramStore::del_pgm_web(const std::vector<std::string>&, const std::vector<std::string>&) {
    log_write("----except del_pgm: no server half");
    return false;
}

std::optional<json> TProgramStore::get_data_pgm_web(const std::string&, bool) {
    log_write("----except get_data_pgm_web: no server half");
    return std::nullopt;
}

std::optional<json> TProgramStore::get_list_templet_web() {
    log_write("----except get_list_templet: no server half");
    return std::nullopt;
}

}  // namespace sd
