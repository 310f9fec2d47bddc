// Program files and the program operations: add and edit through the editor,
// view, copy, delete, read and write.

#include "core/store/program_store.h"

#include "base/datetime.h"
#include "base/dialog.h"
#include "base/log.h"
#include "base/textfile.h"
#include "core/editor_run/led_editor_run.h"
#include "core/language/language.h"

#include <QDir>
#include <QFile>

namespace sd {

// Decodes the raw bytes to text and parses them as JSON. The result must be an object that holds
// both "data" and "data_send", or nullopt is returned. The two members are taken as they are,
// without any check of their own types.
std::optional<TPgmFile> TProgramStore::parse_pgm_bytes(const QByteArray& raw) {
    const auto doc = js_parse(decode_text_bytes(raw).toStdString());
    if (!doc || !doc->is_object() || !doc->contains("data") || !doc->contains("data_send")) return std::nullopt;
    return TPgmFile{(*doc)["data"], (*doc)["data_send"]};
}

// Returns false when file_pgm gives no path, when the read fails, or when the parse fails. A parse
// failure also logs the path. The read is capped at kTextFileCap bytes. out is assigned only on
// success, so on failure the caller's value is left as it was.
bool TProgramStore::read_pgm_file(const std::string& id, TPgmFile& out) {
    const QString file = file_pgm(id);
    if (file.isEmpty()) return false;
    const auto raw = read_file_bytes(file, kTextFileCap);
    if (!raw) return false;
    auto pgm = parse_pgm_bytes(*raw);
    if (!pgm) {
        log_write("----program file unreadable:", file);
        return false;
    }
    out = std::move(*pgm);
    return true;
}

bool TProgramStore::write_pgm_file(const std::string& id, const TPgmFile& pgm) {
    const QString file = file_pgm(id);
    // The program directory is created before the write. QDir::mkpath also returns true when the
    // directory already exists, so only a real creation failure stops the save here.
    if (file.isEmpty() || !QDir().mkpath(FPath_pgm)) return false;
    json doc = json::object();
    doc["data"] = pgm.data;
    doc["data_send"] = pgm.data_send;
    if (write_text_file(file, QString::fromStdString(js_dump(doc)))) return true;
    log_write("----cannot write program file:", file);
    return false;
}

// Returns the JSON text of one member of the program. An empty string means failure, and edit_pgm
// relies on this. In server mode only the "data" side comes from the web, so asking for the send
// variant always gives an empty string there.
std::string TProgramStore::get_data_pgm(const std::string& id, bool bSend) {
    if (FServer) {
        if (bSend) return {};
        const auto pgm = get_data_pgm_web(id, false);
        return pgm ? js_dump(*pgm) : std::string();
    }
    TPgmFile pgm;
    if (!read_pgm_file(id, pgm)) return {};
    return js_dump(bSend ? pgm.data_send : pgm.data);
}

std::string TProgramStore::save_pgm_local(const std::string& id, const std::string& data,
                                          const std::string& data_send) {
    const auto d = js_parse(data);
    const auto s = js_parse(data_send);
    // Unparsable text would make a file no one can open again.
    if (!d || !s) {
        log_write("----save_pgm_local: program text is not JSON", id);
        return {};
    }
    const std::string target = id.empty() ? new_id() : id;
    return write_pgm_file(target, TPgmFile{*d, *s}) ? target : std::string();
}

// The group must be the very node the store holds under its id, so a stale or foreign pointer is
// refused before the editor opens. Caption and SaveAble are set before NewProgramExecute so that
// the editor opens as a savable "new program" window.
std::string TProgramStore::add_pgm(TNode* group) {
    if (!group || get_group(group->id()) != group) {
        notify("error", msg("abnormal_group", "分组数据异常!"));
        return {};
    }
    if (!FEditor) {
        log_write("----except add_pgm: no editor");
        return {};
    }
    FEditor->Caption(format_text(msg("caption_add_pgm", "新建节目-分组(%s)"), {js_str(group->attrs, "name")}));
    FEditor->SaveAble(true);
    const auto run = FEditor->NewProgramExecute();
    // run.ok false means the editor run itself failed, and that is logged. run.value false means
    // the editor closed without a save, so the function returns quietly with no message.
    if (!run.ok) {
        log_write("----except add_pgm", run.message);
        return {};
    }
    if (!run.value) return {};
    const auto data = FEditor->data_json();
    const auto parsed = data.ok ? js_parse(data.value) : std::nullopt;
    if (!parsed || !parsed->is_object()) {
        notify("warning", msg("err_data_pgm", "节目数据错误!"));
        return {};
    }
    // In server mode only the parsed "data" object goes to the web, so the send form is not asked
    // from the editor.
    if (FServer) return add_pgm_web(*group, *parsed);
    const auto send = FEditor->data_json_send();
    if (!send.ok) {
        log_write("----except add_pgm", send.message);
        notify("warning", msg("err_data_pgm", "节目数据错误!"));
        return {};
    }
    // add_pgm_data checks the group again and parses the text again before saving. Its empty
    // result is the only failure that is shown to the user here.
    const std::string id = add_pgm_data(group, data.value, send.value);
    if (id.empty()) notify("warning", msg("err_pgm", "节目出错"));
    return id;
}

// Creates the program file, then the summary node, then saves the summary. Callers outside the
// editor can use it, which is why the group and the data are validated again.
std::string TProgramStore::add_pgm_data(TNode* group, const std::string& data, const std::string& data_send) {
    if (!group || get_group(group->id()) != group) return {};
    const auto parsed = js_parse(data);
    if (!parsed || !parsed->is_object()) return {};
    if (FServer) return add_pgm_web(*group, *parsed);
    // An empty id makes save_pgm_local pick a new id, so this call always creates a new file.
    const std::string id = save_pgm_local("", data, data_send);
    if (id.empty()) return {};
    json node = json::object();
    node["id"] = id;
    // Type 1 marks a program node. del_pgm treats type 0 as a group and every other type as a
    // program.
    node["type"] = 1;
    node["ts"] = now_display_text().toStdString();
    node["id_group"] = group->id();
    // add_front puts the new program first in its group. The node must exist before
    // update_summary_pgm fills in its name, sizes and display texts.
    TNode* added = doc().add_front(group, std::move(node));
    update_summary_pgm(*added, data);
    // When the summary cannot be saved, both the node and the new file are removed, so the memory
    // and the disk stay in step.
    if (save_summary()) return id;
    // Not in the summary on disk: the file alone would be dropped at the next load.
    doc().remove(added);
    QFile::remove(file_pgm(id));
    return {};
}

bool TProgramStore::edit_pgm(TNode* node, const QString& name_group) {
    // An empty data string covers three cases: a null node, a node the store does not hold under
    // its id, and a read failure.
    const std::string data = node && get_pgm(node->id()) == node ? get_data_pgm(node->id(), false) : std::string();
    if (data.empty()) {
        notify("warning",
               FServer ? msg("abnormal_pgm_svr", "节目数据获取失败或异常") : msg("abnormal_pgm", "节目数据异常"));
        return false;
    }
    // In server mode, a program that holds a "text_pic" item is only shown, and only after the
    // user agrees. The function returns false either way, because nothing was saved.
    if (FServer && check_pgm_only_read(data)) {
        const QString q = msg("qry_view_only", "当前节目需要在web上编辑 当前只支持浏览效果 是否继续?");
        if (FDlg && FDlg->ask(q)) show_pgm_data(data);
        return false;
    }
    if (!FEditor) {
        log_write("----except edit_pgm: no editor");
        return false;
    }
    FEditor->Caption(format_text(msg("caption_edit_pgm", "编辑节目-分组(%s)"), {name_group}));
    FEditor->SaveAble(true);
    // The editor opens on the loaded JSON. As in add_pgm, run.ok false is logged and run.value
    // false means the editor closed without a save.
    const auto run = FEditor->execute_json(data, QString());
    if (!run.ok) {
        log_write("----except edit_pgm", run.message);
        return false;
    }
    if (!run.value) return false;
    const auto edited = FEditor->data_json();
    log_write("edit_pgm: ", edited.value);
    const auto parsed = edited.ok ? js_parse(edited.value) : std::nullopt;
    if (!parsed || !parsed->is_object()) {
        notify("warning", msg("err_pgm", "节目出错"));
        return false;
    }
    bool saved = false;
    if (FServer) {
        saved = edit_pgm_web(*node, *parsed);
    } else {
        const auto send = FEditor->data_json_send();
        saved = send.ok && !save_pgm_local(node->id(), edited.value, send.value).empty();
    }
    if (!saved) {
        notify("warning", msg("err_pgm", "节目出错"));
        return false;
    }
    // The summary node is refreshed only after the program itself was saved. The summary file is
    // written only in local mode.
    update_summary_pgm(*node, edited.value);
    if (!FServer) save_summary();
    return true;
}

// Opens the editor read-only, with SaveAble set to false. The caption is the localized view label,
// an underscore and the program's "name", which is empty when the text does not parse. The result
// is true whenever the editor ran, whatever it returned.
bool TProgramStore::show_pgm_data(const std::string& data) {
    if (!FEditor) return false;
    const auto doc = js_parse(data);
    const std::string name = doc ? js_str(*doc, "name") : std::string();
    FEditor->Caption(pub("view_pgm", "查看节目") + QStringLiteral("_") + QString::fromStdString(name));
    FEditor->SaveAble(false);
    const auto run = FEditor->execute_json(data, QString());
    if (!run.ok) {
        log_write("----except show_pgm", run.message);
        return false;
    }
    return true;
}

std::string TProgramStore::copy_pgm(TNode* node) {
    // The group is found through the node's own "id_group", and the node must be the one the store
    // holds under its id.
    TNode* group = node ? get_group(js_str(node->attrs, "id_group")) : nullptr;
    if (!group || get_pgm(node->id()) != node) {
        notify("error", msg("abnormal_group", "分组数据异常!"));
        return {};
    }
    if (FServer) return copy_pgm_web(*node, *group);
    TPgmFile pgm;
    // data must be an object so that "name" can be set on it. data_send is copied unchanged.
    if (!read_pgm_file(node->id(), pgm) || !pgm.data.is_object()) {
        notify("warning", msg("abnormal_src", "源数据异常"));
        return {};
    }
    // The new name is the localized "copy" text put in front of the source name, with no
    // separator. With the default text and a source named "Main", it becomes "复制Main".
    const std::string name = pub("copy", "复制").toStdString() + js_str(node->attrs, "name");
    pgm.data["name"] = name;
    const std::string id = new_id();
    if (!write_pgm_file(id, pgm)) {
        notify("warning", msg("err_pgm", "节目出错"));
        return {};
    }
    // The summary node starts as a full copy of the source attributes, so type, sizes, group and
    // "ts" carry over. Only "id" and "name" change. It goes in with add, not add_front as a new
    // program does.
    json copy = node->attrs;
    copy["id"] = id;
    copy["name"] = name;
    doc().add(group, std::move(copy));
    save_summary();
    return id;
}

// jsData["childs"] lists the checked nodes. Type 0 entries count as groups, and all other types
// count as programs. Entries that are not objects are skipped. The names are joined with commas,
// and the trailing comma is chopped after the loop.
bool TProgramStore::del_pgm(const json& jsData) {
    std::vector<std::string> ids_pgm, ids_group;
    QString names_pgm, names_group;
    if (const json* childs = js_get(jsData, "childs"); childs && childs->is_array()) {
        for (const json& n : *childs) {
            if (!n.is_object()) continue;
            const bool is_group = js_int(n, "type") == 0;
            (is_group ? ids_group : ids_pgm).push_back(js_str(n, "id"));
            (is_group ? names_group : names_pgm) += QString::fromStdString(js_str(n, "name")) + QLatin1Char(',');
        }
    }
    names_pgm.chop(1);
    names_group.chop(1);
    // Groups go only when no program is checked with them.
    if (!ids_pgm.empty())
        ids_group.clear();
    else if (ids_group.empty())
        return false;
    const QString question = !ids_pgm.empty() ? msg("qry_del_pgm", "是否要删除节目:") + names_pgm
                                              : msg("qry_del_group", "是否要删除分组:") + names_group;
    // Without a dialog object, nothing is deleted.
    if (!FDlg || !FDlg->ask(question)) return false;
    if (FServer) return del_pgm_web(ids_pgm, ids_group);
    // Each node is removed first, then its file. A file that is already missing is not an error. A
    // failed delete is logged, and the loop goes on with the next id.
    for (const std::string& id : ids_pgm) {
        if (TNode* p = get_pgm(id)) doc().remove(p);
        const QString file = file_pgm(id);
        if (!file.isEmpty() && QFile::exists(file) && !QFile::remove(file))
            log_write("----del_pgm: cannot delete", file);
    }
    for (const std::string& id : ids_group) {
        TNode* g = get_group(id);
        if (g) doc().remove(g);
    }
    // The summary is saved once, after all the removals.
    save_summary();
    return true;
}

}  // namespace sd
