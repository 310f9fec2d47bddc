// The server's task records turned into the command and program histories:
// one parent per task number, one entry per device.

#include "core/tasks/tasks.h"

#include "base/log.h"
#include "core/tasks/task_texts.h"
#include "core/tree/org_tree.h"
#include "device/protocol/tlv.h"
#include "server/web/web_commands.h"
#include "server/web/web_tables.h"

#include <exception>

namespace sd {

namespace {

// The command code of a record's operation. Reads are named "get_" + the
// setting they read, which the operation table does not list by that name.
int record_code(const std::string& operate, bool read) {
    // For a read, a "get_" prefix is dropped, so "get_xyz" looks up "xyz". Settings are looked up
    // unchanged.
    const std::string name = read && operate.rfind("get_", 0) == 0 ? operate.substr(4) : operate;
    // 255 means "not found". The operation table is tried first and the TLV command table second.
    // A code still at 255 is returned without the read mark.
    int code = get_type_cmd(name);
    if (code == 255) code = TData_deal_led_tlv::command_code(name);
    if (code == 255) return 255;
    return read ? code + kReadMark : code;
}

}  // namespace

// Rebuilds one history document from scratch. Record "type" 0 is a program, 1 a setting and 2 a
// read. The first record of each "sno" creates the parent, and later records reuse the parent's
// "type_task". The return value counts entries, not parents.
int TTasks::record_web_to_local(const json& records, bool programs) {
    TNodeDoc& doc = programs ? history_pgm_ : history_cmd_;
    doc.clear();
    int made = 0;
    // Reads do not carry a display variant: the last setting's stays.
    int type_param = 0;
    if (records.is_array()) {
        for (const json& r : records) {
            try {
                const int64_t t = js_int(r, "type");
                const std::string sno = js_str(r, "sno");
                const std::string no = js_str(r, "device");
                if (sno.empty() || no.empty()) {
                    log_write("----except record without sno or device:", js_dump(r));
                    continue;
                }
                TNode* parent = doc.find(sno);
                int code = 0;
                if (!parent) {
                    json p = json::object();
                    p["type"] = 0;
                    p["id"] = sno;
                    std::string params;
                    if (t != 0) {
                        code = record_code(js_str(r, "operate"), t == 2);
                        // Only settings go through get_cmd_ex, which gives the display variant and
                        // fills params.
                        if (t == 1) type_param = get_cmd_ex(code, js_str(r, "value"), params);
                        p["type_param"] = type_param;
                        // For code 4, params become the dump of "cmd.param_dev" inside the
                        // record's value, when that member is present.
                        if (code == 4) {
                            const auto v = js_parse(js_str(r, "value"));
                            if (const json* pd = v ? js_get(*v, "cmd.param_dev") : nullptr) params = js_dump(*pd);
                        }
                        p["params"] = params;
                        p["name"] = (show_cmd(lang(), code, type_param) + QString::fromStdString(params)).toStdString();
                    } else {
                        p["name"] = js_str(r, "program_name");
                    }
                    // Program tasks keep type_task 0, which update_language_data_task_all uses to
                    // leave their names alone.
                    p["type_task"] = code;
                    p["user"] = js_str(r, "aid");
                    if (t == 0) {
                        p["no_dev"] = js_str(r, "no");
                        p["no_pgm"] = js_int(r, "no");
                        p["id_pgm"] = js_str(r, "sproh_key");
                    }
                    parent = doc.add(nullptr, std::move(p));
                } else {
                    code = int(js_int(parent->attrs, "type_task"));
                }
                // Entries are keyed sno + "_" + device. Sno "S1" with device "D7" gives "S1_D7". A
                // repeated key is logged, skipped and not counted.
                const std::string id = sno + "_" + no;
                if (doc.find(id)) {
                    log_write("----except record listed twice:", id);
                    continue;
                }
                json e = json::object();
                e["type"] = 1;
                e["id"] = id;
                e["type_task"] = code;
                std::string name = js_str(r, "title");
                if (name.empty() && tree_)
                    if (const TNode* dev = tree_->get_dev_by_id(no)) name = js_str(dev->attrs, "name");
                e["name"] = name;
                e["no_dev"] = no;
                e["ts"] = js_str(r, "ctime");
                const int64_t state = task_state_web_to_local(js_int(r, "status"));
                e["state"] = state;
                // A task still being sent has no end time yet.
                if (state != kTaskSending) e["ts_deal"] = js_str(r, "etime");
                e["show_state"] = show_state_task(lang(), state).toStdString();
                std::string ret;
                QString show_ret;
                // A read reply's "get_param" is converted to the local form, and deal_ret_json
                // then extracts the returned value for display.
                if (t == 2 && code != 255) {
                    const auto param = js_parse(js_str(r, "get_param"));
                    const auto local = param && param->is_object() ? cmd_web_to_local(*param) : std::nullopt;
                    if (local) {
                        deal_ret_json(js_dump(*local), ret);
                        show_ret = show_ret_get(lang(), code - kReadMark, ret);
                    }
                }
                e["ret"] = ret;
                e["show_ret"] = show_ret.toStdString();
                e["err_code"] = js_int(r, "code");
                doc.add(parent, std::move(e));
                ++made;
            } catch (const std::exception& ex) {
                log_write("----except", js_dump(r), ex.what());
            }
        }
    }
    // Notifies channel 3 for the program history and 2 for the command history, the same numbers
    // update_task uses.
    changed(programs ? 3 : 2);
    return made;
}

}  // namespace sd
