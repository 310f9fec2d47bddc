/*
 * Runs a send-and-acknowledge engine over a TLED_Trans link with four worker threads: a sender
 * draining the send queue, a receiver parsing arrivals, a sweep for time-outs and resends, and a
 * periodic scan. add_task_send stores a message as a TTask_data under its first counter value and
 * queues one TTaskInfo per device in progress_. The sender sends one frame per entry, marks it
 * waiting and indexes it by source address and echoed 16-bit number. The receiver buffers bytes
 * per source address in conns_ and splits them with the parser. It then matches each reply through
 * the index to advance, resend or finish an entry, reporting results through the result callback.
 * m_ guards the tasks, progress and index, while conn_m_, stats_m_ and result_m_ guard the
 * connections, counters and callback.
 */
#include "device/transport/task_engine.h"

#include "base/log.h"
#include "device/protocol/front.h"

#include <algorithm>
#include <exception>
#include <set>

namespace sd {

namespace {

// Ranges [a, a+na) and [b, b+nb) of echoed 16-bit numbers share a value.
bool overlap16(uint32_t a, uint64_t na, uint32_t b, uint64_t nb) {
    // Distances are taken modulo 65536. Example: a=65534 with na=4 covers 65534, 65535, 0 and 1;
    // b=1 gives d1=3, which is below 4, so the ranges overlap.
    const uint32_t d1 = (b - a) & 0xFFFFu;
    const uint32_t d2 = (a - b) & 0xFFFFu;
    return d1 < na || d2 < nb;
}

// An undecodable frame is dropped unless its error text answers a frame.
bool answers_a_frame(const std::string& ret) {
    auto j = js_parse(ret);
    // Only an error whose code equals kErrRejectedReply counts as answering a frame.
    return j && j->is_object() && js_int(*j, "ack.errCode") == kErrRejectedReply;
}

// The reported sno is the application's task number, not the frame counter.
std::string timeout_text(uint32_t sno, const std::string& id_dev) {
    json j = json::object();
    j["ack"]["cmd"] = "timeout";
    j["sno"] = sno;
    j["id_dev"] = id_dev;
    return js_dump(j);
}

}  // namespace

TThread_DataDeal::TThread_DataDeal(std::shared_ptr<IEngineClock> clock) : clock_(std::move(clock)) {}

// Stopping here ends the worker threads before the members they use are destroyed.
TThread_DataDeal::~TThread_DataDeal() { stop_engine(); }

void TThread_DataDeal::set_link(std::shared_ptr<TLED_Trans> link) { link_ = std::move(link); }
void TThread_DataDeal::set_parser(TParseBin parse) { parse_ = std::move(parse); }
void TThread_DataDeal::set_ready_send(TReadySend fn) { ready_send_ = std::move(fn); }
void TThread_DataDeal::set_result(TResultFn fn) {
    std::lock_guard<std::mutex> g(result_m_);
    result_ = std::move(fn);
}
void TThread_DataDeal::set_scan(TScanFn fn, TBytes scan_frame) {
    scan_ = std::move(fn);
    scan_frame_ = std::move(scan_frame);
}

// The time-out has a floor of kMinTimeOutMs, and the gap has a cap of kMaxGapMs.
void TThread_DataDeal::set_time_out(uint32_t ms) { time_out_ms_ = std::max(ms, kMinTimeOutMs); }
void TThread_DataDeal::set_gap(uint32_t ms) { gap_ms_ = std::min(ms, kMaxGapMs); }
// Before the engine starts, the period is only stored; start_engine passes it on when it creates
// the thread.
void TThread_DataDeal::set_sweep_period(uint32_t ms) {
    sweep_ms_ = std::max(ms, kMinSweepMs);
    if (th_timeout_ && running_) th_timeout_->set_period(int(sweep_ms_));
}
void TThread_DataDeal::set_scan_interval(uint32_t ms) {
    scan_ms_ = std::max(ms, kMinScanMs);
    if (th_scan_ && running_) th_scan_->set_period(int(scan_ms_));
}

// ---------------------------------------------------------------- lifecycle

void TThread_DataDeal::start_engine() {
    // A second start while running does nothing.
    if (running_) return;
    stopping_ = false;
    {
        std::lock_guard<std::mutex> g(result_m_);
        results_closed_ = false;
    }
    // The sink is set before the threads exist. Until running_ is true, wake_receiver does
    // nothing, so early arrivals wait in rev_q_ until the wake at the end of this method.
    if (link_) link_->set_sink([this](TData_rev_dev&& r) { push_arrival(std::move(r)); });
    // The send and receive threads get -1 and are woken through CallEvent; the sweep and scan
    // threads get the configured periods.
    th_send_ = std::make_unique<TThread_ex>("task_send", -1, [this](TThread_ex&) { exec_task_send(); });
    th_rev_ = std::make_unique<TThread_ex>("deal_rev", -1, [this](TThread_ex&) { exec_deal_rev(); });
    th_timeout_ = std::make_unique<TThread_ex>("task_timeout", int(sweep_ms_.load()),
                                               [this](TThread_ex&) { exec_check_task_timeout(); });
    th_scan_ = std::make_unique<TThread_ex>("scan_auto", int(scan_ms_.load()),
                                            [this](TThread_ex&) { exec_scan_auto(); });
    // Set before the threads start, so wakes issued from their first runs take effect.
    running_ = true;
    th_send_->start();
    th_rev_->start();
    th_timeout_->start();
    th_scan_->start();
    // Work queued before the start goes out now.
    wake_sender();
    wake_receiver();
}

void TThread_DataDeal::stop_engine() {
    // Set first: the sender loop checks it, pause passes it to the clock, and add_task_send
    // refuses new work while the engine is still running.
    stopping_ = true;
    {
        // From here on nothing is reported.
        std::lock_guard<std::mutex> g(result_m_);
        // Taken under result_m_, so a report already in progress finishes before this line and
        // later reports see the flag.
        results_closed_ = true;
    }
    // Senders first, so nothing new goes out ...
    for (auto* th : {th_send_.get(), th_scan_.get(), th_timeout_.get()})
        if (th) th->terminate();
    // All three threads are asked to stop before any is waited for, so they wind down together.
    for (auto* th : {th_send_.get(), th_scan_.get(), th_timeout_.get()})
        if (th) th->wait();
    // ... then the link, so nothing new comes in (the stop itself is not
    // waited for: this may run on the user-interface thread) ...
    if (link_) {
        // Clearing the sink stops new arrivals from being queued. stop_async is used only when the
        // engine had been started.
        link_->set_sink(nullptr);
        if (running_) link_->stop_async();
    }
    // ... then the receiver.
    if (th_rev_) {
        th_rev_->terminate();
        th_rev_->wait();
    }
    running_ = false;
    {
        std::lock_guard<std::mutex> g(m_);
        // Entries are marked done before the tables are cleared, so any entry still referenced
        // elsewhere reads as finished.
        for (auto& kv : progress_) kv.second->state = TTaskInfo::State::done;
        progress_.clear();
        index_.clear();
        tasks_.clear();
    }
    // The queues are cleared only after every worker thread has been waited for.
    send_q_.clear();
    rev_q_.clear();
    {
        std::lock_guard<std::mutex> g(conn_m_);
        conns_.clear();
    }
}

// ---------------------------------------------------------------- helpers

std::string TThread_DataDeal::make_key(uint32_t sno, const std::string& id) {
    // Example: sno 100 and id "A" give "100_A".
    return std::to_string(sno) + "_" + id;
}

std::string TThread_DataDeal::index_key(const std::string& addr, uint16_t sno16) {
    // Example: address text P and number 7 give "P#7". The address "*" is used for broadcast
    // sends.
    return addr + "#" + std::to_string(sno16);
}

// The state is always reset to queued, but the entry is pushed only when not already queued;
// exec_task_send clears in_queue when it pops the entry.
void TThread_DataDeal::enqueue_locked(const PInfo& e) {
    e->state = TTaskInfo::State::queued;
    if (e->in_queue) return;  // never twice in the queue
    e->in_queue = true;
    send_q_.push(e);
}

void TThread_DataDeal::index_add_locked(const PInfo& e) {
    // Removing the old key first keeps each entry in the index at most once.
    index_remove_locked(e);
    e->index_key = index_key(e->FAddr, e->sno16());
    index_.emplace(e->index_key, e);
}

void TThread_DataDeal::index_remove_locked(const PInfo& e) {
    if (e->index_key.empty()) return;
    // Several entries may share a key, so only the element pointing to this entry is erased.
    auto range = index_.equal_range(e->index_key);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == e) {
            index_.erase(it);
            break;
        }
    }
    e->index_key.clear();
}

