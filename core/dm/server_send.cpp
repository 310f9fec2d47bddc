// Server mode's sendings: commands and stored programs go to the web API,
// which creates one task per device and carries it out; the push link brings
// the progress back. After the push link comes back from a drop, the tasks
// still unfinished are asked for again, since pushes sent meanwhile are lost.

#include "base/datetime.h"
#include "base/dialog.h"
#include "base/log.h"
#include "core/dm/dm.h"
#include "core/dm/local_proxy.h"
#include "core/language/language.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "server/web/interface_web.h"
#include "server/web/web_commands.h"

#include <QTimer>
#include <functional>

namespace sd {

namespace {

QStringList split_ids(const std::string& ids) { return QString::fromStdString(ids).split(u',', Qt::SkipEmptyParts); }

// The reply's "msg", or the fallback when the server gave none.
QString reply_msg(const json& reply, const QString& fallback) {
    const std::string m = js_str(reply, "msg");
    return m.empty() ? fallback : QString::fromStdString(m);
}

// Holds the pushes while it lives; they are handled when the outermost one
// ends (a sending started from an event inside another's wait nests).
class THoldPushes {
public:
    THoldPushes(bool& holding, std::function<void()> release)
        : holding_(holding), outer_(!holding), release_(std::move(release)) {
        holding_ = true;
    }
    ~THoldPushes() {
        if (!outer_) return;
        holding_ = false;
        release_();
    }
    THoldPushes(const THoldPushes&) = delete;
    THoldPushes& operator=(const THoldPushes&) = delete;

private:
    bool& holding_;
    bool outer_;
    std::function<void()> release_;
};

// More pushes than this while one request waits are not kept.
constexpr size_t kHeldPushesMax = 100000;

}  // namespace

bool TDM::hold_push(const std::string& data) {
    if (!holding_pushes_) return false;
    if (held_pushes_.size() < kHeldPushesMax) held_pushes_.push_back(data);
    else log_write("push text dropped: too many while a sending waits");
    return true;
}

void TDM::release_pushes() {
    std::vector<std::string> held;
    held.swap(held_pushes_);
    for (const std::string& text : held) deal_data_rev_ws(text);
}

QString TDM::svr_msg(const char* key, const char* zh) const {
    return FLanguage->get_message(QString::fromLatin1(key), QString::fromUtf8(zh));
}

bool TDM::send_task_svr(const std::string& key, const std::string& strData, int type_task_ex,
                        const std::string& param_show) {
    const QStringList ids = split_ids(tree_->ids_dev_checked());
    if (ids.isEmpty()) {
        FDialog->show_warning(svr_msg("select_dev_first", "请先选择设备"));
        return false;
    }
    const auto doc = js_parse(strData);
    const json* cmd = doc ? js_get(*doc, "cmd") : nullptr;
    const auto web = cmd && cmd->is_object() ? cmd_local_to_web(*cmd) : std::nullopt;
    std::optional<json> reply;
    THoldPushes hold(holding_pushes_, [this] { release_pushes(); });
    if (web) {
        json shown = *web;
        redact_json(shown);
        log_trace("cmd_web:", js_dump(shown));
        reply = FWeb->send_cmd(ids, *web);
    }
    QString why;
    std::string sno;
    if (!reply) {
        why = svr_msg("failed_submit_cmd", "提交指令失败!");
    } else if (js_int(*reply, "status") != 1) {
        why = reply_msg(*reply, svr_msg("failed_submit_cmd", "提交指令失败!"));
    } else {
        sno = js_str(*reply, "data.sno");
        // Without its number the task could never be followed.
        if (sno.empty()) why = svr_msg("failed_submit_cmd", "提交指令失败!");
    }
    // A request that did not make a task is kept under a number of our own,
    // negative so it never meets one of the server's.
    const std::string id_task = why.isEmpty() ? sno : "-" + tasks_->next_task_id();
    if (!tasks_->build_task_send(key, strData, type_task_ex, param_show, id_task)) return false;
    if (why.isEmpty()) return true;
    tasks_->fail_task(id_task);
    FDialog->show_error(why);
    return false;
}

bool TDM::send_task_multi_svr(const json& jsPgm) {
    const QStringList ids = split_ids(tree_->ids_dev_checked());
    if (ids.isEmpty()) {
        FDialog->show_warning(svr_msg("select_dev_first", "请先选择设备"));
        return false;
    }
    QStringList pgms;
    std::vector<const json*> chosen;
    if (const json* childs = js_get(jsPgm, "childs"); childs && childs->is_array())
        for (const json& p : *childs)
            if (js_int(p, "type", -1) == 1 && !js_str(p, "id").empty()) {
                pgms << QString::fromStdString(js_str(p, "id"));
                chosen.push_back(&p);
            }
    if (pgms.isEmpty()) {
        log_write("send_task_multi: no program chosen");
        return false;
    }
    const bool manager = FType_user == 0;
    THoldPushes hold(holding_pushes_, [this] { release_pushes(); });
    auto reply = FWeb->send_pgm(ids, pgms, true, manager);
    QString why;
    if (reply && js_int(*reply, "status") == -9) {
        // The server asks whether to send although some devices are not ready.
        if (!FDialog->ask(reply_msg(*reply, QString()))) return false;
        reply = FWeb->send_pgm(ids, pgms, false, manager);
    }
    if (!reply)
        why = svr_msg("send_pgm_fail", "发送节目失败 请检查网络或稍后发送");
    else if (js_int(*reply, "status") != 1)
        why = reply_msg(*reply, svr_msg("send_pgm_fail", "发送节目失败 请检查网络或稍后发送"));
    else if (const json* ext = js_get(*reply, "extend_data"); !ext || !ext->is_array() || ext->empty())
        why = svr_msg("send_pgm_fail_as_ack_abnormal", "发送节目失败 返回数据异常!");
    if (why.isEmpty()) return tasks_->build_task_pgm_svr(*reply);

    // Recorded as failed, one task per program, in the form the server's tasks take.
    json failed = json::object();
    failed["status"] = 1;
    json& ext = failed["extend_data"] = json::array();
    std::vector<std::string> snos;
    for (const json* p : chosen) {
        snos.push_back("-" + tasks_->next_task_id());
        for (const QString& no : ids) {
            const TNode* dev = tree_->get_dev_by_id(no.toStdString());
            if (!dev || js_int(dev->attrs, "type", -1) != kNodeDev) continue;
            ext.push_back(json{{"sno", snos.back()},
                               {"program_name", js_str(*p, "name")},
                               {"etime", now_local_stamp()},
                               {"sproh_key", js_str(*p, "id")},
                               {"device", no.toStdString()},
                               {"title", js_str(dev->attrs, "name")}});
        }
    }
    if (!ext.empty() && tasks_->build_task_pgm_svr(failed))
        for (const std::string& sno : snos) tasks_->fail_task(sno);
    FDialog->show_error(why);
    return false;
}

bool TDM::clear_task_svr() {
    if (tree_->ids_dev_checked().empty()) {
        FDialog->show_warning(svr_msg("select_dev_first", "请先选择设备"));
        return false;
    }
    const auto reply = FWeb->clear_task_svr(QString::fromStdString(tree_->ids_dev_checked()));
    if (!reply) {
        FDialog->show_error(svr_msg("failed_submit_cmd", "提交指令失败!"));
        return false;
    }
    if (js_int(*reply, "status") != 1) {
        FDialog->show_error(reply_msg(*reply, svr_msg("failed_submit_cmd", "提交指令失败!")));
        return false;
    }
    FDialog->show_info(reply_msg(*reply, QString()));
    return true;
}

bool TDM::update_list_task(const json&) {
    requery_unfinished();
    return false;
}

bool TDM::requery_unfinished() {
    const auto [pgms, cmds] = tasks_->get_task_unfinish();
    bool ok = true;
    for (const auto& [list, programs] : {std::pair{&pgms, true}, std::pair{&cmds, false}}) {
        if (list->empty()) continue;
        const auto reply = FWeb->get_task_by_ids(*list, programs);
        if (!reply) {
            ok = false;
            continue;
        }
        log_trace("update_list_task:", programs ? "programs" : "commands", tasks_->update_list_task_ex(*reply));
    }
    return ok;
}

bool TDM::update_history_cmd(const json& jsKey) {
    const auto reply = FWeb->get_record_cmd(jsKey);
    if (!reply) return false;
    if (js_int(*reply, "status") != 1) {
        FDialog->show_error(reply_msg(*reply, svr_msg("failed_get_data_and_retry", "获取数据失败 请重试!")));
        return false;
    }
    const json* data = js_get(*reply, "data");
    tasks_->record_web_to_local(data ? *data : json(), false);
    return true;
}

bool TDM::update_history_pgm(const json& jsKey) {
    const auto reply = FWeb->get_record_pgm(jsKey);
    if (!reply) {
        FDialog->show_error(svr_msg("failed_get_data_and_retry", "获取数据失败 请重试!"));
        return false;
    }
    if (js_int(*reply, "status") != 1) {
        FDialog->show_error(reply_msg(*reply, svr_msg("failed_get_data_and_retry", "获取数据失败 请重试!")));
        return false;
    }
    const json* data = js_get(*reply, "data");
    tasks_->record_web_to_local(data ? *data : json(), true);
    return true;
}

// ---------------------------------------------------------------- push link

QUrl TDM::push_link_url() const {
    if (!opt_.web_endpoint.isEmpty()) return QUrl(opt_.push_url.isEmpty() ? Furl_ws : opt_.push_url);
    const int port = proxy_ ? proxy_->port() : 0;
    return port > 0 ? QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)) : QUrl();
}

