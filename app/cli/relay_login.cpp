/*
 * Prepares and runs the relay-mode login for CLI commands. Options are registered, cross-checked
 * against --mode, and read into RelayOptions; relay_login then writes them into the core's
 * settings for this run only and drives the asynchronous login through the event loop. run_until
 * turns the core's callback-based operations into a blocking wait. The expected order is
 * add_relay_options, parse, check_mode_options, read_relay_options, then relay_login on a TDM
 * built from core_options.
 */
#include "app/cli/relay_login.h"
#include "app/cli/server_login.h"

#include "app/cli/link_options.h"

#include "base/settings.h"
#include "base/textfile.h"
#include "core/config/config.h"
#include "core/dm/dm.h"
#include "core/dm/relay_session.h"
#include "device/transport/link_thread.h"

#include <functional>

namespace sd::cli {

namespace {

// Runs the event loop until the core's operation reports; false when it did
// not start (another was running).
template <typename R>
bool run_until(const std::function<bool(std::function<void(R)>)>& op, R& out) {
    bool started = true;
    // If op refuses to start, done is posted to ctx with R{}, so the wait still ends; out then
    // holds the default value (false or 0).
    out = wait_for_done<R>([&](QObject* ctx, std::function<void(R)> done) {
        if (!op(std::move(done))) {
            started = false;
            post_done(ctx, [done] { done(R{}); });
        }
    });
    return started;
}

}  // namespace

TDMOptions core_options(const TCommandLine& cl, TCliDialog& dlg) {
    TDMOptions opt;
    opt.data_dir = cl.value("data-dir");
    // The options keep a pointer to dlg, so the dialog must outlive the core that uses them.
    opt.dialog = &dlg;
    return opt;
}

void add_relay_options(TCommandLine& cl) {
    cl.add({QStringLiteral("relay"), QStringLiteral("relay mode: the relay server"), QStringLiteral("IP:PORT")});
    cl.add({QStringLiteral("user"), QStringLiteral("relay and server mode: the user to log in as"), QStringLiteral("NAME")});
    cl.add({QStringLiteral("password-file"),
            QStringLiteral("relay and server mode: file whose first line is the password"), QStringLiteral("FILE")});
    cl.add({QStringLiteral("tree"), QStringLiteral("relay mode: where the tree comes from, relay or local"),
            QStringLiteral("SOURCE")});
}

// Returns -1 when the command goes on, otherwise the exit code of the usage error.
int check_mode_options(const TCommandLine& cl, const QString& mode) {
    const bool relay = mode == QLatin1String("relay");
    const bool server = mode == QLatin1String("server");
    for (const char* opt : {"relay", "tree"})
        if (!relay && cl.is_set(opt))
            return cl.usage_error(QStringLiteral("--%1 goes only with --mode relay").arg(QLatin1String(opt)));
    for (const char* opt : {"user", "password-file"})
        if (!relay && !server && cl.is_set(opt))
            return cl.usage_error(QStringLiteral("--%1 goes only with --mode relay or server").arg(QLatin1String(opt)));
    if (server) {
        for (const char* opt : {"serial", "local", "target", "port-dev"})
            if (cl.is_set(opt))
                return cl.usage_error(QStringLiteral("--%1 does not go with --mode server").arg(QLatin1String(opt)));
        // Server mode rejects the device link options, then leaves the rest to
        // check_server_options.
        return check_server_options(cl, true);
    }
    // Modes other than relay and server need no further checks here.
    if (!relay) return -1;
    for (const char* opt : {"serial", "local", "target", "port-dev"})
        if (cl.is_set(opt))
            return cl.usage_error(QStringLiteral("--%1 does not go with --mode relay").arg(QLatin1String(opt)));
    if (!cl.is_set("relay")) return cl.usage_error(QStringLiteral("--mode relay needs --relay IP:PORT"));
    return -1;
}

bool read_password_file(const TCommandLine& cl, QString& password) {
    // A text file of this system: UTF-8, the first line.
    const auto raw = read_file_bytes(cl.value("password-file"), 4096);
    if (!raw) return false;
    // Only the first line counts, with carriage returns removed, so a CRLF file gives the same
    // password; an empty file gives an empty password, not an error.
    password = QString::fromUtf8(*raw).section(QLatin1Char('\n'), 0, 0).remove(QLatin1Char('\r'));
    return true;
}

int read_relay_options(const TCommandLine& cl, RelayOptions& o) {
    const QString relay = cl.value("relay");
    const qsizetype colon = relay.lastIndexOf(QLatin1Char(':'));
    int64_t port = 0;
    if (colon <= 0 || !parse_number(relay.mid(colon + 1), 1, 65535, port) || !is_ipv4(relay.left(colon)))
        return cl.usage_error(QStringLiteral("--relay: expected IP:PORT, not '%1'").arg(relay));
    o.ip = relay.left(colon);
    o.port = int(port);
    // The two options are given both or neither.
    if (cl.is_set("user") != cl.is_set("password-file"))
        return cl.usage_error(QStringLiteral("--user and --password-file go together"));
    // Without --tree the value is empty and relay_login leaves the core's tree source as it was.
    o.tree = cl.value("tree");
    if (cl.is_set("tree") && o.tree != QLatin1String("relay") && o.tree != QLatin1String("local"))
        return cl.usage_error(QStringLiteral("--tree: relay or local, not '%1'").arg(o.tree));
    o.login = cl.is_set("user");
    if (o.login) {
        o.user = cl.value("user");
        if (!read_password_file(cl, o.password))
            return cl.fail(QStringLiteral("cannot read %1").arg(cl.value("password-file")));
    }
    return -1;
}

int relay_login(const TCommandLine& cl, const RelayOptions& o, TDM& dm, const TCliDialog& dlg, int64_t wait_ms) {
    // The command's choices hold for this run only: the settings file stays as it is.
    TSettings& s = dm.config().settings();
    // Autosave is turned off before the writes below, so they do not reach the settings file.
    s.set_autosave(false);
    s.write_string(QStringLiteral("svr_simple"), QStringLiteral("ip_svr"), o.ip);
    s.write_int(QStringLiteral("svr_simple"), QStringLiteral("port"), o.port);
    // relay sets 2 and local sets 0; the check at the end tests this value with < 2.
    if (!o.tree.isEmpty()) dm.FType_data_svr_simple = o.tree == QLatin1String("relay") ? 2 : 0;
    if (o.login) dm.set_relay_login(o.user, o.password);
    dm.relay().set_wait_ms(int(wait_ms));

    bool ok = false;
    // ok stays false both when the login could not start and when it failed.
    run_until<bool>([&](std::function<void(bool)> done) { return dm.login_local(kTransRelay, 1, std::move(done)); },
                    ok);
    if (!ok) {
        // A link that did not open has had its warning printed by the core.
        if (dlg.warned) return cl.fail(QStringLiteral("cannot reach the relay at %1:%2").arg(o.ip).arg(o.port));
        // A login state of 255 is reported as no answer; any other failed state as a refusal.
        return cl.fail(dm.relay().login_state() == 255 ? QStringLiteral("no login answer from the relay")
                                                       : QStringLiteral("the relay refused the login"));
    }
    // A tree of this folder: the relay tells which of its devices are online.
    if (dm.FType_data_svr_simple < 2) {
        int online = 0;
        // The count that comes back is not used, and a refresh that does not start is not treated
        // as an error.
        run_until<int>([&](std::function<void(int)> done) { return dm.relay().refresh_online(std::move(done)); },
                       online);
    }
    return -1;
}

}  // namespace sd::cli