// The callback runs under result_m_, so stop_engine's close waits for a running report. An
// exception from the callback is logged and the remaining results are still reported.
void TThread_DataDeal::report(std::vector<Result>& results) {
    if (results.empty()) return;
    std::lock_guard<std::mutex> g(result_m_);
    // Results are dropped when reporting is closed or no callback is set.
    if (results_closed_ || !result_) return;
    for (auto& r : results) {
        {
            std::lock_guard<std::mutex> s(stats_m_);
            ++stats_.results;
        }
        try {
            result_(r.id_dev, r.ret, r.code);
        } catch (const std::exception& ex) {
            log_write("----except result callback:", ex.what());
        } catch (...) {
            log_write("----except result callback");
        }
    }
}

void TThread_DataDeal::pause(uint32_t ms) {
    if (ms == 0) return;
    clock_->sleep_ms(ms, stopping_);
}

void TThread_DataDeal::wake_sender() {
    if (th_send_ && running_) th_send_->CallEvent();
}

void TThread_DataDeal::wake_receiver() {
    if (th_rev_ && running_) th_rev_->CallEvent();
}

// ---------------------------------------------------------------- queueing

bool TThread_DataDeal::add_task_send(const TBytes& data, uint32_t sno_task, uint32_t sno_data, uint32_t count_pkt,
                                     const std::string& ids_dev) {
    // Ids: split at commas exactly; empty and repeated ids are dropped.
    std::vector<std::string> ids;
    std::set<std::string> seen;
    size_t start = 0;
    // The <= lets a trailing comma produce an empty final piece, which is then dropped. Example:
    // "A,,B,A" yields A and B.
    while (start <= ids_dev.size()) {
        size_t comma = ids_dev.find(',', start);
        if (comma == std::string::npos) comma = ids_dev.size();
        std::string id = ids_dev.substr(start, comma - start);
        if (!id.empty() && seen.insert(id).second) ids.push_back(std::move(id));
        start = comma + 1;
    }
    if (ids.empty()) {
        log_trace("add_task_send: no device ids");
        return false;
    }
    auto task = std::make_shared<TTask_data>();
    // A malformed list, or a frame count that differs from count_pkt, refuses the whole message.
    if (!TTask_data::split_frames(data, task->frames) || task->frames.size() != count_pkt) {
        log_write("add_task_send: frame count does not match the packet list", count_pkt, task->frames.size());
        return false;
    }
    task->FSno_sender = sno_task;
    task->FSno = sno_data;
    // The packet list is stored once and shared by every device entry of the message.
    task->FData = std::make_shared<const TBytes>(data);
    task->FlstIds_dev = ids;
    {
        std::lock_guard<std::mutex> g(m_);
        // Refused only while a running engine is stopping. Before start_engine, tasks queue up and
        // go out when it runs.
        if (stopping_ && running_) return false;
        // A message still in flight that shares echoed numbers with this one
        // and one of its devices would make replies ambiguous: refuse.
        for (auto& kv : tasks_) {
            auto& t = kv.second;
            // tasks_ is keyed by the first counter value, so an equal value clashes whatever the
            // devices.
            bool clash = kv.first == sno_data;
            // Example: a message in flight with numbers 10..12 still owed by A refuses a new
            // one-frame message 12 for A but accepts it for B.
            if (!clash && overlap16(t->FSno, t->frames.size(), sno_data, count_pkt))
                for (auto& id : ids)
                    if (t->has_dev(id)) {
                        clash = true;
                        break;
                    }
            if (clash) {
                log_write("add_task_send: refused, number in use", sno_data, "task", sno_task);
                return false;
            }
        }
        log_trace("----GMap_task_data add", sno_task);
        tasks_[sno_data] = task;
        const uint64_t t = now();
        for (auto& id : ids) {
            auto e = std::make_shared<TTaskInfo>();
            e->FSno = sno_data;
            e->FTs = t;
            e->FIndex_pkt = 0;
            e->FCount_pkt = count_pkt;
            e->FId_dev = id;
            e->FCount_resend = kResends;
            e->key = make_key(sno_data, id);
            log_trace("----GMapTask add", e->key);
            progress_[e->key] = e;
            // Queued under m_; the sender is woken only after the lock is released.
            enqueue_locked(e);
        }
    }
    wake_sender();
    return true;
}

