// signdesk-server answering a burst of 200 concurrent command sends (the web
// API's cmd/send, each on its own connection, each stored as a task), against
// a bare QTcpServer on its own thread that reads the same requests and
// answers each with a fixed JSON reply, measured in the same run on the same
// machine. Reported: requests per second of each and the time ratio.
// Target: web <= 40 x echo (each send is a database transaction; the echo
// does nothing). Means over the iterations, so one quick echo burst does not
// swing the ratio.

#include "bench/bench_common.h"

#include "tests/support/server_process.h"
#include "server/http/http_client.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>

namespace {

int g_burst = 200;
double g_echo_secs = 0;  // mean of the echo bursts

// Answers every HTTP request (head and Content-Length body) with a fixed reply and closes.
class EchoHttp : public QObject {
public:
    EchoHttp() : server_(new QTcpServer(this)) {}
    void start() {
        server_->setListenBacklogSize(1024);  // as signdesk-server's web API
        server_->listen(QHostAddress::LocalHost, 0);
        port = server_->serverPort();
        QObject::connect(server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_->nextPendingConnection()) {
                auto buf = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                QObject::connect(s, &QTcpSocket::readyRead, s, [s, buf] {
                    *buf += s->readAll();
                    const qsizetype end = buf->indexOf("\r\n\r\n");
                    if (end < 0) return;
                    const qsizetype at = buf->toLower().indexOf("content-length:");
                    const qsizetype len = at < 0 ? 0 : buf->mid(at + 15, buf->indexOf('\r', at) - at - 15).trimmed().toLongLong();
                    if (buf->size() < end + 4 + len) return;
                    static const QByteArray body = R"({"status":1,"msg":"ok","data":{"sno":"1"}})";
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
            }
        });
    }
    std::atomic<int> port{0};

private:
    QTcpServer* server_;
};

// n requests sent at once, each on its own connection; seconds until every
// reply is whole (head and Content-Length body), or -1 when some failed.
double burst(int port, const std::vector<QByteArray>& requests, int* ok_replies) {
    const int n = int(requests.size());
    int done = 0, ok = 0;
    std::vector<std::unique_ptr<QTcpSocket>> socks;
    std::vector<QByteArray> got(static_cast<size_t>(n));
    const double t0 = bench::wall_seconds();
    std::vector<char> finished(size_t(n), 0);
    // A reply counts once: whole, or cut short by the peer or an error.
    auto settle = [&](QTcpSocket* raw, int i, bool closing) {
        if (finished[size_t(i)]) return;
        QByteArray& g = got[size_t(i)];
        if (raw->isOpen()) g += raw->readAll();
        const qsizetype end = g.indexOf("\r\n\r\n");
        const qsizetype at = g.toLower().indexOf("content-length:");
        const bool whole = end >= 0 && at >= 0 &&
                           g.size() >= end + 4 + g.mid(at + 15, g.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        if (!whole && !closing) return;
        finished[size_t(i)] = 1;
        ++done;
        if (whole && g.startsWith("HTTP/1.1 200") && g.contains("\"status\":1")) ++ok;
    };
    for (int i = 0; i < n; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        QTcpSocket* raw = s.get();
        QObject::connect(raw, &QTcpSocket::connected, raw, [raw, &requests, i] { raw->write(requests[size_t(i)]); });
        QObject::connect(raw, &QTcpSocket::readyRead, raw, [raw, &settle, i] { settle(raw, i, false); });
        QObject::connect(raw, &QTcpSocket::disconnected, raw, [raw, &settle, i] { settle(raw, i, true); });
        QObject::connect(raw, &QTcpSocket::errorOccurred, raw, [raw, &settle, i](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError) settle(raw, i, true);
        });
        raw->connectToHost(QHostAddress::LocalHost, quint16(port));
        socks.push_back(std::move(s));
    }
    while (done < n && bench::wall_since(t0) < 120) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double secs = bench::wall_since(t0);
    for (auto& s : socks) s->disconnect();
    if (ok_replies) *ok_replies = ok;
    return done == n ? secs : -1;
}

QByteArray form_request(const sd::TFormFields& fields) {
    const QByteArray body = sd::form_encode(fields);
    return "POST /trans_https HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

struct Web {
    QTemporaryDir dir;
    std::unique_ptr<sdtest::ServerProcess> server;
    std::string token;
};

Web& web() {
    static Web w;
    if (!w.server) {
        w.server = std::make_unique<sdtest::ServerProcess>(w.dir.path().toStdString(),
                                                           std::vector<std::string>{"--init-demo", std::to_string(g_burst)});
        const std::string pwd = sdtest::demo_password(*w.server);
        sd::THttp http;
        const auto r = http.exec(sd::THttpRequest::form(
            QUrl(QStringLiteral("http://127.0.0.1:%1/trans_https").arg(w.server->port("web"))),
            {{"url", "user/user_auth/"}, {"user", "admin"}, {"pwd", sd::md5_hex(pwd)}, {"source", "clients"}}));
        w.token = sd::js_str(sd::js_parse(r.body.toStdString()).value_or(sd::json()), "data.token");
    }
    return w;
}

// One time sync per device, as the program's cmd/send carries it.
std::vector<QByteArray> send_cmd_requests(const std::string& token) {
    std::vector<QByteArray> out;
    for (int i = 0; i < g_burst; ++i)
        out.push_back(form_request({{"url", "cmd/send/"},
                                    {"token", token},
                                    {"source", "client"},
                                    {"data[ids_dev][]", std::to_string(9000000001LL + i)},
                                    {"data[instruct]", "timing"}}));
    return out;
}

void BM_EchoBaseline(benchmark::State& state) {
    QThread thread;
    auto* echo = new EchoHttp;
    echo->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, echo, &QObject::deleteLater);
    thread.start();
    QMetaObject::invokeMethod(echo, [echo] { echo->start(); }, Qt::BlockingQueuedConnection);
    const auto requests = send_cmd_requests(std::string(64, 'a'));
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        int ok = 0;
        const double secs = burst(echo->port, requests, &ok);
        if (secs < 0 || ok != g_burst) {
            state.SkipWithError("the echo server lost requests");
            break;
        }
        total += secs;
        g_echo_secs = total / ++runs;
        state.SetIterationTime(secs);
    }
    if (runs) state.counters["req_per_s"] = g_burst / g_echo_secs;
    thread.quit();
    thread.wait();
}

void BM_WebSendCmd(benchmark::State& state) {
    Web& w = web();
    if (w.token.empty()) {
        state.SkipWithError("no token from signdesk-server");
        return;
    }
    const auto requests = send_cmd_requests(w.token);
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        int ok = 0;
        const double secs = burst(w.server->port("web"), requests, &ok);
        if (secs < 0 || ok != g_burst) {
            state.SkipWithError(("signdesk-server answered " + std::to_string(ok) + " of the sends").c_str());
            break;
        }
        state.SetIterationTime(secs);
        total += secs;
        ++runs;
    }
    if (runs) {
        state.counters["req_per_s"] = g_burst * runs / total;
        state.counters["ratio_to_echo"] = g_echo_secs > 0 ? total / runs / g_echo_secs : 0;
    }
    state.counters["burst"] = g_burst;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!bench::init(argc, argv)) return 1;
    if (bench::g_smoke) g_burst = 20;
    // The echo first: the server reports its ratio to it.
    benchmark::RegisterBenchmark("echo_http/burst", BM_EchoBaseline)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::g_smoke ? 1 : 5);
    benchmark::RegisterBenchmark("web_send_cmd/burst", BM_WebSendCmd)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::g_smoke ? 1 : 5);
    return bench::run();
}
