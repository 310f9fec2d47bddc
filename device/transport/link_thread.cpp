#include "device/transport/link_thread.h"

#include "base/log.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <chrono>
#include <exception>
#include <future>

namespace sd {

namespace {
void run_guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        log_write("----except link thread:", e.what());
    } catch (...) {
        log_write("----except link thread");
    }
}
}  // namespace

TLinkQThread::~TLinkQThread() {
    // Taking the lock orders the thread's last look at the queue before the
    // queue goes (the join itself happens inside Qt).
    std::lock_guard<std::mutex> g(m_);
    jobs_.clear();
}

void TLinkQThread::push(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> g(m_);
        jobs_.push_back(std::move(fn));
    }
    wake();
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
    run_jobs();
    // Deliver what is still posted (deferred deletions included) before ending.
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TLinkQThread::request_stop() {
    stop_ = true;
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
    // Links delete their sockets on this thread before it ends; the bare
    // context object is safe to delete once the thread has finished.
    th_->request_stop();
    th_->wait();
    delete ctx_;
    delete th_;
}

bool TLinkThread::on_link_thread() const { return QThread::currentThread() == th_; }

void TLinkThread::post(std::function<void()> fn) { th_->push(std::move(fn)); }

void TLinkThread::call(const std::function<void()>& fn) {
    if (on_link_thread()) {
        run_guarded(fn);
        return;
    }
    if (!QCoreApplication::instance()) {
        // Qt delivers socket events only with an application object.
        log_write("link thread: no QCoreApplication; call not run");
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto fut = done->get_future();
    th_->push([&fn, done] {
        run_guarded(fn);
        done->set_value();
    });
    auto* app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread()) {
        while (fut.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } else {
        fut.wait();
    }
}

}  // namespace sd
