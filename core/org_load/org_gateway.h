/*
 * Declares the boundary between the organisation loader and the gateway: an abstract interface
 * whose text calls each forward one gateway procedure, three row calls with a default built on
 * those text calls, and a binding to the TDB_kx_mysql client. TOrgLoad reads lists and records
 * through the interface and hands every edit's reply text to deal_ret_db. TQueryAdapter lends its
 * device and id queries to the tree's searches.
 */
#pragma once
// The gateway procedures the organisation tree is loaded and edited with,
// as an interface so the loader can be driven by a stand-in. Every call
// returns the gateway client's converted reply text ("" or an error object
// when the gateway did not answer); texts are UTF-8.

#include "base/json.h"

#include <string>
#include <vector>

namespace sd {

// A declaration is enough because the binding only stores a reference to the client.
class TDB_kx_mysql;

// Everything is pure virtual except the destructor and the three row calls, so an implementation
// must supply every text call and may inherit the row calls.
class IOrgGateway {
public:
    // The virtual destructor lets an implementation be destroyed through an IOrgGateway pointer.
    virtual ~IOrgGateway() = default;
    // md5_pwd is a password digest, the same kind addorset_user sends, not the plain password.
    virtual std::string login(const std::string& user, const std::string& md5_pwd) = 0;
    virtual std::string get_info_user(int nType, const std::string& user) = 0;
    virtual std::string get_info_manager(int nType, const std::string& id_unit) = 0;
    // The loader passes its user type with either the super user's name or its own unit id, and
    // code 1 with a unit id for that unit's child units.
    virtual std::string get_list_unit(int nType, const std::string& param) = 0;
    virtual std::string get_list_unit_by_ids(int nType, const std::string& param, const std::string& ids) = 0;
    virtual std::string get_list_group_dev(int nType, const std::string& param) = 0;
    virtual std::string get_list_group_dev_by_ids(const std::string& ids) = 0;
    // The loader uses code 3 with a user name, 254 with a list of unit ids or one unit id, and 2
    // with a group id.
    virtual std::string get_list_dev(int nType, const std::string& param) = 0;
    // The three lists as rows, for loads that build nodes of them. false when
    // the reply was no list; err is then the reply text. These read the text
    // calls above; the real client reads its rows without a text.
    virtual bool get_list_unit_rows(int nType, const std::string& param, std::vector<json>& rows, std::string& err);
    // Overriding one row call leaves the other two on the text-based default.
    virtual bool get_list_group_dev_rows(int nType, const std::string& param, std::vector<json>& rows,
                                         std::string& err);
    virtual bool get_list_dev_rows(int nType, const std::string& param, std::vector<json>& rows, std::string& err);
    // Reached from the tree's searches through TQueryAdapter, which passes these arguments through
    // unchanged.
    virtual std::string query_count_dev(int key, const std::string& value, const std::string& id_unit) = 0;
    virtual std::string query_dev(int key, const std::string& value, const std::string& id_unit) = 0;