void TDM::start_push_link() {
    stop_push_link();
    push_ = std::make_unique<TPushLink>(opt_.push_timings);
    push_->set_url([this] { return push_link_url(); });
    push_->set_login(FUser.toStdString(), FWeb->token().toStdString());
    push_->set_on_message([this](const std::string& text) {
        // The server took the login: from now on it pushes to us. Tasks that
        // ended before are asked for.
        if (text.find("\"login\"") != std::string::npos) {
            const auto doc = js_parse(text);
            if (doc && js_str(*doc, "cmd") == "login")
                QTimer::singleShot(0, this, [this] { requery_after_reconnect(0); });
        }
        deal_data_rev_ws(text);
    });
    connect(push_.get(), &TPushLink::state_changed, this, &TDM::on_push_state);
    push_->start();
}

void TDM::stop_push_link() {
    push_was_logged_in_ = false;
    if (!push_) return;
    push_->disconnect(this);
    push_->stop();
    push_.reset();
    if (!destroyed_) emit push_state_changed(kPushNone);
}

void TDM::on_push_state(int state) {
    if (state == kPushConnected && push_) {
        // The token may have been renewed since the link was made.
        push_->set_login(FUser.toStdString(), FWeb->token().toStdString());
    }
    if (state == kPushLoggedIn) {
        // Not from inside the link's own tick: the requests wait with events running.
        if (push_was_logged_in_) QTimer::singleShot(0, this, [this] { requery_after_reconnect(0); });
        push_was_logged_in_ = true;
    }
    emit push_state_changed(state);
}

void TDM::requery_after_reconnect(int attempt) {
    if (!push_ || requery_running_) return;
    requery_running_ = true;
    const bool ok = requery_unfinished();
    requery_running_ = false;
    // Another request may have held the web client: a few more tries.
    if (!ok && attempt < 3)
        QTimer::singleShot(1000 * (attempt + 1), this, [this, attempt] { requery_after_reconnect(attempt + 1); });
}

}  // namespace sd
