/*
 * Gives the gateway interface a default way to read its three lists as rows, by parsing the text
 * replies, and binds the interface to the TDB_kx_mysql client. Each binding converts its
 * std::string arguments to QString with q and returns the client's reply text unchanged, so
 * callers see the same reply texts whichever object serves them. The binding's row calls skip the
 * text and use the client's own row calls, whose only failure signal is a bool; rows_or_err turns
 * that bool into the fixed kDbErr text.
 */
#include "core/org_load/org_gateway.h"

#include "server/gateway/db_kx_mysql.h"

#include <QString>

namespace sd {

namespace {
// QString::fromStdString reads the bytes as UTF-8, which matches the interface's UTF-8 texts.
QString q(const std::string& s) { return QString::fromStdString(s); }

// The rows of a list reply's text; the text kept as the error otherwise.
bool rows_of_text(std::string text, std::vector<json>& rows, std::string& err) {
    // rows is emptied first, so a failed read never leaves rows from an earlier call behind.
    rows.clear();
    auto doc = js_parse(text);
    // Any reply other than a JSON array fails, such as an error object or an empty text. The text
    // is taken by value so it can be moved into err exactly as it arrived.
    if (!doc || !doc->is_array()) {
        err = std::move(text);
        return false;
    }
    // The parsed array's elements are moved out rather than copied; a reply of two objects in an
    // array leaves rows with those two objects in the same order.
    rows = std::move(doc->get_ref<json::array_t&>());
    return true;
}

// The client's rows road fails only where its text road gives kDbErr.
bool rows_or_err(bool ok, std::string& err) {
    // The client's row calls give only a bool, so err gets the fixed kDbErr text on failure and
    // rows is left as the client left it.
    if (!ok) err = std::string(kDbErr);
    return ok;
}
}  // namespace

// These defaults build the whole reply as text and parse it again; the binding below overrides all
// three to read rows from the client directly.
bool IOrgGateway::get_list_unit_rows(int nType, const std::string& param, std::vector<json>& rows,
                                     std::string& err) {
    return rows_of_text(get_list_unit(nType, param), rows, err);
}
bool IOrgGateway::get_list_group_dev_rows(int nType, const std::string& param, std::vector<json>& rows,
                                          std::string& err) {
    return rows_of_text(get_list_group_dev(nType, param), rows, err);
}
bool IOrgGateway::get_list_dev_rows(int nType, const std::string& param, std::vector<json>& rows,
                                    std::string& err) {
    return rows_of_text(get_list_dev(nType, param), rows, err);
}

// md5_pwd is forwarded as it is; the binding hashes nothing itself.
std::string TDbOrgGateway::login(const std::string& user, const std::string& md5_pwd) {
    return db_.login(q(user), q(md5_pwd));
}
std::string TDbOrgGateway::get_info_user(int nType, const std::string& user) {
    return db_.get_info_user(nType, q(user));
}
std::string TDbOrgGateway::get_info_manager(int nType, const std::string& id_unit) {
    return db_.get_info_manager(nType, q(id_unit));
}
std::string TDbOrgGateway::get_list_unit(int nType, const std::string& param) {
    return db_.get_list_unit(nType, q(param));
}
std::string TDbOrgGateway::get_list_unit_by_ids(int nType, const std::string& param, const std::string& ids) {
    return db_.get_list_unit_by_ids(nType, q(param), q(ids));
}
std::string TDbOrgGateway::get_list_group_dev(int nType, const std::string& param) {
    return db_.get_list_group_dev(nType, q(param));
}
std::string TDbOrgGateway::get_list_group_dev_by_ids(const std::string& ids) {
    return db_.get_list_group_dev_by_ids(q(ids));
}
std::string TDbOrgGateway::get_list_dev(int nType, const std::string& param) {
    return db_.get_list_dev(nType, q(param));
}
// Unlike the defaults, these fill rows straight from the client, and on failure err is kDbErr
// rather than a reply text.
bool TDbOrgGateway::get_list_unit_rows(int nType, const std::string& param, std::vector<json>& rows,
                                       std::string& err) {
    return rows_or_err(db_.get_list_unit_rows(nType, q(param), rows), err);
}
bool TDbOrgGateway::get_list_group_dev_rows(int nType, const std::string& param, std::vector<json>& rows,
                                            std::string& err) {
    return rows_or_err(db_.get_list_group_dev_rows(nType, q(param), rows), err);
}
bool TDbOrgGateway::get_list_dev_rows(int nType, const std::string& param, std::vector<json>& rows,
                                      std::string& err) {
    return rows_or_err(db_.get_list_dev_rows(nType, q(param), rows), err);
}
std::string TDbOrgGateway::query_count_dev(int key, const std::string& value, const std::string& id_unit) {
    return db_.query_count_dev(key, q(value), q(id_unit));
}
std::string TDbOrgGateway::query_dev(int key, const std::string& value, const std::string& id_unit) {
    return db_.query_dev(key, q(value), q(id_unit));
}
std::string TDbOrgGateway::addorset_unit(int nType, const std::string& id_unit, const std::string& name,
                                         const std::string& memo, const std::string& man, const std::string& tel,
                                         const std::string& addr, const std::string& fox) {
    // nType and the bool and int arguments pass through untouched in every binding; only the
    // strings are converted.
    return db_.addorset_unit(nType, q(id_unit), q(name), q(memo), q(man), q(tel), q(addr), q(fox));
}
std::string TDbOrgGateway::del_unit(const std::string& id_unit, bool del_all) {
    return db_.del_unit(q(id_unit), del_all);
}
std::string TDbOrgGateway::addorset_group_dev(int nType, const std::string& name, const std::string& memo,
                                              const std::string& id_target, const std::string& user) {
    return db_.addorset_group_dev(nType, q(name), q(memo), q(id_target), q(user));
}
std::string TDbOrgGateway::del_group_dev(const std::string& id_group) { return db_.del_group_dev(q(id_group)); }
std::string TDbOrgGateway::addorset_user(int nType, const std::string& user, const std::string& pwd_md5,
                                         const std::string& type_user, const std::string& phone, const std::string& man,
                                         const std::string& memo, const std::string& tel, const std::string& id_unit,
                                         bool enabled) {
    return db_.addorset_user(nType, q(user), q(pwd_md5), q(type_user), q(phone), q(man), q(memo), q(tel), q(id_unit),
                             enabled);
}
std::string TDbOrgGateway::del_user(const std::string& user) { return db_.del_user(q(user)); }
std::string TDbOrgGateway::move_unit(const std::string& id_p, const std::string& id_unit) {
    return db_.move_unit(q(id_p), q(id_unit));
}
std::string TDbOrgGateway::move_user(const std::string& id_unit, const std::string& user) {
    return db_.move_user(q(id_unit), q(user));
}
std::string TDbOrgGateway::move_group_dev(const std::string& id_unit, const std::string& id_group) {
    return db_.move_group_dev(q(id_unit), q(id_group));
}
std::string TDbOrgGateway::move_dev(const std::string& ids_dev, const std::string& id_group, const std::string& id_unit,
                                    const std::string& user) {
    return db_.move_dev(q(ids_dev), q(id_group), q(id_unit), q(user));
}
std::string TDbOrgGateway::update_dev_ex(const std::string& id_dev, const std::string& name, const std::string& memo,
                                         const std::string& tel, const std::string& man) {
    return db_.update_dev_ex(q(id_dev), q(name), q(memo), q(tel), q(man));
}
std::string TDbOrgGateway::update_devs_model_ex(const std::string& ids_dev, const std::string& tz,
                                                const std::string& model_ex) {
    return db_.update_devs_model_ex(q(ids_dev), q(tz), q(model_ex));
}
std::string TDbOrgGateway::batch_add_dev(const std::string& prefix, int nfrom, int nto, const std::string& id_group,
                                         const std::string& id_unit, int width, int height, int type_color,
                                         const std::string& tz, const std::string& model, int model_ex) {
    // width, height and type_color reach the client as given; the editing code always passes 128,
    // 32 and 1.
    return db_.batch_add_dev(q(prefix), nfrom, nto, q(id_group), q(id_unit), width, height, type_color, q(tz), q(model),
                             model_ex);
}

}  // namespace sd
