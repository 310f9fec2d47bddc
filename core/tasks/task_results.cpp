// Results arriving for task entries, the finish tests and the texts after a
// language change.

#include "core/tasks/tasks.h"

#include "base/datetime.h"
#include "base/log.h"
#include "core/language/language.h"
#include "core/tasks/task_texts.h"
#include "core/tree/org_tree.h"
#include "device/protocol/tlv.h"

#include <chrono>
#include <thread>

namespace sd {

// Returns 0 on success, -3 for a device error and -2 for an unrecognized reply. A non-object "ack"
// is returned as its dump. An ack whose "cmd" is "ok" gives an empty ret. Any other "cmd" gives
// the ack's dump and -3. Otherwise ret is the first member's value, so {"ack":{"x":5}} gives "5".
// With no ack, an "err" member sets ret to "err" and returns -3.
int deal_ret_json(const std::string& strJs, std::string& ret) {
    log_trace("deal_ret_local:", strJs);
    const auto doc = js_parse(strJs);
    if (!doc || !doc->is_object()) return -2;
    if (const json* ack = js_get(*doc, "ack")) {
        if (!ack->is_object()) {
            ret = js_dump(*ack);
            return 0;
        }
        if (const json* cmd = js_get(*ack, "cmd")) {
            if (js_as_str(*cmd) != "ok") {
                log_write("show_err", strJs);
                ret = js_dump(*ack);
                return -3;
            }
            ret.clear();
            return 0;
        }
        ret = ack->empty() ? std::string() : js_dump(ack->begin().value());
        return 0;
    }
    if (doc->contains("err")) {
        log_write("show_err", strJs);
        ret = "err";
        return -3;
    }
    log_write("undeal_ret_json", strJs);
    return -2;
}

// The member of a read reply that belongs to the command; expansion reads
// answer inside "expend".
std::string TTasks::read_value(int code, const std::string& ret) const {
    // Looks at the top-level members first, then inside "expend", and returns the dump of the
    // first key whose TLV code equals code. An unparsable reply, or one with no match, comes back
    // unchanged.
    const auto doc = js_parse(ret);
    if (!doc || !doc->is_object()) return ret;
    for (const json* obj : {&*doc, js_get(*doc, "expend")}) {
        if (!obj || !obj->is_object()) continue;
        for (auto it = obj->begin(); it != obj->end(); ++it)
            if (TData_deal_led_tlv::command_code(it.key()) == code) return js_dump(it.value());
    }
    return ret;
}

// One result updates the same id in the task list, in the current-task window and, in server mode,
// in both histories. Each document that holds the id gets its own change notice.
void TTasks::update_task(const std::string& id, int64_t state, const std::string& ret) {
    const QString strState = show_state_task(lang(), state);
    std::string value = ret, param;
    QString show_ret;
    if (TNode* e = list_.find(id)) {
        const int type_task = int(js_int(e->attrs, "type_task"));
        // value, param and show_ret are derived only when the id is in list_. Otherwise the other
        // documents get the raw ret with an empty param and show_ret.
        if (state == kTaskOk && (type_task & kReadMark)) {
            const int code = type_task - kReadMark;
            value = read_value(code, ret);
            show_ret = show_ret_get(lang(), code, value);
        }
        // A finished code 3 task passes the parent's params on, and update_task_item then leaves
        // the device's count_pgm alone.
        if (state == kTaskOk && type_task == 3 && e->parent) param = js_str(e->parent->attrs, "params");
        if (state == kTaskFailed) {
            const auto doc = js_parse(ret);
            if (doc && js_int(*doc, "errCode") != 0) show_ret = show_err(lang(), js_int(*doc, "errCode"));
        }
        update_task_item(e, state, strState, value, param, show_ret);
        changed(1);
    }
    if (TNode* c = cur_ ? cur_->find(id) : nullptr) {
        update_task_item(c, state, strState, value, param, show_ret);
        changed(0);
    }
    if (mode_ == TTreeMode::server) {
        for (auto [doc, which] : {std::pair{&history_cmd_, 2}, std::pair{&history_pgm_, 3}}) {
            if (TNode* h = doc->find(id)) {
                update_task_item(h, state, strState, value, param, show_ret);
                changed(which);
            }
        }
    }
}

// A node whose "type" is not 1, such as a parent, passes the update to each child that is not
// already Ok. One update on a task number therefore reaches all its unfinished devices.
void TTasks::update_task_item(TNode* node, int64_t state, const QString& strState, const std::string& ret,
                              const std::string& param, const QString& show_ret) {
    if (!node) return;
    if (js_int(node->attrs, "type", -1) != 1) {
        for (auto& e : node->childs)
            if (js_int(e->attrs, "state") != kTaskOk) update_task_item(e.get(), state, strState, ret, param, show_ret);
        return;
    }
    json& a = node->attrs;
    a["state"] = state;
    a["show_state"] = strState.toStdString();
    a["ret"] = ret;
    a["show_ret"] = show_ret.toStdString();
    const int type_task = int(js_int(a, "type_task"));
    TNode* dev = tree_ ? tree_->get_dev_by_id(js_str(a, "no_dev")) : nullptr;
    // Only a setting that succeeded changes what the tree knows of the device.
    if (state == kTaskOk && (type_task & 0x7F) == 4) {
        auto data = js_parse(ret);
        if ((!data || !js_has(*data, "width")) && node->parent)
            data = js_parse(get_task_data_cmd(node->parent->id()));
        if (dev && data) {
            update_dev_wh(lang(), dev->attrs, *data);
            // Only a successful setting resets count_pgm. A read of the same code does not.
            if (js_int(dev->attrs, "count_pgm") != 0 && !(type_task & kReadMark)) dev->attrs["count_pgm"] = 0;
        }
    }
    if (state == kTaskOk && param.empty() && type_task == 3 && dev && js_int(dev->attrs, "count_pgm") != 0)
        dev->attrs["count_pgm"] = 0;
    // Every state except waiting stamps the handling time.
    if (state != kTaskWaiting) a["ts_deal"] = now_display_text().toStdString();
}

// An empty device id means the reply is device information for the tree. Otherwise the entry
// "sno_device" is updated with the dumped "ack". Any state except timeout also marks the device
// online and refreshes its last-seen times.
void TTasks::on_deal_ret(const std::string& id_dev, const std::string& ret, int process) {
    const auto reply = js_parse(ret);
    if (!reply) return;
    if (id_dev.empty()) {
        if (tree_) tree_->update_dev_info(*reply);
        return;
    }
    const json* ack = js_get(*reply, "ack");
    update_task(js_str(*reply, "sno") + "_" + id_dev, process, ack ? js_dump(*ack) : std::string());
    if (process == kTaskTimeout || !tree_) return;
    if (TNode* dev = tree_->get_dev_by_id(id_dev)) {
        dev->attrs["bOnline"] = 1;
        dev->attrs["ts"] = now_local_stamp();
        dev->attrs["show_ts_last"] = now_display_text().toStdString();
    }
}

// Searches the current-task window, the task list and both histories.
bool TTasks::knows(const std::string& id) const {
    for (const TNodeDoc* doc : {static_cast<const TNodeDoc*>(cur_.get()), &list_, &history_cmd_, &history_pgm_})
        if (doc && doc->find(id)) return true;
    return false;
}

// Sending and waiting are the only unfinished states. Every other state counts as done.
static bool unfinished(int64_t state) { return state == kTaskSending || state == kTaskWaiting; }

// An entry is judged by its own state. A parent is done when no entry child is unfinished, so a
// parent with no children counts as finished.
bool TTasks::task_finish(const TNode& node) {
    if (js_int(node.attrs, "type", -1) == 1) return !unfinished(js_int(node.attrs, "state"));
    for (const auto& e : node.childs)
        if (js_int(e->attrs, "type", -1) == 1 && unfinished(js_int(e->attrs, "state"))) return false;
    return true;
}

// Uses a different test from task_finish. Any entry that is not Ok and has a state at or above
// kTaskWaiting keeps the window open. No window at all counts as finished.
bool TTasks::task_cur_finish() const {
    if (!cur_) return true;
    for (const auto& p : cur_->root().childs)
        for (const auto& e : p->childs) {
            const int64_t s = js_int(e->attrs, "state");
            if (s != kTaskOk && s >= kTaskWaiting) return false;
        }
    return true;
}

// Only sending and waiting entries become abandoned. Finished ones keep their state.
void TTasks::drop_task_cur_nofinish() {
    if (!cur_) return;
    const std::string text = show_state_task(lang(), kTaskAbandoned).toStdString();
    for (const auto& p : cur_->root().childs)
        for (const auto& e : p->childs)
            if (unfinished(js_int(e->attrs, "state"))) {
                e->attrs["state"] = int(kTaskAbandoned);
                e->attrs["show_state"] = text;
            }
    changed(0);
}

// Blocks the calling thread, checking every 100 ms, until the window is finished or keep_waiting
// returns false. A null callback stops after the first sleep. The result is the "ret" of the first
// device under the first task, or empty when there is none.
std::string TTasks::get_ret(const std::function<bool()>& keep_waiting) {
    while (!task_cur_finish()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!keep_waiting || !keep_waiting()) break;
    }
    if (!cur_ || cur_->root().childs.empty()) return {};
    const TNode& parent = *cur_->root().childs.front();
    return parent.childs.empty() ? std::string() : js_str(parent.childs.front()->attrs, "ret");
}

