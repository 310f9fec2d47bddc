/*
 * Builds and tears down one working mode's link, protocol front and task engine from plain
 * configuration, reporting values the core should save. init_trans frees the previous set and
 * picks the link kind and its parameter text. Outside relay mode it then wires a new engine to the
 * link, the front's parser, the result queue and the scan handler, and starts that engine;
 * open_async later starts the link itself. Scans go to LAN destinations or to each configured
 * serial port, and a serial port that cannot be written is mapped to a device and reported through
 * the unreachable hook.
 */
#include "device/transport/link_setup.h"

#include "base/log.h"
#include "device/transport/adapters.h"
#include "device/transport/serial_link.h"
#include "device/transport/tcp_link.h"
#include "device/transport/udp_link.h"

namespace sd {

TTransSetup::TTransSetup(std::shared_ptr<IEngineClock> clock)
    : ctx_(std::make_unique<QObject>()), clock_(std::move(clock)) {}

TTransSetup::~TTransSetup() { free_trans(); }

std::pair<std::string, std::string> TTransSetup::start_warning(int type_trans) {
    switch (type_trans) {
    case 2: return {"check_NIC_port_used", "请检查网卡和端口是否被占用!"};
    case 3: return {"check_comm_used", "请检查串口是否存在或被占用!"};
    default: return {"check_param_or_connect_manager", "请检查服务器参数或联系服务器管理员!"};
    }
}

std::string TTransSetup::check_param_comm(const std::string& param_comm, const std::vector<std::string>& present,
                                          bool& write) {
    write = false;
    json arr = json::array();
    // An unparsable or non-array param_comm leaves arr empty, which ends in the first-present-port
    // case below with write set.
    if (auto j = js_parse(param_comm); j && j->is_array()) arr = *j;
    // With no port present the result is "[]" and write stays false, whatever was configured, so
    // nothing is saved.
    if (present.empty()) return "[]";
    json kept = json::array();
    for (const auto& el : arr)
        if (el.is_object() && serial_port_present(js_str(el, "comm"), present)) kept.push_back(el);
    if (kept.empty()) {
        json one = json::object();
        one["comm"] = present.front();
        kept.push_back(one);
        write = true;
        return js_dump(kept);
    }
    const std::string text = js_dump(kept);
    // Compared as text: if COM1 and COM9 were configured and only COM1 is judged present, the dump
    // differs and write is set; a kept list that differs only in formatting is written back too.
    if (text != param_comm) write = true;
    return text;
}

bool TTransSetup::init_trans(const TTransConfig& cfg, TConfigWrites* writes) {
    // Tearing down the previous engine and link first lets init_trans be called again to switch
    // modes.
    free_trans();
    cfg_ = cfg;
    param_trans_.clear();
    switch (cfg.type_trans) {
    case 1: {
        link_ = std::make_shared<TLED_Trans_tcp>();
        json p = json::object();
        p["ip_svr"] = cfg.ip_svr;
        p["port"] = cfg.port_svr;
        param_trans_ = js_dump(p);
        break;
    }
    case 2: {
        auto udp = std::make_shared<TLED_Trans_udp>();
        udp->set_broadcast_mode(cfg.broadcast);
        link_ = udp;
        std::string ip_local = cfg.ip_local;
        if (ip_local.empty()) {
            for (auto& a : list_adapters())
                if (a.ip != "0.0.0.0") {
                    ip_local = a.ip;
                    break;
                }
            if (!ip_local.empty() && writes) writes->ip_local = ip_local;
        }
        // With no usable adapter there is no parameter text and the start fails.
        if (!ip_local.empty()) {
            json p = json::object();
            p["host"] = ip_local;
            p["ip_dev"] = cfg.ip_dev;
            p["port"] = cfg.port_local;
            p["port_dev"] = cfg.port_dev;
            param_trans_ = js_dump(p);
        }
        break;
    }
    case 3: {
        auto comm = std::make_shared<TLED_Trans_comm>();
        comm->set_extra_ports(cfg.extra_serial_ports);
        comm->set_settle_ms(cfg.serial_settle_ms);
        link_ = comm;
        std::vector<std::string> present = list_serial_ports();
        // Extra ports count as present, so check_param_comm keeps them although the system does
        // not list them.
        present.insert(present.end(), cfg.extra_serial_ports.begin(), cfg.extra_serial_ports.end());
        bool write = false;
        param_trans_ = check_param_comm(cfg.param_comm, present, write);
        if (write && writes) writes->param_comm = param_trans_;
        break;
    }
    default: return false;
    }
    link_->set_clock(clock_);
    // Relay mode stops here with no front or engine, so engine() stays null for it.
    if (cfg.type_trans == 1) return true;

    TFrontOptions opt;
    if (cfg.type_protocal == 1 && cfg.size_max_pkt_res > 0) opt.unit_size = uint32_t(cfg.size_max_pkt_res);
    opt.checksum = cfg.type_trans == 3;  // frames carry the checksum on serial lines
    opt.accept_bad_checksum = cfg.accept_bad_checksum;
    front_ = make_front(cfg.type_protocal, opt);
    if (!front_) {
        log_write("init_trans: no front for protocol", cfg.type_protocal);
        link_.reset();
        return false;
    }

    // Example: time_out_ms 0 and time_out_trans 3 give 3000 ms; a negative time_out_trans gives 0.
    // The link then takes the engine's value back, so both use the same one.
    const uint32_t to = cfg.time_out_ms ? cfg.time_out_ms : uint32_t(std::max(cfg.time_out_trans, 0)) * 1000u;
    engine_ = std::make_unique<TThread_DataDeal>(clock_);
    engine_->set_time_out(to);
    link_->set_time_out(engine_->time_out());
    engine_->set_scan_interval(uint32_t(std::max(cfg.interval_scan_dev, 0)) * 1000u);
    engine_->set_gap(cfg.gap_ms);
    engine_->set_sweep_period(cfg.sweep_ms);
    engine_->set_link(link_);
    auto front = front_;
    // The lambda holds its own reference to the front, so the parser keeps it alive independently
    // of front_.
    engine_->set_parser([front](TBytes& data, std::string& ret) { return front->parse_bin(data, ret); });
    engine_->set_ready_send(ready_send_);
    // Captures this: results_ must outlive the engine, which the destructor's free_trans ensures
    // by stopping the engine first.
    engine_->set_result([this](const std::string& id, const std::string& ret, int code) {
        results_.push(TEngineResult{id, ret, code});
    });
    // The scan frame: the device-information query, without its length prefix.
    scan_frame_ = nth_block(front_->parse_json(R"({"cmd":{"get":"dev_info"}})").frames, 0, 2);
    if (cfg.auto_scan) engine_->set_scan([this](const TBytes& pkt) { scan_dev_auto(pkt); }, scan_frame_);
    engine_->start_engine();
    return true;
}

void TTransSetup::free_trans() {
    if (engine_) {
        engine_->stop_engine();  // senders, then the link, then the receiver
        engine_.reset();
    }
    front_.reset();
    if (link_) {
        // The link's own thread stops it; releasing the last reference ends
        // that thread after the stop.
        link_->set_sink(nullptr);
        link_->stop_async();
        link_.reset();
    }
}

void TTransSetup::open_async(QObject* context, std::function<void(bool)> done) {
    log_write("start", "type:", cfg_.type_trans, "protocal:", cfg_.type_protocal, "param", param_trans_);
    // Even the refusal is delivered queued through post_done, so done never runs inside this call,
    // and not at all with a null context.
    if (!link_ || param_trans_.empty()) {
        post_done(context, [done] {
            if (done) done(false);
        });
        return;
    }
    link_->start_async(param_trans_, context, std::move(done));
}

std::string TTransSetup::scan_dest(const std::string& target) const {
    json d = json::object();
    d["ip_dev"] = target;
    return js_dump(d);
}

std::vector<std::string> TTransSetup::scan_dests() const {
    std::vector<std::string> out;
    if (cfg_.scan_targets.empty()) out.push_back(scan_dest("255.255.255.255"));
    for (const auto& t : cfg_.scan_targets) out.push_back(scan_dest(t));
    return out;
}

std::vector<std::string> TTransSetup::scan_ports() const {
    std::vector<std::string> out;
    if (cfg_.type_trans != 3) return out;
    auto arr = js_parse(param_trans_);
    if (!arr || !arr->is_array()) return out;
    // Each element of the stored array becomes its own destination text, for example
    // {"comm":"COM1"}.
    for (const auto& port : *arr) out.push_back(js_dump(port));
    return out;
}

void TTransSetup::port_unreachable(const std::string& port) {
    if (!link_ || !engine_ || !unreachable_) return;
    // The port goes to its source address, then through the engine to a device id; an empty id
    // reports nothing.
    const std::string id = engine_->conn_id(link_->source_of(port));
    if (!id.empty()) unreachable_(id);
}

void TTransSetup::scan_dev_auto(const TBytes& pkt) {
    log_trace("-------auto_scan");
    if (scan_tick_) scan_tick_();
    if (!link_) return;
    if (cfg_.type_trans == 2) {
        // LAN send failures are ignored here; only serial ports report unreachable ones.
        for (const auto& dest : scan_dests()) link_->send_data_to(dest, pkt, TSendKind::scan);
        return;
    }
    for (const auto& port : scan_ports())
        if (!link_->send_data_to(port, pkt, TSendKind::scan)) port_unreachable(port);
}

bool TTransSetup::scan_now(const std::string& target) {
    if (!link_ || scan_frame_.empty()) return false;
    if (cfg_.type_trans == 2) {
        if (!target.empty()) return link_->send_data_to(scan_dest(target), scan_frame_, TSendKind::scan);
        bool ok = true;
        // The send is evaluated before && ok, so every destination is still tried after a failure.
        for (const auto& dest : scan_dests()) ok = link_->send_data_to(dest, scan_frame_, TSendKind::scan) && ok;
        return ok;
    }
    if (cfg_.type_trans != 3) return false;
    // Serial sends are queued with ctx_ as context, so this returns true at once and unwritable
    // ports are reported later on ctx_'s thread.
    for (const auto& port : scan_ports())
        link_->send_async(port, scan_frame_, TSendKind::scan, ctx_.get(), [this, port](bool ok) {
            if (!ok) port_unreachable(port);
        });
    return true;
}

}  // namespace sd