void TThread_DataDeal::push_arrival(TData_rev_dev&& rev) {
    // A refused push drops the arrival and counts it.
    if (!rev_q_.push(std::move(rev))) {
        std::lock_guard<std::mutex> s(stats_m_);
        ++stats_.arrivals_dropped;
        return;
    }
    wake_receiver();
}

// ---------------------------------------------------------------- sending

size_t TThread_DataDeal::exec_task_send(size_t max_frames) {
    // Handles at most max_frames entries per call, stopping early when the queue is empty or the
    // engine is stopping.
    size_t n = 0;
    while (n < max_frames && !stopping_) {
        auto popped = send_q_.pop();
        if (!popped) break;
        PInfo e = std::move(*popped);
        ++n;
        std::shared_ptr<const TBytes> data;
        std::pair<size_t, size_t> span;
        std::string id;
        {
            std::lock_guard<std::mutex> g(m_);
            // Cleared first so that a later enqueue_locked can push the entry again.
            e->in_queue = false;
            // An entry that was settled, stopped or re-marked since it was queued is skipped.
            if (e->state != TTaskInfo::State::queued) continue;
            auto t = tasks_.find(e->FSno);
            // Marked waiting with a fresh timestamp, so the sweep uses up its resends and then
            // reports a time-out.
            if (t == tasks_.end() || e->FIndex_pkt >= e->FCount_pkt || e->FIndex_pkt >= t->second->frames.size()) {
                // Nothing to send; the sweep ends the entry.
                e->state = TTaskInfo::State::waiting;
                e->FTs = now();
                continue;
            }
            data = t->second->FData;
            span = t->second->frames[e->FIndex_pkt];
            id = e->FId_dev;
            // Marks the unlocked stretch below; a settle or stop meanwhile changes the state, and
            // the later check catches it.
            e->state = TTaskInfo::State::sending;
        }
        std::string dest;
        int status = 0;
        try {
            // ready_send_ fills dest and returns a status, where a negative value means refused.
            // Only std::exception is caught here.
            if (ready_send_) status = ready_send_(id, dest);
        } catch (const std::exception& ex) {
            log_write("send_dev err!", ex.what());
            status = -1;
        }
        std::string addr;
        if (status < 0)
            log_trace("----GFunc_ready_send failed:", id);
        else if (link_)
            addr = link_->source_of(dest);
        const bool can_send = status >= 0 && link_ && !addr.empty();
        {
            std::lock_guard<std::mutex> g(m_);
            if (e->state != TTaskInfo::State::sending) continue;  // released meanwhile
            // The wait for the reply starts now, when the frame really goes out.
            e->state = TTaskInfo::State::waiting;
            e->FTs = now();
            e->FAddr = addr;
            // Indexed before the frame goes out, so a fast reply already finds it. An entry that
            // cannot be sent stays unindexed and is handled by the sweep.
            if (can_send) index_add_locked(e);
        }
        bool ok = false;
        if (can_send) {
            try {
                TBytes frame(data->begin() + long(span.first), data->begin() + long(span.first + span.second));
                // A failed send is not undone: the entry keeps waiting, and the sweep resends it
                // or times it out.
                ok = link_->send_data_to(dest, frame, TSendKind::task);
            } catch (const std::exception& ex) {
                log_write("send_dev err!", ex.what());
            }
            // Any send attempt postpones the automatic scan by one time-out.
            next_scan_ms_ = now() + time_out_ms_;
        }
        {
            std::lock_guard<std::mutex> s(stats_m_);
            if (ok)
                ++stats_.frames_sent;
            else
                ++stats_.refused_sends;
        }
        // The gap follows every attempt, including refused ones.
        pause(gap_ms_);
    }
    return n;
}