// Returns the "params" of the first node found, searching the current window, then the list, then
// the command history. Program history is not searched.
std::string TTasks::get_task_data_cmd(const std::string& id_task) const {
    for (const TNodeDoc* doc : {static_cast<const TNodeDoc*>(cur_.get()), &list_, &history_cmd_}) {
        if (const TNode* n = doc ? doc->find(id_task) : nullptr) return js_str(n->attrs, "params");
    }
    return {};
}

// Parent names are rebuilt only for command tasks (type_task not 0). Each entry's state text is
// redone, and its result text is redone only when type_task is 129 or above. The current window
// (channel 0) is not notified.
void TTasks::update_language_data_task_all() {
    for (TNodeDoc* doc : {&list_, &history_cmd_, &history_pgm_}) {
        for (auto& p : doc->root().childs) {
            json& pa = p->attrs;
            const int type_task = int(js_int(pa, "type_task"));
            if (type_task != 0)
                pa["name"] = (show_cmd(lang(), type_task, int(js_int(pa, "type_param"))) +
                              QString::fromStdString(js_str(pa, "params")))
                                 .toStdString();
            for (auto& e : p->childs) {
                json& a = e->attrs;
                a["show_state"] = show_state_task(lang(), js_int(a, "state")).toStdString();
                const int t = int(js_int(a, "type_task"));
                if (t >= 129) a["show_ret"] = show_ret_get(lang(), t - kReadMark, js_str(a, "ret")).toStdString();
            }
        }
    }
    changed(1);
    changed(2);
    changed(3);
}

