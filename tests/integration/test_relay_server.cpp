// signdesk-relay between a client speaking the relay mode's documents and
// simulated signs: login, the device list, messages carried to the signs and
// their results back, refused input, and what a restart remembers.

#include "tests/support/devsim_process.h"
#include "tests/support/relay_process.h"

#include "base/codepage.h"
#include "base/json.h"
#include "base/md5.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using sd::json;
using sdtest::Child;
using sdtest::DevSim;

// Base address of the simulated signs; sign_ip(kBase, i) gives the i-th one, and targets() hands
// the relay the first count of them.
constexpr const char* kBase = "127.0.31.1";

// The relay's documents, one per line.
class RelayClient {
public:
    // Connects synchronously with a 5 s bound; a failure is only recorded, and tests check
    // connected() before use.
    explicit RelayClient(int port) {
        s_.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        connected_ = s_.waitForConnected(5000);
    }
    bool connected() const { return connected_; }
    // Writes the text as given, adding no newline, so a caller can place several documents in one
    // write.
    void send(const std::string& text) {
        s_.write(QByteArray::fromStdString(text));
        s_.waitForBytesWritten(5000);
    }
    // The next document, nullopt after the wait or when the relay closed.
    std::optional<json> next(int wait_ms = 8000) {
        // Buffered documents are returned before the socket is checked, so lines that arrived
        // before the relay closed can still be read. Only a newline ends a document, and a partial
        // line waits in buf_ for more bytes.
        for (;;) {
            const auto nl = buf_.find('\n');
            if (nl != std::string::npos) {
                auto j = sd::js_parse(buf_.substr(0, nl));
                buf_.erase(0, nl + 1);
                return j;
            }
            if (s_.state() != QAbstractSocket::ConnectedState && s_.bytesAvailable() == 0) return std::nullopt;
            if (!s_.bytesAvailable() && !s_.waitForReadyRead(wait_ms)) return std::nullopt;
            buf_ += s_.readAll().toStdString();
        }
    }
    bool closed(int wait_ms = 5000) {
        if (s_.state() == QAbstractSocket::UnconnectedState) return true;
        return s_.waitForDisconnected(wait_ms);
    }
    // The login exchange of relay mode: a key, then md5(md5(password) + key),
    // the password in the system code page.
    int login(const std::string& user, const std::string& password) {
        send(R"({"login":{"get_key":1}})");
        auto k = next();
        if (!k) return -1;
        json req = json::object();
        req["login"]["user"] = user;
        req["login"]["pwd"] = sd::md5_hex(sd::md5_hex(sd::to_codepage_utf8(password)) + sd::js_str(*k, "login.key"));
        send(sd::js_dump(req));
        auto r = next();
        return r ? int(sd::js_int(*r, "login.state", -1)) : -1;
    }

private:
    QTcpSocket s_;
    std::string buf_;
    bool connected_ = false;
};

// The relay on loopback, its data folder in dir.
class Relay : public sdtest::RelayProcess {
public:
    // Thin wrapper so tests can pass the QTemporaryDir path as a QString.
    Relay(const QString& dir, int port_dev, std::vector<std::string> targets)
        : RelayProcess(dir.toStdString(), port_dev, targets) {}
};

void add_user(const QString& dir, const std::string& user, const std::string& password) {
    sdtest::add_relay_user(dir.toStdString(), user, password);
}

std::vector<std::string> targets(int count) {
    std::vector<std::string> t;
    for (int i = 0; i < count; ++i) t.push_back(sdtest::sign_ip(kBase, i));
    return t;
}

// Waits until the relay lists n signs online.
json online_list(RelayClient& c, size_t n) {
    json devs;
    for (int round = 0; round < 10; ++round) {
        c.send(R"({"get_dev_info":1})");
        auto r = c.next();
        if (!r) break;
        devs = (*r)["dev_info"]["devs"];
        size_t on = 0;
        for (auto& d : devs) on += sd::js_int(d, "bOnline") == 1;
        if (on >= n) break;
    }
    return devs;
}

