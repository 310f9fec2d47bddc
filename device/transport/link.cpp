/*
 * Turns start, stop, parameter and send operations into jobs on the link's own thread, either
 * queued with a completion on a context's thread or run and waited for; the link kind's virtual
 * _ex methods do the work on parsed JSON. Arrivals are counted and passed to the sink under its
 * mutex.
 */
#include "device/transport/link.h"

#include "base/log.h"

namespace sd {

TLED_Trans::TLED_Trans(const char* thread_name)
    : clock_(TSteadyClock::shared()), thread_(std::make_unique<TLinkThread>(thread_name)) {}

// A link kind that did not end the thread itself (one without members of its
// own) ends it here.
TLED_Trans::~TLED_Trans() { finish_thread(); }

// Returns at once when the thread has already finished, so a link kind's destructor and this base
// destructor may both call it.
void TLED_Trans::finish_thread(std::function<void()> last) { thread_->finish(std::move(last)); }

bool TLED_Trans::start_on_thread(const std::string& params) {
    auto j = js_parse(params);
    if (!j) {
        log_write("link start: bad parameters", params);
        return false;
    }
    return start_ex(*j);
}

// ---------------------------------------------------------------- asynchronous

void TLED_Trans::start_async(std::string params, QObject* context, std::function<void(bool)> done) {
    thread_->request<bool>([this, params = std::move(params)] { return start_on_thread(params); }, context,
                           std::move(done));
}

void TLED_Trans::stop_async(QObject* context, std::function<void()> done) {
    std::function<void(bool)> then;
    // Adapts the void completion to request's bool form; with no done, then stays empty and no
    // relay is made.
    if (done) then = [done = std::move(done)](bool) { done(); };
    thread_->request<bool>(
        [this] {
            stop_ex();
            return true;
        },
        context, std::move(then));
}

void TLED_Trans::send_async(std::string dest, TBytes data, TSendKind kind, QObject* context,
                            std::function<void(bool)> done) {
    thread_->request<bool>(
        [this, dest = std::move(dest), data = std::move(data), kind] {
            return dest.empty() ? send_data_ex(data) : send_data_to(dest, data, kind);
        },
        context, std::move(done));
}

// ---------------------------------------------------------------- blocking

bool TLED_Trans::start(const std::string& params) {
    bool ok = false;
    // call waits for the job, so ok is written before it is read; it stays false when the thread
    // has ended and the job never ran.
    thread_->call([&] { ok = start_on_thread(params); });
    return ok;
}

void TLED_Trans::stop() {
    thread_->call([this] { stop_ex(); });
}

bool TLED_Trans::set_param(const std::string& params) {
    auto j = js_parse(params);
    // Unlike start, parsed text that is not a JSON object is refused here.
    if (!j || !j->is_object()) return false;
    bool ok = false;
    thread_->call([&] { ok = start_ex(*j); });
    return ok;
}

void TLED_Trans::change_param_dest(const std::string& params) {
    auto j = js_parse(params);
    if (!j) return;
    thread_->call([&] { change_param_dest_ex(*j); });
}

bool TLED_Trans::send_data(const TBytes& data) {
    bool ok = false;
    thread_->call([&] { ok = send_data_ex(data); });
    return ok;
}

// ---------------------------------------------------------------- arrivals

void TLED_Trans::set_sink(TArrivalSink sink) {
    std::lock_guard<std::mutex> g(sink_m_);
    sink_ = std::move(sink);
}

void TLED_Trans::on_data_rev(TBytes&& data, const std::string& addr) {
    const uint64_t n = ++rev_count_;
    log_trace("rev bin:", addr, data.size(), n);
    // Delivering under sink_m_ means set_sink(nullptr) waits out a delivery in progress, and no
    // later arrival reaches the old sink.
    std::lock_guard<std::mutex> g(sink_m_);
    if (!sink_) return;
    sink_(TData_rev_dev{addr, std::move(data)});
}

}  // namespace sd
