/*
 * Starts and supervises one child proxy process. choose_lpc_port picks a port by probing with
 * tcp_port_free, falling back to random ports. start_lpc saves the chosen port to the settings,
 * launches the executable with the list from arguments, then relies on wait_listening to poll
 * until the child accepts TCP connections on loopback. process_ is the only handle to the child
 * and port_ is non-zero only after a successful start. stop ends the child gently, then
 * forcefully, and clears both; the destructor calls stop.
 */
#include "core/dm/local_proxy.h"

#include "base/log.h"
#include "base/settings.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace sd {

namespace {

// Settings section and key for the chosen port; start_lpc writes it as soon as a port is found,
// before the process is launched.
const QString kSection = QStringLiteral("lpc");
const QString kPortKey = QStringLiteral("port_ws");

}  // namespace

// The first try tests `first` itself and every later try tests a new random port. A `first`
// outside 1..65535 skips is_free and only uses up a try. The unsigned cast keeps negative random
// values in range, e.g. random() == 27 gives port 10027.
int choose_lpc_port(int first, const std::function<bool(int)>& is_free, const std::function<int()>& random, int attempts) {
    int port = first;
    for (int i = 0; i < attempts; ++i) {
        if (port > 0 && port < 65536 && is_free(port)) return port;
        port = 10000 + int(unsigned(random()) % 10000u);
    }
    return 0;
}

// The probe's listener closes when it goes out of scope, so the answer only holds for this
// instant.
bool tcp_port_free(int port) {
    QTcpServer probe;
    return probe.listen(QHostAddress::Any, quint16(port));
}

// By default random_ yields values in [0, 2^30); set_random replaces it.
TLocalProxy::TLocalProxy(QString program, TSettings* settings)
    : program_(std::move(program)), settings_(settings), random_([] { return int(QRandomGenerator::global()->bounded(1 << 30)); }) {}

TLocalProxy::~TLocalProxy() { stop(); }

QStringList TLocalProxy::arguments(int port, const QString& url_ws, const QString& host_ws, const QString& url_web) {
    return {QString::number(port), url_ws, host_ws, url_web};
}

// process_ is null before the first start and after stop.
bool TLocalProxy::running() const { return process_ && process_->state() != QProcess::NotRunning; }

qint64 TLocalProxy::pid() const { return running() ? process_->processId() : 0; }

// terminate is followed by up to 2 s of waiting, then kill and up to 1 s more; the QProcess is
// freed either way.
void TLocalProxy::stop() {
    if (!process_) return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(2000)) {
            process_->kill();
            process_->waitForFinished(1000);
        }
    }
    process_.reset();
    port_ = 0;
}

// Each round costs at most 200 ms of connect plus 20 ms of sleep until wait_ms_ (5000 by default)
// runs out; a child that exited ends the wait at once with false.
bool TLocalProxy::wait_listening(int port) {
    QDeadlineTimer deadline(wait_ms_);
    while (!deadline.hasExpired()) {
        if (process_->state() == QProcess::NotRunning) return false;
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (s.waitForConnected(200)) return true;
        QThread::msleep(20);
    }
    return false;
}

// With bRestart false and a child still running, the current port is returned and the new URLs are
// not passed on. The reset at the end drops a QProcess whose child has already exited.
int TLocalProxy::start_lpc(bool bRestart, int first_port, const QString& url_ws, const QString& host_ws, const QString& url_web) {
    error_.clear();
    if (bRestart) stop();
    if (running()) return port_;
    process_.reset();

    if (!QFileInfo(program_).isExecutable()) {
        error_ = QStringLiteral("the local proxy is missing: ") + program_;
        log_write("start_lpc:", error_.toStdString());
        return 0;
    }
    // Uses the default of 64 tries.
    const int port = choose_lpc_port(first_port, tcp_port_free, random_);
    if (port == 0) {
        error_ = QStringLiteral("no free port for the local proxy");
        log_write("start_lpc:", error_.toStdString());
        return 0;
    }
    if (settings_) settings_->write_int(kSection, kPortKey, port);

    process_ = std::make_unique<QProcess>();
    process_->setProgram(program_);
    process_->setArguments(arguments(port, url_ws, host_ws, url_web));
    // The child's stderr goes to this program's stderr; its stdout is discarded.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->start();
    // Any failure goes through stop, so the child is ended and port_ stays 0.
    if (!process_->waitForStarted(3000) || !wait_listening(port)) {
        error_ = QStringLiteral("the local proxy did not start listening on port %1").arg(port);
        log_write("start_lpc:", error_.toStdString());
        stop();
        return 0;
    }
    port_ = port;
    log_trace("start_lpc port:", port, " pid:", process_->processId());
    return port_;
}

}  // namespace sd
