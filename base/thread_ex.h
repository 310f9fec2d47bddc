#pragma once
// A worker thread with a tag, an optional period and an auto-resetting wake
// event. On each wake (CallEvent) or period it runs its procedure; an exception
// from the procedure is logged and the loop goes on. Destruction terminates,
// signals and joins.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace sd {

class TThread_ex {
public:
    using Proc = std::function<void(TThread_ex&)>;
    // period_ms <= 0: runs only when woken.
    TThread_ex(std::string tag, int period_ms, Proc proc);
    ~TThread_ex();
    TThread_ex(const TThread_ex&) = delete;
    TThread_ex& operator=(const TThread_ex&) = delete;

    void start();
    void CallEvent();
    void terminate();  // asks the loop to stop and wakes it
    void wait();       // joins (after terminate)
    bool terminated() const { return terminated_; }
    const std::string& tag() const { return tag_; }
    void set_period(int ms);

private:
    void run();
    std::string tag_;
    int period_ms_;
    Proc proc_;
    std::thread th_;
    std::mutex m_;
    std::condition_variable cv_;
    bool signaled_ = false;
    std::atomic<bool> terminated_{false};
};

}  // namespace sd