TEST(RelayServer, LogsInListsSignsAndCarriesMessagesToThem) {
    DevSim sim({"--port", "0", "--count", "3", "--base-ip", kBase, "--duration", "90"});
    ASSERT_GT(sim.port(), 0);
    QTemporaryDir dir;
    // The password has non-ASCII characters, so the code-page step in login() matters for the hash
    // to match.
    add_user(dir.path(), "ops", "s3cret 密码");
    Relay relay(dir.path(), sim.port(), targets(3));
    ASSERT_GT(relay.port(), 0);
    RelayClient c(relay.port());
    ASSERT_TRUE(c.connected());

    // Nothing but a login is taken before one succeeds; a key serves one attempt.
    c.send(R"({"get_dev_info":0})");
    EXPECT_EQ(sd::js_str(*c.next(), "error.msg"), "log in first");
    EXPECT_EQ(c.login("ops", "wrong"), 1);
    // This pwd follows a failed attempt, whose key is already used up, so the relay asks for a new
    // key rather than checking the hash.
    c.send(R"({"login":{"user":"ops","pwd":"00000000000000000000000000000000"}})");
    EXPECT_EQ(sd::js_str(*c.next(), "login.msg"), "ask for a key first");
    EXPECT_EQ(c.login("nobody", "s3cret 密码"), 1);
    ASSERT_EQ(c.login("ops", "s3cret 密码"), 0);

    const json devs = online_list(c, 3);
    ASSERT_EQ(devs.size(), 3u) << devs.dump();
    // The list is expected in id order, and param carries the sign's address.
    EXPECT_EQ(sd::js_str(devs[0], "id_dev"), "9000000001");
    EXPECT_EQ(sd::js_str(devs[0], "param"), kBase);

    // Two messages in one write, a brace inside a string, one unknown sign.
    c.send(R"({"cmd":{"sync":1},"sno":5,"ids_dev":"9000000001,9000000002,9000000003,1234567890"})"
           "\n"
           R"({"cmd":{"light":{"type":0,"value_fix":7}},"sno":6,"ids_dev":"9000000002"})");
    // Positive ret codes are progress reports and are skipped; only codes at or below zero are
    // final. They are kept per sno and device, and a "done" document closes an sno.
    std::map<int64_t, std::map<std::string, int>> final_codes;
    std::vector<int64_t> done;
    while (done.size() < 2) {
        auto r = c.next();
        ASSERT_TRUE(r) << "no more answers";
        if (r->contains("done")) {
            done.push_back(sd::js_int(*r, "done.sno"));
            continue;
        }
        ASSERT_TRUE(r->contains("ret")) << r->dump();
        const int code = int(sd::js_int(*r, "ret.code"));
        if (code <= 0) final_codes[sd::js_int(*r, "ret.sno")][sd::js_str(*r, "ret.id_dev")] = code;
    }
    EXPECT_EQ(done, (std::vector<int64_t>{5, 6}));
    EXPECT_EQ(final_codes[5], (std::map<std::string, int>{
                                  {"9000000001", 0}, {"9000000002", 0}, {"9000000003", 0}, {"1234567890", -4}}));
    EXPECT_EQ(final_codes[6], (std::map<std::string, int>{{"9000000002", 0}}));
}

TEST(RelayServer, DropsAConnectionThatSendsNoDocumentAndKeepsServingOthers) {
    QTemporaryDir dir;
    // No simulator runs here: the sign port and single target only give the relay something to
    // start with.
    Relay relay(dir.path(), 9, {"127.0.31.200"});
    ASSERT_GT(relay.port(), 0);
    RelayClient bad(relay.port());
    // A plain HTTP request is not a relay document; the relay is expected to answer with an error
    // whose msg contains "closing" and then close that connection.
    bad.send("GET / HTTP/1.0\r\n\r\n");
    auto r = bad.next();
    ASSERT_TRUE(r);
    EXPECT_NE(sd::js_str(*r, "error.msg").find("closing"), std::string::npos);
    EXPECT_TRUE(bad.closed());

    RelayClient other(relay.port());
    other.send(R"({"login":{"get_key":1}})");
    auto k = other.next();
    ASSERT_TRUE(k);
    // A fresh connection is still served: its key has 32 characters, the length of an md5 hex
    // digest.
    EXPECT_EQ(sd::js_str(*k, "login.key").size(), 32u);
}

TEST(RelayServer, RemembersItsSignsAcrossARestart) {
    QTemporaryDir dir;
    add_user(dir.path(), "ops", "pw");
    {
        // Inside this block the relay sees both signs online. Leaving the block stops the relay
        // and the simulator, and the relay's data folder in dir is kept.
        DevSim sim({"--port", "0", "--count", "2", "--base-ip", "127.0.31.11", "--duration", "60"});
        Relay relay(dir.path(), sim.port(), {"127.0.31.11", "127.0.31.12"});
        RelayClient c(relay.port());
        ASSERT_EQ(c.login("ops", "pw"), 0);
        ASSERT_EQ(online_list(c, 2).size(), 2u);
    }
    // No sign answers now: the list comes from the data folder, offline.
    Relay relay(dir.path(), 9, {"127.0.31.200"});
    RelayClient c(relay.port());
    ASSERT_EQ(c.login("ops", "pw"), 0);
    c.send(R"({"get_dev_info":0})");
    auto r = c.next();
    ASSERT_TRUE(r);
    const json devs = (*r)["dev_info"]["devs"];
    ASSERT_EQ(devs.size(), 2u) << r->dump();
    // The second entry keeps its remembered address but reports bOnline 0, since nothing answers
    // now.
    EXPECT_EQ(sd::js_str(devs[1], "param"), "127.0.31.12");
    EXPECT_EQ(sd::js_int(devs[1], "bOnline"), 0);
}

}  // namespace
