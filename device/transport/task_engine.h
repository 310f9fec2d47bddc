#pragma once
// The task engine: sends one encoded message to any number of devices, one
// frame at a time per device (stop-and-wait), resends on silence and on
// checksum errors, times out, matches replies and runs the periodic scan.
//
// Four workers run the procedures: "task_send", "deal_rev", "task_timeout"
// and "scan_auto". Each procedure can also be called directly, one step at a
// time, on an injectable clock, so tests drive the engine without threads.
//
// Locks: the engine lock guards the task table, the device-progress table and
// the reply index; the connection table has its own lock; the queues are
// innermost. No callback and no link call is made under the engine lock.

#include "base/bytes.h"
#include "base/json.h"
#include "base/locked_queue.h"
#include "base/thread_ex.h"
#include "device/transport/engine_clock.h"
#include "device/transport/link.h"
#include "device/transport/task_data.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace sd {

// Message-to-frames-and-back front: takes at most one message out of the
// buffer (consuming its bytes) and returns 255 when nothing is left.
using TParseBin = std::function<uint8_t(TBytes& data, std::string& ret)>;
// Before a frame goes to a device: fills the destination (a link parameter
// text such as {"ip_dev":"..."} or {"comm":"...","baudrate":N}); a negative
// status means the frame is not sent.
using TReadySend = std::function<int(const std::string& id_dev, std::string& dest)>;
// Result of a device: code 1..99 progress, 0 done (or a device-information
// reply with an empty id), -3 device error, -4 time-out.
using TResultFn = std::function<void(const std::string& id_dev, const std::string& ret, int code)>;
// Periodic scan: sends the scan frame to every address.
using TScanFn = std::function<void(const TBytes& frame)>;

enum TResultCode : int { kResultDone = 0, kResultDevErr = -3, kResultTimeout = -4 };

// The errCode of a reply whose element the decoder rejected. Unlike other
// undecodable frames it carries the frame's own number, so it answers the
// frame it echoes: a device error, not silence.
constexpr int kErrRejectedReply = 110;

struct TEngineStats {
    uint64_t frames_sent = 0;     // frames handed to the link (resends included)
    uint64_t resends = 0;         // frames queued again (silence or checksum error)
    uint64_t timeouts = 0;        // devices that ended with -4
    uint64_t invalid_acks = 0;    // replies that matched no waiting frame
    uint64_t results = 0;         // results handed to the result callback
    uint64_t arrivals = 0;        // arrivals taken from the receive queue
    uint64_t arrivals_dropped = 0;  // arrivals refused by a full receive queue
    uint64_t refused_sends = 0;   // frames not sent (ready-send refused or link failure)
};

class TThread_DataDeal {
public:
    // Settings and their lower bounds.
    static constexpr uint32_t kDefaultGapMs = 10;
    static constexpr uint32_t kDefaultSweepMs = 3000;
    static constexpr uint32_t kDefaultScanMs = 30000;
    static constexpr uint32_t kDefaultTimeOutMs = 3000;
    static constexpr uint32_t kMinSweepMs = 10;
    static constexpr uint32_t kMinScanMs = 1000;
    static constexpr uint32_t kMinTimeOutMs = 20;
    static constexpr uint32_t kMaxGapMs = 10000;
    static constexpr int kResends = 3;
    // Leftover bytes kept per address: more than this and the oldest go.
    static constexpr size_t kMaxLeftover = 16384;
    static constexpr size_t kKeepLeftover = 4096;

    explicit TThread_DataDeal(std::shared_ptr<IEngineClock> clock = TSteadyClock::shared());
    ~TThread_DataDeal();
    TThread_DataDeal(const TThread_DataDeal&) = delete;
    TThread_DataDeal& operator=(const TThread_DataDeal&) = delete;

    // ---- set-up (before start_engine) ----
    // The link: the engine sends through it and takes its arrivals.
    void set_link(std::shared_ptr<TLED_Trans> link);
    void set_parser(TParseBin parse);
    void set_ready_send(TReadySend fn);
    void set_result(TResultFn fn);
    void set_scan(TScanFn fn, TBytes scan_frame);

    // ---- settings (clamped to their bounds; may change while running) ----
    void set_time_out(uint32_t ms);
    uint32_t time_out() const { return time_out_ms_; }
    void set_gap(uint32_t ms);
    uint32_t gap() const { return gap_ms_; }
    void set_sweep_period(uint32_t ms);
    uint32_t sweep_period() const { return sweep_ms_; }
    void set_scan_interval(uint32_t ms);
    uint32_t scan_interval() const { return scan_ms_; }