    // nType 0 adds a unit under id_unit, which is then the parent; 1 edits the unit that id_unit
    // names.
    virtual std::string addorset_unit(int nType, const std::string& id_unit, const std::string& name,
                                      const std::string& memo, const std::string& man, const std::string& tel,
                                      const std::string& addr, const std::string& fox) = 0;
    virtual std::string del_unit(const std::string& id_unit, bool del_all) = 0;
    // id_target is the unit's id when nType is 0 and the group's own id when it is 1; user is
    // empty except for a normal user.
    virtual std::string addorset_group_dev(int nType, const std::string& name, const std::string& memo,
                                           const std::string& id_target, const std::string& user) = 0;
    virtual std::string del_group_dev(const std::string& id_group) = 0;
    // nType 0 adds and 1 edits; the loader reports any other value as a password change. pwd_md5
    // is a hex digest and enabled is already resolved from the caller's flags.
    virtual std::string addorset_user(int nType, const std::string& user, const std::string& pwd_md5,
                                      const std::string& type_user, const std::string& phone, const std::string& man,
                                      const std::string& memo, const std::string& tel, const std::string& id_unit,
                                      bool enabled) = 0;
    virtual std::string del_user(const std::string& user) = 0;
    virtual std::string move_unit(const std::string& id_p, const std::string& id_unit) = 0;
    virtual std::string move_user(const std::string& id_unit, const std::string& user) = 0;
    virtual std::string move_group_dev(const std::string& id_unit, const std::string& id_group) = 0;
    // ids_dev may be one id or a comma-joined list of ids, as the batch move sends.
    virtual std::string move_dev(const std::string& ids_dev, const std::string& id_group, const std::string& id_unit,
                                 const std::string& user) = 0;
    virtual std::string update_dev_ex(const std::string& id_dev, const std::string& name, const std::string& memo,
                                      const std::string& tel, const std::string& man) = 0;
    // ids_dev is a comma-joined list and model_ex a number written as decimal text.
    virtual std::string update_devs_model_ex(const std::string& ids_dev, const std::string& tz,
                                             const std::string& model_ex) = 0;
    // nfrom and nto bound an inclusive range that the loader has already checked to be
    // non-negative, ordered and within int.
    virtual std::string batch_add_dev(const std::string& prefix, int nfrom, int nto, const std::string& id_group,
                                      const std::string& id_unit, int width, int height, int type_color,
                                      const std::string& tz, const std::string& model, int model_ex) = 0;
};

// The interface over the real gateway client.
class TDbOrgGateway : public IOrgGateway {
public:
    // The client is held by reference and not owned, so it must outlive this object.
    explicit TDbOrgGateway(TDB_kx_mysql& db) : db_(db) {}
    std::string login(const std::string& user, const std::string& md5_pwd) override;
    std::string get_info_user(int nType, const std::string& user) override;
    std::string get_info_manager(int nType, const std::string& id_unit) override;
    std::string get_list_unit(int nType, const std::string& param) override;
    std::string get_list_unit_by_ids(int nType, const std::string& param, const std::string& ids) override;
    std::string get_list_group_dev(int nType, const std::string& param) override;
    std::string get_list_group_dev_by_ids(const std::string& ids) override;
    std::string get_list_dev(int nType, const std::string& param) override;
    // These three read rows from the client directly, and on failure set err to kDbErr instead of
    // the reply text.
    bool get_list_unit_rows(int nType, const std::string& param, std::vector<json>& rows, std::string& err) override;
    bool get_list_group_dev_rows(int nType, const std::string& param, std::vector<json>& rows,
                                 std::string& err) override;
    bool get_list_dev_rows(int nType, const std::string& param, std::vector<json>& rows, std::string& err) override;
    std::string query_count_dev(int key, const std::string& value, const std::string& id_unit) override;
    std::string query_dev(int key, const std::string& value, const std::string& id_unit) override;
    std::string addorset_unit(int nType, const std::string& id_unit, const std::string& name, const std::string& memo,
                              const std::string& man, const std::string& tel, const std::string& addr,
                              const std::string& fox) override;
    std::string del_unit(const std::string& id_unit, bool del_all) override;
    std::string addorset_group_dev(int nType, const std::string& name, const std::string& memo,
                                   const std::string& id_target, const std::string& user) override;
    std::string del_group_dev(const std::string& id_group) override;
    std::string addorset_user(int nType, const std::string& user, const std::string& pwd_md5,
                              const std::string& type_user, const std::string& phone, const std::string& man,
                              const std::string& memo, const std::string& tel, const std::string& id_unit,
                              bool enabled) override;
    std::string del_user(const std::string& user) override;
    std::string move_unit(const std::string& id_p, const std::string& id_unit) override;
    std::string move_user(const std::string& id_unit, const std::string& user) override;
    std::string move_group_dev(const std::string& id_unit, const std::string& id_group) override;
    std::string move_dev(const std::string& ids_dev, const std::string& id_group, const std::string& id_unit,
                         const std::string& user) override;
    std::string update_dev_ex(const std::string& id_dev, const std::string& name, const std::string& memo,
                              const std::string& tel, const std::string& man) override;
    std::string update_devs_model_ex(const std::string& ids_dev, const std::string& tz,
                                     const std::string& model_ex) override;
    std::string batch_add_dev(const std::string& prefix, int nfrom, int nto, const std::string& id_group,
                              const std::string& id_unit, int width, int height, int type_color, const std::string& tz,
                              const std::string& model, int model_ex) override;

private:
    TDB_kx_mysql& db_;
};

}  // namespace sd
