/*
 * Checks the server-mode options against --mode, then builds the core object and logs it in to the
 * server. server_login checks the --server and --push URLs and reads the password, and puts the
 * endpoint and push URL into the options before the TDM is built. It then sets the URLs on the new
 * object and calls login_svr. --server, --user and --password-file are required only by
 * check_server_options; server_login reads them without checking.
 */
#include "app/cli/server_login.h"

#include "app/cli/relay_login.h"

#include "base/settings.h"
#include "core/config/config.h"

#include <QUrl>

namespace sd::cli {

namespace {

bool web_url_ok(const QUrl& url, std::initializer_list<const char*> schemes) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    for (const char* s : schemes)
        if (url.scheme() == QLatin1String(s)) return true;
    return false;
}

}  // namespace

void add_server_options(TCommandLine& cl) {
    cl.add({QStringLiteral("server"), QStringLiteral("server mode: the server's base URL"), QStringLiteral("URL")});
    cl.add({QStringLiteral("gateway"), QStringLiteral("server mode: the DB gateway (host or URL)"),
            QStringLiteral("URL")});
    cl.add({QStringLiteral("reports"), QStringLiteral("server mode: the reports service (host or URL)"),
            QStringLiteral("URL")});
    cl.add({QStringLiteral("push"),
            QStringLiteral("server mode: the push channel's ws:// or wss:// URL (default: the server's host)"),
            QStringLiteral("URL")});
    cl.add({QStringLiteral("no-proxy"),
            QStringLiteral("server mode: speak to the server's relay endpoint directly, without the local proxy")});
}

// Returns -1 to go on. Outside server mode, the first of the five options found set gives the
// usage error, for example --push with --mode relay.
int check_server_options(const TCommandLine& cl, bool server) {
    for (const char* opt : {"server", "gateway", "reports", "push", "no-proxy"})
        if (!server && cl.is_set(opt))
            return cl.usage_error(QStringLiteral("--%1 goes only with --mode server").arg(QLatin1String(opt)));
    if (!server) return -1;
    if (!cl.is_set("server")) return cl.usage_error(QStringLiteral("--mode server needs --server URL"));
    if (!cl.is_set("user") || !cl.is_set("password-file"))
        return cl.usage_error(QStringLiteral("--mode server needs --user and --password-file"));
    return -1;
}

int server_login(const TCommandLine& cl, TCliDialog& dlg, std::unique_ptr<TDM>& dm) {
    const QString server = cl.value("server");
    if (!web_url_ok(QUrl(server, QUrl::StrictMode), {"http", "https"}))
        return cl.usage_error(QStringLiteral("--server: expected an http or https URL, not '%1'").arg(server));
    const QString push = cl.value("push");
    if (cl.is_set("push") && !web_url_ok(QUrl(push, QUrl::StrictMode), {"ws", "wss"}))
        return cl.usage_error(QStringLiteral("--push: expected a ws or wss URL, not '%1'").arg(push));
    QString password;
    if (!read_password_file(cl, password)) return cl.fail(QStringLiteral("cannot read %1").arg(cl.value("password-file")));
    TDMOptions opt = core_options(cl, dlg);
    QString base = server;
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    // Without the local proxy the server's own relay endpoint is spoken to.
    if (cl.is_set("no-proxy")) opt.web_endpoint = base + QStringLiteral("trans_https");
    opt.push_url = push;
    dm = std::make_unique<TDM>(opt);
    // The command's choices hold for this run only: the settings file stays as it is.
    TSettings& s = dm->config().settings();
    // Turned off before seturl_web and the reports entry are set, so both happen with autosave
    // already off.
    s.set_autosave(false);
    dm->seturl_web(base, false);
    if (cl.is_set("gateway"))
        dm->Furl_db = TDM::service_url(cl.value("gateway"), 8088, QStringLiteral("api/dbsqlquery"));
    if (cl.is_set("reports")) s.write_string(QStringLiteral("reports"), QStringLiteral("url"), cl.value("reports"));
    bool ok = false;
    dm->login_svr(cl.value("user"), password, [&](bool r) { ok = r; });
    // ok is read as soon as login_svr returns, so only a callback run during that call can set it;
    // otherwise the login counts as failed.
    if (!ok) return cl.fail(QStringLiteral("the server login failed"));
    return -1;
}

// dlg is declared before dm in the session, so it is destroyed after dm and the message boxes last
// as long as the core object.
int server_login(const TCommandLine& cl, ServerSession& s) {
    s.dlg = std::make_unique<TCliDialog>(cl);
    return server_login(cl, *s.dlg, s.dm);
}

}  // namespace sd::cli