    // ---- lifecycle ----
    // Starts the four workers (and attaches to the link's arrivals).
    void start_engine();
    // Stops the senders, then the link, then the receivers; releases every
    // record. After it returns no result is reported.
    void stop_engine();
    bool running() const { return running_; }

    // ---- work ----
    // Queues a message: data is the packet list, sno_task the application's
    // task number, sno_data the counter value of the first frame, count_pkt
    // the number of frames (must match the list), ids_dev comma-separated.
    // false (nothing queued) on an empty id list, a count that does not match
    // the list, or a collision with a message still in flight.
    bool add_task_send(const TBytes& data, uint32_t sno_task, uint32_t sno_data, uint32_t count_pkt,
                       const std::string& ids_dev);
    // An arrival from the link (also what the link's sink calls).
    void push_arrival(TData_rev_dev&& rev);

    // ---- worker procedures, callable one step at a time ----
    // Sends up to max_frames queued frames, pausing the gap after each;
    // returns the number of entries taken from the queue.
    size_t exec_task_send(size_t max_frames = SIZE_MAX);
    // Handles up to max_arrivals arrivals; returns how many.
    size_t exec_deal_rev(size_t max_arrivals = SIZE_MAX);
    // One time-out sweep.
    void exec_check_task_timeout();
    // One scan tick; true when the scan was sent.
    bool exec_scan_auto();
    // Matches one decoded message from an address.
    void deal_ret(const std::string& ret, const std::string& param);

    // ---- state queries ----
    TEngineStats stats() const;
    size_t task_count() const;
    size_t progress_count() const;
    size_t send_queue_size() const { return send_q_.size(); }
    size_t receive_queue_size() const { return rev_q_.size(); }
    std::vector<std::string> progress_keys() const;
    // Device id last reported from an address ("" when none).
    std::string conn_id(const std::string& param) const;
    size_t conn_count() const;

private:
    using PInfo = std::shared_ptr<TTaskInfo>;
    using PTask = std::shared_ptr<TTask_data>;
    struct Result {
        std::string id_dev, ret;
        int code;
    };

    static std::string make_key(uint32_t sno, const std::string& id);
    static std::string index_key(const std::string& addr, uint16_t sno16);
    // Engine lock held for these.
    void enqueue_locked(const PInfo& e);
    void index_add_locked(const PInfo& e);
    void index_remove_locked(const PInfo& e);
    // The waiting entry a reply from an address answers (nullptr when none).
    PInfo match_locked(const std::string& param, uint16_t sno16, const std::string& cid) const;
    // Applies a matched reply to its entry; true when the sender must wake.
    bool settle_locked(const PInfo& e, json& j, const std::string& ret, std::vector<Result>& results);
    void report(std::vector<Result>& results);
    void pause(uint32_t ms);
    uint64_t now() const { return clock_->now_ms(); }
    void wake_sender();
    void wake_receiver();

    std::shared_ptr<IEngineClock> clock_;
    std::shared_ptr<TLED_Trans> link_;
    TParseBin parse_;
    TReadySend ready_send_;
    TResultFn result_;
    TScanFn scan_;
    TBytes scan_frame_;

    std::atomic<uint32_t> time_out_ms_{kDefaultTimeOutMs};
    std::atomic<uint32_t> gap_ms_{kDefaultGapMs};
    std::atomic<uint32_t> sweep_ms_{kDefaultSweepMs};
    std::atomic<uint32_t> scan_ms_{kDefaultScanMs};
    std::atomic<uint64_t> next_scan_ms_{0};

    // Engine lock and the tables it guards.
    mutable std::mutex m_;
    std::map<uint32_t, PTask> tasks_;                // task table, by first counter value
    std::map<std::string, PInfo> progress_;          // device-progress table
    std::unordered_multimap<std::string, PInfo> index_;  // waiting entries by address and echoed number

    // Connection table, its own lock.
    mutable std::mutex conn_m_;
    std::map<std::string, TConn_dev> conns_;

    TLockedQueue<PInfo> send_q_{SIZE_MAX};
    TLockedQueue<TData_rev_dev> rev_q_{100000};

    // Results go out under this lock, after the stopped check.
    std::mutex result_m_;
    bool results_closed_ = false;

    std::unique_ptr<TThread_ex> th_send_, th_rev_, th_timeout_, th_scan_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};

    mutable std::mutex stats_m_;
    TEngineStats stats_;
    uint64_t rev_counter_ = 0;
};

}  // namespace sd
