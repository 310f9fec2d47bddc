// The push hub delivering 1000 messages a second to 10 logged-in websocket
// clients for a few seconds: the latency from publishing to arrival, as
// p50/p90/p99/max, against the same texts written to 10 bare TCP sockets
// (newline-delimited) at the same rate in the same run. The sender runs on a
// thread of its own, the clients on the main thread.
// Target: push p99 <= 3 x bare TCP p99 (and every message delivered).

#include "bench/bench_common.h"

#include "server/push/push_codec.h"
#include "server/push/push_hub.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <chrono>
#include <memory>

namespace {

constexpr int kClients = 10;
constexpr int kRate = 1000;  // messages a second
// How long the pacer publishes. Smoke runs set it to 0.2 s.
double g_seconds = 3.0;

// Both threads use the same steady clock, so a stamp taken on the sender's thread can be
// subtracted from an arrival time taken on the main thread.
int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// got counts the latencies that were recorded. sent is the number of messages published times the
// number of clients.
struct Figures {
    double p50 = 0, p90 = 0, p99 = 0, max = 0;  // microseconds
    size_t got = 0, sent = 0;
};

// Sorts the latencies in place and takes index q times n, held at n-1. For 30 000 samples p99 is
// index 29 700, and a single sample fills every percentile. With no samples only the two counts
// are set.
Figures figures(std::vector<double>& us, size_t sent) {
    Figures f;
    f.got = us.size();
    f.sent = sent;
    if (us.empty()) return f;
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, size_t(q * double(us.size())))]; };
    f.p50 = at(0.50);
    f.p90 = at(0.90);
    f.p99 = at(0.99);
    f.max = us.back();
    return f;
}

// The message the signs' users get most: a progress report, stamped.
std::string message(int64_t stamp) {
    sd::json msg = sd::json::object();
    msg["ids_dev"] = "9000000001";
    msg["sno"] = "12345";
    msg["progress"] = 40;
    // The send time in nanoseconds. It is read back at the client to get the latency.
    msg["t"] = stamp;
    return sd::push_message_text("adSendProgress", msg);
}

// Returns 0 when the text does not parse, and callers treat 0 as carrying no stamp.
int64_t stamp_of(const QByteArray& text) {
    auto m = sd::parse_push_message(std::string_view(text.constData(), size_t(text.size())));
    return m ? sd::js_int(m->msg, "t") : 0;
}

// Publishes at kRate on its own thread through send(stamp) until stopped.
class Pacer : public QObject {
public:
    // Called on the pacer's thread, once for each message.
    std::function<void(int64_t)> send;
    size_t sent = 0;
    // Must be called on the thread the pacer lives on, because the timer is its child. The timer
    // fires about every millisecond, and each tick catches up to elapsed seconds times kRate. A
    // late tick therefore sends a burst, and over 3 s the total is at most 3000.
    void start(double seconds) {
        timer_ = new QTimer(this);
        timer_->setTimerType(Qt::PreciseTimer);
        clock_.start();
        QObject::connect(timer_, &QTimer::timeout, this, [this, seconds] {
            const double t = double(clock_.nsecsElapsed()) * 1e-9;
            const size_t due = size_t(std::min(t, seconds) * kRate);
            while (sent < due) {
                send(now_ns());
                ++sent;
            }
            if (t >= seconds) timer_->stop();
        });
        timer_->start(1);
    }

private:
    QTimer* timer_ = nullptr;
    QElapsedTimer clock_;
};

// Runs fn on the thread's event loop and waits for it.
void on(QThread& th, QObject* ctx, const std::function<void()>& fn) {
    // Runs fn directly on its own thread, because a blocking queued call to the current thread
    // would deadlock. Otherwise it blocks the caller until fn has run on the thread that ctx lives
    // on.
    if (QThread::currentThread() == &th) return fn();
    QMetaObject::invokeMethod(ctx, fn, Qt::BlockingQueuedConnection);
}

