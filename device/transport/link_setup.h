#pragma once
// What the application core does to bring links up and down, given plain
// configuration values: build the link and protocol front for the working
// mode, start the task engine, open the link, reconcile the configured serial
// ports, and the scan handler the engine's scan worker calls.

#include "device/protocol/front.h"
#include "device/transport/task_engine.h"
#include "device/transport/engine_results.h"
#include "device/transport/link.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sd {

struct TTransConfig {
    int type_trans = 2;       // 0 server (no link), 1 relay (TCP), 2 LAN (UDP), 3 serial
    int type_protocal = 1;    // 0 binary, 1 TLV
    // [local]
    std::string ip_local;     // "" = the first adapter's address (then saved)
    std::string ip_dev;
    int port_local = 9001;
    int port_dev = 9090;
    std::string param_comm = "[]";
    int size_max_pkt_res = 1024;
    // [config] accept_bad_checksum: binary replies whose sum does not match
    // are decoded instead of dropped.
    bool accept_bad_checksum = false;
    int interval_scan_dev = 30;  // seconds
    int time_out_trans = 3;      // seconds
    // Ports accepted although the system does not list them (pseudo-terminals).
    std::vector<std::string> extra_serial_ports;
    // [svr_simple]
    std::string ip_svr;
    int port_svr = 9590;
    // [config] broadcast: task frames may go to a broadcast address.
    bool broadcast = false;
    // Engine settings.
    uint32_t gap_ms = TThread_DataDeal::kDefaultGapMs;
    uint32_t sweep_ms = TThread_DataDeal::kDefaultSweepMs;
    uint32_t time_out_ms = 0;    // overrides time_out_trans when not 0
    bool auto_scan = true;       // run the periodic scan
    // LAN scan destinations; none: the broadcast address.
    std::vector<std::string> scan_targets;
    uint32_t serial_settle_ms = 100;
};

// Configuration values init_trans decided and the core should save.
struct TConfigWrites {
    std::optional<std::string> ip_local;    // [local] ip_local
    std::optional<std::string> param_comm;  // [local] param_comm
};

class TTransSetup {
public:
    explicit TTransSetup(std::shared_ptr<IEngineClock> clock = TSteadyClock::shared());
    ~TTransSetup();
    TTransSetup(const TTransSetup&) = delete;
    TTransSetup& operator=(const TTransSetup&) = delete;

    // Hooks; set them before init_trans.
    // Before each task frame: the destination of a device (see TReadySend).
    void set_ready_send(TReadySend fn) { ready_send_ = std::move(fn); }
    // Runs on the scan worker at every scan tick (offline-by-silence check).
    void set_scan_tick(std::function<void()> fn) { scan_tick_ = std::move(fn); }
    // A serial port that could not be written during a scan: the device last
    // seen on it (for marking it offline).
    void set_port_unreachable(std::function<void(const std::string& id_dev)> fn) { unreachable_ = std::move(fn); }

    // Builds link, front and engine for the mode and starts the engine (not
    // the link). False when the mode has no link or the protocol no front.
    bool init_trans(const TTransConfig& cfg, TConfigWrites* writes = nullptr);
    // Stops the engine (senders, link, receivers), releases front and link.
    // Waits for no device; it only joins the engine's and the link's threads.
    void free_trans();
    // Opens the link with the parameter text and returns at once; done(ok)
    // follows on context's thread (queued). False -> show start_warning().
    void open_async(QObject* context, std::function<void(bool)> done);
    // Message key and default text of the warning for a failed start.
    static std::pair<std::string, std::string> start_warning(int type_trans);

    // Serial ports: keeps the configured ports that are present; none left ->
    // the first present port; none present -> "[]" (not saved). write is set
    // when the result should be saved to [local] param_comm.
    static std::string check_param_comm(const std::string& param_comm, const std::vector<std::string>& present,
                                        bool& write);

    // The scan handler (on the scan worker): LAN -> the scan target; serial ->
    // every configured port.
    void scan_dev_auto(const TBytes& pkt);
    // Sends the scan frame once now (target "" = the configured ones) without
    // waiting: a LAN scan is handed to the link (false when it cannot go); on
    // serial ports the sends are queued, an unwritable port reported later on
    // this object's thread.
    bool scan_now(const std::string& target = "");

    const std::string& param_trans() const { return param_trans_; }
    const TBytes& scan_frame() const { return scan_frame_; }
    TThread_DataDeal* engine() { return engine_.get(); }
    std::shared_ptr<TLED_Trans> link() { return link_; }
    std::shared_ptr<TLED_parse> front() { return front_; }
    TResultQueue& results() { return results_; }
    int type_trans() const { return cfg_.type_trans; }

private:
    std::string scan_dest(const std::string& target) const;
    // Where a LAN scan goes: each configured target, else the broadcast address.
    std::vector<std::string> scan_dests() const;
    // The configured serial ports as destinations (none outside serial mode).
    std::vector<std::string> scan_ports() const;
    void port_unreachable(const std::string& port);

    // Receives this object's own completions; lives on the creating thread.
    std::unique_ptr<QObject> ctx_;
    std::shared_ptr<IEngineClock> clock_;
    TTransConfig cfg_;
    std::string param_trans_;
    TBytes scan_frame_;
    std::shared_ptr<TLED_Trans> link_;
    std::shared_ptr<TLED_parse> front_;
    std::unique_ptr<TThread_DataDeal> engine_;
    TResultQueue results_;
    TReadySend ready_send_;
    std::function<void()> scan_tick_;
    std::function<void(const std::string&)> unreachable_;
};

}  // namespace sd
