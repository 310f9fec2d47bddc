#pragma once
// Client of the server's web API, reached through the local web proxy: the
// token and the user's rights, every operation as a form POST of its fields,
// and the JSON reply handed back as a document. One request at a time; the
// caller waits with events running (user input held back). A reply that does
// not arrive in time, is not a JSON object, is too large or is cut short is
// a failure (nothing, false or "") with a log line.

#include "base/json.h"
#include "server/http/http_client.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sd {

class TCli_ssdb;

class TInterface_web {
public:
    using ErrorCallback = std::function<void(int errcode, const QString& msg)>;

    TInterface_web();
    ~TInterface_web();

    // The proxy endpoint; backslashes of a configured text count as slashes.
    void set_url(const QString& url);
    // "http://127.0.0.1:<port>/trans_https".
    void set_port(int port);
    QString url() const { return FUrl; }
    void set_db(TCli_ssdb* db) { FDB = db; }
    void set_on_deal_err(ErrorCallback cb) { FOn_deal_err = std::move(cb); }

    // ---- transport ----
    // "url=" + path in front of the fields, posted to the proxy; nothing on
    // failure.
    std::optional<std::string> post_data(const std::string& url, const TFormFields& sl);
    // "token=" + token in front of the fields; parsed reply object. With
    // retoken a reply with status 404 renews the token once and repeats.
    std::optional<json> post_data_with_token(const std::string& url, const TFormFields& sl, bool retoken = true);
    std::optional<std::string> get_data(const std::string& url);
    std::optional<QByteArray> http_get_file_by_lpc(const std::string& url);

    // ---- token ----
    // 0 success, 1 refused without a token, 255 no reply, else the status.
    int token_get(const QString& user, const QString& pwd, int type_user);
    // The same with the password's digest, for a caller that keeps only that.
    int token_get_digest(const QString& user, const QString& md5, int type_user) {
        return token_request(user, md5.toLower(), type_user);
    }
    void token_quit();
    bool token_sync();
    std::optional<json> get_config(bool bBase);
    bool exist_power(const QString& code) const { return FslPower.contains(code); }
    QString token() const { return FToken; }
    QStringList powers() const { return FslPower; }

    // ---- commands, tasks, records ----
    // jsCmd is the server's command form (cmd_local_to_web).
    std::optional<json> send_cmd(const QStringList& ids_dev, const json& jsCmd);
    std::optional<json> send_pgm(const QStringList& ids_dev, const QStringList& ids_pgm, bool bChecked, bool bManager);
    std::optional<json> clear_task_svr(const QString& ids_dev);
    std::optional<json> get_record_cmd(const json& jsKey);
    std::optional<json> get_record_pgm(const json& jsKey);
    // elements {"sno","no_dev"}
    std::optional<json> get_task_by_ids(const json& list, bool bPgm);

    // ---- programs, plans, devices ----
    std::optional<json> get_list_pgm();
    std::optional<json> get_list_group_pgm();
    std::optional<json> addorset_group_pgm(const QString& name, const QString& id_group);
    bool del_group_pgm(const QString& id);
    bool del_pgm(const QStringList& ids);
    bool move_pgm(const QStringList& ids_pgm, const QString& id_dst_group);
    std::optional<json> get_data_pgm(const QString& id, bool bSended, int timeout_s);
    std::optional<json> upload_data_pgm(const std::string& ppt, const std::string& data, const QString& id_pgm,
                                        const QString& extend);
    std::optional<json> get_list_pgm_show(const QString& id_dev);
    std::optional<json> get_list_count_pgm_dev(const QString& ids_dev);
    std::string get_list_trend();
    std::optional<json> get_list_plan();
    std::optional<json> get_data_plan(const QString& id_plan);
    bool addorset_data_plan(json& jsPlan);
    bool del_plan(const QString& id_plan);
    bool send_plan(const json& plans, const QStringList& ids_dev);
    std::optional<json> get_recorder_last_send_plan();
    std::optional<json> get_dev_online();
    std::optional<json> query_dev_online(const QString& ids);
    std::optional<json> get_list_file_upgrade();

    // ---- resources for the program conversion ----
    // The key-value server's value of key as Base64; "" when empty.
    std::string get_res_from_db(const QString& key);
    // The downloaded file packed (4-byte length and zlib) as Base64; "" on failure.
    std::string get_src_zip_graphic(const std::string& url);
    // Every picture of a packed blob text appended as a data URL.
    static void get_base64_from_base64_zip_multi(const std::string& text, QStringList& list);
    // Every item of every region loses "img_url" and "path".
    static void clear_res_web(json& program);

    // Wait of the upload of data of this many characters, in seconds.
    static int upload_wait_s(size_t data_chars);

    // Default region name of converted programs.
    const QString FLG_Name_region = QStringLiteral("分区");
    uint16_t FTimeout_http_async = 30;
    uint16_t FTimeout_http_async_def = 30;
    // Caps of a reply and of a download.
    qint64 reply_cap = kHttpReplyCap;
    qint64 download_cap = 64 * 1024 * 1024;

private:
    int token_request(const QString& user, const QString& md5, int type_user);
    std::optional<json> parse_reply(const std::string& url, const std::string& text);
    std::optional<json> data_of(const std::optional<json>& reply) const;

    QString FUrl = QStringLiteral("http://127.0.0.1:18037/trans_https");
    QString FToken;
    QString FUser, FPwd_md5;  // kept for renewal: the digest is all a login needs
    uint8_t FType_user = 2;
    TCli_ssdb* FDB = nullptr;
    QStringList FslPower;
    ErrorCallback FOn_deal_err;
    std::unique_ptr<THttp> http_;
};

}  // namespace sd
