#include "device/transport/link.h"

#include "base/log.h"

namespace sd {

TLED_Trans::TLED_Trans() : clock_(TSteadyClock::shared()) {}
TLED_Trans::~TLED_Trans() = default;

bool TLED_Trans::start(const std::string& params) {
    auto j = js_parse(params);
    if (!j) {
        log_write("link start: bad parameters", params);
        return false;
    }
    return start_ex(*j);
}

void TLED_Trans::stop() { stop_ex(); }

bool TLED_Trans::set_param(const std::string& params) {
    auto j = js_parse(params);
    if (!j || !j->is_object()) return false;
    return start_ex(*j);
}

void TLED_Trans::change_param_dest(const std::string& params) {
    auto j = js_parse(params);
    if (!j) return;
    change_param_dest_ex(*j);
}

bool TLED_Trans::send_data(const TBytes& data) { return send_data_ex(data); }

void TLED_Trans::set_sink(TArrivalSink sink) {
    std::lock_guard<std::mutex> g(sink_m_);
    sink_ = std::move(sink);
}

void TLED_Trans::on_data_rev(TBytes&& data, const std::string& addr) {
    const uint64_t n = ++rev_count_;
    log_trace("rev bin:", addr, data.size(), n);
    std::lock_guard<std::mutex> g(sink_m_);
    if (!sink_) return;
    sink_(TData_rev_dev{addr, std::move(data)});
}

}  // namespace sd
