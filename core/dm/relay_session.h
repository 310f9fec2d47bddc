#pragma once
// The relay mode's conversation with its relay server, on the core's thread:
// answers split from the byte stream, the login with a one-time key, and the
// device tree from "local.dev" or from the relay's device list. Every wait is
// a timer, never a nested event loop, and one operation runs at a time: a
// second request while one runs is refused, so nothing is re-entered.

#include "base/json.h"
#include "base/json_stream.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <string>

namespace sd {

class IDialog;
class TLanguage;
class TOrgTree;

class TRelaySession : public QObject {
    Q_OBJECT
public:
    // Hands text to the link; done(sent) follows later on this thread.
    using TSendFn = std::function<void(const std::string& text, std::function<void(bool)> done)>;
    static constexpr int kWaitMs = 3000;
    // Largest answer accepted from the relay.
    static constexpr size_t kMaxAnswer = 64u << 20;

    TRelaySession(TOrgTree& tree, const TLanguage* lang, IDialog* dlg, QObject* parent = nullptr);

    void set_send(TSendFn fn) { send_ = std::move(fn); }
    void set_wait_ms(int ms) { wait_ms_ = ms; }
    // [svr_simple] type_data_svr_simple: 2 or more = the tree comes from the relay.
    void set_type_data(int type) { type_data_ = type; }
    int type_data() const { return type_data_; }
    // The user and the MD5 hex of the password: the login needs no more.
    void set_login(const std::string& user, const std::string& pwd_md5);
    // Answers the session does not handle itself ("ret", "done": results of sendings).
    void set_on_answer(std::function<void(const json&)> fn) { on_answer_ = std::move(fn); }

    // Bytes from the relay, in order.
    void feed(const QByteArray& bytes);
    // The connection was opened again: partial data is dropped, a wait fails.
    void reset();

    bool busy() const { return busy_; }
    // Each returns false (and calls nothing) while another operation runs;
    // otherwise done follows later, never inside the call.
    bool login_svr_simple(std::function<void(bool)> done);
    bool load_data_dev_svr_simple(std::function<void(bool)> done);
    // Asks for the online states; done(count online).
    bool refresh_online(std::function<void(int)> done);

    // 255 before a login, then the relay's login state (0 = accepted).
    int login_state() const { return login_state_; }
    // Relay data state: 1 while the tree loads, 2 after "local.dev", 0 after the relay's list.
    int state_data() const { return state_data_; }
    int state_refresh() const { return state_refresh_; }
    // Enters a device list of the relay into the tree; add: unknown devices
    // join the first group. Returns how many devices are online.
    int apply_dev_info(const json& devs, bool add);

signals:
    void tree_changed();

private:
    using TWaitEnd = std::function<void(bool ok, const json& answer)>;
    void handle(const json& doc);
    void wait_for(std::string kind, TWaitEnd end);
    void end_wait(bool ok, const json& answer);
    void send(const json& doc, std::function<void(bool)> done);
    void finish(const std::function<void()>& fn);
    QString msg(const char* key, const char* def) const;

    TOrgTree& tree_;
    const TLanguage* lang_;
    IDialog* dlg_;
    TSendFn send_;
    std::function<void(const json&)> on_answer_;
    TJsonStreamSplitter splitter_{kMaxAnswer};
    QTimer timer_;
    std::string wait_kind_;
    TWaitEnd wait_end_;
    int wait_ms_ = kWaitMs;
    int type_data_ = 0;
    std::string user_, pwd_md5_, key_;
    int login_state_ = 255;
    int state_data_ = 0;
    int state_refresh_ = 0;
    bool busy_ = false;
};

}  // namespace sd