// Runs the main thread's event loop in 5 ms slices so the clients' sockets deliver. It returns
// once done() holds or ms have passed, and does not say which happened.
void wait_until(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

Figures run_push() {
    QThread th;
    th.start();
    auto* ctx = new QObject;
    ctx->moveToThread(&th);
    std::unique_ptr<sd::TPushHub> hub;
    auto* pacer = new Pacer;
    pacer->moveToThread(&th);
    quint16 port = 0;
    on(th, ctx, [&] {
        // Both hub callbacks answer every user in the same fixed way, so every client's login
        // succeeds.
        hub = std::make_unique<sd::TPushHub>(
            [](const QString& u, const QString&) { return std::optional<sd::TPushUser>(sd::TPushUser{u, QStringLiteral("1")}); },
            [](const QString&) { return QStringList{QStringLiteral("1")}; });
        QString error;
        // Port 0 lets the system choose a free port, and hub->port() reads it back for the
        // clients.
        hub->listen(QHostAddress::LocalHost, 0, error);
        port = hub->port();
        // The stamp is taken before the message is built and parsed again, so that work counts
        // toward the latency. The callback holds a reference to hub, which is why the pacer is
        // deleted before the hub is reset.
        pacer->send = [&hub](int64_t stamp) {
            auto m = sd::parse_push_message(message(stamp));
            hub->publish(m->cmd, m->msg);
        };
    });
    std::vector<double> us;
    us.reserve(size_t(g_seconds * kRate * kClients) + 16);
    std::vector<std::unique_ptr<QWebSocket>> clients;
    int logged = 0;
    for (int i = 0; i < kClients; ++i) {
        auto ws = std::make_unique<QWebSocket>();
        // Runs on the main thread. The arrival time is taken before the text is converted, login
        // replies are only counted, and every other text adds a latency if it carries a stamp.
        QObject::connect(ws.get(), &QWebSocket::textMessageReceived, [&us, &logged](const QString& t) {
            const int64_t at = now_ns();
            const QByteArray b = t.toUtf8();
            if (b.contains("\"login\"")) ++logged;
            else if (const int64_t s = stamp_of(b)) us.push_back(double(at - s) * 1e-3);
        });
        QWebSocket* raw = ws.get();
        QObject::connect(raw, &QWebSocket::connected, [raw, i] {
            raw->sendTextMessage(QString::fromStdString(sd::push_login_text("user" + std::to_string(i), "t")));
        });
        ws->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/kxwebsocket").arg(port)));
        clients.push_back(std::move(ws));
    }
    // Waits up to 10 s for every login and then publishes even if some are missing.
    wait_until([&] { return logged == kClients; }, 10000);
    on(th, ctx, [&] { pacer->start(g_seconds); });
    // Every client gets each message: 3 s at 1000 a second for 10 clients is 30 000.
    const size_t want = size_t(g_seconds * kRate) * kClients;
    wait_until([&] { return us.size() >= want; }, int(g_seconds * 1000) + 10000);
    size_t sent = 0;
    on(th, ctx, [&] {
        // Assumes every published message was due to reach every client, and the delivered counter
        // compares against this.
        sent = pacer->sent * kClients;
        delete pacer;
        hub.reset();
    });
    clients.clear();
    delete ctx;
    th.quit();
    th.wait();
    return figures(us, sent);
}

Figures run_tcp() {
    QThread th;
    th.start();
    auto* ctx = new QObject;
    ctx->moveToThread(&th);
    std::unique_ptr<QTcpServer> server;
    std::vector<QTcpSocket*> peers;
    auto* pacer = new Pacer;
    pacer->moveToThread(&th);
    quint16 port = 0;
    on(th, ctx, [&] {
        server = std::make_unique<QTcpServer>();
        server->listen(QHostAddress::LocalHost, 0);
        port = server->serverPort();
        // Sockets from nextPendingConnection are children of the server, so server.reset() removes
        // them too. The peers list is only touched on the worker thread.
        QObject::connect(server.get(), &QTcpServer::newConnection, server.get(), [&] {
            while (QTcpSocket* s = server->nextPendingConnection()) {
                // Turns off Nagle's algorithm, so short lines are not held back to be joined with
                // later ones.
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                peers.push_back(s);
            }
        });
        pacer->send = [&peers](int64_t stamp) {
            const QByteArray line = QByteArray::fromStdString(message(stamp) + "\n");
            for (QTcpSocket* s : peers) s->write(line);
        };
    });
    std::vector<double> us;
    us.reserve(size_t(g_seconds * kRate * kClients) + 16);
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<QByteArray> bufs(kClients);
    for (int i = 0; i < kClients; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        QTcpSocket* raw = s.get();
        // One read can bring part of a line or several lines. Each complete line is parsed, the
        // rest waits for the next read, and every line from one read shares its arrival time.
        QObject::connect(raw, &QTcpSocket::readyRead, [raw, &us, &bufs, i] {
            const int64_t at = now_ns();
            bufs[i] += raw->readAll();
            qsizetype nl;
            while ((nl = bufs[i].indexOf('\n')) >= 0) {
                if (const int64_t st = stamp_of(bufs[i].left(nl))) us.push_back(double(at - st) * 1e-3);
                bufs[i].remove(0, nl + 1);
            }
        });
        s->connectToHost(QHostAddress::LocalHost, port);
        s->waitForConnected(5000);
        clients.push_back(std::move(s));
    }
    size_t joined = 0;
    wait_until([&] {
        // peers is read through on() because only the worker thread touches it.
        on(th, ctx, [&] { joined = peers.size(); });
        return joined == size_t(kClients);
    }, 10000);
    on(th, ctx, [&] { pacer->start(g_seconds); });
    const size_t want = size_t(g_seconds * kRate) * kClients;
    wait_until([&] { return us.size() >= want; }, int(g_seconds * 1000) + 10000);
    size_t sent = 0;
    on(th, ctx, [&] {
        sent = pacer->sent * kClients;
        delete pacer;
        server.reset();
    });
    clients.clear();
    delete ctx;
    th.quit();
    th.wait();
    return figures(us, sent);
}

// The baseline figures, kept so the push benchmark can report its ratios to them.
Figures g_tcp;

void report(benchmark::State& state, const Figures& f) {
    state.counters["p50_us"] = f.p50;
    state.counters["p90_us"] = f.p90;
    state.counters["p99_us"] = f.p99;
    state.counters["max_us"] = f.max;
    // 1.0 when every message sent reached its client, and 0 when nothing was sent.
    state.counters["delivered"] = f.sent ? double(f.got) / double(f.sent) : 0;
}

void BM_BareTcp(benchmark::State& state) {
    for (auto _ : state) {
        g_tcp = run_tcp();
        // Reports the configured duration rather than a measured time. The result lives in the
        // counters.
        state.SetIterationTime(g_seconds);
    }
    report(state, g_tcp);
}

void BM_PushHub(benchmark::State& state) {
    Figures f;
    for (auto _ : state) {
        f = run_push();
        state.SetIterationTime(g_seconds);
    }
    report(state, f);
    // Both ratios are 0 when the baseline did not run first or recorded no latencies.
    state.counters["p50_ratio_to_tcp"] = g_tcp.p50 > 0 ? f.p50 / g_tcp.p50 : 0;
    state.counters["p99_ratio_to_tcp"] = g_tcp.p99 > 0 ? f.p99 / g_tcp.p99 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!bench::init(argc, argv)) return 1;
    if (bench::g_smoke) g_seconds = 0.2;
    // The baseline first: the hub reports its ratio to it.
    benchmark::RegisterBenchmark("bare_tcp_1000_per_s_10_clients", BM_BareTcp)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    // Each benchmark runs once, because a single run already lasts g_seconds plus setup.
    benchmark::RegisterBenchmark("push_hub_1000_per_s_10_clients", BM_PushHub)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    return bench::run();
}
