#pragma once
// The sending part of the application core: records every sending of a
// command or of stored programs as a task (TTasks), hands it to the task
// engine (LAN, serial) or the relay link, points the engine's frames at the
// devices, takes the engine's results back on the core's thread and marks
// devices offline that stopped answering the periodic scan.
//
// Threads: everything here runs on the thread that created the object (the
// core's thread) except set_param_before_send (engine sender) and
// scan_dev_auto (engine scan worker); those two read only the destination
// snapshot and post their effects back to the core's thread.

#include "base/bytes.h"
#include "base/json.h"
#include "core/send/dest_snapshot.h"
#include "core/send/pump_wait.h"
#include "core/tree/tree_texts.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

class QObject;

namespace sd {

class IDialog;
class TLanguage;
class TNode;
class TOrgTree;
class TProgramStore;
class TTasks;
class TTransSetup;
struct TEngineResult;

struct TSendSettings {
    TTreeMode mode = TTreeMode::lan;  // lan, serial or relay; server mode sends elsewhere
    int protocol = 1;                 // 1 TLV, 0 binary
    bool merge_rect = false;          // [config] merge_rect: programs as one picture
    int type_audio = 0;
    // Relay mode: the relay reports no results, so the wait after each
    // program ends after this long (or when the operator cancels).
    int relay_wait_ms = 10000;
    int wait_step_ms = 100;  // events are processed this long between checks
    // Engine results are applied at most this often (windows repaint no faster).
    int drain_gap_ms = 20;
};

class TTaskSender {
public:
    // Milliseconds since 1970 counted in local time (devices stamp "ts" so).
    using TLocalClock = std::function<int64_t()>;

    TTaskSender(TTasks& tasks, TOrgTree& tree, TProgramStore& store, const TLanguage& lang, IDialog& dlg,
                TSendSettings settings = {});
    ~TTaskSender();
    TTaskSender(const TTaskSender&) = delete;
    TTaskSender& operator=(const TTaskSender&) = delete;

    // Installs the engine hooks (ready-send, scan tick, unwritable port) and
    // the result intake. Call before setup->init_trans; nullptr detaches.
    void attach(TTransSetup* setup);
    TTransSetup* setup() const { return setup_; }
    const TSendSettings& settings() const { return settings_; }
    void set_settings(const TSendSettings& s) { settings_ = s; }
    void set_clock(TLocalClock clock) { clock_ = std::move(clock); }
    // The operator's cancel of a wait (relay wait, get_ret): false ends it.
    void set_keep_waiting(std::function<bool()> fn) { keep_waiting_ = std::move(fn); }
    // Every engine result after it was applied (for printing, the windows).
    void set_on_result(std::function<void(const TEngineResult&)> fn) { on_result_ = std::move(fn); }
    // Devices went offline or came online: the device list re-applies its filter.
    void set_on_dev_changed(std::function<void()> fn) { on_dev_changed_ = std::move(fn); }
    // The current-task window is to be shown (a sending started).
    void set_on_show_task_cur(std::function<void()> fn) { on_show_task_cur_ = std::move(fn); }

    // ---- sending (core's thread) ----
    // A command document {"cmd":{...}} to the checked devices.
    bool send_task(const std::string& key, const std::string& strData, int type_task_ex, const std::string& param_show);
    // Stored programs of jsPgm {"childs":[{"type":1,"id","name"}]} to the checked devices.
    bool send_task_multi(const json& jsPgm);
    // Encodes strData (bin when it encodes to nothing) and queues it with the engine.
    bool send_task_local(const std::string& id_task, const std::string& strData, const TBytes& bin = {});
    // Waits (processing events) until the current tasks finished; the first result.
    std::string get_ret();

    // ---- engine hooks ----
    // Ready-send (engine sender): the destination of a device; -255 when unknown.
    int set_param_before_send(const std::string& id_dev, std::string& dest);
    // Scan tick (engine scan worker): the offline check, run on the core's thread.
    void scan_dev_auto();
    // Marks devices offline whose last reply is older than the cutoff (core's thread).
    int check_local_dev_timeout();
    // (now - 3 x scan interval - engine time-out) / 1000, seconds since 1970 local.
    int64_t offline_cutoff() const;

    // ---- results (core's thread) ----
    // Applies every queued engine result in arrival order; returns how many.
    size_t drain_results();
    // An answer of the relay server about a sending (core's thread):
    // {"ret":{"sno","id_dev","code","ret"}} is applied like an engine result
    // of that device; anything else is ignored. True when it was applied.
    bool deal_relay_answer(const json& answer);
    // The tree changed (devices added, moved, removed): the snapshot follows.
    void tree_changed();
    const TDestSnapshot& snapshot() const { return snapshot_; }

private:
    int64_t now_local_ms() const;
    void post(std::function<void()> fn) const;
    void notify_results();
    bool send_relay(const std::string& id_task, json doc);
    bool wait_finished(const std::string& id_task);
    void mark_dev_offline(const std::string& id_dev);
    QString msg(const char* key, const char* zh) const;

    TTasks& tasks_;
    TOrgTree& tree_;
    TProgramStore& store_;
    const TLanguage& lang_;
    IDialog& dlg_;
    TSendSettings settings_;
    TTransSetup* setup_ = nullptr;
    TDestSnapshot snapshot_;
    TLocalClock clock_;
    std::function<bool()> keep_waiting_;
    std::function<void(const TEngineResult&)> on_result_;
    std::function<void()> on_dev_changed_;
    std::function<void()> on_show_task_cur_;
    // Receives the queued work of the engine's threads on the core's thread.
    std::unique_ptr<QObject> ctx_;
    std::shared_ptr<std::atomic<bool>> drain_posted_;
    std::chrono::steady_clock::time_point last_drain_{};
    // Unknown devices already warned about since the last snapshot refresh:
    // the engine asks again for every resend.
    std::set<std::string> warned_;
    uint64_t warned_generation_ = 0;
};

}  // namespace sd
