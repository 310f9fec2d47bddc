/*
 * Drives request/answer exchanges with a relay over a link given by set_send. feed splits incoming
 * bytes into JSON objects, and handle routes each one by its top-level key: it either completes
 * the single pending wait (wait_kind_ and wait_end_) or passes it to on_answer_. Each operation
 * sets busy_, registers its wait with wait_for, then sends. Its callback ends in finish, which
 * clears busy_ and reports. The single-shot timer fails a pending wait after wait_ms_, and a
 * failed send fails it early. Device lists go through apply_dev_info into the shared TOrgTree,
 * followed by tree_changed.
 */
#include "core/dm/relay_session.h"

#include "base/dialog.h"
#include "base/log.h"
#include "base/md5.h"
#include "core/language/language.h"
#include "core/push/online_refresh.h"
#include "core/tree/org_tree.h"
#include "device/transport/link_thread.h"

namespace sd {

namespace {
// A key longer than this is not one the relay hands out.
constexpr size_t kMaxKey = 256;
// Longest id_dev accepted; empty or longer ids are skipped.
constexpr size_t kMaxId = 64;

// Depth-first, in child order: a child of group type is returned before its own descendants are
// searched; n itself is never tested.
TNode* first_group(TNode& n) {
    for (auto& c : n.childs) {
        if (js_int(c->attrs, "type", -1) == kNodeGroup) return c.get();
        if (TNode* g = first_group(*c)) return g;
    }
    return nullptr;
}
}  // namespace

TRelaySession::TRelaySession(TOrgTree& tree, const TLanguage* lang, IDialog* dlg, QObject* parent)
    : QObject(parent), tree_(tree), lang_(lang), dlg_(dlg) {
    timer_.setSingleShot(true);
    // A timeout ends the wait as failed with a null answer.
    connect(&timer_, &QTimer::timeout, this, [this] { end_wait(false, json()); });
}

void TRelaySession::set_login(const std::string& user, const std::string& pwd_md5) {
    user_ = user;
    pwd_md5_ = pwd_md5;
}

// Without a language object the default text is used.
QString TRelaySession::msg(const char* key, const char* def) const {
    const QString d = QString::fromUtf8(def);
    return lang_ ? lang_->get_message(QString::fromUtf8(key), d) : d;
}

// A chunk may complete several objects or none; unfinished ones stay buffered. Texts that do not
// parse to an object are ignored.
void TRelaySession::feed(const QByteArray& bytes) {
    splitter_.feed(std::string_view(bytes.constData(), size_t(bytes.size())));
    while (auto text = splitter_.next()) {
        auto doc = js_parse(*text);
        if (doc && doc->is_object()) handle(*doc);
    }
    // A failed splitter is replaced, dropping whatever it had buffered; a pending wait is left to
    // the timer.
    if (splitter_.failed()) {
        log_write("relay answer dropped:", splitter_.error());
        splitter_ = TJsonStreamSplitter(kMaxAnswer);
    }
}

void TRelaySession::reset() {
    splitter_ = TJsonStreamSplitter(kMaxAnswer);
    if (wait_end_) end_wait(false, json());
}

// Examples: {"login":{"key":..}} gives "key", {"login":{"state":..}} gives "state", dev_info with
// type 1 gives "dev_info1" and any other type "dev_info0". A login or dev_info answer whose kind
// is not the one awaited is dropped. An error answer ends any wait, whatever its kind.
void TRelaySession::handle(const json& doc) {
    std::string kind;
    if (js_is_object(doc, "login")) {
        kind = js_has(doc, "login.key") ? "key" : js_has(doc, "login.state") ? "state" : "";
    } else if (js_is_object(doc, "dev_info")) {
        kind = js_int(doc, "dev_info.type") == 1 ? "dev_info1" : "dev_info0";
    } else if (js_is_object(doc, "error")) {
        log_write("relay error:", js_str(doc, "error.msg"));
        // The relay refused what the waiting operation asked for.
        if (wait_end_) end_wait(false, doc);
        return;
    } else {
        if (on_answer_) on_answer_(doc);
        return;
    }
    if (!kind.empty() && kind == wait_kind_) end_wait(true, doc);
}

// Only one wait exists: a new call replaces the previous callback without calling it and restarts
// the timer.
void TRelaySession::wait_for(std::string kind, TWaitEnd end) {
    wait_kind_ = std::move(kind);
    wait_end_ = std::move(end);
    timer_.start(wait_ms_);
}

// The callback is taken out and the state cleared before it runs, so it may call wait_for again,
// as the key step does, without its new wait being wiped.
void TRelaySession::end_wait(bool ok, const json& answer) {
    timer_.stop();
    wait_kind_.clear();
    TWaitEnd end = std::exchange(wait_end_, nullptr);
    if (end) end(ok, answer);
}

// Without a link, failure is still reported through post_done, so done never runs inside send.
void TRelaySession::send(const json& doc, std::function<void(bool)> done) {
    if (!send_) {
        post_done(this, [done] { done(false); });
        return;
    }
    send_(js_dump(doc), std::move(done));
}

void TRelaySession::finish(const std::function<void()>& fn) {
    busy_ = false;
    if (fn) fn();
}

// The login is two steps: ask for a key, then send the user with md5_hex(pwd_md5_ + key), e.g. key
// "k1" hashes the stored digest followed by "k1". The early success path never sets busy_.
bool TRelaySession::login_svr_simple(std::function<void(bool)> done) {
    if (busy_) return false;
    // Our relay takes nothing before a login: a configured user logs in
    // whatever the tree's source.
    if (type_data_ != 2 && user_.empty()) {
        post_done(this, [done] { done(true); });
        return true;
    }
    busy_ = true;
    key_.clear();
    // 255 marks "no state received yet".
    login_state_ = 255;
    auto fail = [this, done] { finish([done] { done(false); }); };
    json ask = json::object();
    ask["login"]["get_key"] = 1;
    // The wait starts before the send: an answer may come before the send's completion.
    wait_for("key", [this, done, fail](bool ok, const json& a) {
        const std::string key = ok ? js_str(a, "login.key") : std::string();
        // A failed wait or a missing, empty or oversize key ends the login as failed and clears
        // busy_.
        if (key.empty() || key.size() > kMaxKey) return fail();
        key_ = key;
        json login = json::object();
        login["login"]["user"] = user_;
        login["login"]["pwd"] = md5_hex(pwd_md5_ + key_);
        wait_for("state", [this, done, fail](bool ok2, const json& r) {
            if (!ok2) return fail();
            // A missing state counts as 255; only 0 is accepted.
            login_state_ = int(js_int(r, "login.state", 255));
            log_write("login_svr_simple:", user_, "state", login_state_);
            const bool accepted = login_state_ == 0;
            finish([done, accepted] { done(accepted); });
        });
        // A send failure ends the wait only while it is still the state wait, so a late report
        // cannot cancel a later operation's wait.
        send(login, [this](bool sent) {
            if (!sent && wait_kind_ == "state") end_wait(false, json());
        });
    });
    send(ask, [this](bool sent) {
        if (!sent && wait_kind_ == "key") end_wait(false, json());
    });
    return true;
}

// Below type 2 the tree loads synchronously from the local data and done(true) follows even after
// a corrupt load, which only shows a warning.
bool TRelaySession::load_data_dev_svr_simple(std::function<void(bool)> done) {
    if (busy_) return false;
    busy_ = true;
    state_data_ = 1;
    if (type_data_ < 2) {
        QString err;
        const TLocalDevLoad r = tree_.load_data_dev_local(&err);
        state_data_ = 2;
        emit tree_changed();
        if (r == TLocalDevLoad::corrupt && dlg_) dlg_->show_warning(err);
        busy_ = false;
        post_done(this, [done] { done(true); });
        return true;
    }
    // The default tree is built first, so a failed or timed-out request leaves that tree and
    // state_data_ 0.
    tree_.build_data_dev_local_default();
    json ask = json::object();
    ask["get_dev_info"] = 0;
    wait_for("dev_info0", [this, done](bool ok, const json& a) {
        // add is true here: devices the tree does not know are created in the first group.
        if (ok) apply_dev_info(js_get(a, "dev_info.devs") ? *js_get(a, "dev_info.devs") : json(), true);
        state_data_ = 0;
        emit tree_changed();
        finish([done, ok] { done(ok); });
    });
    send(ask, [this](bool sent) {
        if (sent || wait_kind_ != "dev_info0") return;
        if (dlg_) dlg_->show_error(msg("send_data_fail", "提交数据失败 请检查网络或稍后发送"));
        end_wait(false, json());
    });
    return true;
}

// Unknown devices are added only when the tree comes from the relay (type 2 or more).
bool TRelaySession::refresh_online(std::function<void(int)> done) {
    if (busy_) return false;
    busy_ = true;
    state_refresh_ = 1;
    json ask = json::object();
    ask["get_dev_info"] = 1;
    wait_for("dev_info1", [this, done](bool ok, const json& a) {
        if (ok) {
            apply_dev_info(js_get(a, "dev_info.devs") ? *js_get(a, "dev_info.devs") : json(), type_data_ >= 2);
            state_refresh_ = 2;
            emit tree_changed();
        }
        state_refresh_ = 0;
        // The count is read from the root's count_online attribute even after a failure.
        const int count = int(js_int(tree_.root().attrs, "count_online"));
        finish([done, count] { done(count); });
    });
    send(ask, [this](bool sent) {
        if (sent || wait_kind_ != "dev_info1") return;
        if (dlg_) dlg_->show_error(msg("send_data_fail", "提交数据失败 请检查网络或稍后发送"));
        end_wait(false, json());
    });
    return true;
}

// The cap counts every entry, skipped ones included: with a cap of 3 the fourth entry and later
// ones are ignored. A devs value that is not an array only recounts and refreshes the tree.
int TRelaySession::apply_dev_info(const json& devs, bool add) {
    if (devs.is_array()) {
        size_t seen = 0;
        for (const json& d : devs) {
            if (++seen > size_t(kBatchAddMax)) break;
            if (!d.is_object()) continue;
            const std::string id = js_str(d, "id_dev");
            if (id.empty() || id.size() > kMaxId) continue;
            TNode* node = tree_.get_dev_by_id(id);
            if (!node && add) {
                TNode* group = first_group(tree_.root());
                if (!group) {
                    // A tree without any group gets the default tree once; if there is still no
                    // group, the device is skipped.
                    tree_.build_data_dev_local_default();
                    group = first_group(tree_.root());
                }
                if (!group) continue;
                node = tree_.add_node(group, tree_.new_dev_attrs(id, *group));
            }
            if (!node) continue;
            json& a = node->attrs;
            // Any bOnline value other than 1 is stored as 0.
            a["bOnline"] = js_int(d, "bOnline") == 1 ? 1 : 0;
            a["param"] = js_str(d, "param");
            a["model"] = js_str(d, "model");
            a["ver"] = js_str(d, "version");
            a["expend"] = js_str(d, "expend");
        }
    }
    const int online = count_online(tree_);
    tree_.update_language_data_dev();
    return online;
}

}  // namespace sd
