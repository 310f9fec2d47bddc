#pragma once
// The thread that owns a link's Qt sockets and runs their event loop. Other
// threads hand work to it through its own job queue (a plain mutex, so the
// hand-over is visible to race checkers).
//
// Two ways to have work done there:
// - request: returns at once; the completion comes later on the thread of a
//   context object (the caller's, as a rule) as a queued invocation, never
//   inside the call. This is the only way for the user-interface thread:
//   nothing waits there and no event is delivered in the middle of a slot.
// - call: runs the work and waits for it. For worker threads only (the task
//   engine's); on the application's main thread it asserts, since waiting
//   there would freeze the windows, and pumping events instead re-enters them.

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace sd {

// Runs the thread's event dispatcher directly and, between its rounds, the
// jobs handed to it.
class TLinkQThread : public QThread {
public:
    ~TLinkQThread() override;
    // false (job dropped) once the thread was asked to stop.
    bool push(std::function<void()> fn);
    void request_stop();

protected:
    void run() override;

private:
    void wake();
    bool run_jobs();
    std::mutex m_;
    std::deque<std::function<void()>> jobs_;
    std::atomic<bool> stop_{false};
};

// One completion on its way to the thread of a context object. Made on the
// caller's thread while the context is surely alive; fired from any thread
// later, it runs the completion there as a queued invocation, or drops it
// when the context has gone meanwhile.
// The completion itself goes through the relay's own lock (visible to race
// checkers); Qt only carries the wake-up, as a posted event: the firing thread
// touches nothing of the relay after posting it, so the relay may already be
// gone when the post returns.
class TDoneRelay : public QObject {
    Q_OBJECT
public:
    // nullptr without a context.
    static TDoneRelay* make(QObject* context);
    // Once; the relay deletes itself on the context's thread.
    void fire(std::function<void()> fn);

private:
    explicit TDoneRelay(QObject* context) : context_(context) {}
    void customEvent(QEvent* e) override;
    QPointer<QObject> context_;
    std::mutex m_;
    std::function<void()> fn_;
};

// Runs fn later on context's thread (see TDoneRelay); never inside the call.
void post_done(QObject* context, std::function<void()> fn);

// Logs the exception being handled by a job on the link thread.
void log_link_exception();

class TLinkThread {
public:
    explicit TLinkThread(const char* name = "link");
    ~TLinkThread();
    TLinkThread(const TLinkThread&) = delete;
    TLinkThread& operator=(const TLinkThread&) = delete;

    // Runs fn on the link thread and returns at once (order kept).
    void post(std::function<void()> fn);
    // Runs work on the link thread and returns at once; done(result) follows
    // on context's thread (see post_done). When the thread has already ended,
    // done gets a default result. A null context: no completion.
    template <typename R>
    void request(std::function<R()> work, QObject* context, std::function<void(R)> done);
    // Runs fn on the link thread and waits for it: worker threads only.
    // False when it could not run (the thread has ended, or no application).
    bool call(const std::function<void()>& fn);
    // Teardown: runs last (if any) after every job handed over before, then
    // ends the thread and waits for it. Later jobs are dropped.
    void finish(std::function<void()> last = {});

    bool on_link_thread() const;
    // Parent object living on the link thread.
    QObject* context() const { return ctx_; }
    // The thread of the application object (the user-interface thread).
    static bool on_main_thread();

private:
    TLinkQThread* th_ = nullptr;
    QObject* ctx_ = nullptr;
    bool finished_ = false;
};

template <typename R>
void TLinkThread::request(std::function<R()> work, QObject* context, std::function<void(R)> done) {
    TDoneRelay* relay = done ? TDoneRelay::make(context) : nullptr;
    auto job = [work = std::move(work), relay, done] {
        R r{};
        try {
            r = work();
        } catch (...) {
            log_link_exception();  // the completion still comes, with the default result
        }
        if (relay) relay->fire([done, r] { done(r); });
    };
    if (!th_->push(std::move(job)) && relay) relay->fire([done] { done(R{}); });
}

// For programs without windows (command line, tests, benchmarks): runs the
// calling thread's event loop until an asynchronous call delivers its result,
// and returns it. start(context, done) makes the call. Never use it from a
// window's code: that is the nested loop the asynchronous calls avoid.
template <typename R, typename Start>
R wait_for_done(Start&& start) {
    QEventLoop loop;
    std::optional<R> got;
    start(static_cast<QObject*>(&loop), std::function<void(R)>([&](R r) {
              got = std::move(r);
              loop.quit();
          }));
    while (!got) loop.exec();
    return std::move(*got);
}

}  // namespace sd
