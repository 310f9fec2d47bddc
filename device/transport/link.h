#pragma once
// The link interface: moves raw bytes between the program and controller
// cards. Arrivals are handed, with their source address, to a sink (the task
// engine's receive queue); bytes are never interpreted here.

#include "base/bytes.h"
#include "base/json.h"
#include "device/transport/engine_clock.h"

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
    TLED_Trans();
    virtual ~TLED_Trans();
    TLED_Trans(const TLED_Trans&) = delete;
    TLED_Trans& operator=(const TLED_Trans&) = delete;

    // Parses the parameter text and starts the link.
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
    // can never redirect each other's frames.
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
    virtual void stop_ex() {}
    virtual bool start_ex(const json& params) { return false; }
    virtual void change_param_dest_ex(const json& params) {}
    virtual bool send_data_ex(const TBytes& data) { return false; }

    // Called by a link kind for every arrival.
    void on_data_rev(TBytes&& data, const std::string& addr);
    uint64_t now_ms() const { return clock_->now_ms(); }

    std::shared_ptr<IEngineClock> clock_;

private:
    std::atomic<uint32_t> time_out_ms_{3000};
    std::atomic<uint64_t> rev_count_{0};
    std::mutex sink_m_;
    TArrivalSink sink_;
};

}  // namespace sd
