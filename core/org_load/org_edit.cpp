// Edits of server mode's organisation: each is sent to the gateway first and
// the tree follows only when the gateway accepted it.

#include "base/codepage.h"
#include "base/dialog.h"
#include "base/log.h"
#include "base/md5.h"
#include "core/org_load/org_gateway.h"
#include "core/org_load/org_load.h"
#include "core/tree/org_tree.h"

#include <QStringList>
#include <functional>

namespace sd {

namespace {

// The unit fields, in this order, copied from the caller's object into the gateway call, the new
// tree node and the edited node; js_str turns a missing key into an empty string.
const char* const kUnitFields[] = {"name", "memo", "man", "tel", "addr", "fox"};

// The first node of a stored tree with this type and id.
json* find_stored(json& j, int type, const std::string& id) {
    // The search is depth-first and pre-order, so a node is tested before its children. A node
    // without a type key never matches, even when type is -1. For example, searching a group id
    // under a root whose childs hold a unit that holds that group tests the root, then the unit,
    // then the group.
    if (j.is_object() && j.contains("type") && js_int(j, "type", -1) == type && js_str(j, "id") == id) return &j;
    // Non-objects and nodes without a childs array end their branch.
    if (!j.is_object()) return nullptr;
    auto it = j.find("childs");
    if (it == j.end() || !it->is_array()) return nullptr;
    for (json& c : *it)
        if (json* hit = find_stored(c, type, id)) return hit;
    return nullptr;
}

}  // namespace

// Turns a gateway reply into one verdict and one message to the user. Unparseable or non-object
// text is reported as a failure to retry, status "ok" as success, and anything else as a failure
// followed by the reply's info. out_info is written only on success, with the reply's info, which
// the add calls read as the new record's id.
bool TOrgLoad::deal_ret_db(const std::string& strRet, const QString& opt, std::string* out_info) {
    auto j = js_parse(strRet);
    if (!j || !j->is_object()) {
        warning(opt + pub("failed_retry", "失败,请重试!"));
        return false;
    }
    if (js_str(*j, "status") == "ok") {
        info(opt + pub("succ", "成功"));
        if (out_info) *out_info = js_str(*j, "info");
        return true;
    }
    warning(opt + pub("fail", "失败") + QStringLiteral(":") + QString::fromStdString(js_str(*j, "info")));
    return false;
}

// Mirrors an edit into the saved snapshots of stages 0 to 2, so a later reset_stage brings back
// the edited values instead of the old ones. A stage with no text, unparseable text or no matching
// node is skipped; otherwise each key of fields overwrites the node's value and the whole document
// is written back.
void TOrgLoad::patch_stages(int type, const std::string& id, const json& fields) {
    for (int stage = 0; stage <= 2; ++stage) {
        const std::string& text = tree_.stage_text(stage);
        if (text.empty()) continue;
        auto doc = js_parse(text);
        if (!doc) continue;
        json* n = find_stored(*doc, type, id);
        if (!n) continue;
        for (auto it = fields.begin(); it != fields.end(); ++it) (*n)[it.key()] = it.value();
        tree_.set_stage_text(stage, js_dump(*doc));
    }
}

// ntype 0 adds a unit under jsUnit's pid; any other value edits the unit named by jsUnit's id. In
// both cases the gateway is asked first and the tree changes only after deal_ret_db accepts the
// reply.
bool TOrgLoad::addorset_unit(int ntype, const json& jsUnit) {
    if (!ready()) return false;
    json fields = json::object();
    for (const char* k : kUnitFields) fields[k] = js_str(jsUnit, k);
    // The gateway's second argument is the parent's id when adding (kind 0) and the unit's own id
    // when editing (kind 1).
    auto send = [&](int kind, const std::string& id) {
        return gw_->addorset_unit(kind, id, js_str(fields, "name"), js_str(fields, "memo"), js_str(fields, "man"),
                                  js_str(fields, "tel"), js_str(fields, "addr"), js_str(fields, "fox"));
    };
    if (ntype == 0) {
        const std::string pid = js_str(jsUnit, "pid");
        // The parent is looked up before the gateway is asked, so an unknown pid sends nothing.
        TNode* parent = tree_.get_unit_by_id(pid);
        if (!parent) {
            warning(msg("abnormal_unit", "单位数据异常"));
            return false;
        }
        std::string id;
        if (!deal_ret_db(send(0, pid), msg("add_unit", "添加单位"), &id)) return false;
        tree_.set_reload_dev(true);
        // When the reply carries no id, or the tree is past stage 0, the tree goes back to its
        // stage 0 snapshot through reset_data_root instead of receiving the node. The call still
        // counts as a success.
        if (id.empty() || state() != 0) {
            reset_data_root();
            return true;
        }
        json node = fields;
        node["type"] = int(kNodeUnit);
        node["id"] = id;
        node["bChild"] = 1;
        node["pid"] = pid;
        // A refused add_node is only logged; the gateway already holds the unit, so true is still
        // returned.
        if (!tree_.add_node(parent, std::move(node)))
            log_write("----add_unit: the new unit is in the tree already", id);
        return true;
    }
    const std::string id = js_str(jsUnit, "id");
    if (!deal_ret_db(send(1, id), msg("edit_unit", "修改单位"))) return false;
    // Both the live node and the saved snapshots get the new fields, so the edit survives a stage
    // reset.
    if (TNode* n = tree_.get_unit_by_id(id))
        for (auto it = fields.begin(); it != fields.end(); ++it) n->attrs[it.key()] = it.value();
    patch_stages(kNodeUnit, id, fields);
    return true;
}

bool TOrgLoad::addorset_group_dev(int ntype, const std::string& name, const json& jsData) {
    if (!ready()) return false;
    // Only a normal user's name goes to the gateway as owner; every other user type sends an empty
    // string.
    const std::string owner = FType_user == kUserNormal ? user_ : std::string();
    if (ntype == 0) {
        // jsData is either a unit node, whose id is the unit and which supplies no memo, or a
        // group's data carrying id_unit and memo.
        const bool from_unit = js_int(jsData, "type", -1) == kNodeUnit;
        const std::string id_unit = from_unit ? js_str(jsData, "id") : js_str(jsData, "id_unit");
        const std::string memo = from_unit ? std::string() : js_str(jsData, "memo");
        TNode* unit = tree_.get_unit_by_id(id_unit);
        if (!unit) {
            warning(msg("abnormal_unit", "单位数据异常"));
            return false;
        }
        std::string id;
        if (!deal_ret_db(gw_->addorset_group_dev(0, name, memo, id_unit, owner), msg("add_group_dev", "添加设备分组"),
                         &id))
            return false;
        tree_.set_reload_dev(true);
        // At stage 2 or 3, or when the reply has no id, the tree returns to stage 1 through
        // reset_data_unit, which reloads the units if the snapshot cannot be restored.
        if (id.empty() || state() >= 2) {
            reset_data_unit();
            return true;
        }
        // The new group copies bChild from its unit and records id_unit, which batch_add_dev later
        // falls back on.
        json node = {{"type", int(kNodeGroup)},
                     {"id", id},
                     {"bChild", js_int(unit->attrs, "bChild")},
                     {"name", name},
                     {"memo", memo},
                     {"id_unit", id_unit}};
        if (!tree_.add_node(unit, std::move(node)))
            log_write("----add_group_dev: the new group is in the tree already", id);
        return true;
    }
    const std::string id = js_str(jsData, "id");
    const std::string memo = js_str(jsData, "memo");
    // When editing, the group's own id travels in the slot that holds the unit's id when adding.
    if (!deal_ret_db(gw_->addorset_group_dev(1, name, memo, id, owner), msg("edit_group_dev", "修改设备分组")))
        return false;
    const json fields = {{"name", name}, {"memo", memo}};
    if (TNode* g = tree_.get_group_dev_by_id(id))
        for (auto it = fields.begin(); it != fields.end(); ++it) g->attrs[it.key()] = it.value();
    patch_stages(kNodeGroup, id, fields);
    return true;
}

bool TOrgLoad::addorset_user(int ntype, const json& jsUser) {
    if (!ready()) return false;
    // The gateway keeps only the password's digest.
    const std::string pwd = js_str(jsUser, "pwd");
    // A non-empty pwd is converted with to_codepage and hashed to hex by md5_hex; only an empty
    // pwd falls back to the caller's pwd_md5.
    const std::string md5 = pwd.empty() ? js_str(jsUser, "pwd_md5") : md5_hex(to_codepage(QString::fromStdString(pwd)));
    // isEnable decides when it is present. Otherwise a state of 1, or a missing state read as 1,
    // means enabled, and any other state means disabled.
    const bool enabled = jsUser.contains("isEnable") ? js_flag(jsUser, "isEnable") : js_int(jsUser, "state", 1) == 1;
    const std::string text = gw_->addorset_user(ntype, js_str(jsUser, "name"), md5, js_str(jsUser, "type_user"),
                                                js_str(jsUser, "phone"), js_str(jsUser, "man"), js_str(jsUser, "memo"),
                                                js_str(jsUser, "tel"), js_str(jsUser, "id_unit"), enabled);
    // ntype 0 adds, 1 edits, and every other value is reported as a password change; the gateway
    // receives ntype unchanged.
    const QString opt = ntype == 0   ? msg("add_user", "添加用户")
                        : ntype == 1 ? msg("edit_user", "修改用户")
                                     : msg("edit_pwd", "修改密码");
    // The tree is left unchanged; only the reply is reported.
    return deal_ret_db(text, opt);
}

bool TOrgLoad::del_unit(const std::string& id, bool del_all) {
    // ready() is checked first, so nothing is sent before login. At stage 0 the tree is left as it
    // is; past stage 0 it returns to its stage 0 snapshot.
    if (!ready() || !deal_ret_db(gw_->del_unit(id, del_all), msg("del_unit", "删除单位"))) return false;
    tree_.set_reload_dev(true);
    if (state() > 0) reset_data_root();
    return true;
}

bool TOrgLoad::del_group_dev(const std::string& id) {
    if (!ready() || !deal_ret_db(gw_->del_group_dev(id), msg("del_group_dev", "删除设备分组"))) return false;
    tree_.set_reload_dev(true);
    // Past stage 1 the tree returns to stage 1, and the units are reloaded if that snapshot cannot
    // be restored.
    if (state() > 1) reset_data_unit();
    return true;
}

bool TOrgLoad::del_user(const std::string& user) {
    // del_user and the move_unit, move_user and move_group_dev calls below report the reply but
    // leave the tree as loaded.
    return ready() && deal_ret_db(gw_->del_user(user), msg("del_user", "删除用户"));
}

bool TOrgLoad::move_unit(const std::string& id_p, const std::string& id_unit) {
    return ready() && deal_ret_db(gw_->move_unit(id_p, id_unit), msg("move_unit", "移动单位"));
}

bool TOrgLoad::move_user(const std::string& id_unit, const std::string& user) {
    return ready() && deal_ret_db(gw_->move_user(id_unit, user), msg("move_user", "移动用户"));
}

bool TOrgLoad::move_group_dev(const std::string& id_unit, const std::string& id_group) {
    return ready() && deal_ret_db(gw_->move_group_dev(id_unit, id_group), msg("move_group", "移动分组"));
}

bool TOrgLoad::move_dev(const json& jsDest, const json& jsDev) {
    if (!ready()) return false;
    const std::string id_group = js_str(jsDest, "id");
    const std::string id_unit = js_str(jsDest, "id_unit");
    const std::string id_dev = js_str(jsDev, "id");
    if (!deal_ret_db(gw_->move_dev(id_dev, id_group, id_unit, user_), msg("move_dev", "移动设备"))) return false;
    tree_.set_reload_dev(true);
    // When devices are both shown and loaded (FShow_sub and state both 3), the tree returns to its
    // stage 2 snapshot or reloads the groups. Otherwise the device node is moved in place.
    if (FShow_sub == 3 && state() == 3) {
        reset_data_group();
        return true;
    }
    tree_.move_dev(tree_.get_group_dev_by_id(id_group), tree_.get_dev_by_id(id_dev));
    return true;
}

bool TOrgLoad::move_dev_batch(const json& jsDest) {
    if (!ready()) return false;
    const std::string id_group = js_str(jsDest, "id");
    const std::string id_unit = js_str(jsDest, "id_unit");
    QStringList ids;
    // Of the checked devices, only those found in the tree and not already in the target group are
    // sent. If "A,B,C" are checked and B is already in the target group, the gateway gets "A,C".
    for (const QString& no : QString::fromStdString(tree_.ids_dev_checked()).split(u',', Qt::SkipEmptyParts)) {
        TNode* dev = tree_.get_dev_by_id(no.toStdString());
        if (dev && js_str(dev->attrs, "id_group") != id_group) ids << no;
    }
    // When nothing is left to move, the call counts as a success without asking the gateway.
    if (ids.isEmpty()) return true;
    const std::string list = ids.join(u',').toStdString();
    if (!deal_ret_db(gw_->move_dev(list, id_group, id_unit, user_), msg("edit_dev", "编辑设备信息"))) return false;
    tree_.set_reload_dev(true);
    if (FShow_sub == 3 && state() == 3) {
        reset_data_group();
        return true;
    }
    tree_.move_dev_batch(tree_.get_group_dev_by_id(id_group));
    return true;
}

bool TOrgLoad::edit_dev(const json& jsDev) {
    if (!ready()) return false;
    return deal_ret_db(gw_->update_dev_ex(js_str(jsDev, "id"), js_str(jsDev, "name"), js_str(jsDev, "memo"),
                                          js_str(jsDev, "tel"), js_str(jsDev, "man")),
                       msg("edit_dev", "编辑设备"));
}

// The checked ids go to the gateway as one comma-joined list. model_ex is sent as decimal text, so
// 2 is sent as "2", and on success it is stored as a number on each device node that is found.
bool TOrgLoad::update_dev_model_ex(int model_ex, const std::string& tz) {
    if (!ready()) return false;
    const std::string ids = tree_.ids_dev_checked();
    // When no device is checked, the call returns false without any message.
    if (ids.empty()) return false;
    if (!deal_ret_db(gw_->update_devs_model_ex(ids, tz, std::to_string(model_ex)), msg("edit_dev_ver", "编辑设备版本")))
        return false;
    for (const QString& no : QString::fromStdString(ids).split(u',', Qt::SkipEmptyParts))
        if (TNode* dev = tree_.get_dev_by_id(no.toStdString())) dev->attrs["model_ex"] = model_ex;
    return true;
}

bool TOrgLoad::batch_add_dev(const json& jsData) {
    if (!ready()) return false;
    TNode* group = tree_.get_group_dev_by_id(js_str(jsData, "id_group"));
    if (!group) {
        warning(msg("abnormal_group", "分组数据异常!"));
        return false;
    }
    const std::string prefix = js_str(jsData, "prefix");
    const int64_t from = js_int(jsData, "nfrom"), to = js_int(jsData, "nto");
    // from must be non-negative and no larger than to, and to must fit in an int so the casts
    // below keep the values. Each of these failures shows the same message.
    if (from < 0 || to < from || to > INT32_MAX) {
        warning(msg("number_start_more_then_end", "起始编号大于结束编号"));
        return false;
    }
    // The range is inclusive, so it holds to - from + 1 numbers. Exactly kBatchAddMax numbers
    // pass, for example from 0 to kBatchAddMax - 1, and one more is refused.
    if (to - from >= kBatchAddMax) {
        warning(msg("max_batch", "批量添加最大跨度为: ") + QString::number(kBatchAddMax));
        return false;
    }
    std::string id_unit = js_str(jsData, "id_unit");
    // When the request has no id_unit, the group's own id_unit is used.
    if (id_unit.empty()) id_unit = js_str(group->attrs, "id_unit");
    // 128, 32 and 1 are passed as the width, height and type_color of every added device.
    const std::string text =
        gw_->batch_add_dev(prefix, int(from), int(to), group->id(), id_unit, 128, 32, 1, js_str(jsData, "tz"),
                           js_str(jsData, "model"), int(js_int(jsData, "model_ex")));
    if (!deal_ret_db(text, msg("batch_add_dev", "批量添加设备"))) return false;
    // The tree gets one device node for each number in the range, including to, with model, bGps
    // and tz taken from the request. Numbers already in the tree are logged and skipped, and the
    // rest are still added.
    for (int64_t n = from; n <= to; ++n) {
        const std::string no = batch_dev_number(prefix, n);
        json attrs = tree_.new_dev_attrs(no, *group);
        attrs["model"] = js_str(jsData, "model");
        attrs["bGps"] = js_int(jsData, "bGps");
        attrs["tz"] = js_str(jsData, "timezone");
        if (!tree_.add_node(group, std::move(attrs))) log_write("----batch_add_dev: in the tree already", no);
    }
    tree_.set_reload_dev(true);
    return true;
}

}  // namespace sd
