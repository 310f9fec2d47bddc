/*
 * Builds and updates the task documents. Each sending replaces the current tasks with a fresh
 * document of parent nodes and per-device entries, and insert_task_new copies every parent ahead
 * of the older tasks in the task list. Entries come from the devices checked in the organisation
 * tree. Each change is reported through the on_changed callback with the number of the document
 * involved.
 */
#include "core/tasks/tasks.h"

#include "base/datetime.h"
#include "base/log.h"
#include "core/language/language.h"
#include "core/tasks/task_texts.h"
#include "core/tree/org_tree.h"
#include "device/protocol/tlv.h"

namespace sd {

// Statuses 0 to 3 shift down by three, so 3 is ok, 2 sending, 1 waiting and 0 failed; 4 is failed,
// 5 abandoned and anything above 5 undefined. Negative statuses shift too, so -1 gives -4, the
// timeout state.
int64_t task_state_web_to_local(int64_t status) {
    if (status > 5) return kTaskUndefined;
    if (status == 5) return kTaskAbandoned;
    if (status == 4) return kTaskFailed;
    return status - 3;
}

TTasks::TTasks(const TLanguage* lang, TOrgTree* tree, TTreeMode mode) : lang_(lang), tree_(tree), mode_(mode) {}

const TLanguage& TTasks::lang() const {
    // With no language given, every caller shares this one default-constructed instance.
    static const TLanguage none;
    return lang_ ? *lang_ : none;
}

void TTasks::changed(int which) const {
    if (on_changed_) on_changed_(which);
}

// Returns the counter as text, then advances it; with counter 7 it gives "7" and leaves 8.
std::string TTasks::next_task_id() { return std::to_string(counter_++); }

json TTasks::entry_for(const std::string& id_task, int type_task, const TNode& dev) const {
    // The device number comes from no_dev when set, otherwise from the node id. The entry id joins
    // the task id and that number with an underscore, so task "12" and device "A1" give "12_A1".
    const std::string no = js_str(dev.attrs, "no_dev").empty() ? dev.id() : js_str(dev.attrs, "no_dev");
    json e = json::object();
    e["type"] = 1;
    e["id"] = id_task + "_" + no;
    e["type_task"] = type_task;
    e["name"] = js_str(dev.attrs, "name");
    e["no_dev"] = no;
    e["state"] = int(kTaskSending);
    e["show_state"] = show_state_task(lang(), kTaskSending).toStdString();
    e["ret"] = "";
    e["err_code"] = 0;
    e["show_ret"] = "";
    return e;
}

void TTasks::add_entries(TNode* parent, const std::string& id_task, int type_task) {
    if (!tree_) return;
    // The checked ids arrive as one comma-separated string, and empty pieces are skipped. cur_
    // must already exist; every caller creates it before calling this.
    for (const QString& no : QString::fromStdString(tree_->ids_dev_checked()).split(u',', Qt::SkipEmptyParts)) {
        const TNode* dev = tree_->get_dev_by_id(no.toStdString());
        // Numbers that are not devices of the tree get no entry.
        if (!dev || js_int(dev->attrs, "type", -1) != kNodeDev) continue;
        cur_->add(parent, entry_for(id_task, type_task, *dev));
    }
}

TNode* TTasks::build_task_cmd(int type_cmd, const std::string& id_task, int type_param, const std::string& param_show) {
    log_trace("build_task_cmd", id_task, tree_ ? tree_->ids_dev_checked() : std::string());
    // Replaces the current tasks, so the previous sending leaves them, while their copies in the
    // task list remain.
    cur_ = std::make_unique<TNodeDoc>();
    json p = json::object();
    p["type"] = 0;
    p["params"] = param_show;
    p["type_task"] = type_cmd;
    p["type_param"] = type_param;
    p["name"] = (show_cmd(lang(), type_cmd, type_param) + QString::fromStdString(param_show)).toStdString();
    p["id"] = id_task;
    p["ts"] = now_display_text().toStdString();
    TNode* parent = cur_->add(nullptr, std::move(p));
    add_entries(parent, id_task, type_cmd);
    insert_task_new();
    return parent;
}

TNode* TTasks::build_task_send(const std::string& key, const std::string& strData, int type_task_ex,
                               const std::string& param_show, const std::string& id_task) {
    // The key "program" and keys without a command code both become code 0, and bit 7 of
    // type_task_ex turns the code into a read. The whole type_task_ex, mark included, is passed on
    // as type_param.
    int code = key == "program" ? 0 : TData_deal_led_tlv::command_code(key);
    if (code == 255) code = 0;  // not a command key
    if (type_task_ex & kReadMark) code += kReadMark;
    TNode* parent = build_task_cmd(code, id_task, type_task_ex, param_show);
    // Only a screen parameter write (code 4 without the read mark) stores the sent param_dev,
    // replacing the params taken from param_show; a missing section leaves it empty.
    if (code == 4) {
        const auto doc = js_parse(strData);
        const json* pd = doc ? js_get(*doc, "cmd.param_dev") : nullptr;
        parent->attrs["params"] = pd ? js_dump(*pd) : std::string();
    }
    return parent;
}

// Only children of type 1 become tasks, each with a new id from the counter. A missing childs
// array still replaces the current tasks with an empty document and reports a list change. Always
// returns true.
bool TTasks::build_task_pgm(const json& jsPgm) {
    cur_ = std::make_unique<TNodeDoc>();
    if (const json* childs = js_get(jsPgm, "childs"); childs && childs->is_array()) {
        for (const json& pgm : *childs) {
            if (js_int(pgm, "type", -1) != 1) continue;
            const std::string id = next_task_id();
            json p = json::object();
            p["type"] = 0;
            p["type_task"] = 0;
            p["name"] = js_str(pgm, "name");
            p["id"] = id;
            p["ts"] = now_display_text().toStdString();
            p["id_pgm"] = js_str(pgm, "id");
            add_entries(cur_->add(nullptr, std::move(p)), id, 0);
        }
    }
    insert_task_new();
    return true;
}

bool TTasks::build_task_pgm_svr(const json& reply) {
    const json* data = js_get(reply, "extend_data");
    // Unless status is 1 and extend_data is an array, returns false and leaves the current tasks
    // untouched. Rows sharing an sno join one parent, made from the first such row; rows without
    // an sno are skipped.
    if (js_int(reply, "status") != 1 || !data || !data->is_array()) return false;
    cur_ = std::make_unique<TNodeDoc>();
    for (const json& t : *data) {
        const std::string sno = js_str(t, "sno");
        if (sno.empty()) continue;
        TNode* parent = cur_->find(sno);
        if (!parent) {
            json p = json::object();
            p["type"] = 0;
            p["type_task"] = 0;
            p["name"] = js_str(t, "program_name");
            p["id"] = sno;
            p["ts"] = display_text(from_local_stamp(js_int(t, "etime"))).toStdString();
            p["id_pgm"] = js_str(t, "sproh_key");
            parent = cur_->add(nullptr, std::move(p));
        }
        const std::string no = js_str(t, "device");
        json e = json::object();
        e["type"] = 1;
        e["type_task"] = 0;
        e["id"] = sno + "_" + no;
        e["name"] = js_str(t, "title");
        e["no_dev"] = no;
        e["state"] = int(kTaskSending);
        e["show_state"] = show_state_task(lang(), kTaskSending).toStdString();
        e["ret"] = "";
        e["err_code"] = 0;
        e["show_ret"] = "";
        cur_->add(parent, std::move(e));
    }
    insert_task_new();
    return true;
}

void TTasks::insert_task_new() {
    if (!cur_) return;
    for (const auto& parent : cur_->root().childs) {
        // An independent copy: results update both documents separately.
        TNode* copy = list_.add_front(nullptr, parent->attrs);
        for (const auto& e : parent->childs) list_.add(copy, e->attrs);
    }
    changed(1);
}

void TTasks::fail_task(const std::string& id_task) {
    const QString text = show_state_task(lang(), kTaskFailed);
    // The current tasks are searched when present, and then the task list; a document without the
    // id is skipped. Both change notices are sent even if neither document held the id.
    for (TNodeDoc* doc : {cur_.get(), &list_}) {
        TNode* parent = doc ? doc->find(id_task) : nullptr;
        if (!parent) continue;
        for (auto& e : parent->childs) {
            e->attrs["state"] = int(kTaskFailed);
            e->attrs["show_state"] = text.toStdString();
        }
    }
    changed(0);
    changed(1);
}

}  // namespace sd
