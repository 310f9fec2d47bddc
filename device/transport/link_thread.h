#pragma once
// The thread that owns a link's Qt sockets and runs their event loop. Other
// threads hand work to it through its own job queue (a plain mutex, so the
// hand-over is visible to race checkers); a caller on the application's main
// thread keeps processing its own events while it waits, so windows stay
// responsive.

#include <QThread>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

class QObject;

namespace sd {

// Runs the thread's event dispatcher directly and, between its rounds, the
// jobs handed to it.
class TLinkQThread : public QThread {
public:
    ~TLinkQThread() override;
    void push(std::function<void()> fn);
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

class TLinkThread {
public:
    explicit TLinkThread(const char* name = "link");
    ~TLinkThread();
    TLinkThread(const TLinkThread&) = delete;
    TLinkThread& operator=(const TLinkThread&) = delete;

    // Runs fn on the link thread and returns at once (order kept).
    void post(std::function<void()> fn);
    // Runs fn on the link thread and waits for it to finish.
    void call(const std::function<void()>& fn);
    bool on_link_thread() const;
    // Parent object living on the link thread.
    QObject* context() const { return ctx_; }

private:
    TLinkQThread* th_ = nullptr;
    QObject* ctx_ = nullptr;
};

}  // namespace sd
