#pragma once
// Client of the database procedure gateway: each operation names a stored
// procedure and its parameters, signs the request with a token derived from
// the gateway password and the time, posts it and converts the reply's
// columns and rows into a JSON text (db_gateway_codec.h). Calls are
// synchronous on the user-interface thread and do not overlap.

#include "base/json.h"
#include "server/gateway/db_gateway_codec.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sd {

class THttp;

class TDB_kx_mysql {
public:
    // Milliseconds since 1970 of the local clock reading.
    using Clock = std::function<int64_t()>;

    TDB_kx_mysql();
    ~TDB_kx_mysql();

    void set_param(const QString& url, const QString& user, const QString& pwd);
    void set_clock(Clock clock) { clock_ = std::move(clock); }
    QString url() const { return FUrl; }
    int timeout_ms = 30000;

    // Calls a procedure with its parameter array. secret: index of a
    // parameter that holds a password digest, masked in log lines (-1: none).
    std::string call_proc(const std::string& proc, const json& params, TDbMode mode, int secret = -1);
    // A list procedure's rows, without making and reading their text: false
    // where call_proc would give kDbErr.
    bool call_proc_rows(const std::string& proc, const json& params, std::vector<json>& rows);

    std::string login(const QString& username, const QString& md5_pwd);
    std::string query_pwd(const QString& username);
    std::string get_info_user(int nType, const QString& username);
    std::string get_info_manager(int nType, const QString& user);
    std::string get_list_unit(int nType, const QString& param);
    // param is a bare value of the array (a number); another text is refused.
    std::string get_list_unit_by_ids(int nType, const QString& param, const QString& ids_unit);
    std::string get_list_group_dev(int nType, const QString& param);
    std::string get_list_group_dev_by_ids(const QString& param);
    std::string get_list_dev(int nType, const QString& param);
    // The same lists as rows (see call_proc_rows).
    bool get_list_unit_rows(int nType, const QString& param, std::vector<json>& rows);
    bool get_list_group_dev_rows(int nType, const QString& param, std::vector<json>& rows);
    bool get_list_dev_rows(int nType, const QString& param, std::vector<json>& rows);
    std::string get_list_dev_diy(const QString& users);
    std::string get_list_user(int nType, const QString& param);
    std::string get_dev_gi(int nType, const QString& param);
    std::string get_count_dev(const QString& ids_unit);
    std::string addorset_unit(int nType, const QString& id_unit, const QString& name, const QString& memo,
                              const QString& man, const QString& tel, const QString& addr, const QString& fox);
    std::string del_unit(const QString& id_unit, bool del_all);
    std::string addorset_user(int nType, const QString& username, const QString& pwd_md5, const QString& type_user,
                              const QString& phone, const QString& man, const QString& memo, const QString& tel,
                              const QString& id_unit, bool isEnable);
    std::string del_user(const QString& username);
    std::string addorset_group_dev(int nType, const QString& name, const QString& memo, const QString& id_target,
                                   const QString& username);
    std::string del_group_dev(const QString& id_group);
    std::string batch_add_dev(const QString& prefix, int nfrom, int nto, const QString& id_group,
                              const QString& id_unit, int width, int height, int type_color, const QString& tz,
                              const QString& model, int model_ex);
    std::string del_dev(const QString& ids_dev);
    std::string move_dev(const QString& ids_dev, const QString& id_group, const QString& id_unit, const QString& user);
    std::string move_user(const QString& id_unit, const QString& user);
    std::string move_data_unit(const QString& id_unit);
    std::string move_unit(const QString& id_p, const QString& id_unit);
    std::string move_group_dev(const QString& id_unit, const QString& id_group);
    std::string update_dev_ex(const QString& id_dev, const QString& name, const QString& memo, const QString& tel,
                              const QString& man);
    std::string update_devs_model_ex(const QString& ids_dev, const QString& timezone, const QString& model_ex);
    std::string update_dev_sim(const QString& id_dev, const QString& sim);
    // id_group is a bare value of the array ("0" when empty).
    std::string allot_dev(int ntype, const QString& user, const QString& ids_dev, const QString& id_group);
    std::string query_count_unit(const QString& name, const QString& id_unit);
    std::string query_count_user(const QString& name, const QString& id_unit);
    std::string query_count_dev(int key, const QString& value, const QString& id_unit);
    std::string query_unit(const QString& name, const QString& id_unit);
    std::string query_user(const QString& name, const QString& id_unit);
    std::string query_dev(int key, const QString& value, const QString& id_unit);

private:
    // The reply body of a call; false when it could not be posted or had no answer.
    bool post(const std::string& proc, const json& params, int secret, QByteArray& body);

    QString FUrl = QStringLiteral("http://127.0.0.1:8088/api/dbsqlquery");
    QString FUser = QStringLiteral("admin");
    // The default of the [dbapi] setting; the core passes the configured one.
    QString FPwd = QStringLiteral("907381");
    Clock clock_;
    std::unique_ptr<THttp> http_;
};

}  // namespace sd
