#include "core/send/task_sender.h"

#include "base/codepage.h"
#include "base/datetime.h"
#include "base/dialog.h"
#include "base/log.h"
#include "core/editor_run/led_editor_run.h"
#include "core/language/language.h"
#include "core/store/program_store.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "device/protocol/front.h"
#include "device/transport/link_setup.h"

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <unordered_map>
#include <vector>

namespace sd {

TTaskSender::TTaskSender(TTasks& tasks, TOrgTree& tree, TProgramStore& store, const TLanguage& lang, IDialog& dlg,
                         TSendSettings settings)
    : tasks_(tasks),
      tree_(tree),
      store_(store),
      lang_(lang),
      dlg_(dlg),
      settings_(settings),
      ctx_(std::make_unique<QObject>()),
      drain_posted_(std::make_shared<std::atomic<bool>>(false)) {
    snapshot_.refresh(tree_, settings_.mode);
}

TTaskSender::~TTaskSender() { attach(nullptr); }

QString TTaskSender::msg(const char* key, const char* zh) const {
    return lang_.get_message(QString::fromLatin1(key), QString::fromUtf8(zh));
}

int64_t TTaskSender::now_local_ms() const {
    if (clock_) return clock_();
    const QDateTime now = QDateTime::currentDateTime();
    return local_stamp(now) * 1000 + now.time().msec();
}

void TTaskSender::post(std::function<void()> fn) const {
    QMetaObject::invokeMethod(ctx_.get(), std::move(fn), Qt::QueuedConnection);
}

void TTaskSender::attach(TTransSetup* setup) {
    if (setup_ && setup_ != setup) {
        setup_->set_ready_send({});
        setup_->set_scan_tick({});
        setup_->set_port_unreachable({});
        setup_->results().set_notify({});
    }
    setup_ = setup;
    if (!setup_) return;
    setup_->set_ready_send([this](const std::string& id, std::string& dest) { return set_param_before_send(id, dest); });
    setup_->set_scan_tick([this] { scan_dev_auto(); });
    setup_->set_port_unreachable([this](const std::string& id) { post([this, id] { mark_dev_offline(id); }); });
    setup_->results().set_notify([this] { notify_results(); });
    tree_changed();
}

// ---------------------------------------------------------------- sending

bool TTaskSender::send_task(const std::string& key, const std::string& strData, int type_task_ex,
                            const std::string& param_show) {
    // A sending replaces the current tasks, which a running wait still reads.
    if (pump_waiting()) {
        log_write("send_task refused: a wait is running", key);
        return false;
    }
    const std::string id_task = tasks_.next_task_id();
    TNode* parent = tasks_.build_task_send(key, strData, type_task_ex, param_show, id_task);
    if (!parent) return false;
    if (on_show_task_cur_) on_show_task_cur_();
    bool ok = false;
    switch (settings_.mode) {
    case TTreeMode::relay: {
        auto doc = js_parse(strData);
        ok = doc && doc->is_object() && send_relay(id_task, std::move(*doc));
        break;
    }
    case TTreeMode::lan:
    case TTreeMode::serial: ok = send_task_local(id_task, strData); break;
    default: ok = true;  // the server sends
    }
    if (!ok) tasks_.fail_task(id_task);
    return ok;
}

bool TTaskSender::send_task_multi(const json& jsPgm) {
    if (pump_waiting()) {
        log_write("send_task_multi refused: a wait is running");
        return false;
    }
    const bool local = settings_.mode == TTreeMode::lan || settings_.mode == TTreeMode::serial;
    std::pair<std::string, std::string> kinds;
    if (local && settings_.protocol == 1) {
        kinds = tree_.check_dev_expend();
        if (!kinds.first.empty() && !kinds.second.empty()) {
            dlg_.show_info(msg("diff_dev_graphics", "含有不同图片处理模式的设备") + QStringLiteral("\ntc:") +
                           QString::fromStdString(kinds.first) + QStringLiteral("\ngy:") +
                           QString::fromStdString(kinds.second));
            return false;
        }
    }
    if (!tasks_.build_task_pgm(jsPgm)) return false;
    if (on_show_task_cur_) on_show_task_cur_();
    TNodeDoc* cur = tasks_.task_cur();
    if (!cur) return false;
    // The ids first: sending may pump events, and the parents are looked up again.
    std::vector<std::pair<std::string, std::string>> parents;  // task id, program id
    for (const auto& p : cur->root().childs) parents.emplace_back(p->id(), js_str(p->attrs, "id_pgm"));
    bool ok = !parents.empty();
    for (const auto& [id_task, id_pgm] : parents) {
        std::string data = store_.get_data_pgm(id_pgm, true);
        if (data.empty()) {
            tasks_.update_task(id_task, kTaskFailed, msg("abnormal_pgm", "节目数据异常").toStdString());
            ok = false;
            continue;
        }
        if (settings_.merge_rect && local) {
            const TNode* p = tasks_.task_cur() ? tasks_.task_cur()->find(id_task) : nullptr;
            const std::string merged =
                TLED_editor_run::merge_rect(data, QString::fromStdString(p ? js_str(p->attrs, "name") : ""));
            // A program the merge refuses goes as it is.
            if (!merged.empty()) data = merged;
            log_write("graphic_merge", data.size());
        }
        auto program = js_parse(data);
        if (!program || !program->is_object()) {
            tasks_.update_task(id_task, kTaskFailed, msg("abnormal_pgm", "节目数据异常").toStdString());
            ok = false;
            continue;
        }
        json doc = json::object();
        doc["pkts_program"] = std::move(*program);
        if (!kinds.first.empty()) {
            log_trace("------------------send_gif_src------------------");
            doc["pkts_program"]["property_pro"]["send_gif_src"] = 1;
        }
        if (settings_.type_audio != 0) {
            log_trace("type_audio", settings_.type_audio);
            doc["pkts_program"]["property_pro"]["type_audio"] = settings_.type_audio;
        }
        if (settings_.mode == TTreeMode::relay) {
            ok = send_relay(id_task, std::move(doc));
            if (ok) wait_finished(id_task);
        } else if (local) {
            ok = send_task_local(id_task, js_dump(doc));
        } else {
            return true;  // the server sends
        }
        // A sending that did not go out is no success for its devices.
        if (!ok) tasks_.fail_task(id_task);
    }
    return ok;
}

bool TTaskSender::send_task_local(const std::string& id_task, const std::string& strData, const TBytes& bin) {
    auto front = setup_ ? setup_->front() : nullptr;
    TThread_DataDeal* engine = setup_ ? setup_->engine() : nullptr;
    if (!front || !engine) {
        log_write("send_task_local: no link", id_task);
        return false;
    }
    TEncoded enc = front->parse_json(strData);
    if (!enc.ok()) {
        if (bin.empty()) {
            dlg_.show_warning(msg("abnormal_data_create", "创建数据异常!"));
            return false;
        }
        enc.frames = bin;
        enc.count = uint32_t(count_blocks(bin, 2));
    }
    char* end = nullptr;
    const unsigned long n = std::strtoul(id_task.c_str(), &end, 10);
    if (id_task.empty() || !end || *end) {
        log_write("send_task_local: task id is not a number", id_task);
        return false;
    }
    // The engine refuses an empty device list or a message still in flight:
    // that is a failed sending, not a queued one.
    if (!engine->add_task_send(enc.frames, uint32_t(n), enc.first, enc.count, tree_.ids_dev_checked())) {
        log_write("send_task_local: the engine refused task", id_task);
        return false;
    }
    return true;
}

bool TTaskSender::send_relay(const std::string& id_task, json doc) {
    auto link = setup_ ? setup_->link() : nullptr;
    if (!link) return false;
    doc["sno"] = std::strtoll(id_task.c_str(), nullptr, 10);
    doc["ids_dev"] = tree_.ids_dev_checked();
    const std::string text = to_codepage_utf8(js_dump(doc));
    auto state = std::make_shared<int>(-1);  // -1 pending, 0 failed, 1 sent
    link->send_async("", TBytes(text.begin(), text.end()), TSendKind::task, ctx_.get(),
                     [state](bool ok) { *state = ok ? 1 : 0; });
    TWaitOptions opt;
    opt.step_ms = std::min(settings_.wait_step_ms, 10);
    opt.limit_ms = std::max(settings_.relay_wait_ms, 1000);
    // Only the link's own answer ends this wait; the operator's cancel does not
    // leave a send unaccounted for.
    if (pump_wait([state] { return *state >= 0; }, {}, opt) == TWaitEnd::refused) return false;
    return *state == 1;
}

bool TTaskSender::wait_finished(const std::string& id_task) {
    TWaitOptions opt;
    opt.step_ms = settings_.wait_step_ms;
    opt.limit_ms = settings_.relay_wait_ms;
    // The parent is found again at every check: nothing here holds a node.
    const TWaitEnd end = pump_wait(
        [this, id_task] {
            const TNode* p = tasks_.task_cur() ? tasks_.task_cur()->find(id_task) : nullptr;
            return !p || TTasks::task_finish(*p);
        },
        keep_waiting_, opt);
    if (end != TWaitEnd::done) log_write("relay wait ended", id_task, int(end));
    return end == TWaitEnd::done;
}

std::string TTaskSender::get_ret() {
    TWaitOptions opt;
    opt.step_ms = settings_.wait_step_ms;
    if (pump_wait([this] { return tasks_.task_cur_finish(); }, keep_waiting_, opt) == TWaitEnd::refused) return {};
    return tasks_.get_ret([] { return false; });
}

// ---------------------------------------------------------------- engine hooks

int TTaskSender::set_param_before_send(const std::string& id_dev, std::string& dest) {
    if (!snapshot_.lookup(id_dev, dest)) {
        post([this, id_dev] {
            if (warned_generation_ != snapshot_.generation()) {
                warned_.clear();
                warned_generation_ = snapshot_.generation();
            }
            if (warned_.insert(id_dev).second)
                dlg_.show_warning(msg("unknown_dev", "未知设备!") + QString::fromStdString(id_dev));
        });
        return -255;
    }
    log_trace("set_param_before_send ok", dest, id_dev);
    return 0;
}

// ---------------------------------------------------------------- results

void TTaskSender::notify_results() {
    // One queued drain at a time; it takes everything queued until it runs.
    if (drain_posted_->exchange(true)) return;
    auto flag = drain_posted_;
    post([this, flag] {
        // Drains at most every drain_gap_ms: bigger batches let progress
        // reports that are already overtaken be skipped under load.
        const auto now = std::chrono::steady_clock::now();
        const auto gap = std::chrono::milliseconds(std::max(settings_.drain_gap_ms, 0));
        auto run = [this, flag] {
            flag->store(false);
            last_drain_ = std::chrono::steady_clock::now();
            drain_results();
        };
        if (now - last_drain_ < gap) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(gap - (now - last_drain_));
            QTimer::singleShot(int(wait.count()) + 1, ctx_.get(), run);
            return;
        }
        run();
    });
}

