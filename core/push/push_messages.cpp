/*
 * Handles one text from the push link. The text is parsed as JSON, and its "cmd" selects either a
 * device online/offline update ("led_status") or a task update keyed by "sno" and "ids_dev". The
 * return value tells the caller which of the two happened. Texts that do not parse, pings, unknown
 * devices and unknown tasks are logged and dropped, and any exception thrown while handling the
 * text is caught and reported as dropped.
 */
#include "core/push/push_messages.h"

#include "base/json.h"
#include "base/log.h"
#include "core/push/online_refresh.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"

namespace sd {

namespace {

int64_t task_state_of(const std::string& cmd, const json& msg, std::string& ret) {
    if (cmd == "adSendProgress") {
        const int64_t progress = js_int(msg, "progress");
        // A positive progress value is used as the task state itself; 0 or a missing value gives
        // kTaskSending.
        return progress > 0 ? progress : int64_t(kTaskSending);
    }
    if (cmd == "get_instruct") {
        const json* data = js_get(msg, "data");
        // A string "data" is stored as it is; any other JSON value is stored as its dump.
        if (data) ret = data->is_string() ? data->get<std::string>() : js_dump(*data);
        return kTaskOk;
    }
    if (cmd == "operate" || cmd == "program") return task_state_web_to_local(js_int(msg, "status"));
    // Any other command marks the task as done.
    return kTaskOk;
}

TPushDealt led_status(TOrgTree& tree, TNode& dev, const json& msg) {
    json& a = dev.attrs;
    const bool online = js_str(msg, "status") == "online";
    const std::string stamp = js_str(msg, online ? "on_date" : "off_date");
    const bool was_online = js_int(a, "bOnline") == 1;
    // Stale check runs before any write; the root count below is only touched when the message is
    // applied.
    if (state_held_newer(a, stamp)) return TPushDealt::stale;
    a["bOnline"] = online ? 1 : 0;
    a["model"] = js_str(msg, "type");
    a["ver"] = js_str(msg, "ver");
    a["ts_on"] = js_str(msg, "on_date");
    a["ts_off"] = online ? std::string() : js_str(msg, "off_date");
    // The root total moves by one only when the flag flips: offline to online adds 1, and a
    // repeated online message leaves it unchanged.
    if (online != was_online) {
        json& root = tree.root().attrs;
        root["count_online"] = js_int(root, "count_online") + (online ? 1 : -1);
    }
    return TPushDealt::state;
}

}  // namespace

TPushDealt deal_data_rev_ws(TOrgTree& tree, TTasks& tasks, const std::string& data) {
    try {
        const auto doc = js_parse(data);
        if (!doc || !doc->is_object()) {
            log_trace("push text dropped (not an object):", data.substr(0, 200));
            return TPushDealt::dropped;
        }
        const std::string cmd = js_str(*doc, "cmd");
        const json* msg = js_get(*doc, "msg");
        if (cmd == "ping" || !msg || !msg->is_object()) return TPushDealt::dropped;
        const std::string id_dev = js_str(*msg, "ids_dev");
        TNode* dev = tree.get_dev_by_id(id_dev);
        if (!dev || js_int(dev->attrs, "type", -1) != kNodeDev) {
            log_write("push text dropped (unknown device):", cmd, id_dev);
            return TPushDealt::dropped;
        }
        if (cmd == "led_status") return led_status(tree, *dev, *msg);
        // Task id is sno and device id joined by "_", e.g. sno "7" and device "d1" give "7_d1".
        const std::string id = js_str(*msg, "sno") + "_" + id_dev;
        if (!tasks.knows(id)) {
            log_write("push text dropped (unknown task):", cmd, id);
            return TPushDealt::dropped;
        }
        std::string ret;
        const int64_t state = task_state_of(cmd, *msg, ret);
        tasks.update_task(id, state, ret);
        return TPushDealt::task;
    } catch (const std::exception& e) {
        log_write("--except deal_data_rev_ws!", e.what(), data.substr(0, 200));
        return TPushDealt::dropped;
    }
}

}  // namespace sd
