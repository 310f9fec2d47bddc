// Offline by silence in the local modes: a device that has not answered for
// three scan intervals and one engine time-out goes offline.

#include "core/send/task_sender.h"

#include "base/datetime.h"
#include "base/log.h"
#include "core/tree/org_tree.h"
#include "device/transport/link_setup.h"

#include <QDateTime>
#include <QObject>

namespace sd {

int64_t TTaskSender::offline_cutoff() const {
    TThread_DataDeal* engine = setup_ ? setup_->engine() : nullptr;
    const int64_t scan = engine ? engine->scan_interval() : TThread_DataDeal::kDefaultScanMs;
    const int64_t time_out = engine ? engine->time_out() : TThread_DataDeal::kDefaultTimeOutMs;
    return (now_local_ms() - 3 * scan - time_out) / 1000;
}

int TTaskSender::check_local_dev_timeout() {
    const int64_t cutoff = offline_cutoff();
    int changed = 0;
    std::function<void(TNode&)> walk = [&](TNode& n) {
        for (auto& c : n.childs) {
            json& a = c->attrs;
            if (js_int(a, "type", -1) == kNodeDev && js_int(a, "bOnline") != 0 && js_int(a, "ts") < cutoff) {
                a["bOnline"] = 0;
                log_trace("--------dev offline:", js_dump(a), cutoff,
                          QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss")));
                ++changed;
            }
            walk(*c);
        }
    };
    walk(tree_.root());
    if (changed && on_dev_changed_) on_dev_changed_();
    return changed;
}

void TTaskSender::scan_dev_auto() {
    // On the scan worker: the tree belongs to the core's thread.
    post([this] { check_local_dev_timeout(); });
}

void TTaskSender::mark_dev_offline(const std::string& id_dev) {
    TNode* dev = tree_.get_dev_by_id(id_dev);
    if (!dev || js_int(dev->attrs, "bOnline") == 0) return;
    dev->attrs["bOnline"] = 0;
    if (on_dev_changed_) on_dev_changed_();
}

}  // namespace sd
