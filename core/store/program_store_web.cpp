/*
 * Implements the server half of the program store: groups and programs are read, created, renamed,
 * edited, copied, moved and deleted through the web interface, and the summary tree changes only
 * after the server's reply has been checked. Lists arrive as two requests, groups and programs;
 * load_group_pgm clears the tree and rebuilds the groups, then build_list_pgm_web hangs each
 * program under its group. Uploads go through upload, which converts the program to the server's
 * form, and then through add_uploaded, which builds the tree node from the reply's record.
 * Downloads go the other way through pgm_web_to_local, then fetch_resources fills in the pictures.
 * Every override falls back to the base class's default when no interface is set.
 */
#include "core/store/program_store_web.h"

#include "base/blob.h"
#include "base/dialog.h"
#include "base/log.h"
#include "core/language/language.h"
#include "core/tasks/task_texts.h"
#include "server/web/interface_web.h"

#include <QString>

namespace sd {

namespace {

// Given to a new node's date_play when the uploaded program's properties have no info_period_pro.
constexpr const char* kDatePlayAll = "2001-01-01 2037-12-31";

// Only status 1 counts as success, and every reply is checked with this before its data is used.
bool status_ok(const json& reply) { return js_int(reply, "status") == 1; }

// Gives a copy of the member, or a null json when it is absent, so the list builders see a
// non-array and return at once.
json member_or_null(const json& src, const char* key) {
    const json* v = js_get(src, key);
    return v ? *v : json();
}

// Ids come as texts or numbers; the tree keys them as texts.
std::string id_text(const json& src, const char* key) {
    // A missing key gives "", which every caller treats as no id and skips.
    const json* v = js_get(src, key);
    return v ? js_as_str(*v) : std::string();
}

// A member counts only when its string is non-empty.
bool has_text(const json& item, const char* key) { return !js_str(item, key).empty(); }

}  // namespace

TProgramStoreWeb::TProgramStoreWeb(QString data_dir, const TLanguage* lang, IDialog* dlg, TLED_editor_run* editor,
                                   TInterface_web* web)
    : TProgramStore(std::move(data_dir), lang, dlg, editor), FWeb(web) {}

// Callers keep the returned handle in a local, so the notice lasts until they return; without
// FBusy nothing is shown and nullptr comes back.
std::shared_ptr<void> TProgramStoreWeb::busy(const char* key, const char* zh) const {
    return FBusy ? FBusy(msg(key, zh)) : nullptr;
}

// Uses the general retry text when the reply's "msg" is empty or missing.
void TProgramStoreWeb::show_reply_error(const json& reply) const {
    const QString text = QString::fromStdString(js_str(reply, "msg"));
    notify("error", text.isEmpty() ? msg("failed_retry", "失败,请重试!") : text);
}

// ---- lists ---------------------------------------------------------------------

void TProgramStoreWeb::load_group_pgm(const json& groups) {
    // Clearing comes first, so programs must be built after the groups: build_list_pgm_web finds
    // their parents through get_group. A groups value that is not an array leaves an empty tree.
    doc().clear();
    if (!groups.is_array()) return;
    for (const json& g : groups) {
        if (!g.is_object()) continue;
        // The server record is copied whole, minus "childs", so a group's children come only from
        // the program list; "title" becomes the node's name.
        json node = g;
        node.erase("childs");
        node["id"] = id_text(g, "id");
        node["name"] = js_str(g, "title");
        node["type"] = 0;
        // Skips records with an empty id and any later record whose group key is already mapped,
        // so the first record wins.
        if (node["id"].get<std::string>().empty() || map_pgm(group_key(node["id"]))) continue;
        doc().add(nullptr, std::move(node));
    }
}

json TProgramStoreWeb::build_node_pgm_summary_web(const json& r) const {
    json n = json::object();
    n["name"] = js_str(r, "program_name");
    n["id"] = id_text(r, "program_id");
    n["id_group"] = id_text(r, "program_group");
    n["no_pgm"] = js_int(r, "program_no");
    n["type_pgm"] = js_int(r, "program_type");
    n["ts"] = js_str(r, "etime");
    n["type_color"] = js_int(r, "type_color");
    n["gray"] = js_int(r, "gray");
    n["width"] = js_int(r, "width");
    n["height"] = js_int(r, "height");
    n["type"] = 1;
    if (js_has(r, "date_play")) n["date_play"] = js_str(r, "date_play");
    // The node holds the sum of the two server fields, e.g. time_sync 300 and time_sync_number 20
    // give 320; add_uploaded splits it back the other way.
    n["time_sync"] = js_int(r, "time_sync") + js_int(r, "time_sync_number");
    n["audit_state"] = js_int(r, "audit_state");
    n["show_state"] =
        show_pgm_state(lang(), int(js_int(r, "audit_state")), QString::fromStdString(js_str(r, "audit_msg")))
            .toStdString();
    set_show_texts(n);
    return n;
}

void TProgramStoreWeb::build_list_pgm_web(const json& pgms) {
    if (!pgms.is_array()) return;
    for (const json& r : pgms) {
        if (!r.is_object()) continue;
        const std::string id = id_text(r, "program_id");
        // A program whose group is not in the tree is logged and dropped, even if its id is valid.
        TNode* group = get_group(id_text(r, "program_group"));
        if (!group) {
            log_write("pgm id_group unexist!", group_key(id_text(r, "program_group")), id);
            continue;
        }
        // An empty or already-mapped id is skipped, so each program id appears once.
        if (id.empty() || map_pgm(id)) continue;
        doc().add(group, build_node_pgm_summary_web(r));
    }
}

bool TProgramStoreWeb::get_list_pgm_web() {
    if (!FWeb) return TProgramStore::get_list_pgm_web();
    // Both lists first: a tree is only replaced by a whole one.
    const auto groups = FWeb->get_list_group_pgm();
    if (!groups) return false;
    if (!status_ok(*groups)) {
        show_reply_error(*groups);
        return false;
    }
    const auto pgms = FWeb->get_list_pgm();
    if (!pgms) return false;
    if (!status_ok(*pgms)) {
        show_reply_error(*pgms);
        return false;
    }
    // load_group_pgm clears the tree, so it runs only once both replies have arrived with status
    // 1.
    load_group_pgm(member_or_null(*groups, "data"));
    build_list_pgm_web(member_or_null(*pgms, "data"));
    return true;
}

// ---- groups --------------------------------------------------------------------

std::string TProgramStoreWeb::addorset_group_pgm_web(TNode* group, const std::string& name) {
    if (!FWeb) return TProgramStore::addorset_group_pgm_web(group, name);
    // A null group sends an empty id, which asks the server for a new group; otherwise the group
    // is renamed.
    const QString id = group ? QString::fromStdString(group->id()) : QString();
    const auto reply = FWeb->addorset_group_pgm(QString::fromStdString(name), id);
    if (!reply) return {};
    if (!status_ok(*reply)) {
        log_write("addorset_group_pgm failed:", js_int(*reply, "status"));
        show_reply_error(*reply);
        return {};
    }
    // On a rename only the node's name attribute changes, and the existing id is returned.
    if (group) {
        group->attrs["name"] = name;
        return group->id();
    }
    // The new group's id comes from the reply's data.id. An empty id, or one already mapped, adds
    // nothing and gives "".
    const std::string new_id = id_text(*reply, "data.id");
    if (new_id.empty() || map_pgm(group_key(new_id))) {
        log_write("addorset_group_pgm: the reply names no new group", js_dump(*reply));
        return {};
    }
    json node = json::object();
    node["type"] = 0;
    node["name"] = name;
    node["id"] = new_id;
    doc().add(nullptr, std::move(node));
    return new_id;
}

bool TProgramStoreWeb::move_pgm(const std::vector<std::string>& ids_pgm, TNode& group) {
    // Requires server mode, an interface, and that group is the very node mapped under its id.
    if (!server_mode() || !FWeb || get_group(group.id()) != &group) return false;
    QStringList ids;
    for (const std::string& id : ids_pgm)
        if (get_pgm(id)) ids << QString::fromStdString(id);
    if (ids.isEmpty()) return false;
    if (!FWeb->move_pgm(ids, QString::fromStdString(group.id()))) {
        notify("error", msg("failed_retry", "失败,请重试!"));
        return false;
    }
    // The tree moves each node and updates its id_group only after the server has accepted the
    // move.
    for (const QString& id : ids) {
        TNode* p = get_pgm(id.toStdString());
        if (!p) continue;
        doc().move(p, &group);
        p->attrs["id_group"] = group.id();
    }
    return true;
}

// ---- programs ------------------------------------------------------------------

std::optional<json> TProgramStoreWeb::upload(const json& data, const std::string& id, const std::string& id_group) {
    // The notice stays up for the whole conversion and request.
    const auto notice = busy("saving_pgm", "保存节目中...");
    TWebUpload up = pgm_local_to_web_upload(data, FOpt);
    // An empty id leaves program_id unset, so the server creates a new program.
    if (!id.empty()) up.program["program_id"] = id;
    up.program["pro"]["program_group"] = id_group;
    std::string text = js_dump(up.program["data"]);
    // The server takes the data as one line.
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.replace(at, 1, "\\n");
    const auto reply = FWeb->upload_data_pgm(js_dump(up.program["pro"]), text, QString::fromStdString(id),
                                             up.append ? QString::fromStdString(js_dump(*up.append)) : QString());
    if (!reply) return std::nullopt;
    if (!status_ok(*reply)) {
        show_reply_error(*reply);
        return std::nullopt;
    }
    json record = member_or_null(*reply, "data");
    // A reply whose data is not an object gives an empty record, which add_uploaded then rejects
    // for naming no id.
    return record.is_object() ? record : json::object();
}

std::string TProgramStoreWeb::add_uploaded(TNode& group, json record, const json& data, bool front) {
    const json* pp = js_get(data, "property_pro");
    // Without property_pro, every property below reads as 0 or absent.
    const json props = pp && pp->is_object() ? *pp : json::object();
    // The record's sync time is the part before the extra number; the
    // node adds the two together again.
    record["time_sync"] = js_int(props, "time_sync") - js_int(props, "time_sync_ex");
    record["time_sync_number"] = js_int(props, "time_sync_ex");
    record["time_sync_ex"] = js_int(props, "time_sync_ex");
    // Uses info_period_pro.date_play when the properties have a play period, otherwise the
    // full-range constant.
    record["date_play"] = js_has(props, "info_period_pro") ? js_str(props, "info_period_pro.date_play") : kDatePlayAll;
    json node = build_node_pgm_summary_web(record);
    const std::string id = node["id"].get<std::string>();
    // The record must name an id not yet in the tree. Otherwise the first 500 characters are
    // logged and nothing is added.
    if (id.empty() || map_pgm(id)) {
        log_write("----except add_pgm: the server named no new program", js_dump(record).substr(0, 500));
        return {};
    }
    // id_group is set to the target group whatever the record says.
    node["id_group"] = group.id();
    // New programs go first in the group (add_pgm_web) and copies go last (copy_pgm_web).
    if (front)
        doc().add_front(&group, std::move(node));
    else
        doc().add(&group, std::move(node));
    return id;
}

std::string TProgramStoreWeb::add_pgm_web(TNode& group, const json& data) {
    if (!FWeb) return TProgramStore::add_pgm_web(group, data);
    const auto record = upload(data, "", group.id());
    return record ? add_uploaded(group, *record, data, true) : std::string();
}

bool TProgramStoreWeb::edit_pgm_web(TNode& node, const json& data) {
    if (!FWeb) return TProgramStore::edit_pgm_web(node, data);
    // The edit keeps the node's id and stored group. Only the audit fields are refreshed, and only
    // when the record carries audit_state.
    const auto record = upload(data, node.id(), js_str(node.attrs, "id_group"));
    if (!record) return false;
    if (js_has(*record, "audit_state")) {
        node.attrs["audit_state"] = js_int(*record, "audit_state");
        node.attrs["show_state"] = show_pgm_state(lang(), int(js_int(*record, "audit_state")),
                                                  QString::fromStdString(js_str(*record, "audit_msg")))
                                       .toStdString();
    }
    return true;
}

std::string TProgramStoreWeb::copy_pgm_web(TNode& node, TNode& group) {
    if (!FWeb) return TProgramStore::copy_pgm_web(node, group);
    // The copy starts from the source's editing form; an empty text or a non-object stops it with
    // a warning.
    const std::string text = get_data_pgm(node.id(), false);
    auto data = text.empty() ? std::nullopt : js_parse(text);
    if (!data || !data->is_object()) {
        notify("warning", msg("abnormal_src", "源数据异常"));
        return {};
    }
    TInterface_web::clear_res_web(*data);
    // An item whose picture came down with it sends the picture itself: the
    // cleared references alone would leave the copy without it.
    if (json* regions = js_get_mut(*data, "list_region"); regions && regions->is_array())
        for (json& region : *regions)
            if (json* items = js_get_mut(region, "list_item"); items && items->is_array())
                for (json& item : *items)
                    if (item.is_object() &&
                        (has_text(item, "zip_bmp") || has_text(item, "zip_src") || has_text(item, "zip_gif"))) {
                        item.erase("img_url");
                        item.erase("path");
                    }
    (*data)["name"] = pub("copy", "复制").toStdString() + " " + js_str(node.attrs, "name");
    data->erase("id");
    const auto record = upload(*data, "", group.id());
    return record ? add_uploaded(group, *record, *data, false) : std::string();
}

bool TProgramStoreWeb::del_pgm_web(const std::vector<std::string>& ids_pgm, const std::vector<std::string>& ids_group) {
    if (!FWeb) return TProgramStore::del_pgm_web(ids_pgm, ids_group);
    // When any program id is given, the group ids are ignored.
    if (!ids_pgm.empty()) {
        QStringList ids;
        for (const std::string& id : ids_pgm) ids << QString::fromStdString(id);
        if (!FWeb->del_pgm(ids)) {
            notify("error", msg("fail_del_pgm", "删除节目失败!"));
            return false;
        }
        // The server's lists say what is gone (it passes over programs that
        // are not the user's); without them the tree drops what was asked.
        if (!get_list_pgm_web())
            for (const std::string& id : ids_pgm)
                if (TNode* p = get_pgm(id)) doc().remove(p);
        return true;
    }
    // Groups are deleted one request at a time, and the first failure stops the loop. With three
    // groups where the second fails, gone holds only the first and the result is false.
    bool done = true;
    std::vector<std::string> gone;
    for (const std::string& id : ids_group) {
        if (!FWeb->del_group_pgm(QString::fromStdString(id))) {
            notify("error", msg("fail_del_group", "删除分组失败!"));
            done = false;
            break;
        }
        gone.push_back(id);
    }
    // The tree is refreshed only when something was deleted; if that refresh fails, only the
    // groups the server confirmed are removed.
    if (!gone.empty() && !get_list_pgm_web())
        for (const std::string& id : gone)
            if (TNode* g = get_group(id)) doc().remove(g);
    return done;
}

void TProgramStoreWeb::fetch_resources(json& local) {
    json* regions = js_get_mut(local, "list_region");
    if (!regions || !regions->is_array()) return;
    for (json& region : *regions) {
        json* items = js_get_mut(region, "list_item");
        if (!items || !items->is_array()) continue;
        for (json& item : *items) {
            const std::string kind = js_str(item, "type_item");
            // A prefix test: only items whose type_item starts with "graphic" are filled.
            if (kind.rfind("graphic", 0) != 0) continue;
            // Items that already carry picture data are left as they are.
            if (has_text(item, "zip_bmp") || has_text(item, "zip_src") || has_text(item, "zip_gif")) continue;
            // graphic_gif fills zip_gif; every other graphic kind fills zip_src.
            const char* field = kind == "graphic_gif" ? "zip_gif" : "zip_src";
            std::string packed;
            // key_res is tried first, then img_url, then path; an item with none of them is
            // skipped.
            if (const std::string key = js_str(item, "key_res"); !key.empty()) {
                // The store keeps the picture file itself.
                const auto raw = base64_decode(FWeb->get_res_from_db(QString::fromStdString(key)));
                // Stays empty when the base64 text cannot be decoded or decodes to nothing.
                if (raw && !raw->empty()) packed = pack_blob(*raw);
            } else if (const std::string url =
                           has_text(item, "img_url") ? js_str(item, "img_url") : js_str(item, "path");
                       !url.empty()) {
                packed = FWeb->get_src_zip_graphic(url);
            } else {
                continue;
            }
            // A picture that could not be fetched is only logged, and the program is still
            // returned without it.
            if (packed.empty())
                log_write("get_data_pgm_web: picture not available", kind, js_str(item, "key_res"),
                          js_str(item, "img_url"));
            else
                item[field] = packed;
        }
    }
}

std::optional<json> TProgramStoreWeb::get_data_pgm_web(const std::string& id, bool bSended) {
    if (!FWeb) return TProgramStore::get_data_pgm_web(id, bSended);
    const auto notice = busy("preparing_data_pgm_send", "正在准备节目数据..");
    // The interface's async default becomes the store's default before the wait for this program
    // is worked out.
    set_timeout_default(FWeb->FTimeout_http_async_def);
    const int wait = get_timeout_upload_pgm(id);
    const auto reply = FWeb->get_data_pgm(QString::fromStdString(id), bSended, wait);
    if (!reply) {
        set_error(QStringLiteral("no reply for program %1 within %2 s").arg(QString::fromStdString(id)).arg(wait));
        log_write("----get_data_pgm_web:", last_error());
        return std::nullopt;
    }
    if (!status_ok(*reply)) {
        set_error(QString::fromStdString(js_str(*reply, "msg")));
        show_reply_error(*reply);
        return std::nullopt;
    }
    const json* data = js_get(*reply, "data");
    // A reply without an object data holding program_no counts as a cleared or missing program;
    // the text goes to last_error and to the operator.
    if (!data || !data->is_object() || !js_has(*data, "program_no")) {
        set_error(msg("unexist_pgm", "节目数据被清除或不存在"));
        notify("error", last_error());
        return std::nullopt;
    }
    // Conversion comes first, so fetch_resources works on the local item fields.
    json local = pgm_web_to_local(*data);
    fetch_resources(local);
    return local;
}

void TProgramStoreWeb::show_pgm(const std::string& id, bool bSended) {
    if (!FWeb) return;
    const auto pgm = get_data_pgm_web(id, bSended);
    // The program is shown only when its data arrived; a failure to show it is logged.
    if (pgm && !show_pgm_data(js_dump(*pgm))) log_write("----except show_pgm", id);
}

json TProgramStoreWeb::get_list_pgm_dev(const std::string& id_dev) {
    // The result always has the "childs" array, left empty when there is no interface, no reply or
    // no object data.
    json out = {{"childs", json::array()}};
    if (!FWeb) return out;
    const auto reply = FWeb->get_list_pgm_show(QString::fromStdString(id_dev));
    const json* data = reply ? js_get(*reply, "data") : nullptr;
    if (!data || !data->is_object()) return out;
    // The data object's keys are not used; each value is one listed program.
    for (auto it = data->begin(); it != data->end(); ++it) {
        const json& r = it.value();
        if (!r.is_object()) continue;
        json n = json::object();
        n["name"] = js_str(r, "program_name");
        n["id"] = id_text(r, "sproh_key");
        n["no_pgm"] = js_int(r, "no");
        n["ts"] = js_str(r, "ts");
        n["ts_deal"] = js_str(r, "ctime");
        n["state"] = js_int(r, "pro_state");
        // Any nonzero pro_state shows as expired, and zero as normal.
        n["show_state"] = (js_int(r, "pro_state") != 0 ? pub("expired", "过期") : pub("normal", "正常")).toStdString();
        n["user"] = js_str(r, "aid");
        out["childs"].push_back(std::move(n));
    }
    return out;
}

std::optional<json> TProgramStoreWeb::get_list_templet_web() {
    if (!FWeb) return TProgramStore::get_list_templet_web();
    const std::string text = FWeb->get_list_trend();
    // An empty reply gives nullopt, and non-JSON text is logged (its first 200 characters);
    // templet_web_to_local also gives nullopt for a non-object.
    if (text.empty()) return std::nullopt;
    const auto doc = js_parse(text);
    if (!doc) {
        log_write("----get_list_templet: not JSON", text.substr(0, 200));
        return std::nullopt;
    }
    return templet_web_to_local(*doc);
}

}  // namespace sd