std::pair<json, json> TTasks::get_task_unfinish() const {
    json pgms = json::array(), cmds = json::array();
    for (const auto& p : list_.root().childs) {
        // A parent that has an "id_pgm" is a program task. The pair returns programs first and
        // commands second, each a list of {sno, no_dev}.
        const bool pgm = !js_str(p->attrs, "id_pgm").empty();
        for (const auto& e : p->childs) {
            if (js_int(e->attrs, "type", -1) != 1 || !unfinished(js_int(e->attrs, "state"))) continue;
            // The parent's id itself: device numbers need not be ten characters.
            (pgm ? pgms : cmds).push_back({{"sno", p->id()}, {"no_dev", js_str(e->attrs, "no_dev")}});
        }
    }
    return {pgms, cmds};
}

// Matches each record of reply["data"] to a list entry by "sno_device". Unknown ids and non-entry
// nodes are skipped. Returns how many entries changed, and sends change notices only when
// something did change.
int TTasks::update_list_task_ex(const json& reply) {
    const json* data = js_get(reply, "data");
    if (!data || !data->is_array()) return 0;
    int updated = 0;
    bool cur_changed = false;
    for (const json& r : *data) {
        const std::string id = js_str(r, "sno") + "_" + js_str(r, "device");
        TNode* e = list_.find(id);
        if (!e || js_int(e->attrs, "type", -1) != 1) continue;
        const int64_t state = task_state_web_to_local(js_int(r, "status"));
        const std::string text = show_state_task(lang(), state).toStdString();
        e->attrs["state"] = state;
        e->attrs["show_state"] = text;
        ++updated;
        // The current-task window and a wait on it would otherwise never see the end.
        if (TNode* c = cur_ ? cur_->find(id) : nullptr; c && js_int(c->attrs, "type", -1) == 1) {
            c->attrs["state"] = state;
            c->attrs["show_state"] = text;
            cur_changed = true;
        }
    }
    if (updated) changed(1);
    if (cur_changed) changed(0);
    return updated;
}

}  // namespace sd