// ---------------------------------------------------------------- receiving

size_t TThread_DataDeal::exec_deal_rev(size_t max_arrivals) {
    size_t n = 0;
    while (n < max_arrivals) {
        auto popped = rev_q_.pop();
        if (!popped) break;
        ++n;
        TData_rev_dev rev = std::move(*popped);
        {
            std::lock_guard<std::mutex> s(stats_m_);
            ++stats_.arrivals;
        }
        std::vector<std::string> msgs;
        {
            std::lock_guard<std::mutex> g(conn_m_);
            // A connection record is created on the first arrival from an address.
            TConn_dev& c = conns_[rev.FParam];
            c.FParam = rev.FParam;
            const uint64_t t = now();
            // Bytes shortly after earlier ones may complete a frame; after a
            // pause the old leftover is stale.
            if (!c.FData_last.empty() && t < c.FTs + time_out_ms_)
                c.FData_last.insert(c.FData_last.end(), rev.FData.begin(), rev.FData.end());
            else
                c.FData_last = std::move(rev.FData);
            c.FTs = t;
            // Past kMaxLeftover bytes, only the newest kKeepLeftover bytes are kept.
            if (c.FData_last.size() > kMaxLeftover) drop_head(c.FData_last, c.FData_last.size() - kKeepLeftover);
            if (parse_) {
                // Each call must consume bytes; one that does not ends the loop
                // (and the leftover, which would otherwise be read again).
                size_t guard = c.FData_last.size() + 1;
                while (!c.FData_last.empty() && guard-- > 0) {
                    const size_t before = c.FData_last.size();
                    std::string ret;
                    const uint8_t code = parse_(c.FData_last, ret);
                    if (code == kParseNothing) break;
                    // Heartbeats and empty texts are discarded, as are undecodable frames whose
                    // error text does not answer a frame.
                    if (code != kParseHeartbeat && !ret.empty() &&
                        (code != kParseUndecodable || answers_a_frame(ret)))
                        msgs.push_back(std::move(ret));
                    if (c.FData_last.size() >= before) {
                        c.FData_last.clear();
                        break;
                    }
                }
            }
        }
        // Runs after conn_m_ is released, because deal_ret and conn_id lock conn_m_ themselves.
        for (auto& m : msgs) deal_ret(m, rev.FParam);
    }
    return n;
}

