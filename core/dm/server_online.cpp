// Online states and program counts of the organisation's devices. In server
// mode every request waits with events running, so a refresh asked for while
// one runs (the refresh button, a result) joins the running one instead of
// starting requests inside it.

#include "base/log.h"
#include "core/dm/dm.h"
#include "core/dm/relay_session.h"
#include "core/push/count_pro.h"
#include "core/push/online_refresh.h"
#include "core/tree/org_tree.h"
#include "server/reports/interface_reports.h"
#include "server/web/interface_web.h"

namespace sd {

bool TDM::refresh_online(std::function<void(int)> done) {
    if (online_running_) {
        if (done) online_waiters_.push_back(std::move(done));
        return true;
    }
    if (FType_trans == kTransRelay) {
        if (!relay_->refresh_online([this](int count) { finish_online(count); })) return false;
        online_running_ = true;
        Fstate_refresh_online = 1;
        if (done) online_waiters_.push_back(std::move(done));
        return true;
    }
    if (FType_trans != kTransServer) return false;
    online_running_ = true;
    Fstate_refresh_online = 1;
    if (done) online_waiters_.push_back(std::move(done));
    try {
        refresh_online_from_svr_dev({});
        refresh_count_pro({});
    } catch (const std::exception& e) {
        log_write("----except refresh_online", e.what());
    }
    emit tree_changed();
    finish_online(int(js_int(tree_->root().attrs, "count_online")));
    return true;
}

void TDM::finish_online(int count) {
    Fstate_refresh_online = 0;
    online_running_ = false;
    // Callers told last: one of them may start the next refresh.
    std::vector<std::function<void(int)>> waiters;
    waiters.swap(online_waiters_);
    for (auto& w : waiters) w(count);
}

int TDM::refresh_online_from_svr_dev(const std::string& ids) {
    TOnlineQueries q;
    q.dev_cur = [this](const std::string& piece) -> std::optional<json> {
        if (!reports_) return std::nullopt;
        return reports_->query_dev_cur(QString::fromStdString(piece));
    };
    q.dev_online = [this](const std::string& piece) { return FWeb->query_dev_online(QString::fromStdString(piece)); };
    const TOnlineResult r = sd::refresh_online_from_svr_dev(*tree_, ids, q, FOnline_piece);
    if (r.failed || r.stale)
        log_write("refresh_online:", r.pieces, "pieces,", r.failed, "failed,", r.stale, "answers older than the tree");
    return r.online;
}

int TDM::refresh_count_pro(const std::string& ids) {
    if (FType_trans != kTransServer) return 0;
    return sd::refresh_count_pro(*tree_, ids, [this](const std::string& batch) {
        return FWeb->get_list_count_pgm_dev(QString::fromStdString(batch));
    });
}

}  // namespace sd
