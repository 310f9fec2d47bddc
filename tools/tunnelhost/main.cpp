// tunnelhost: the local web proxy of server mode. The program starts it with
// four fields (port, push URL, host URL, server base URL) and reaches the web
// API, file downloads and the push channel through it on 127.0.0.1.

#include "base/program_args.h"
#include "base/settings.h"
#include "tools/tunnelhost/tunnel_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using namespace sd;
using namespace sd::tunnel;

namespace {

// Socket-pair ends: the signal handler writes into [1] and the event loop watches [0].
int g_signal_fd[2] = {-1, -1};

// One byte written to the pair wakes the event loop; its result has nowhere to go from a handler.
void on_signal(int) {
    const char c = 1;
    // Nothing else is safe in a handler; the event loop does the rest.
    [[maybe_unused]] const auto n = ::write(g_signal_fd[1], &c, 1);
}

// SIGTERM and SIGINT end the event loop, so the sockets close cleanly.
bool quit_on_signals(QCoreApplication& app) {
    // A failure here returns before any handler is installed.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_fd) != 0) return false;
    auto* n = new QSocketNotifier(g_signal_fd[0], QSocketNotifier::Read, &app);
    QObject::connect(n, &QSocketNotifier::activated, &app, [n] {
        // The byte is never read, so the descriptor stays readable; disabling the notifier stops
        // it from firing again on each loop pass.
        n->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // System calls interrupted by the signal resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &sa, nullptr) == 0 && sigaction(SIGINT, &sa, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tunnelhost"));
    // Writing to a socket whose peer has gone then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Local web proxy of signdesk's server mode. Listens on 127.0.0.1:PORT (0: a free port) and offers\n"
        "/trans_https (form POST or GET whose field url names an API path below BASE_URL), /trans_https_download\n"
        "(the same, answered with the file's bytes) and the websocket /ws (origin http://127.0.0.1) relayed to\n"
        "PUSH_URL. Prints 'READY port=<port>' once it listens."));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("PORT"), QStringLiteral("port on 127.0.0.1"));
    p.addPositionalArgument(QStringLiteral("PUSH_URL"), QStringLiteral("ws:// or wss:// URL of the push channel"));
    p.addPositionalArgument(QStringLiteral("HOST_URL"), QStringLiteral("https://host/ of the server (origin of the push link)"));
    p.addPositionalArgument(QStringLiteral("BASE_URL"), QStringLiteral("base URL of the server's web API"));
    const QCommandLineOption state_file(QStringLiteral("state-file"),
                                        QStringLiteral("INI file whose [lpc] port_ws gets the port listened on"), QStringLiteral("FILE"));
    const QCommandLineOption upstream_timeout(QStringLiteral("upstream-timeout"),
                                              QStringLiteral("seconds the server may stay silent (default 60)"), QStringLiteral("S"));
    const QCommandLineOption ca_file(QStringLiteral("ca-file"),
                                     QStringLiteral("PEM certificates trusted for https:// and wss:// besides the system's"),
                                     QStringLiteral("FILE"));
    const QCommandLineOption exit_after(QStringLiteral("exit-after"), QStringLiteral("stop after S seconds"), QStringLiteral("S"));
    p.addOptions({state_file, upstream_timeout, ca_file, exit_after});
    p.process(app);

    const QStringList args = p.positionalArguments();
    if (args.size() != 4) return exit_message(QStringLiteral("four fields are needed: PORT PUSH_URL HOST_URL BASE_URL"), 1);
    int port = 0;
    // Port 0 asks the system for a free port, which server.port() reports later.
    if (!parse_port(args[0], 0, port)) return exit_message(QStringLiteral("PORT: bad port"), 1);
    TTunnelConfig cfg;
    cfg.push_url = QUrl(args[1], QUrl::StrictMode);
    cfg.host_url = QUrl(args[2], QUrl::StrictMode);
    cfg.base_url = QUrl(args[3], QUrl::StrictMode);
    // An empty reason means the three URLs are accepted; otherwise the reason ends the program
    // with status 1.
    if (const QString why = check_config(cfg); !why.isEmpty()) return exit_message(why, 1);
    if (p.isSet(upstream_timeout)) {
        bool ok = false;
        const double s = p.value(upstream_timeout).toDouble(&ok);
        // Fractions up to one day: 2.5 becomes 2500 ms, and 86400 becomes 86,400,000 ms, still
        // within int.
        if (!ok || s <= 0 || s > 86400) return exit_message(QStringLiteral("--upstream-timeout: seconds"), 1);
        cfg.upstream_timeout_ms = int(s * 1000);
    }
    if (p.isSet(ca_file)) {
        // A server with a certificate of its own authority: trusted, still checked.
        const QList<QSslCertificate> certs = QSslCertificate::fromPath(p.value(ca_file), QSsl::Pem);
        if (certs.isEmpty()) return exit_message(QStringLiteral("--ca-file: no PEM certificate in %1").arg(p.value(ca_file)), 1);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(certs);
        // The default is changed before the server and its network requests exist below, so they
        // start from it.
        QSslConfiguration::setDefaultConfiguration(tls);
    }
    if (p.isSet(exit_after)) {
        bool ok = false;
        const double s = p.value(exit_after).toDouble(&ok);
        if (!ok || s <= 0) return exit_message(QStringLiteral("--exit-after: bad number"), 1);
        // 0.5 quits the event loop after 500 ms.
        QTimer::singleShot(int(s * 1000), &app, &QCoreApplication::quit);
    }
    // Status 2 marks a setup failure, as opposed to 1 for bad arguments.
    if (!quit_on_signals(app)) return exit_message(QStringLiteral("cannot watch for signals"), 2);

    TTunnelServer server(cfg);
    QString error;
    if (!server.listen(quint16(port), error)) return exit_message(error, 2);
    if (p.isSet(state_file)) {
        // The program reads the port back from here (kept with the file's other keys).
        TSettings state;
        // Loading first keeps the file's other keys; server.port() is the port actually bound, not
        // 0.
        if (!state.load(p.value(state_file)) || !state.write_int(QStringLiteral("lpc"), QStringLiteral("port_ws"), server.port()))
            return exit_message(QStringLiteral("cannot write %1").arg(p.value(state_file)), 2);
    }
    // Printed only after listening and the state-file write both succeeded, so a reader can
    // connect at once; the flush matters when stdout is a buffered pipe.
    std::printf("READY port=%u\n", unsigned(server.port()));
    std::fflush(stdout);
    // Runs until SIGTERM, SIGINT or --exit-after quits the loop, with server alive on the stack
    // throughout.
    return app.exec();
}
