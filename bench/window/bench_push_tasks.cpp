// Push progress of a program sending to 2 000 devices, 1 000 messages a
// second, handled by the core (TDM::deal_data_rev_ws) on the user-interface
// thread while the current tasks (TTaskListView) and the task-list window
// (TfrmList_task) are shown (offscreen). A probe thread posts an event every
// 2 ms stamped with the time; the delay until the user-interface thread
// handles it is its latency. Baseline in the same run: the same loop with
// the messages built but dropped (no task update).
// Counters: p50_ms, p99_ms (ours), base_p50_ms, base_p99_ms and
// ratio = p99 / base_p99, and update_cpu_ms, the thread's time for one
// coalesced update of both lists. Target: p99 below 50 ms.
// --smoke: 200 devices, 0.3 s.

#include "bench/bench_common.h"

#include "base/dialog.h"
#include "core/dm/dm.h"
#include "core/language/language.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "ui/frm_list_task.h"
#include "ui/task_list_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace sd;

namespace {

constexpr int kRate = 1000;  // messages per second
constexpr int kProbeMs = 2;

int devices() { return bench::g_smoke ? 200 : 2000; }
double run_seconds() { return bench::g_smoke ? 0.3 : 4.0; }

std::string dev_id(int i) { return std::to_string(9000000001LL + i); }

int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Carries the time it was posted.
struct ProbeEvent : QEvent {
    static QEvent::Type kind() {
        static const int t = QEvent::registerEventType();
        return QEvent::Type(t);
    }
    explicit ProbeEvent(int64_t at) : QEvent(kind()), posted_us(at) {}
    int64_t posted_us;
};

struct ProbeSink : QObject {
    std::vector<double> delays_ms;
    bool event(QEvent* e) override {
        if (e->type() != ProbeEvent::kind()) return QObject::event(e);
        delays_ms.push_back(double(now_us() - static_cast<ProbeEvent*>(e)->posted_us) / 1000.0);
        return true;
    }
};

// The core in server mode with a program sending to every device, and the
// windows that show its tasks, wired the way the main window wires them.
struct Desk {
    QTemporaryDir data;
    TRecordingDialog dlg;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TTaskListView> current;
    std::unique_ptr<TfrmList_task> list;

