#pragma once
// One message at a time through the task engine for many devices: the jobs
// waiting, the current one, its devices still without a final result, and a
// guard that ends a job whose results never came (every device ends by itself
// in the engine; the guard only bounds a hang). The owner feeds the engine's
// device results in and is told how each unanswered device and each job ended.
//
// Job: any type with `std::vector<std::string> ids`, `TEncoded enc` and
// `uint32_t engine_sno() const`.

#include "device/protocol/front.h"
#include "device/transport/link_setup.h"
#include "device/transport/task_engine.h"

#include <QTimer>
#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace sd {

template <class Job>
class TEngineJobs {
public:
    // A device of the job ended without an answer: code kResultDevErr when
    // the engine refused the message, kResultTimeout when the guard fired.
    using Unanswered = std::function<void(const Job&, const std::string& id, int code)>;
    using Finished = std::function<void(const Job&)>;

    TEngineJobs(TTransSetup& setup, int time_out_ms, Unanswered unanswered, Finished finished = {})
        : setup_(setup), time_out_ms_(time_out_ms), unanswered_(std::move(unanswered)), finished_(std::move(finished)) {
        guard_.setSingleShot(true);
        QObject::connect(&guard_, &QTimer::timeout, [this] {
            if (!current_) return;
            const std::set<std::string> left = open_;
            for (const std::string& id : left) unanswered_(*current_, id, kResultTimeout);
            finish();
        });
    }

    TEngineJobs(const TEngineJobs&) = delete;
    TEngineJobs& operator=(const TEngineJobs&) = delete;

    void add(Job job) {
        jobs_.push_back(std::move(job));
        if (!current_) start_next();
    }

    // The current job when the device is one of its devices still open.
    const Job* open_job(const std::string& id) const { return current_ && open_.count(id) ? &*current_ : nullptr; }
    // The device's final result arrived.
    void settled(const std::string& id) { open_.erase(id); }
    // After a batch of results: the next job once every device of this one ended.
    void check_done() {
        if (current_ && open_.empty()) finish();
    }

private:
    void start_next() {
        if (current_ || jobs_.empty()) return;
        current_ = std::move(jobs_.front());
        jobs_.pop_front();
        open_ = std::set<std::string>(current_->ids.begin(), current_->ids.end());
        std::string ids;
        for (const std::string& id : current_->ids) ids += (ids.empty() ? "" : ",") + id;
        const TEncoded& e = current_->enc;
        if (!setup_.engine() || !setup_.engine()->add_task_send(e.frames, current_->engine_sno(), e.first, e.count, ids)) {
            for (const std::string& id : current_->ids) unanswered_(*current_, id, kResultDevErr);
            return finish();
        }
        const int64_t per = int64_t(time_out_ms_) + 3000 + 10;
        guard_.start(int(std::min<int64_t>(int64_t(e.count) * 5 * per * (int64_t(current_->ids.size()) / 50 + 1) + 10000,
                                           24 * 3600 * 1000)));
    }

    void finish() {
        guard_.stop();
        if (current_ && finished_) finished_(*current_);
        current_.reset();
        open_.clear();
        start_next();
    }

    TTransSetup& setup_;
    int time_out_ms_;
    Unanswered unanswered_;
    Finished finished_;
    std::deque<Job> jobs_;
    std::optional<Job> current_;
    std::set<std::string> open_;
    QTimer guard_;
};

}  // namespace sd