void TThread_DataDeal::deal_ret(const std::string& ret, const std::string& param) {
    uint64_t counter;
    {
        std::lock_guard<std::mutex> s(stats_m_);
        // The counter only tags the trace line.
        counter = ++rev_counter_;
    }
    log_trace("deal_ret:", param, ret, counter);
    auto parsed = js_parse(ret);
    // Text that is not a JSON object, or has no "ack" object, is only logged.
    if (!parsed || !parsed->is_object()) {
        log_write("----cmd data!!!", ret);
        return;
    }
    json& j = *parsed;
    const json* ack = js_get(j, "ack");
    if (!ack || !ack->is_object()) {
        log_write("----cmd data!!!", ret);
        return;
    }
    std::vector<Result> results;
    // Device information teaches the connection its device, whether a scan
    // or a "get dev_info" task asked for it; a task's reply then also
    // completes that task below.
    const bool dev_info = ack->contains("dev_info");
    if (dev_info) {
        json info = (*ack)["dev_info"];
        // A dev_info that is not an object drops the whole reply, including any task match.
        if (!info.is_object()) return;
        const std::string id = js_str(info, "id_dev");
        {
            std::lock_guard<std::mutex> g(conn_m_);
            TConn_dev& c = conns_[param];
            c.FParam = param;
            if (id != c.FId_dev) {
                // When the address reports a different device, the previous id goes out as
                // id_dev_old.
                if (!c.FId_dev.empty()) info["id_dev_old"] = c.FId_dev;
                c.FId_dev = id;
            }
        }
        info["param"] = param;
        // Device information is reported with an empty device id and kResultDone.
        results.push_back({"", js_dump(info), kResultDone});
    }

    const uint16_t sno16 = uint16_t(js_int(j, "sno") & 0xFFFF);
    // Read before m_ is taken, so conn_m_ and m_ are not held together here.
    const std::string cid = conn_id(param);
    bool wake = false;
    {
        std::lock_guard<std::mutex> g(m_);
        if (PInfo e = match_locked(param, sno16, cid))
            wake = settle_locked(e, j, ret, results);
        else if (!dev_info) {  // a scan reply is not waited for
            log_trace("invalid ack:", std::to_string(sno16) + "_" + cid, param);
            std::lock_guard<std::mutex> s(stats_m_);
            ++stats_.invalid_acks;
        }
    }
    // The wake and the report happen after m_ is released.
    if (wake) wake_sender();
    report(results);
}

