#pragma once
// A task engine on a UDP link bound to 127.0.0.1, talking to simulated signs.

#include "tests/support/devsim_process.h"
#include "tests/transport/link_calls.h"

#include "device/protocol/front.h"
#include "device/protocol/tlv.h"
#include "device/transport/link_setup.h"

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sdtest {

constexpr uint64_t kIdBase = 9000000001ULL;

inline std::string sign_id(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "%010llu", static_cast<unsigned long long>(kIdBase + uint64_t(i)));
    return b;
}

// A message and the counter value of its first frame.
struct Message {
    sd::TBytes pkts;
    uint32_t sno = 0;
    uint32_t count = 0;
};

// A command document encoded by the protocol front.
inline Message encode(sd::TLED_parse& front, const std::string& doc) {
    const sd::TEncoded e = front.parse_json(doc);
    return Message{e.frames, e.first, e.count};
}

// A data item cut into packets of the unit size, one frame each, framed as
// the front with these settings frames them.
inline Message encode_data(const sd::TBytes& data, const sd::TFrameSettings& frame = sd::TFrameSettings::tlv(),
                           int id_pro = 1, int id_rect = 2, int id_item = 3) {
    using T = sd::TData_deal_led_tlv;
    sd::TEncodeCtx ctx;
    ctx.frame = frame;
    Message m;
    const sd::TBytes list = T::buildData_pkts_bytes(ctx, data, 0, id_pro, id_rect, id_item, 0);
    m.count = uint32_t(sd::count_blocks(list, 2));
    m.sno = sd::sequence().reserve(m.count);
    m.pkts = T::buildData_pkts(ctx, list, sd::sequence().sno_of(m.sno), 2, true);
    return m;
}

struct Outcome {
    std::map<std::string, std::vector<int>> codes;  // every code per device, in order
    std::map<std::string, std::string> last;        // last result text per device
    int final_code(const std::string& id) const {
        auto it = codes.find(id);
        return it == codes.end() || it->second.empty() ? 1000 : it->second.back();
    }
};

class Lan {
public:
    Lan(std::vector<std::string> sim_args, int count, std::string base = "127.0.1.1",
        std::shared_ptr<sd::IEngineClock> clock = sd::TSteadyClock::shared())
        : base_(std::move(base)), count_(count), setup_(std::move(clock)) {
        sim_args.insert(sim_args.end(), {"--port", "0", "--count", std::to_string(count), "--base-ip", base_,
                                         "--duration", "170"});
        sim_ = std::make_unique<DevSim>(sim_args);
    }
    DevSim& sim() { return *sim_; }
    sd::TTransSetup& setup() { return setup_; }
    sd::TThread_DataDeal& engine() { return *setup_.engine(); }
    // Runs on the engine's sender before each frame (set it before open).
    void set_before_send(std::function<void()> fn) { before_send_ = std::move(fn); }

    // Opens the link and starts the engine; time-out and sweep in ms.
    bool open(uint32_t time_out_ms, uint32_t sweep_ms, uint32_t gap_ms = 0) {
        if (sim_->port() == 0) return false;
        sd::TTransConfig cfg;
        cfg.type_trans = 2;
        cfg.ip_local = "127.0.0.1";
        cfg.port_local = 0;
        cfg.port_dev = sim_->port();
        cfg.time_out_ms = time_out_ms;
        cfg.sweep_ms = sweep_ms;
        cfg.gap_ms = gap_ms;
        cfg.auto_scan = false;
        const std::string base = base_;
        const int n = count_;
        setup_.set_ready_send([base, n, gate = before_send_](const std::string& id, std::string& dest) {
            if (gate) gate();
            const long long v = std::atoll(id.c_str()) - static_cast<long long>(kIdBase);
            if (v < 0 || v >= n + 16) return -1;
            dest = "{\"ip_dev\":\"" + sign_ip(base, int(v)) + "\"}";
            return 0;
        });
        return setup_.init_trans(cfg) && open_setup(setup_);
    }
    std::string ids(int first, int n) const {
        std::string s;
        for (int i = first; i < first + n; ++i) s += (s.empty() ? "" : ",") + sign_id(i);
        return s;
    }
    // Sends and waits until every device has a final result (or the wait ends).
    Outcome run(const Message& m, const std::string& ids, int wait_ms, uint32_t task = 1) {
        Outcome o;
        if (!engine().add_task_send(m.pkts, task, m.sno, m.count, ids)) return o;
        size_t open_devs = 1 + size_t(std::count(ids.begin(), ids.end(), ','));
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        while (open_devs > 0 && std::chrono::steady_clock::now() < end) {
            auto r = setup_.results().pop_wait(50);
            if (!r || r->id_dev.empty()) continue;
            o.codes[r->id_dev].push_back(r->code);
            o.last[r->id_dev] = r->ret;
            if (r->code <= 0) --open_devs;
        }
        return o;
    }

private:
    std::string base_;
    int count_;
    std::unique_ptr<DevSim> sim_;
    std::function<void()> before_send_;
    sd::TTransSetup setup_;
};

}  // namespace sdtest
