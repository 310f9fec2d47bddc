/*
 * Implements TDB_kx_mysql. Each public operation packs its arguments into a JSON array for a named
 * procedure and passes it to call_proc or call_proc_rows. Both go through post, which copies the
 * parameters with one of them masked for log lines and builds the body with db_request_body. It
 * stamps the body with one clock_ reading and sends it through the owned THttp with the configured
 * timeout. call_proc converts the reply body with db_convert_reply in the chosen mode, while
 * call_proc_rows hands back row objects through db_convert_rows. The url and credentials from
 * set_param are read again on every post.
 */
#include "server/gateway/db_kx_mysql.h"

#include "base/log.h"
#include "server/http/http_client.h"

#include <QDateTime>

namespace sd {

namespace {

// QString::toStdString yields UTF-8 bytes, which every parameter and credential goes through.
std::string u8(const QString& s) { return s.toStdString(); }

int64_t local_now_ms() {
    const QDateTime now = QDateTime::currentDateTime();
    // The local clock reading counted as if it were UTC.
    QDateTime as_utc(now.date(), now.time(), Qt::UTC);
    return as_utc.toMSecsSinceEpoch();
}

// A value written bare into the array: only a JSON scalar (a number as a
// rule) passes, so the text cannot add members or elements.
bool bare_value(const QString& text, json& out) {
    // The text is trimmed, then parsed. "15" gives the number 15, while "[1]" and "{}" are refused
    // as structured and "abc" fails to parse. A quoted string, true, false or null also passes.
    auto v = js_parse(u8(text.trimmed()));
    if (!v || v->is_structured()) return false;
    out = std::move(*v);
    return true;
}

}  // namespace

// By default the clock is local_now_ms, and set_clock can replace it. The HTTP client is owned and
// lives as long as this object.
TDB_kx_mysql::TDB_kx_mysql() : clock_(local_now_ms), http_(std::make_unique<THttp>()) {}

TDB_kx_mysql::~TDB_kx_mysql() = default;

void TDB_kx_mysql::set_param(const QString& url, const QString& user, const QString& pwd) {
    FUrl = url;
    FUser = user;
    FPwd = pwd;
}

bool TDB_kx_mysql::post(const std::string& proc, const json& params, int secret, QByteArray& body) {
    json logged = params;
    // Only the log copy is masked. With secret 1 and params ["u","h"], the log shows ["u","***"]
    // while the real array is sent unchanged. A negative or out-of-range index masks nothing.
    if (secret >= 0 && logged.is_array() && size_t(secret) < logged.size()) logged[size_t(secret)] = "***";
    const std::string logged_text = js_dump(logged);
    // The check comes after the log text is built, so this failure line is masked too. A non-array
    // params never reaches the network.
    if (!params.is_array()) {
        log_write("------TDB_kx.query_db failed as invalid params", logged_text);
        return false;
    }
    // The clock is read once here, so the token and the ts member come from the same value.
    const std::string request = db_request_body(u8(FUser), u8(FPwd), clock_(), proc, params);
    log_trace("TDB_kx_mysql.build_params", proc, logged_text);
    THttpRequest req = THttpRequest::json_post(QUrl(FUrl), QByteArray::fromStdString(request));
    req.accept_gzip = true;
    req.always_compressed = true;
    req.timeout_ms = timeout_ms;
    THttpReply r = http_->exec(req);
    // On a transport failure, the error is logged with the masked parameters and body is left
    // untouched.
    if (!r.ok) {
        log_write("TDB_kx.query_db failed", proc, logged_text, r.error);
        return false;
    }
    body = std::move(r.body);
    return true;
}

std::string TDB_kx_mysql::call_proc(const std::string& proc, const json& params, TDbMode mode, int secret) {
    QByteArray body;
    // A failed post converts an empty reply. Neither the rows reader nor js_parse accepts that, so
    // both modes return kDbErr.
    if (!post(proc, params, secret, body)) return db_convert_reply("", mode);
    return db_convert_reply(std::string_view(body.constData(), size_t(body.size())), mode);
}

bool TDB_kx_mysql::call_proc_rows(const std::string& proc, const json& params, std::vector<json>& rows) {
    // Cleared first, so a failed post leaves rows empty.
    rows.clear();
    QByteArray body;
    if (!post(proc, params, -1, body)) return false;
    return db_convert_rows(std::string_view(body.constData(), size_t(body.size())), rows);
}

std::string TDB_kx_mysql::login(const QString& username, const QString& md5_pwd) {
    // Index 1, the password digest, is masked in log lines.
    return call_proc("kx_login", json::array({u8(username), u8(md5_pwd)}), TDbMode::single, 1);
}
std::string TDB_kx_mysql::query_pwd(const QString& username) {
    // List mode, so all matching rows are returned as an array, and a bare array reply gives "[]".
    return call_proc("query_user", json::array({u8(username)}), TDbMode::list);
}
std::string TDB_kx_mysql::get_info_user(int nType, const QString& username) {
    return call_proc("kx_get_info_user", json::array({nType, u8(username)}), TDbMode::single);
}
std::string TDB_kx_mysql::get_info_manager(int nType, const QString& user) {
    return call_proc("kx_get_info_manager", json::array({nType, u8(user)}), TDbMode::single);
}
std::string TDB_kx_mysql::get_list_unit(int nType, const QString& param) {
    return call_proc("kx_get_list_unit", json::array({nType, u8(param)}), TDbMode::list);
}
std::string TDB_kx_mysql::get_list_unit_by_ids(int nType, const QString& param, const QString& ids_unit) {
    json bare;
    // For a non-scalar param, a lone string is passed instead of an array. post refuses it as
    // invalid params, so the result is kDbErr and nothing is sent.
    if (!bare_value(param, bare)) return call_proc("kx_get_list_unit_by_ids", json(u8(param)), TDbMode::list);
    // The parsed value goes in as is, so param "15" sends the number 15 rather than the text "15".
    return call_proc("kx_get_list_unit_by_ids", json::array({nType, bare, u8(ids_unit)}), TDbMode::list);
}
std::string TDB_kx_mysql::get_list_group_dev(int nType, const QString& param) {
    return call_proc("kx_get_list_group_dev", json::array({nType, u8(param)}), TDbMode::list);
}
std::string TDB_kx_mysql::get_list_group_dev_by_ids(const QString& param) {
    return call_proc("kx_get_list_group_dev_by_ids", json::array({u8(param)}), TDbMode::list);
}
std::string TDB_kx_mysql::get_list_dev(int nType, const QString& param) {
    return call_proc("kx_get_list_dev", json::array({nType, u8(param)}), TDbMode::list);
}
bool TDB_kx_mysql::get_list_unit_rows(int nType, const QString& param, std::vector<json>& rows) {
    // Same procedure and arguments as get_list_unit, but the rows come back as objects without
    // producing and re-reading a text.
    return call_proc_rows("kx_get_list_unit", json::array({nType, u8(param)}), rows);
}
bool TDB_kx_mysql::get_list_group_dev_rows(int nType, const QString& param, std::vector<json>& rows) {
    return call_proc_rows("kx_get_list_group_dev", json::array({nType, u8(param)}), rows);
}
bool TDB_kx_mysql::get_list_dev_rows(int nType, const QString& param, std::vector<json>& rows) {
    return call_proc_rows("kx_get_list_dev", json::array({nType, u8(param)}), rows);
}
std::string TDB_kx_mysql::get_list_dev_diy(const QString& users) {
    return call_proc("kx_get_list_dev_diy", json::array({u8(users)}), TDbMode::list);
}
std::string TDB_kx_mysql::get_list_user(int nType, const QString& param) {
    return call_proc("kx_get_list_user", json::array({nType, u8(param)}), TDbMode::list);
}
std::string TDB_kx_mysql::get_dev_gi(int nType, const QString& param) {
    return call_proc("kx_get_dev_gi", json::array({nType, u8(param)}), TDbMode::list);
}
std::string TDB_kx_mysql::get_count_dev(const QString& ids_unit) {
    return call_proc("kx_get_count_dev", json::array({u8(ids_unit)}), TDbMode::list);
}
std::string TDB_kx_mysql::addorset_unit(int nType, const QString& id_unit, const QString& name, const QString& memo,
                                        const QString& man, const QString& tel, const QString& addr,
                                        const QString& fox) {
    return call_proc("kx_addorset_unit",
                     json::array({nType, u8(id_unit), u8(name), u8(memo), u8(man), u8(tel), u8(addr), u8(fox)}),
                     TDbMode::single);
}
std::string TDB_kx_mysql::del_unit(const QString& id_unit, bool del_all) {
    // The flag is sent as the number 1 or 0.
    return call_proc("kx_del_unit", json::array({u8(id_unit), del_all ? 1 : 0}), TDbMode::single);
}
std::string TDB_kx_mysql::addorset_user(int nType, const QString& username, const QString& pwd_md5,
                                        const QString& type_user, const QString& phone, const QString& man,
                                        const QString& memo, const QString& tel, const QString& id_unit,
                                        bool isEnable) {
    // Index 2, pwd_md5, is masked in log lines.
    return call_proc("kx_addorset_user",
                     json::array({nType, u8(username), u8(pwd_md5), u8(type_user), u8(phone), u8(man), u8(memo),
                                  u8(tel), u8(id_unit), isEnable ? 1 : 0}),
                     TDbMode::single, 2);
}
std::string TDB_kx_mysql::del_user(const QString& username) {
    return call_proc("kx_del_user", json::array({u8(username)}), TDbMode::single);
}
std::string TDB_kx_mysql::addorset_group_dev(int nType, const QString& name, const QString& memo,
                                             const QString& id_target, const QString& username) {
    return call_proc("kx_addorset_group_dev", json::array({nType, u8(name), u8(memo), u8(id_target), u8(username)}),
                     TDbMode::single);
}
std::string TDB_kx_mysql::del_group_dev(const QString& id_group) {
    return call_proc("kx_del_group_dev", json::array({u8(id_group)}), TDbMode::single);
}
std::string TDB_kx_mysql::batch_add_dev(const QString& prefix, int nfrom, int nto, const QString& id_group,
                                        const QString& id_unit, int width, int height, int type_color,
                                        const QString& tz, const QString& model, int model_ex) {
    // The parameter order follows the procedure's argument order, with nfrom, nto, width, height,
    // type_color and model_ex sent as numbers.
    return call_proc("kx_batch_add_dev",
                     json::array({u8(prefix), nfrom, nto, u8(id_group), u8(id_unit), width, height, type_color, u8(tz),
                                  u8(model), model_ex}),
                     TDbMode::single);
}
std::string TDB_kx_mysql::del_dev(const QString& ids_dev) {
    return call_proc("kx_del_dev", json::array({u8(ids_dev)}), TDbMode::single);
}
std::string TDB_kx_mysql::move_dev(const QString& ids_dev, const QString& id_group, const QString& id_unit,
                                   const QString& user) {
    return call_proc("kx_move_dev", json::array({u8(ids_dev), u8(id_group), u8(id_unit), u8(user)}), TDbMode::single);
}
std::string TDB_kx_mysql::move_user(const QString& id_unit, const QString& user) {
    return call_proc("kx_move_user", json::array({u8(id_unit), u8(user)}), TDbMode::single);
}
std::string TDB_kx_mysql::move_data_unit(const QString& id_unit) {
    return call_proc("kx_move_data_unit", json::array({u8(id_unit)}), TDbMode::single);
}
std::string TDB_kx_mysql::move_unit(const QString& id_p, const QString& id_unit) {
    return call_proc("kx_move_unit", json::array({u8(id_p), u8(id_unit)}), TDbMode::single);
}
std::string TDB_kx_mysql::move_group_dev(const QString& id_unit, const QString& id_group) {
    return call_proc("kx_move_group_dev", json::array({u8(id_unit), u8(id_group)}), TDbMode::single);
}
std::string TDB_kx_mysql::update_dev_ex(const QString& id_dev, const QString& name, const QString& memo,
                                        const QString& tel, const QString& man) {
    return call_proc("kx_update_dev_ex", json::array({u8(id_dev), u8(name), u8(memo), u8(tel), u8(man)}),
                     TDbMode::single);
}
std::string TDB_kx_mysql::update_devs_model_ex(const QString& ids_dev, const QString& timezone,
                                               const QString& model_ex) {
    return call_proc("kx_update_devs_model_ex", json::array({u8(ids_dev), u8(timezone), u8(model_ex)}),
                     TDbMode::single);
}
std::string TDB_kx_mysql::update_dev_sim(const QString& id_dev, const QString& sim) {
    return call_proc("kx_update_dev_sim", json::array({u8(id_dev), u8(sim)}), TDbMode::single);
}
std::string TDB_kx_mysql::allot_dev(int ntype, const QString& user, const QString& ids_dev, const QString& id_group) {
    // bare starts at 0, so an empty or blank id_group sends the number 0. A non-scalar id_group
    // sends a lone string, which post refuses, giving kDbErr.
    json bare = 0;
    if (!id_group.trimmed().isEmpty() && !bare_value(id_group, bare))
        return call_proc("kx_allot_dev", json(u8(id_group)), TDbMode::single);
    return call_proc("kx_allot_dev", json::array({ntype, u8(user), u8(ids_dev), bare}), TDbMode::single);
}
std::string TDB_kx_mysql::query_count_unit(const QString& name, const QString& id_unit) {
    // Single mode: the count is expected as exactly one row. No row gives kDbNoData and several
    // rows give kDbErr.
    return call_proc("kx_query_count_unit_by_name", json::array({u8(name), u8(id_unit)}), TDbMode::single);
}
std::string TDB_kx_mysql::query_count_user(const QString& name, const QString& id_unit) {
    return call_proc("kx_query_count_user_by_name", json::array({u8(name), u8(id_unit)}), TDbMode::single);
}
std::string TDB_kx_mysql::query_count_dev(int key, const QString& value, const QString& id_unit) {
    // key is sent as a number ahead of the value text.
    return call_proc("kx_query_count_dev_by_kv", json::array({key, u8(value), u8(id_unit)}), TDbMode::single);
}
std::string TDB_kx_mysql::query_unit(const QString& name, const QString& id_unit) {
    return call_proc("kx_query_unit_by_name", json::array({u8(name), u8(id_unit)}), TDbMode::list);
}
std::string TDB_kx_mysql::query_user(const QString& name, const QString& id_unit) {
    return call_proc("kx_query_user_by_name", json::array({u8(name), u8(id_unit)}), TDbMode::list);
}
std::string TDB_kx_mysql::query_dev(int key, const QString& value, const QString& id_unit) {
    return call_proc("kx_query_dev_by_kv", json::array({key, u8(value), u8(id_unit)}), TDbMode::list);
}

}  // namespace sd