// Example: entries for A and B wait on the same address and number; cid B returns B, and an
// unknown cid returns the first one found.
TThread_DataDeal::PInfo TThread_DataDeal::match_locked(const std::string& param, uint16_t sno16,
                                                       const std::string& cid) const {
    // Only an entry waiting for this number from this very address matches.
    PInfo e;
    auto range = index_.equal_range(index_key(param, sno16));
    for (auto it = range.first; it != range.second; ++it) {
        if (!e) e = it->second;
        if (it->second->FId_dev == cid) return it->second;
    }
    // The broadcast lookup runs only when no entry waits on this address and the address has a
    // known device.
    if (!e && !cid.empty()) {
        // Frames sent to a broadcast address (broadcast mode) match by the
        // device id last reported from this address.
        auto any = index_.equal_range(index_key("*", sno16));
        for (auto it = any.first; it != any.second; ++it)
            if (it->second->FId_dev == cid) return it->second;
    }
    return e;
}

bool TThread_DataDeal::settle_locked(const PInfo& e, json& j, const std::string& ret, std::vector<Result>& results) {
    // Unindexed at once, so a duplicate reply no longer matches.
    e->FTs = now();
    index_remove_locked(e);
    const std::string id = e->FId_dev;
    const json* st = js_get(j, "ack.cmd");
    bool final = false;
    bool wake = false;
    int code = kResultDone;
    if (st && js_as_str(*st) != "ok") {
        log_trace(ret);
        // Resends one frame again and reports nothing. The true result wakes the sender.
        if (js_int(j, "ack.errCode") == kAckChecksumErr && e->FCount_resend > 0) {
            // The device found a checksum error: the same frame again, no result.
            --e->FCount_resend;
            log_trace("----resend task as checksum err:", e->key, e->FCount_resend);
            enqueue_locked(e);
            std::lock_guard<std::mutex> s(stats_m_);
            ++stats_.resends;
            return true;
        }
        // Any other error finishes the entry with kResultDevErr.
        code = kResultDevErr;
        final = true;
    } else if (st) {
        ++e->FIndex_pkt;
        if (e->FIndex_pkt < e->FCount_pkt) {
            progress_.erase(e->key);
            // Example: with 4 frames, the first ok gives index 1 and progress 25. With 200 frames,
            // 1 * 100 / 200 is 0, raised to 1.
            int progress = int(uint64_t(e->FIndex_pkt) * 100 / e->FCount_pkt);
            if (progress < 1) progress = 1;
            j["ack"]["process"] = progress;
            log_trace("process:", e->FIndex_pkt, e->FCount_pkt, progress);
            // The key follows the counter of the next frame, for example from "100_A" to "101_A".
            e->key = make_key(e->FSno + e->FIndex_pkt, id);
            progress_[e->key] = e;
            // Each frame starts with the full number of resends.
            e->FCount_resend = kResends;
            enqueue_locked(e);
            wake = true;
            code = progress;
        } else {
            final = true;
        }
    } else {
        // A reply with no ack.cmd is read-back data, which finishes the entry.
        final = true;  // read-back data
    }
    auto t = tasks_.find(e->FSno);
    if (t != tasks_.end()) {
        // The reply's sno is replaced by the application's task number before reporting.
        j["sno"] = t->second->FSno_sender;
        if (final) {
            t->second->remove_dev(id);
            // The task record goes away once its last device has finished.
            if (t->second->count_dev() == 0) tasks_.erase(t);
        }
        // A result is reported only while the task record still exists.
        results.push_back({id, js_dump(j), code});
    }
    if (final) {
        progress_.erase(e->key);
        // Done makes any queued copy of the entry be skipped by the sender.
        e->state = TTaskInfo::State::done;
    }
    return wake;
}

