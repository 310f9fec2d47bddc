// signdesk-relay: the relay server the program reaches in relay mode. It sits
// beside a LAN of signs, takes the program's documents over TCP and carries
// them to the signs. See the README for its settings and its answers.

#include "base/program_args.h"
#include "base/textfile.h"
#include "tools/signdesk-relay/relay_config.h"
#include "tools/signdesk-relay/relay_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>

using namespace sd;
using namespace sd::relay;

// Either saves one user and exits, or builds the relay settings and runs the server until it
// quits. Codes given to exit_message are 1 for bad arguments and 2 for folder, file and server
// failures.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("signdesk-relay"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Relay server for signdesk's relay mode: takes command and program documents over TCP\n"
        "and sends them to the signs of its LAN. Settings in DIR/relay.ini; the command line\n"
        "overrides them for this run. Prints 'READY port=<port>' once it listens."));
    p.addHelpOption();
    const QCommandLineOption data_dir(QStringLiteral("data-dir"), QStringLiteral("settings, users and known signs"),
                                      QStringLiteral("DIR"));
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("address to listen on (default 127.0.0.1)"),
                                    QStringLiteral("ADDR"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("TCP port (default 9590; 0: any free one)"),
                                  QStringLiteral("N"));
    const QCommandLineOption local(QStringLiteral("local"),
                                   QStringLiteral("UDP address towards the signs (default 0.0.0.0:9001)"),
                                   QStringLiteral("IP[:PORT]"));
    const QCommandLineOption target(QStringLiteral("target"),
                                    QStringLiteral("where scans go (default 255.255.255.255); repeat for more"),
                                    QStringLiteral("IP"));
    const QCommandLineOption port_dev(QStringLiteral("port-dev"), QStringLiteral("the signs' UDP port (default 9090)"),
                                      QStringLiteral("N"));
    const QCommandLineOption protocol(QStringLiteral("protocol"), QStringLiteral("tlv (default) or binary"),
                                      QStringLiteral("NAME"));
    const QCommandLineOption scan_s(QStringLiteral("scan"), QStringLiteral("seconds between scans (default 10)"),
                                    QStringLiteral("S"));
    const QCommandLineOption exit_after(QStringLiteral("exit-after"), QStringLiteral("stop after S seconds"),
                                        QStringLiteral("S"));
    const QCommandLineOption add_user(QStringLiteral("add-user"),
                                      QStringLiteral("add or replace a user (password from --password-file) and exit"),
                                      QStringLiteral("NAME"));
    const QCommandLineOption password_file(QStringLiteral("password-file"),
                                           QStringLiteral("file whose first line is the password"),
                                           QStringLiteral("FILE"));
    p.addOptions({data_dir, listen, port, local, target, port_dev, protocol, scan_s, exit_after, add_user, password_file});
    // Qt's process prints help, or an error for an unknown option, and exits on its own.
    p.process(app);

    // The default folder depends on the application name set above, so that call must come first.
    const QString dir = p.isSet(data_dir)
                            ? p.value(data_dir)
                            : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!QDir().mkpath(dir)) return exit_message(QStringLiteral("cannot make the data folder %1").arg(dir), 2);

    // User mode runs before the settings are loaded, so it needs only the folder.
    if (p.isSet(add_user)) {
        if (!p.isSet(password_file)) return exit_message(QStringLiteral("--add-user needs --password-file"), 1);
        // A text file of this system: UTF-8.
        const auto raw = sd::read_file_bytes(p.value(password_file), 4096);
        if (!raw) return exit_message(QStringLiteral("cannot read %1").arg(p.value(password_file)), 2);
        // Only the first line counts, with carriage returns removed: "secret\r\nrest" gives
        // "secret".
        const QString password = QString::fromUtf8(*raw).section(QLatin1Char('\n'), 0, 0).remove(QLatin1Char('\r'));
        QString error;
        if (!set_user(dir, p.value(add_user), password, error)) return exit_message(error, 2);
        std::printf("user %s saved\n", qPrintable(p.value(add_user)));
        return 0;
    }

    // File settings come first and the command line goes on top. The result is then checked once,
    // so a bad value from either source stops the start.
    TRelayConfig cfg;
    QString error;
    if (!load_config(dir, cfg, error)) return exit_message(error, 2);
    if (p.isSet(listen)) cfg.listen = p.value(listen);
    if (p.isSet(port) && !parse_port(p.value(port), 0, cfg.port)) return exit_message(QStringLiteral("--port: bad port"), 1);
    if (p.isSet(local)) {
        const QString v = p.value(local);
        const qsizetype colon = v.indexOf(QLatin1Char(':'));
        cfg.ip_local = (colon < 0 ? v : v.left(colon)).toStdString();
        if (colon >= 0 && !parse_port(v.mid(colon + 1), 0, cfg.port_local)) return exit_message(QStringLiteral("--local: bad port"), 1);
    }
    if (p.isSet(target)) {
        // The option replaces the configured list; repeat it to give several targets.
        cfg.targets.clear();
        for (const QString& t : p.values(target)) cfg.targets.push_back(t.toStdString());
    }
    if (p.isSet(port_dev) && !parse_port(p.value(port_dev), 1, cfg.port_dev)) return exit_message(QStringLiteral("--port-dev: bad port"), 1);
    if (p.isSet(protocol)) cfg.protocol = p.value(protocol).toStdString();
    // Text that is not a number reads as 0 and is left for check_config to judge.
    if (p.isSet(scan_s)) cfg.scan_s = p.value(scan_s).toInt();
    if (!check_config(cfg, error)) return exit_message(error, 1);
    if (p.isSet(exit_after)) {
        bool ok = false;
        const double s = p.value(exit_after).toDouble(&ok);
        if (!ok || s <= 0) return exit_message(QStringLiteral("--exit-after: bad number"), 1);
        // The run quits after s seconds; 2.5 gives 2500 ms.
        QTimer::singleShot(int(s * 1000), &app, &QCoreApplication::quit);
    }

    TRelayServer server(cfg, dir);
    int rc = 0;
    // Printed with the actual port, which matters when port 0 asked for any free one. It is
    // flushed so a parent reading a pipe sees it at once.
    QObject::connect(&server, &TRelayServer::ready, [](quint16 port) {
        std::printf("READY port=%u\n", unsigned(port));
        std::fflush(stdout);
    });
    // The failure code is kept and the loop stopped; on return this code takes precedence over the
    // loop's own result.
    QObject::connect(&server, &TRelayServer::failed, [&rc](const QString& message) {
        rc = exit_message(message, 2);
        QCoreApplication::exit(rc);
    });
    server.start();
    const int loop = app.exec();
    return rc ? rc : loop;
}
