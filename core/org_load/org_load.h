#pragma once
// Server mode's organisation tree: the login load of the user's own unit,
// the staged loads (units, groups, devices) with their resets from the
// stored stage texts, the searches and the edits. Every edit goes to the
// gateway first; the tree changes only when the gateway accepted it.
//
// Stages: 255 nothing loaded, 0 the own unit, 1 units, 2 groups, 3 devices.
// How deep a load may go (FShow_sub) follows the organisation's size so an
// administrator of a large organisation gets a fast first display.

#include "base/json.h"

#include <QString>
#include <string>

namespace sd {

class IDialog;
class IOrgGateway;
class TLanguage;
class TNode;
class TOrgTree;

// User types.
enum TTypeUser : int { kUserSuper = 0, kUserGroup = 1, kUserEnterprise = 2, kUserNormal = 3 };

class TOrgLoad {
public:
    TOrgLoad(TOrgTree& tree, const TLanguage* lang, IDialog* dlg);
    TOrgLoad(const TOrgLoad&) = delete;
    TOrgLoad& operator=(const TOrgLoad&) = delete;

    void set_gateway(IOrgGateway* gw) { gw_ = gw; }
    IOrgGateway* gateway() const { return gw_; }

    // --- the login load ------------------------------------------------------------
    // The user's record and own unit; then the organisation's counts decide
    // FShow_sub. State 0 on success.
    bool get_info_user(const std::string& user, int type_user);
    bool get_info_manager();

    // --- staged loads ----------------------------------------------------------------
    bool load_data_unit();
    bool load_data_group();
    bool load_data_dev();
    bool reset_data_root();
    bool reset_data_unit();
    bool reset_data_group();
    bool get_list_unit();
    bool get_list_group_dev();
    bool get_list_dev();

    // --- loads on demand (a large organisation's units and groups) --------------
    // The unit's groups again (and its devices when update_dev); child units stay.
    bool update_data_unit(const std::string& id_unit, bool update_dev);
    // The group's devices again.
    bool update_data_group(const std::string& id_group);
    // The unit's child units again, everything below them dropped first.
    bool load_child_unit(const std::string& id_unit);

    // --- searches: "" on success, else the message ----------------------------------
    QString load_data_dev_by_kv(int key, const std::string& value, bool bIds_dev);

    // --- edits -----------------------------------------------------------------------------
    // Shows the outcome of a gateway edit; info: the reply's "info".
    bool deal_ret_db(const std::string& strRet, const QString& opt, std::string* info = nullptr);
    // ntype 0: add under jsUnit["pid"] (the new id from the gateway); 1: edit jsUnit["id"].
    bool addorset_unit(int ntype, const json& jsUnit);
    // ntype 0: a group named name in the unit jsData["id"]; 1: rename the group jsData["id"].
    bool addorset_group_dev(int ntype, const std::string& name, const json& jsData);
    // ntype 0 add, 1 edit, 2 password; jsUser["pwd"] (plain) goes as its digest.
    bool addorset_user(int ntype, const json& jsUser);
    bool del_unit(const std::string& id, bool del_all = false);
    bool del_group_dev(const std::string& id);
    bool del_user(const std::string& user);
    bool move_unit(const std::string& id_p, const std::string& id_unit);
    bool move_user(const std::string& id_unit, const std::string& user);
    bool move_group_dev(const std::string& id_unit, const std::string& id_group);
    // jsDest: the destination group node; jsDev: the device node.
    bool move_dev(const json& jsDest, const json& jsDev);
    // The checked devices into the group jsDest.
    bool move_dev_batch(const json& jsDest);
    bool edit_dev(const json& jsDev);
    bool update_dev_model_ex(int model_ex, const std::string& tz);
    bool batch_add_dev(const json& jsData);

    // --- state ---------------------------------------------------------------------------
    int FType_user = kUserEnterprise;
    int FShow_sub = 0;
    json FjsInfo_user = json::object();
    std::string FIds_unit, FIds_group_dev;
    json FjsUnit_mark = json::object();
    const std::string& user() const { return user_; }
    std::string own_unit() const;
    int state() const;

private:
    QString msg(const char* key, const char* zh) const;
    QString pub(const char* key, const char* zh) const;
    void info(const QString& text) const;
    void warning(const QString& text) const;
    void error(const QString& text) const;
    bool ready() const;
    // The stored stage texts follow a node's new fields, so a reset does not
    // bring back the old ones.
    void patch_stages(int type, const std::string& id, const json& fields);
    // Devices into the group; its unit's and the devices' fields updated.
    int move_nodes(TNode* dest, const std::string& ids);

    TOrgTree& tree_;
    const TLanguage* lang_;
    IDialog* dlg_;
    IOrgGateway* gw_ = nullptr;
    std::string user_;
};

}  // namespace sd