// ---------------------------------------------------------------- time-outs and scan

void TThread_DataDeal::exec_check_task_timeout() {
    std::vector<Result> results;
    bool wake = false;
    {
        std::lock_guard<std::mutex> g(m_);
        const uint64_t t = now();
        const uint64_t to = time_out_ms_;
        std::vector<PInfo> expired;
        for (auto& kv : progress_) {
            const PInfo& e = kv.second;
            // Entries not yet sent are not waiting for anything.
            if (e->state != TTaskInfo::State::waiting || e->FTs + to >= t) continue;
            // A resend unindexes and requeues the entry; its timestamp is refreshed when the frame
            // goes out again.
            if (e->FCount_resend > 0) {
                --e->FCount_resend;
                log_trace("----resend task:", e->key, e->FCount_resend);
                index_remove_locked(e);
                enqueue_locked(e);
                wake = true;
                std::lock_guard<std::mutex> s(stats_m_);
                ++stats_.resends;
            } else {
                // Expired entries are collected here and erased after the loop, because erasing
                // from progress_ while iterating it would break the iteration.
                expired.push_back(e);
            }
        }
        for (auto& e : expired) {
            index_remove_locked(e);
            progress_.erase(e->key);
            e->state = TTaskInfo::State::done;
            auto it = tasks_.find(e->FSno);
            // An entry whose task record is gone is dropped without a result.
            if (it == tasks_.end()) continue;
            it->second->remove_dev(e->FId_dev);
            results.push_back({e->FId_dev, timeout_text(it->second->FSno_sender, e->FId_dev), kResultTimeout});
            {
                std::lock_guard<std::mutex> s(stats_m_);
                ++stats_.timeouts;
            }
            if (it->second->count_dev() == 0) tasks_.erase(it);
        }
    }
    if (wake) wake_sender();
    report(results);
}

// Skipped when there is no scan function or frame, when frames are queued, or within one time-out
// after the last send. It returns true when the scan ran, even if the scan threw.
bool TThread_DataDeal::exec_scan_auto() {
    if (!scan_ || scan_frame_.empty()) return false;
    if (!send_q_.empty()) return false;
    if (now() < next_scan_ms_) return false;
    try {
        scan_(scan_frame_);
    } catch (const std::exception& ex) {
        log_write("----except scan:", ex.what());
    }
    return true;
}

// ---------------------------------------------------------------- statistics

TEngineStats TThread_DataDeal::stats() const {
    std::lock_guard<std::mutex> s(stats_m_);
    // Returns a copy of the counters taken under their lock.
    return stats_;
}

size_t TThread_DataDeal::task_count() const {
    std::lock_guard<std::mutex> g(m_);
    return tasks_.size();
}

size_t TThread_DataDeal::progress_count() const {
    std::lock_guard<std::mutex> g(m_);
    return progress_.size();
}

// A snapshot of the keys; later changes to progress_ do not affect it.
std::vector<std::string> TThread_DataDeal::progress_keys() const {
    std::lock_guard<std::mutex> g(m_);
    std::vector<std::string> out;
    for (auto& kv : progress_) out.push_back(kv.first);
    return out;
}

// An unknown address, or one that has not reported a device, gives an empty id.
std::string TThread_DataDeal::conn_id(const std::string& param) const {
    std::lock_guard<std::mutex> g(conn_m_);
    auto it = conns_.find(param);
    return it == conns_.end() ? std::string() : it->second.FId_dev;
}

size_t TThread_DataDeal::conn_count() const {
    std::lock_guard<std::mutex> g(conn_m_);
    return conns_.size();
}

}  // namespace sd
