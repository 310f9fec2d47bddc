#include "device/transport/link_thread.h"

#include "base/log.h"
#include "base/race_marks.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <cassert>
#include <exception>
#include <future>

namespace sd {

void log_link_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        log_write("----except link thread:", e.what());
    } catch (...) {
        log_write("----except link thread");
    }
}

namespace {
void run_guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
        log_link_exception();
    }
}
}  // namespace

// ---------------------------------------------------------------- completions

TDoneRelay* TDoneRelay::make(QObject* context) {
    if (!context) return nullptr;
    auto* r = new TDoneRelay(context);
    if (context->thread() != r->thread()) r->moveToThread(context->thread());
    return r;
}

void TDoneRelay::fire(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> g(m_);
        fn_ = std::move(fn);
    }
    auto* wake = new QEvent(QEvent::User);
    happens_before(this);
    QCoreApplication::postEvent(this, wake);
}

void TDoneRelay::customEvent(QEvent* e) {
    happens_after(this);
    if (e->type() != QEvent::User) return;
    std::function<void()> fn;
    {
        std::lock_guard<std::mutex> g(m_);
        fn.swap(fn_);
    }
    if (context_ && fn) run_guarded(fn);
    delete this;
}

void post_done(QObject* context, std::function<void()> fn) {
    if (TDoneRelay* r = TDoneRelay::make(context)) r->fire(std::move(fn));
}

// ---------------------------------------------------------------- the thread

TLinkQThread::~TLinkQThread() {
    // Taking the lock orders the thread's last look at the queue before the
    // queue goes (the join itself happens inside Qt).
    std::lock_guard<std::mutex> g(m_);
    jobs_.clear();
}

bool TLinkQThread::push(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> g(m_);
        if (stop_) return false;
        jobs_.push_back(std::move(fn));
    }
    wake();
    return true;
}

void TLinkQThread::wake() {
    if (auto* d = QAbstractEventDispatcher::instance(this)) d->wakeUp();
}

bool TLinkQThread::run_jobs() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> g(m_);
        batch.swap(jobs_);
    }
    for (auto& fn : batch) run_guarded(fn);
    return !batch.empty();
}

void TLinkQThread::run() {
    QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(this);
    while (!stop_.load()) {
        if (run_jobs()) continue;  // jobs may have queued more: look again first
        if (d)
            d->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        else
            msleep(1);
    }
    // Every job handed over before the stop still runs.
    run_jobs();
    // Deliver what is still posted (deferred deletions included) before ending.
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    happens_before(this);  // joined inside Qt: see finish()
}

void TLinkQThread::request_stop() {
    {
        // Under the queue lock: a job is either refused or seen by the last round.
        std::lock_guard<std::mutex> g(m_);
        stop_ = true;
    }
    wake();
}

TLinkThread::TLinkThread(const char* name) {
    th_ = new TLinkQThread;
    th_->setObjectName(QString::fromLatin1(name));
    ctx_ = new QObject;
    ctx_->moveToThread(th_);
    th_->start();
}

TLinkThread::~TLinkThread() {
    finish();
    // The bare context object is safe to delete once the thread has finished.
    delete ctx_;
    delete th_;
}

void TLinkThread::finish(std::function<void()> last) {
    if (finished_) return;
    finished_ = true;
    if (last) th_->push(std::move(last));
    th_->request_stop();
    th_->wait();
    happens_after(th_);  // all the thread did is done and visible here
}

bool TLinkThread::on_link_thread() const { return QThread::currentThread() == th_; }

bool TLinkThread::on_main_thread() {
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void TLinkThread::post(std::function<void()> fn) { th_->push(std::move(fn)); }

bool TLinkThread::call(const std::function<void()>& fn) {
    if (on_link_thread()) {
        run_guarded(fn);
        return true;
    }
    if (!QCoreApplication::instance()) {
        // Qt delivers socket events only with an application object.
        log_write("link thread: no QCoreApplication; call not run");
        return false;
    }
    if (on_main_thread()) {
        log_write("link thread: blocking call on the main thread");
        assert(!"blocking link call on the main thread: use the asynchronous calls");
    }
    auto done = std::make_shared<std::promise<void>>();
    auto fut = done->get_future();
    if (!th_->push([&fn, done] {
            run_guarded(fn);
            done->set_value();
        }))
        return false;
    fut.wait();
    return true;
}

}  // namespace sd
