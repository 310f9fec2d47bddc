/*
 * Drives the loading of the organisation tree in server mode. A login load builds the user's own
 * unit under the root, staged loads deepen the tree from units (stage 1) to device groups (2) to
 * devices (3), on-demand loads refill one unit or group, and searches are handed to the tree. The
 * tree's state_load records the deepest stage reached, with 255 meaning no finished login load.
 * Stages 0 to 2 are saved with store_stage so later calls can roll back with reset_stage instead
 * of asking the gateway again. FShow_sub, set at login, caps how deep the staged loads go.
 */
#include "core/org_load/org_load.h"

#include "base/dialog.h"
#include "base/log.h"
#include "core/language/language.h"
#include "core/org_load/org_gateway.h"
#include "core/tree/org_tree.h"

namespace sd {

namespace {

// The tree's searches ask the gateway with the user's type and own unit.
class TQueryAdapter : public ITreeQuery {
public:
    // The tree's query interface carries no user type or unit, so they are fixed here and added to
    // get_list_unit_by_ids; the other calls pass straight through. The gateway is held by
    // reference, so an adapter must not outlive the call that builds it.
    TQueryAdapter(IOrgGateway& gw, int type_user, std::string own_unit)
        : gw_(gw), type_user_(type_user), own_unit_(std::move(own_unit)) {}
    std::string query_count_dev(int key, const std::string& value, const std::string& id_unit) override {
        return gw_.query_count_dev(key, value, id_unit);
    }
    std::string query_dev(int key, const std::string& value, const std::string& id_unit) override {
        return gw_.query_dev(key, value, id_unit);
    }
    std::string get_list_dev(int key, const std::string& value) override { return gw_.get_list_dev(key, value); }
    std::string get_list_unit_by_ids(const std::string& ids) override {
        return gw_.get_list_unit_by_ids(type_user_, own_unit_, ids);
    }
    std::string get_list_group_dev_by_ids(const std::string& ids) override {
        return gw_.get_list_group_dev_by_ids(ids);
    }

private:
    IOrgGateway& gw_;
    int type_user_;
    std::string own_unit_;
};

// A gateway record: an object that is not one of the client's error objects.
std::optional<json> record(const std::string& text) {
    auto j = js_parse(text);
    if (!j || !j->is_object()) return std::nullopt;
    // Error objects are told apart by an errCode of 255 or any err key. Any other text that parses
    // to an object counts as a record, even if it lacks the fields callers read.
    if (js_int(*j, "errCode") == 255 || j->contains("err")) return std::nullopt;
    return j;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TOrgLoad::TOrgLoad(TOrgTree& tree, const TLanguage* lang, IDialog* dlg) : tree_(tree), lang_(lang), dlg_(dlg) {}

// msg reads the message table and pub the public table. With no language the given Chinese text is
// returned as it is; otherwise that text is passed along as the default.
QString TOrgLoad::msg(const char* key, const char* zh) const {
    const QString def = QString::fromUtf8(zh);
    return lang_ ? lang_->get_message(QString::fromUtf8(key), def) : def;
}

QString TOrgLoad::pub(const char* key, const char* zh) const {
    const QString def = QString::fromUtf8(zh);
    return lang_ ? lang_->get_public(QString::fromUtf8(key), def) : def;
}

// All three levels always log, and a dialog is shown only when one was given to the constructor.
void TOrgLoad::info(const QString& text) const {
    log_write("org info:", text);
    if (dlg_) dlg_->show_info(text);
}

void TOrgLoad::warning(const QString& text) const {
    log_write("org warning:", text);
    if (dlg_) dlg_->show_warning(text);
}

void TOrgLoad::error(const QString& text) const {
    log_write("org error:", text);
    if (dlg_) dlg_->show_error(text);
}

// The state is 255 before the login load finishes, then 0 to 3 for the deepest stage loaded.
int TOrgLoad::state() const { return tree_.state_load(); }

std::string TOrgLoad::own_unit() const {
    const TNode& root = tree_.root();
    // The own unit is the root's first child, which get_info_user adds; before that the result is
    // empty.
    return root.childs.empty() ? std::string() : root.childs.front()->id();
}

bool TOrgLoad::ready() const {
    // A gateway and a finished login load are both required, and every edit and staged load checks
    // this first.
    if (gw_ && state() != 255) return true;
    log_write("org: not logged in to the gateway");
    return false;
}

// ---------------------------------------------------------------------------
// The login load

bool TOrgLoad::get_info_user(const std::string& user, int type_user) {
    // The gateway is used directly rather than through ready(), because the state is not set yet.
    // A record without id_unit counts as a failure.
    auto rec = gw_ ? record(gw_->get_info_user(type_user, user)) : std::nullopt;
    if (!rec || js_str(*rec, "id_unit").empty()) {
        info(msg("failed_get_user", "获取用户信息失败!"));
        return false;
    }
    user_ = user;
    FType_user = type_user;
    (*rec)["type_user"] = js_int(*rec, "id_group_power");
    FjsInfo_user = *rec;
    FIds_unit.clear();
    FIds_group_dev.clear();
    tree_.clear();
    // A state of 255 keeps ready() false while the tree is rebuilt. It stays 255 if the manager
    // load below fails, so no other load runs on a half-built tree.
    tree_.set_state_load(255);

    json unit = *rec;
    unit["id"] = js_str(*rec, "id_unit");
    json node = tree_.build_node_unit(unit, 0);
    // A normal user's node shows the user's name and phone; for other types the record's memo
    // fills an empty memo.
    if (type_user == kUserNormal) {
        node["name"] = rec->contains("username") ? js_str(*rec, "username") : user;
        node["phone"] = js_str(*rec, "phone");
    } else if (js_str(node, "memo").empty()) {
        node["memo"] = js_str(*rec, "memo");
    }
    tree_.add_node(&tree_.root(), std::move(node));

    // Types above kUserGroup see devices directly and skip the manager counts; the other types get
    // FShow_sub from those counts.
    if (type_user > kUserGroup) {
        FShow_sub = 3;
    } else if (!get_info_manager()) {
        info(msg("failed_get_manage", "获取管理信息失败!"));
        return false;
    }
    tree_.set_state_load(0);
    // Stage 0, the root with the own unit, is saved before returning so reset_data_root has
    // something to restore.
    tree_.store_stage(0);
    FjsUnit_mark = json{{"childs", json::array()}, {"id", own_unit()}, {"type", 0}};
    return true;
}

bool TOrgLoad::get_info_manager() {
    if (!gw_) return false;
    auto rec = record(gw_->get_info_manager(FType_user, own_unit()));
    if (!rec) return false;
    json& root = tree_.root().attrs;
    // The three counts are kept on the root's attrs and also decide FShow_sub through
    // show_sub_for_counts.
    for (const char* k : {"count_unit", "count_group_dev", "count_dev"}) root[k] = js_int(*rec, k);
    FShow_sub = show_sub_for_counts(FType_user, js_int(*rec, "count_unit"), js_int(*rec, "count_group_dev"),
                                    js_int(*rec, "count_dev"));
    return true;
}

// ---------------------------------------------------------------------------
// Staged loads

bool TOrgLoad::load_data_unit() {
    if (!ready()) return false;
    if (FShow_sub == 0) return true;
    // A deeper tree is first rolled back to stage 0, so the units are loaded onto stage 0's tree.
    if (state() != 0 && !reset_data_root()) return false;
    if (FType_user >= kUserEnterprise) {
        // The own unit is all such a user sees.
        tree_.set_state_load(1);
        tree_.store_stage(1);
    } else if (!get_list_unit()) {
        return false;
    }
    // Types below kUserNormal keep the unit ids, which are later sent when asking for their groups
    // and devices.
    if (FType_user < kUserNormal) FIds_unit = tree_.get_ids_map(kNodeUnit);
    return true;
}

bool TOrgLoad::load_data_group() {
    if (!ready()) return false;
    if (FShow_sub < 2) return true;
    // A tree at stage 2 or 3 goes back to stage 1, a tree at stage 0 loads its units first, and a
    // tree at stage 1 goes straight to the groups.
    if (state() >= 2) {
        if (!reset_data_unit()) return false;
    } else if (state() == 0) {
        if (!load_data_unit()) return false;
    }
    return get_list_group_dev();
}

bool TOrgLoad::load_data_dev() {
    if (!ready()) return false;
    if (FShow_sub != 3) return true;
    // Stage 3 goes back to stage 2, stages 0 and 1 load the groups first (which loads the units as
    // needed), and stage 2 goes straight to the devices.
    if (state() == 3) {
        if (!reset_data_group()) return false;
    } else if (state() < 2) {
        if (!load_data_group()) return false;
    }
    return get_list_dev();
}

bool TOrgLoad::reset_data_root() {
    if (!tree_.reset_stage(0)) {
        log_write("reset_data_root failed!");
        return false;
    }
    return true;
}

bool TOrgLoad::reset_data_unit() {
    // When the stage 1 snapshot cannot be restored, the units are loaded again from the gateway,
    // which first rolls the tree back to stage 0.
    if (tree_.reset_stage(1)) return true;
    return load_data_unit();
}

bool TOrgLoad::reset_data_group() {
    if (tree_.reset_stage(2)) return true;
    return load_data_group();
}

bool TOrgLoad::get_list_unit() {
    if (!ready() || FType_user > kUserGroup) return false;
    std::vector<json> r;
    std::string err;
    // A super user lists units by user name; the other allowed types list by their own unit.
    if (!gw_->get_list_unit_rows(FType_user, FType_user == kUserSuper ? user_ : own_unit(), r, err)) {
        error(msg("failed_get_list_unit", "获取单位列表失败:") + q(err));
        return false;
    }
    tree_.take_data_unit(r);
    tree_.set_state_load(1);
    tree_.store_stage(1);
    return true;
}

bool TOrgLoad::get_list_group_dev() {
    if (!ready()) return false;
    std::vector<json> r;
    std::string err;
    // A normal user lists groups by user name; other types list by the unit ids saved in
    // load_data_unit.
    if (!gw_->get_list_group_dev_rows(FType_user, FType_user == kUserNormal ? user_ : FIds_unit, r, err)) {
        error(msg("failed_get_list_group_dev", "获取设备分组失败:") + q(err));
        return false;
    }
    std::string ids;
    tree_.take_data_group_dev(r, &ids);
    if (FType_user < kUserNormal) FIds_group_dev = ids;
    tree_.set_state_load(2);
    tree_.store_stage(2);
    return true;
}

bool TOrgLoad::get_list_dev() {
    if (!ready() || FShow_sub != 3) return false;
    std::vector<json> r;
    std::string err;
    const bool ok = FType_user == kUserNormal ? gw_->get_list_dev_rows(3, user_, r, err)
                                              : gw_->get_list_dev_rows(254, FIds_unit, r, err);
    if (!ok) {
        error(msg("failed_get_list_dev", "获取设备列表失败:") + q(err));
        return false;
    }
    tree_.root().attrs["count_dev"] = tree_.take_data_dev(r);
    tree_.set_state_load(3);
    return true;
}

// ---------------------------------------------------------------------------
// Loads on demand

bool TOrgLoad::update_data_unit(const std::string& id_unit, bool update_dev) {
    TNode* unit = tree_.get_unit_by_id(id_unit);
    if (!ready() || !unit) return false;
    // Old groups and devices are removed before the gateway is asked, so a failed list leaves the
    // unit without them.
    tree_.remove_children(unit, {kNodeGroup, kNodeDev});
    std::vector<json> g;
    std::string err;
    if (!gw_->get_list_group_dev_rows(2, id_unit, g, err)) {
        error(msg("failed_qry_group_dev", "获取设备分组失败:") + q(err));
        return false;
    }
    tree_.take_data_group_dev(g);
    if (!update_dev) return true;
    std::vector<json> d;
    // Devices are asked for with code 254 and the unit id, and count_dev becomes the number of
    // rows returned.
    if (!gw_->get_list_dev_rows(254, id_unit, d, err)) {
        error(msg("failed_get_list_group_dev", "获取设备列表失败:") + q(err));
        return false;
    }
    tree_.take_data_dev(d);
    unit->attrs["count_dev"] = d.size();
    tree_.set_reload_dev(true);
    return true;
}

bool TOrgLoad::update_data_group(const std::string& id_group) {
    TNode* group = tree_.get_group_dev_by_id(id_group);
    if (!ready() || !group) return false;
    tree_.remove_children(group, {kNodeDev});
    std::vector<json> d;
    std::string err;
    // The devices of one group are asked for with code 2 and the group id.
    if (!gw_->get_list_dev_rows(2, id_group, d, err)) {
        error(msg("failed_get_list_group_dev", "获取设备列表失败:") + q(err));
        return false;
    }
    tree_.take_data_dev(d);
    group->attrs["count_dev"] = d.size();
    tree_.set_reload_dev(true);
    return true;
}

bool TOrgLoad::load_child_unit(const std::string& id_unit) {
    TNode* unit = tree_.get_unit_by_id(id_unit);
    if (!ready() || !unit) return false;
    // All children of the four kinds are dropped, and only child units are loaded back, with code
    // 1.
    tree_.remove_children(unit, {kNodeUnit, kNodeGroup, kNodeDev, kNodeUser});
    std::vector<json> u;
    std::string err;
    if (!gw_->get_list_unit_rows(1, id_unit, u, err)) {
        error(msg("failed_get_list_unit", "获取单位列表失败:") + q(err));
        return false;
    }
    tree_.take_data_unit(u);
    return true;
}

// ---------------------------------------------------------------------------
// Searches

QString TOrgLoad::load_data_dev_by_kv(int key, const std::string& value, bool bIds_dev) {
    // Without a login the search returns its failure text instead of running.
    if (!ready()) return msg("failed_qry_dev", "查询设备单位失败!");
    // The adapter lives on the stack for this one search, and own_unit is passed both to it and to
    // the tree.
    TQueryAdapter query(*gw_, FType_user, own_unit());
    return tree_.load_data_dev_by_kv(query, key, value, bIds_dev, FShow_sub, own_unit());
}

}  // namespace sd
