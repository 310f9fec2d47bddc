/*
 * Runs a procedure on its own thread each time the wake flag is set or the period elapses, until
 * terminated. CallEvent, set_period and terminate change shared state under m_ and notify cv_. run
 * waits on cv_, clears the flag and calls the procedure outside the lock, so the procedure may
 * itself call CallEvent or set_period.
 */
#include "base/thread_ex.h"

#include "base/log.h"
#include <chrono>
#include <exception>

namespace sd {

TThread_ex::TThread_ex(std::string tag, int period_ms, Proc proc)
    : tag_(std::move(tag)), period_ms_(period_ms), proc_(std::move(proc)) {}

TThread_ex::~TThread_ex() {
    terminate();
    wait();
}

void TThread_ex::start() {
    // A thread that is still running or not yet joined makes this a no-op. After terminate and
    // wait it can start again, because terminated_ is reset here.
    if (th_.joinable()) return;
    terminated_ = false;
    th_ = std::thread([this] { run(); });
}

void TThread_ex::CallEvent() {
    {
        std::lock_guard<std::mutex> g(m_);
        signaled_ = true;
    }
    cv_.notify_one();
}

void TThread_ex::terminate() {
    terminated_ = true;
    CallEvent();
}

void TThread_ex::wait() {
    // Joining from the worker itself would deadlock, so wait called from inside the procedure
    // returns at once.
    if (th_.joinable() && th_.get_id() != std::this_thread::get_id()) th_.join();
}

void TThread_ex::set_period(int ms) {
    {
        std::lock_guard<std::mutex> g(m_);
        period_ms_ = ms;
    }
    cv_.notify_one();
}

void TThread_ex::run() {
    while (!terminated_) {
        {
            std::unique_lock<std::mutex> g(m_);
            if (period_ms_ > 0) {
                cv_.wait_for(g, std::chrono::milliseconds(period_ms_), [&] { return signaled_ || terminated_.load(); });
            } else {
                cv_.wait(g, [&] { return signaled_ || terminated_.load(); });
            }
            // Several CallEvents before one wake collapse into a single run.
            signaled_ = false;  // auto-reset
        }
        if (terminated_) break;
        try {
            proc_(*this);
        } catch (const std::exception& e) {
            log_write("---except TThread_ex.Execute:", tag_, e.what());
        } catch (...) {
            log_write("---except TThread_ex.Execute:", tag_, "unknown");
        }
    }
}

}  // namespace sd
