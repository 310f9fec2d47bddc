// signdesk-server: the organisation server of server mode: the web API, the
// DB procedure gateway, the key-value store, the reports service and the push
// channel over one database (SQLite in the data folder, or PostgreSQL); tasks
// for signs whose address it knows are carried out over UDP. Settings in
// DIR/server.ini, overridden by the command line; prints one READY line once
// every service listens.

#include "base/program_args.h"
#include "base/md5.h"
#include "base/settings.h"
#include "tools/signdesk-server/demo_org.h"
#include "tools/signdesk-server/gateway.h"
#include "tools/signdesk-server/kv_server.h"
#include "tools/signdesk-server/reports_server.h"
#include "server/push/push_hub.h"
#include "tools/signdesk-server/server_db.h"
#include "tools/signdesk-server/sign_watch.h"
#include "tools/signdesk-server/task_runner.h"
#include "tools/signdesk-server/web_api.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>

using namespace sd;
using namespace sd::srv;

// Each setting comes from the command line first, then server.ini, then a built-in default.
// Argument errors end with exit code 1, while settings-file, database and listening failures end
// with 2. Services are created only after the database is open.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Must precede the data folder lookup, since AppDataLocation includes the application name.
    QCoreApplication::setApplicationName(QStringLiteral("signdesk-server"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Organisation server for signdesk's server mode: the web API, the DB procedure gateway, the\n"
        "key-value store, the reports service and the push channel. Settings in DIR/server.ini (written with their\n"
        "defaults on the first start); the command line overrides them for this run. Prints\n"
        "'READY web=<port> gateway=<port> kv=<port> reports=<port> push=<port>' once every service listens."));
    p.addHelpOption();
    const QCommandLineOption data_dir(QStringLiteral("data-dir"), QStringLiteral("settings and the SQLite database"), QStringLiteral("DIR"));
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("address of every service (default 127.0.0.1)"), QStringLiteral("ADDR"));
    const QCommandLineOption gateway_port(QStringLiteral("gateway-port"), QStringLiteral("DB gateway port (default 8088; 0: any free one)"), QStringLiteral("N"));
    const QCommandLineOption kv_port(QStringLiteral("kv-port"), QStringLiteral("key-value store port (default 8888; 0: any free one)"), QStringLiteral("N"));
    const QCommandLineOption reports_port(QStringLiteral("reports-port"), QStringLiteral("reports service port (default 8080; 0: any free one)"), QStringLiteral("N"));
    const QCommandLineOption web_port(QStringLiteral("web-port"), QStringLiteral("web API port (default 18037; 0: any free one)"), QStringLiteral("N"));
    const QCommandLineOption token_ttl(QStringLiteral("token-ttl"), QStringLiteral("seconds a web token lasts (default 7200)"), QStringLiteral("S"));
    const QCommandLineOption db_kind(QStringLiteral("db"), QStringLiteral("sqlite (default) or postgres"), QStringLiteral("KIND"));
    const QCommandLineOption db_uri(QStringLiteral("db-uri"), QStringLiteral("postgresql://user@host:port/database"), QStringLiteral("URI"));
    const QCommandLineOption init_demo_opt(QStringLiteral("init-demo"), QStringLiteral("fill an empty database with a demonstration organisation of N devices"), QStringLiteral("N"));
    const QCommandLineOption exit_after(QStringLiteral("exit-after"), QStringLiteral("stop after S seconds"), QStringLiteral("S"));
    const QCommandLineOption push_port(QStringLiteral("push-port"), QStringLiteral("push channel port, path /kxwebsocket (default 18038; 0: any free one)"), QStringLiteral("N"));
    const QCommandLineOption sign_link(QStringLiteral("sign-link"), QStringLiteral("local UDP address of the link to the signs (default 0.0.0.0:9001; port 0: any free one)"), QStringLiteral("ADDR:PORT"));
    const QCommandLineOption poll_ms(QStringLiteral("poll-ms"), QStringLiteral("milliseconds between online scans of the signs (default 10000)"), QStringLiteral("MS"));
    const QCommandLineOption demo_sign(QStringLiteral("demo-sign"), QStringLiteral("device ID is a sign at IP:PORT (repeatable; the device must exist)"), QStringLiteral("ID=IP:PORT"));
    // This order is the order --help lists the options in.
    p.addOptions({data_dir, listen, web_port, token_ttl, gateway_port, kv_port, reports_port, push_port, sign_link, poll_ms, demo_sign,
                  db_kind, db_uri, init_demo_opt, exit_after});
    // Exits on its own for --help or an unknown option.
    p.process(app);

    // Without --data-dir, the per-user application data folder is used; mkpath also succeeds when
    // the folder already exists.
    const QString dir = p.isSet(data_dir) ? p.value(data_dir) : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!QDir().mkpath(dir)) return exit_message(QStringLiteral("cannot make the data folder %1").arg(dir), 2);

    TSettings s;
    if (!s.load(dir + QStringLiteral("/server.ini"))) return exit_message(QStringLiteral("cannot read server.ini"), 2);
    const QString S = QStringLiteral("server"), G = QStringLiteral("gateway"), D = QStringLiteral("db");
    // Each block below fills a section only when it is missing, and autosave is turned off before
    // the writes. The one explicit save that follows must succeed, or the start stops.
    if (!s.has_section(S)) {
        s.set_autosave(false);
        s.write_string(S, QStringLiteral("listen"), QStringLiteral("127.0.0.1"));
        s.write_int(S, QStringLiteral("gateway_port"), 8088);
        s.write_int(S, QStringLiteral("kv_port"), 8888);
        s.write_string(D, QStringLiteral("kind"), QStringLiteral("sqlite"));
        s.write_string(D, QStringLiteral("uri"), QString());
        s.write_string(G, QStringLiteral("user"), QStringLiteral("admin"));
        // The gateway account's password as its MD5; the program's default password until changed.
        s.write_string(G, QStringLiteral("pwd_md5"), QString::fromStdString(md5_hex(std::string_view("907381"))));
        s.write_int(G, QStringLiteral("window_s"), 900);
        if (!s.save()) return exit_message(QStringLiteral("cannot write server.ini"), 2);
    }
    const QString R = QStringLiteral("reports");
    // Computed apart from the section defaults so that it is also the fallback when reports has no
    // pwd_md5 key.
    const QString default_pwd_md5 = QString::fromStdString(md5_hex(std::string_view("907381")));
    if (!s.has_section(R)) {
        s.set_autosave(false);
        // The port lives in the server section but is written when the reports section is missing,
        // so a file with only a server section gains both.
        s.write_int(S, QStringLiteral("reports_port"), 8080);
        s.write_string(R, QStringLiteral("user"), QStringLiteral("admin"));
        // The reports account's password as its MD5; the program's default until changed.
        s.write_string(R, QStringLiteral("pwd_md5"), default_pwd_md5);
        if (!s.save()) return exit_message(QStringLiteral("cannot write server.ini"), 2);
    }
    const QHostAddress addr(p.isSet(listen) ? p.value(listen) : s.read_string(S, QStringLiteral("listen"), QStringLiteral("127.0.0.1")));
    // A null address means the text did not parse as an address.
    if (addr.isNull()) return exit_message(QStringLiteral("listen: not an address"), 1);
    int gport = s.read_int(S, QStringLiteral("gateway_port"), 8088), kport = s.read_int(S, QStringLiteral("kv_port"), 8888);
    // A minimum of 0 is allowed, since port 0 asks for any free port.
    if (p.isSet(gateway_port) && !parse_port(p.value(gateway_port), 0, gport)) return exit_message(QStringLiteral("--gateway-port: bad port"), 1);
    if (p.isSet(kv_port) && !parse_port(p.value(kv_port), 0, kport)) return exit_message(QStringLiteral("--kv-port: bad port"), 1);
    const QString W = QStringLiteral("web");
    if (!s.has_section(W)) {
        s.set_autosave(false);
        s.write_int(S, QStringLiteral("web_port"), 18037);
        s.write_int(W, QStringLiteral("token_ttl_s"), 7200);
        // Right codes every user's token carries.
        s.write_string(W, QStringLiteral("powers"), QStringLiteral("1001,1002,1003,1004,1005,1006,1007,1008"));
        if (!s.save()) return exit_message(QStringLiteral("cannot write server.ini"), 2);
    }
    int wport = s.read_int(S, QStringLiteral("web_port"), 18037);
    if (p.isSet(web_port) && !parse_port(p.value(web_port), 0, wport)) return exit_message(QStringLiteral("--web-port: bad port"), 1);
    TWebConfig wc;
    // The ini value, if any, replaces the built-in lifetime; --token-ttl then must be a positive
    // whole number.
    wc.token_ttl_s = s.read_int(W, QStringLiteral("token_ttl_s"), int(wc.token_ttl_s));
    if (p.isSet(token_ttl)) {
        bool ok = false;
        wc.token_ttl_s = p.value(token_ttl).toLongLong(&ok);
        if (!ok || wc.token_ttl_s <= 0) return exit_message(QStringLiteral("--token-ttl: a number of seconds"), 1);
    }
    // Empty items are skipped and each code is trimmed: "1001, 1002,," gives "1001" and "1002".
    for (const QString& code : s.read_string(W, QStringLiteral("powers")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        wc.powers << code.trimmed();
    int rport = s.read_int(S, QStringLiteral("reports_port"), 8080);
    if (p.isSet(reports_port) && !parse_port(p.value(reports_port), 0, rport)) return exit_message(QStringLiteral("--reports-port: bad port"), 1);

    const QString SG = QStringLiteral("signs");
    if (!s.has_section(SG)) {
        s.set_autosave(false);
        s.write_int(S, QStringLiteral("push_port"), 18038);
        s.write_string(SG, QStringLiteral("link"), QStringLiteral("0.0.0.0:9001"));
        s.write_int(SG, QStringLiteral("poll_ms"), 10000);
        s.write_int(SG, QStringLiteral("time_out_ms"), 3000);
        if (!s.save()) return exit_message(QStringLiteral("cannot write server.ini"), 2);
    }
    int pport = s.read_int(S, QStringLiteral("push_port"), 18038);
    if (p.isSet(push_port) && !parse_port(p.value(push_port), 0, pport)) return exit_message(QStringLiteral("--push-port: bad port"), 1);
    TRunnerConfig runc;
    {
        const QString link = p.isSet(sign_link) ? p.value(sign_link) : s.read_string(SG, QStringLiteral("link"), QStringLiteral("0.0.0.0:9001"));
        const qsizetype colon = link.lastIndexOf(QLatin1Char(':'));
        const QHostAddress a(colon > 0 ? link.left(colon) : QString());
        if (colon <= 0 || a.protocol() != QAbstractSocket::IPv4Protocol || !parse_port(link.mid(colon + 1), 0, runc.port_local))
            return exit_message(QStringLiteral("--sign-link: IPv4 address and port expected"), 1);
        // Stored as the parsed address's own text, not the raw input.
        runc.ip_local = a.toString().toStdString();
        runc.poll_ms = s.read_int(SG, QStringLiteral("poll_ms"), runc.poll_ms);
        // The reply timeout has a floor of 20 ms, so an ini value of 5 becomes 20. poll_ms from
        // the ini is not range-checked; only the command line value must be at least 100.
        runc.time_out_ms = std::max(20, s.read_int(SG, QStringLiteral("time_out_ms"), runc.time_out_ms));
        if (p.isSet(poll_ms)) {
            bool ok = false;
            runc.poll_ms = p.value(poll_ms).toInt(&ok);
            if (!ok || runc.poll_ms < 100) return exit_message(QStringLiteral("--poll-ms: at least 100"), 1);
        }
    }

    TDbConfig dbc;
    dbc.kind = p.isSet(db_kind) ? p.value(db_kind) : s.read_string(D, QStringLiteral("kind"), QStringLiteral("sqlite"));
    dbc.uri = p.isSet(db_uri) ? p.value(db_uri) : s.read_string(D, QStringLiteral("uri"));
    // The SQLite file is always in the data folder, set whatever the kind.
    dbc.sqlite_path = dir + QStringLiteral("/signdesk-server.db");
    TServerDb db;
    QString error;
    // Opening first means no service starts over a database that failed to open.
    if (!db.open(dbc, error)) return exit_message(error, 2);

    if (p.isSet(init_demo_opt)) {
        bool ok = false;
        const qint64 n = p.value(init_demo_opt).toLongLong(&ok);
        // The device count must lie from 0 to 10,000,000.
        if (!ok || n < 0 || n > 10000000) return exit_message(QStringLiteral("--init-demo: a number of devices"), 1);
        QString admin, password;
        if (!init_demo(db, n, admin, password, error)) return exit_message(error, 2);
        const TDemoCounts c = demo_counts(n);
        // Shown once, for the operator who asked for it; the database keeps only a digest.
        std::printf("demo units=%lld groups=%lld devices=%lld user=%s password=%s\n", c.units, c.groups, c.devices,
                    qPrintable(admin), qPrintable(password));
        std::fflush(stdout);
    }

    for (const QString& entry : p.values(demo_sign)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const QString id = entry.left(eq).trimmed(), address = entry.mid(eq + 1).trimmed();
        if (eq <= 0 || !sign_dest(address)) return exit_message(QStringLiteral("--demo-sign: ID=IP:PORT expected, not %1").arg(entry), 1);
        if (db.value(QStringLiteral("SELECT COUNT(*) FROM devices WHERE id = ?"), {id}).toLongLong() == 0)
            return exit_message(QStringLiteral("--demo-sign: no device %1").arg(id), 1);
        // A new row starts offline; an existing row keeps its state and only takes the new
        // address.
        if (!db.exec(QStringLiteral("INSERT INTO dev_state (devid, state, ip) VALUES (?, 'offline', ?) ON CONFLICT (devid) DO UPDATE SET ip = excluded.ip"),
                     {id, address}))
            return exit_message(db.last_error(), 2);
    }

    TGatewayConfig gc;
    gc.user = s.read_string(G, QStringLiteral("user"), gc.user);
    // Normalised to trimmed lower case, so a digest stored with capitals or spaces still reads the
    // same.
    gc.pwd_md5 = s.read_string(G, QStringLiteral("pwd_md5")).trimmed().toLower();
    gc.window_s = s.read_int(G, QStringLiteral("window_s"), int(gc.window_s));
    TGateway gateway(db, gc);
    TKvServer kv(db);
    TReportsConfig rc;
    rc.user = s.read_string(R, QStringLiteral("user"), rc.user);
    rc.pwd_md5 = s.read_string(R, QStringLiteral("pwd_md5"), default_pwd_md5).trimmed().toLower();
    TReportsServer reports(db, rc);
    TWebApi web(db, wc);
    // A push login is a user's current web token.
    auto auth = [&db](const QString& user, const QString& token) -> std::optional<TPushUser> {
        TWebUser u;
        // A push login fails unless the token checks out and also belongs to the named user.
        if (check_web_token(db, token, u) != TTokenCheck::ok || u.name != user) return std::nullopt;
        return TPushUser{u.name, u.id_unit};
    };
    // A device is seen from its unit and every unit above it.
    auto audience = [&db](const QString& devid) {
        QStringList units;
        // Walks from the device's unit up through each unit's pid. The depth is capped at 64
        // levels, so a loop among units cannot recurse without end; a failed query yields an empty
        // list.
        auto r = db.rows(QStringLiteral("WITH RECURSIVE up(id, depth) AS (SELECT id_unit, 0 FROM devices WHERE id = ? "
                                        "UNION ALL SELECT u.pid, up.depth + 1 FROM units u JOIN up ON u.id = up.id WHERE up.depth < 64) "
                                        "SELECT id FROM up"),
                         {devid});
        if (r)
            for (const auto& row : r->values) units << row[0].toString();
        return units;
    };
    TPushHub hub(auth, audience);
    // The runner must exist before the web API's callback, which captures it by reference, is
    // installed.
    TTaskRunner runner(db, hub, runc);
    // New tasks for a sign number wake the runner right away rather than waiting for its next
    // scan.
    web.set_on_tasks([&runner](const QString& sno) { runner.tasks_added(sno); });
    // The first service that fails to listen stops the chain, and its error is the one reported.
    if (!web.listen(addr, quint16(wport), error) || !gateway.listen(addr, quint16(gport), error) || !kv.listen(addr, quint16(kport), error) ||
        !reports.listen(addr, quint16(rport), error) || !hub.listen(addr, quint16(pport), error))
        return exit_message(error, 2);
    // Without the sign link the server still serves everything else; tasks then wait.
    if (!runner.start(error)) std::fprintf(stderr, "signdesk-server: %s; tasks for signs stay waiting\n", qPrintable(error));

    if (p.isSet(exit_after)) {
        bool ok = false;
        // Fractions are allowed: 2.5 stops after 2500 ms.
        const double sec = p.value(exit_after).toDouble(&ok);
        if (!ok || sec <= 0) return exit_message(QStringLiteral("--exit-after: bad number"), 1);
        QTimer::singleShot(int(sec * 1000), &app, &QCoreApplication::quit);
    }
    // Printed only after every listen succeeded, with the real ports, so a port requested as 0
    // shows the one chosen. The flush matters because stdout to a pipe is fully buffered, and a
    // parent waiting for READY would otherwise stall.
    std::printf("READY web=%u gateway=%u kv=%u reports=%u push=%u\n", unsigned(web.port()), unsigned(gateway.port()), unsigned(kv.port()),
                unsigned(reports.port()), unsigned(hub.port()));
    std::fflush(stdout);
    return app.exec();
}
