// Server mode's login: the web client's way to the server, the base
// configuration, the gateway login with the user's own unit, the web token
// and the configuration that comes with it. Only the password's digest is
// kept: the gateway login and the token request both send the digest.

#include "base/codepage.h"
#include "base/dialog.h"
#include "base/log.h"
#include "base/md5.h"
#include "core/config/config.h"
#include "core/dm/dm.h"
#include "core/dm/local_proxy.h"
#include "core/language/language.h"
#include "core/org_load/org_gateway.h"
#include "core/org_load/org_load.h"
#include "core/store/program_store_web.h"
#include "core/editor_run/led_editor_run.h"
#include "core/tree/org_tree.h"
#include "server/gateway/db_kx_mysql.h"
#include "server/reports/interface_reports.h"
#include "server/web/interface_web.h"

#include <QThread>

namespace sd {

QString TDM::service_url(const QString& host_or_url, int port, const QString& path) {
    const QString t = host_or_url.trimmed();
    if (t.contains(QLatin1String("://"))) return t;
    return QStringLiteral("http://%1:%2/%3").arg(t).arg(port).arg(path);
}

// A set push_url wins over Furl_ws. On success FPort_lpc keeps the port, so the next start tries
// it first; on 0 neither FPort_lpc nor the web client's port changes.
int TDM::start_lpc(bool bRestart) {
    const QString url_ws = opt_.push_url.isEmpty() ? Furl_ws : opt_.push_url;
    const int port = proxy_->start_lpc(bRestart, FPort_lpc, url_ws, Fhost_ws, FUrl_web);
    if (port > 0) {
        FPort_lpc = port;
        FWeb->set_port(port);
    }
    return port;
}

// A configured endpoint bypasses the proxy; otherwise every call restarts the proxy.
bool TDM::connect_web() {
    if (!opt_.web_endpoint.isEmpty()) {
        FWeb->set_url(opt_.web_endpoint);
        return true;
    }
    return start_lpc(true) > 0;
}

// The password is trimmed and hashed from its codepage bytes; a blank one passes an empty digest,
// which login_svr_run rejects with the empty-input message.
bool TDM::login_svr(const QString& user, const QString& pwd, std::function<void(bool)> done) {
    const QString p = pwd.trimmed();
    return login_svr_md5(user, p.isEmpty() ? QString() : QString::fromStdString(md5_hex(to_codepage(p))),
                         std::move(done));
}

// Returns false only while a login runs. Otherwise it returns true after done(ok) has already been
// called. A thrown exception counts as a failed login.
bool TDM::login_svr_md5(const QString& user, const QString& md5, std::function<void(bool)> done) {
    // Each request below waits with events running: a second Login must not start another login.
    if (login_running_) return false;
    login_running_ = true;
    // A new login gets a push link of its own.
    stop_push_link();
    bool ok = false;
    try {
        // Lower-casing lets an upper-case hex digest match the stored form.
        ok = login_svr_run(user.trimmed(), md5.trimmed().toLower());
    } catch (const std::exception& e) {
        log_write("----except login_svr", e.what());
    }
    login_running_ = false;
    if (ok) {
        emit tree_changed();
        start_push_link();
    }
    if (done) done(ok);
    return true;
}

bool TDM::login_svr_run(const QString& user, const QString& md5) {
    if (user.isEmpty() || md5.isEmpty()) {
        FDialog->show_error(
            FLanguage->get_message(QStringLiteral("empty_user_pwd"), QStringLiteral("用户名或密码不能为空!")));
        return false;
    }
    set_mode(kTransServer, FType_protocal);
    const QString failed =
        FLanguage->get_message(QStringLiteral("failed_login_and_check"), QStringLiteral("登录失败 请检查网络!"));
    // A proxy failure is only logged; the base configuration request below decides whether the
    // login goes on.
    if (!connect_web()) log_write("login_svr: no local proxy:", proxy_->error());
    const auto base = FWeb->get_config(true);
    if (!base) {
        FDialog->show_info(failed);
        return false;
    }
    if (const json* db = js_get(*base, "dbapi"); db && db->is_object()) {
        // The server's own loopback address means nothing to this machine.
        const std::string url = js_str(*db, "url");
        if (!url.empty() && url.find("127.0.0.1") == std::string::npos)
            Furl_db = service_url(QString::fromStdString(url), 8088, QStringLiteral("api/dbsqlquery"));
        if (db->contains("user")) Fuser_db = QString::fromStdString(js_str(*db, "user"));
        if (db->contains("pwd")) Fpwd_db = QString::fromStdString(js_str(*db, "pwd"));
    }
    setup_reports(*base);
    // The order matters: login_web sends FUser, FPwd_md5 and FType_user, which login_db_md5 sets.
    if (!login_db_md5(user, md5) || !login_web()) {
        log_write("Web_config no token:");
        return false;
    }
    const auto full = FWeb->get_config(false);
    // A missing or non-object configuration becomes an empty object; only a redacted copy is
    // logged.
    FWeb_config = full && full->is_object() ? *full : json::object();
    json logged = FWeb_config;
    redact_json(logged);
    log_write("Web_config:", js_dump(logged));
    const TSettings& s = config_->settings();
    TWebConvertOptions opt;
    opt.text_simple = FEditor->get_text_simple();
    opt.upload_res_text_pic = s.read_bool(QStringLiteral("config"), QStringLiteral("upload_res_text_pic"));
    opt.diy_append = s.read_int(QStringLiteral("config"), QStringLiteral("diy_append"));
    opt.diy_speed_continue_left = s.read_int(QStringLiteral("config"), QStringLiteral("diy_speed_continue_left"));
    store_->set_convert_options(opt);
    store_->set_server_mode(true);
    return true;
}

// Settings give the defaults, and each key present in reports_api replaces one; the reports client
// is created once and updated on every call.
void TDM::setup_reports(const json& config) {
    const TSettings& s = config_->settings();
    const QString section = QStringLiteral("reports");
    QString url = service_url(s.read_string(section, QStringLiteral("url")), 8080, QStringLiteral("api/get/data/"));
    QString user = s.read_string(section, QStringLiteral("user"));
    QString pwd = s.read_string(section, QStringLiteral("pwd"));
    if (const json* r = js_get(config, "reports_api"); r && r->is_object()) {
        if (r->contains("url"))
            url = service_url(QString::fromStdString(js_str(*r, "url")), 8080, QStringLiteral("api/get/data/"));
        if (r->contains("user")) user = QString::fromStdString(js_str(*r, "user"));
        if (r->contains("pwd")) pwd = QString::fromStdString(js_str(*r, "pwd"));
    }
    if (!reports_) reports_ = std::make_unique<TInterface_reports>();
    reports_->set_param_http(url, user, pwd);
}

bool TDM::login_db(const QString& user, const QString& pwd) {
    return login_db_md5(user, QString::fromStdString(md5_hex(to_codepage(pwd))));
}

// The database client and gateway are created once and attached to org_. Their parameters are
// refreshed on each call. FUser and the digest are set before the user info is loaded, and
// FState_load_data stays 255 if that load fails.
bool TDM::login_db_md5(const QString& user, const QString& md5) {
    if (!FDB) {
        FDB = std::make_unique<TDB_kx_mysql>();
        org_gw_ = std::make_unique<TDbOrgGateway>(*FDB);
        org_->set_gateway(org_gw_.get());
    }
    FDB->set_param(Furl_db, Fuser_db, Fpwd_db);
    const int type_user = user_type_md5(user, md5);
    if (type_user == 255) return false;
    FUser = user;
    FPwd_md5 = md5.toStdString();
    FType_user = type_user;
    FState_load_data = 255;
    if (!org_->get_info_user(user.toStdString(), type_user)) return false;
    FState_load_data = 0;
    return true;
}

int TDM::login_and_get_user_type(const QString& user, const QString& pwd) {
    return user_type_md5(user, QString::fromStdString(md5_hex(to_codepage(pwd))));
}

// Every failure shows a message and returns 255; a success returns only types from kUserSuper to
// kUserNormal.
int TDM::user_type_md5(const QString& user, const QString& md5) {
    auto msg = [this](const char* key, const char* zh) {
        return FLanguage->get_message(QString::fromUtf8(key), QString::fromUtf8(zh));
    };
    if (!FDB) return 255;
    const auto reply = js_parse(FDB->login(user, md5));
    if (!reply || !reply->is_object() || js_int(*reply, "errCode") == 255) {
        FDialog->show_info(msg("failed_login_and_check", "登录失败 请检查网络!"));
        return 255;
    }
    if (js_str(*reply, "status") == "ok") {
        const int64_t type = js_int(*reply, "type_user", 255);
        if (type >= kUserSuper && type <= kUserNormal) return int(type);
        log_write("login: the gateway gave an unknown user type", type);
        FDialog->show_info(msg("failed_login_and_check", "登录失败 请检查网络!"));
        return 255;
    }
    // "unavailable_user" means a disabled user, any other non-empty info means wrong credentials,
    // and an empty info falls back to the network message.
    const std::string info = js_str(*reply, "info");
    if (info == "unavailable_user")
        FDialog->show_info(msg("unavailable_user", "用户被禁用"));
    else if (!info.empty())
        FDialog->show_info(msg("invalid_user_pwd", "用户名或密码错误"));
    else
        FDialog->show_info(msg("failed_login_and_check", "登录失败 请检查网络!"));
    return 255;
}

// Needs a user from an earlier login; the new password is hashed untrimmed and a fresh token is
// fetched with it.
bool TDM::password_changed(const QString& new_pwd) {
    if (FUser.isEmpty()) return false;
    FPwd_md5 = md5_hex(to_codepage(new_pwd));
    return login_web();
}

// Only the 255 result is retried, once, after 100 ms; any other non-zero result fails at once. The
// token itself is never logged.
bool TDM::login_web() {
    const QString md5 = QString::fromStdString(FPwd_md5);
    int r = FWeb->token_get_digest(FUser, md5, FType_user);
    if (r == 255) {
        // No reply: the proxy may still be coming up.
        QThread::msleep(100);
        r = FWeb->token_get_digest(FUser, md5, FType_user);
    }
    if (r != 0) {
        FDialog->show_info(FLanguage->get_message(QStringLiteral("failed_get_token_and_check"),
                                                  QStringLiteral("获取token失败! 请检查网络")));
        return false;
    }
    log_write("token:", FWeb->token().isEmpty() ? "none" : "received");
    return true;
}

}  // namespace sd