namespace {

// Device and task of an engine result ("sno" as the engine writes it), or ""
// when the text does not say.
std::string result_key(const TEngineResult& r) {
    const size_t at = r.ret.find("\"sno\":");
    if (r.id_dev.empty() || at == std::string::npos) return {};
    size_t end = at + 6;
    while (end < r.ret.size() && r.ret[end] >= '0' && r.ret[end] <= '9') ++end;
    if (end == at + 6) return {};
    return r.id_dev + "_" + r.ret.substr(at + 6, end - at - 6);
}

}  // namespace

size_t TTaskSender::drain_results() {
    if (!setup_) return 0;
    std::vector<TEngineResult> batch;
    setup_->results().drain([&](const TEngineResult& r) { batch.push_back(r); });
    // A progress report followed in the same batch by another answer of the
    // same device for the same task is overwritten by it before anyone looks:
    // it is not applied. A time-out after it does not count (the progress
    // still tells that the device answered).
    std::unordered_map<std::string, size_t> last;
    std::vector<std::string> keys(batch.size());
    for (size_t i = 0; i < batch.size(); ++i) {
        keys[i] = result_key(batch[i]);
        if (!keys[i].empty() && batch[i].code != kTaskTimeout) last[keys[i]] = i;
    }
    bool dev_info = false;
    for (size_t i = 0; i < batch.size(); ++i) {
        const TEngineResult& r = batch[i];
        const bool superseded = r.code > 0 && r.code < 100 && !keys[i].empty() && last[keys[i]] > i;
        if (!superseded) tasks_.on_deal_ret(r.id_dev, r.ret, r.code);
        if (r.id_dev.empty()) dev_info = true;
        if (on_result_) on_result_(r);
    }
    if (dev_info) {
        tree_changed();
        if (on_dev_changed_) on_dev_changed_();
    }
    return batch.size();
}

bool TTaskSender::deal_relay_answer(const json& answer) {
    const json* r = js_get(answer, "ret");
    if (!r || !r->is_object()) return false;
    const std::string id_dev = js_str(*r, "id_dev");
    const int64_t sno = js_int(*r, "sno", -1);
    const int64_t code = js_int(*r, "code", 1000);
    // A result names one device of one of our task numbers, with a code the
    // engine gives (progress, done or an end state).
    if (id_dev.empty() || sno <= 0 || code < kTaskTimeout || code > 99) return false;
    const json* reply = js_get(*r, "ret");
    // The device's reply carries the relay's own message number: ours goes in its place.
    json doc = reply && reply->is_object() ? *reply : json::object();
    doc["sno"] = std::to_string(sno);
    TEngineResult result{id_dev, js_dump(doc), int(code)};
    tasks_.on_deal_ret(result.id_dev, result.ret, result.code);
    if (on_result_) on_result_(result);
    return true;
}

void TTaskSender::tree_changed() { snapshot_.refresh(tree_, settings_.mode); }

}  // namespace sd