    Desk() {
        TDMOptions o;
        o.data_dir = data.path();
        o.dialog = &dlg;
        dm = std::make_unique<TDM>(o);
        dm->FType_trans = kTransServer;
        dm->tree().set_mode(TTreeMode::server);
        dm->tasks().set_mode(TTreeMode::server);
        json group = {{"type", 1}, {"id", "1"}, {"id_unit", "1"}, {"name", "g"}, {"childs", json::array()}};
        json extend = json::array();
        for (int i = 0; i < devices(); ++i) {
            group["childs"].push_back({{"type", 2}, {"id", dev_id(i)}, {"no_dev", dev_id(i)}, {"name", "sign " + dev_id(i)},
                                       {"bOnline", 1}, {"childs", json::array()}});
            extend.push_back({{"sno", "900"}, {"device", dev_id(i)}, {"title", "sign " + dev_id(i)}, {"program_name", "p"},
                              {"etime", 0}, {"sproh_key", "k"}});
        }
        dm->tree().load(json{{"childs", json::array({{{"type", 0}, {"id", "1"}, {"name", "u"}, {"childs", {group}}}})}});
        dm->tasks().build_task_pgm_svr(json{{"status", 1}, {"extend_data", extend}});
        current = std::make_unique<TTaskListView>(dm->tasks(), dm->language(), true);
        list = std::make_unique<TfrmList_task>(
            dm->language(), [this]() -> const TNodeDoc* { return &dm->tasks().task_list(); }, nullptr, 1, true);
        current->resize(900, 600);
        current->show();
        list->show();
        dm->tasks().set_on_changed([this](int which) {
            current->changed(which);
            list->changed(which);
        });
        QApplication::processEvents();
    }
    ~Desk() { dm->tasks().set_on_changed({}); }
};

// Message n of the sending: each device's progress climbs in steps of ten,
// then its end.
std::string message(int n) {
    const int dev = n % devices();
    const int step = n / devices() % 10;
    json msg;
    if (step < 9) {
        msg = {{"cmd", "adSendProgress"}, {"msg", {{"ids_dev", dev_id(dev)}, {"sno", "900"}, {"progress", 10 * (step + 1)}}}};
    } else {
        msg = {{"cmd", "program"}, {"msg", {{"ids_dev", dev_id(dev)}, {"sno", "900"}, {"status", 3}}}};
    }
    return msg.dump();
}

struct Latency {
    double p50 = 0, p99 = 0;
    size_t probes = 0;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Feeds the messages at kRate for run_seconds(), handled (or dropped), while
// a probe thread measures how long the user-interface thread takes to answer.
Latency run_loop(Desk& desk, bool handle) {
    ProbeSink sink;
    std::atomic<bool> stop{false};
    std::thread probe([&] {
        while (!stop.load()) {
            QCoreApplication::postEvent(&sink, new ProbeEvent(now_us()));
            std::this_thread::sleep_for(std::chrono::milliseconds(kProbeMs));
        }
    });
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    size_t dropped_bytes = 0;
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    feed.setInterval(1);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        // The messages due by now, as the push link would have delivered them.
        const int due = int(clock.nsecsElapsed() / (1000000000LL / kRate));
        for (; sent < due; ++sent) {
            const std::string text = message(sent);
            if (handle)
                desk.dm->deal_data_rev_ws(text);
            else
                dropped_bytes += text.size();
        }
    });
    feed.start();
    while (clock.elapsed() < qint64(run_seconds() * 1000)) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    feed.stop();
    stop = true;
    probe.join();
    // The last probes posted arrive now; they belong to the run.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(&sink);
    benchmark::DoNotOptimize(dropped_bytes);
    return Latency{percentile(sink.delays_ms, 0.5), percentile(sink.delays_ms, 0.99), sink.delays_ms.size()};
}

void BM_PushProgressLatency(benchmark::State& state) {
    Desk desk;
    Latency ours, base;
    int runs = 0;
    for (auto _ : state) {
        const Latency b = run_loop(desk, false);
        const Latency o = run_loop(desk, true);
        base.p50 += b.p50;
        base.p99 += b.p99;
        ours.p50 += o.p50;
        ours.p99 += o.p99;
        ours.probes += o.probes;
        ++runs;
    }
    state.counters["p50_ms"] = ours.p50 / runs;
    state.counters["p99_ms"] = ours.p99 / runs;
    state.counters["base_p50_ms"] = base.p50 / runs;
    state.counters["base_p99_ms"] = base.p99 / runs;
    state.counters["ratio"] = base.p99 > 0 ? ours.p99 / base.p99 : 0;
    state.counters["list_updates"] = desk.current->refresh_count() + desk.list->list().refresh_count();
    state.counters["list_rebuilds"] = desk.current->rebuild_count() + desk.list->list().rebuild_count();
    state.counters["probes"] = double(ours.probes) / runs;
    // What one coalesced update of both lists costs the thread.
    const double t0 = bench::thread_seconds();
    constexpr int kRebuilds = 5;
    for (int i = 0; i < kRebuilds; ++i) {
        desk.current->refresh();
        desk.list->list().refresh();
        QCoreApplication::processEvents();
    }
    state.counters["update_cpu_ms"] = bench::seconds_since(t0) * 1000 / kRebuilds;
}

}  // namespace

BENCHMARK(BM_PushProgressLatency)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    sdtest::pin_environment();
    QApplication app(argc, argv);
    if (!bench::init(argc, argv)) return 1;
    return bench::run();
}
