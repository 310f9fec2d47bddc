#pragma once
// The link interface: moves raw bytes between the program and controller
// cards. Arrivals are handed, with their source address, to a sink (the task
// engine's receive queue); bytes are never interpreted here. Windows use the
// asynchronous operations; the blocking ones are for worker threads.

#include "base/bytes.h"
#include "base/json.h"
#include "device/transport/engine_clock.h"
#include "device/transport/link_thread.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace sd {

// One arrival: the source address and the bytes.
struct TData_rev_dev {
    std::string FParam;
    TBytes FData;
};

// What a frame is for: task frames go only to a single device; a scan may
// go to a broadcast address.
enum class TSendKind { task, scan };

using TArrivalSink = std::function<void(TData_rev_dev&&)>;

class TLED_Trans {
public:
    // Every link runs its sockets on a thread of its own, named thread_name.
    explicit TLED_Trans(const char* thread_name = "link");
    virtual ~TLED_Trans();
    TLED_Trans(const TLED_Trans&) = delete;
    TLED_Trans& operator=(const TLED_Trans&) = delete;

    // ---- asynchronous: for the user-interface thread (any thread that runs
    // an event loop). Each returns at once; the work runs on the link's
    // thread, in the order asked, and done (when given) runs afterwards on
    // the thread of context as a queued invocation: never inside the call,
    // and not at all once context is gone.
    // Parses the parameter text and starts the link; done(false) on failure.
    void start_async(std::string params, QObject* context, std::function<void(bool)> done);
    void stop_async(QObject* context = nullptr, std::function<void()> done = {});
    // Sends to dest as send_data_to does (empty dest: the current destination).
    void send_async(std::string dest, TBytes data, TSendKind kind, QObject* context,
                    std::function<void(bool)> done);

    // ---- blocking: for worker threads (the task engine's) only; they assert
    // when called on the application's main thread.
    bool start(const std::string& params);
    void stop();
    // Like start, but only for an object parameter text.
    bool set_param(const std::string& params);
    // Points the link's current destination (used by send_data).
    void change_param_dest(const std::string& params);
    // Sends to the current destination.
    bool send_data(const TBytes& data);
    // Sends to the destination given (a parameter text as change_param_dest
    // takes) without touching the current destination, so concurrent senders
    // can never redirect each other's frames. Blocking like the above, except
    // where a link kind says it only hands the frame over.
    virtual bool send_data_to(const std::string& dest, const TBytes& data, TSendKind kind) = 0;
    // The source address that arrivals from that destination carry (the
    // address a reply is accepted from); empty when none can be told.
    virtual std::string source_of(const std::string& dest) const = 0;

    void set_time_out(uint32_t ms) { time_out_ms_ = ms; }
    uint32_t time_out() const { return time_out_ms_; }

    // Where arrivals go; nullptr detaches (later arrivals are dropped).
    void set_sink(TArrivalSink sink);
    void set_clock(std::shared_ptr<IEngineClock> clock) { clock_ = std::move(clock); }
    uint64_t arrivals() const { return rev_count_; }

protected:
    // The link kind's work; always run on the link's thread.
    virtual void stop_ex() {}
    virtual bool start_ex(const json& params) { return false; }
    virtual void change_param_dest_ex(const json& params) {}
    virtual bool send_data_ex(const TBytes& data) { return false; }

    // Every link kind's destructor calls this first, while its members are
    // still there: the jobs handed over run, then last, then the thread ends.
    void finish_thread(std::function<void()> last = {});
    TLinkThread& link_thread() { return *thread_; }

    // Called by a link kind for every arrival.
    void on_data_rev(TBytes&& data, const std::string& addr);
    uint64_t now_ms() const { return clock_->now_ms(); }

    std::shared_ptr<IEngineClock> clock_;

private:
    bool start_on_thread(const std::string& params);

    std::atomic<uint32_t> time_out_ms_{3000};
    std::atomic<uint64_t> rev_count_{0};
    std::mutex sink_m_;
    TArrivalSink sink_;
    std::unique_ptr<TLinkThread> thread_;
};

}  // namespace sd
