// The serial link over a pseudo-terminal (checksum on) against a simulated
// sign, and the relay link against a local TCP server.

#include "lan_fixture.h"

#include "base/json.h"
#include "device/transport/tcp_link.h"

#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

using namespace sd;
using namespace sdtest;

namespace {

// Queues one send for device id and pops results in 50 ms waits until wait_ms has passed. Results
// for other devices are skipped, each code and the last ret are kept, and a code at or below zero
// ends the wait. If the task cannot be queued, the returned Outcome is empty.
Outcome run_task(TTransSetup& setup, const Message& m, const std::string& id, int wait_ms) {
    Outcome o;
    if (!setup.engine()->add_task_send(m.pkts, 1, m.sno, m.count, id)) return o;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (std::chrono::steady_clock::now() < end) {
        auto r = setup.results().pop_wait(50);
        if (!r || r->id_dev != id) continue;
        o.codes[id].push_back(r->code);
        o.last[id] = r->ret;
        if (r->code <= 0) break;
    }
    return o;
}

struct SerialCase {
    const char* name;
    std::vector<std::string> args;
    // Whether the engine's resend count is expected to be non-zero for this simulator fault.
    bool resends;
};

class Serial : public ::testing::TestWithParam<SerialCase> {};

TEST_P(Serial, MessageOverPseudoTerminalWithChecksum) {
    const SerialCase& c = GetParam();
    std::vector<std::string> args = {"--pty", "--checksum", "--duration", "100"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    DevSim sim(args);
    const std::string path = sim.pty();
    ASSERT_FALSE(path.empty()) << sim.ready();
    TTransSetup setup;
    TTransConfig cfg;
    cfg.type_trans = 3;
    json port = json::object();
    port["comm"] = path;
    port["baudrate"] = 115200;
    // The port list is a JSON array of one object; param_trans must give back exactly that array.
    cfg.param_comm = js_dump(json::array({port}));
    cfg.extra_serial_ports = {path};
    cfg.serial_settle_ms = 0;
    cfg.time_out_ms = 400;
    cfg.sweep_ms = 50;
    cfg.auto_scan = false;
    const std::string dest = js_dump(port);
    // Every send is routed to the one pty port, and returning 0 accepts it.
    setup.set_ready_send([dest](const std::string&, std::string& d) {
        d = dest;
        return 0;
    });
    ASSERT_TRUE(setup.init_trans(cfg));
    EXPECT_EQ(setup.param_trans(), "[" + dest + "]");
    ASSERT_TRUE(open_setup(setup));
    EXPECT_TRUE(setup.front()->settings().checksum);  // serial lines carry the sum
    // 2500 bytes of 0x5A; the expected codes are two positive reports and then the final 0.
    auto msg = encode_data(TBytes(2500, 0x5A), setup.front()->settings());
    auto o = run_task(setup, msg, sign_id(0), 10000);
    EXPECT_EQ(o.codes[sign_id(0)], (std::vector<int>{33, 66, 0})) << c.name;
    // Checksum errors and dropped requests should cause resends, while a malformed reply from the
    // simulator should not.
    EXPECT_EQ(setup.engine()->stats().resends > 0, c.resends) << c.name;
    // The scan goes to every configured port; the answer names the port.
    std::optional<TEngineResult> r;
    for (int attempt = 0; attempt < 2 && !r; ++attempt) {  // a dropped request is asked again
        ASSERT_TRUE(setup.scan_now());
        // Popping goes on past results that carry a device id; it stops at one with an empty
        // id_dev, the scan answer, or at a 1 s timeout, which leaves r empty and retries the scan.
        while ((r = setup.results().pop_wait(1000)) && !r->id_dev.empty()) {
        }
    }
    ASSERT_TRUE(r) << c.name;
    auto j = js_parse(r->ret);
    EXPECT_EQ(js_str(*j, "id_dev"), sign_id(0));
    EXPECT_EQ(js_str(*j, "param"), dest);
    setup.free_trans();
}

INSTANTIATE_TEST_SUITE_P(Devsim, Serial,
                         ::testing::Values(SerialCase{"clean", {}, false},
                                           SerialCase{"checksum_error", {"--checksum-error", "1"}, true},
                                           SerialCase{"malformed", {"--malformed"}, false},
                                           SerialCase{"drop_requests", {"--drop-requests", "1"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A TCP server on 127.0.0.1 that records what it gets and can talk back.
class RelayServer {
public:
    // The zeroed address binds port 0 on loopback, and getsockname reads back the assigned port.
    // The thread starts last, after port_ is set.
    RelayServer() {
        lfd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(lfd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(lfd_, 8);
        socklen_t len = sizeof a;
        getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        th_ = std::thread([this] { loop(); });
    }
    // The thread is joined before the sockets close, because loop() polls them until it sees
    // stop_.
    ~RelayServer() {
        stop_ = true;
        th_.join();
        for (int fd : clients_) close(fd);
        close(lfd_);
    }
    int port() const { return port_; }
    int accepted() const { return accepted_; }
    size_t received() {
        std::lock_guard<std::mutex> g(m_);
        return got_.size();
    }
    TBytes data() {
        std::lock_guard<std::mutex> g(m_);
        return got_;
    }
    // Bytes pushed to every new client right after it connects.
    void set_push(size_t n) { push_ = n; }
    // Only sets a flag; loop() closes and forgets all clients on its next pass, within the 20 ms
    // poll.
    void drop_clients() { drop_ = true; }
    // Polls cond every 10 ms for up to ms, then checks it once more.
    bool wait_for(const std::function<bool()>& cond, int ms = 3000) {
        for (int i = 0; i < ms / 10 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return cond();
    }

private:
    // The 20 ms poll keeps stop_ and drop_ checked regularly. A new client gets push_ bytes of
    // 0x42, and the send loop blocks until all are taken or a send fails, so the client must read
    // while it runs. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    void loop() {
        std::vector<uint8_t> buf(65536);
        while (!stop_) {
            if (drop_) {
                for (int fd : clients_) close(fd);
                clients_.clear();
                drop_ = false;
            }
            std::vector<pollfd> p{{lfd_, POLLIN, 0}};
            for (int fd : clients_) p.push_back({fd, POLLIN, 0});
            if (poll(p.data(), p.size(), 20) <= 0) continue;
            if (p[0].revents & POLLIN) {
                const int c = accept(lfd_, nullptr, nullptr);
                if (c >= 0) {
                    ++accepted_;
                    clients_.push_back(c);
                    std::vector<uint8_t> big(push_, 0x42);
                    for (size_t off = 0; off < big.size();) {
                        const ssize_t n = send(c, big.data() + off, big.size() - off, MSG_NOSIGNAL);
                        if (n <= 0) break;
                        off += size_t(n);
                    }
                }
            }
            for (size_t i = 1; i < p.size(); ++i)
                if (p[i].revents & (POLLIN | POLLHUP)) {
                    // Received bytes are appended under m_ so received() and data() can read them
                    // from the test thread.
                    const ssize_t n = recv(p[i].fd, buf.data(), buf.size(), 0);
                    if (n > 0) {
                        std::lock_guard<std::mutex> g(m_);
                        got_.insert(got_.end(), buf.begin(), buf.begin() + n);
                    }
                }
        }
    }
    int lfd_ = -1, port_ = 0;
    std::thread th_;
    std::atomic<bool> stop_{false}, drop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<size_t> push_{0};
    std::vector<int> clients_;
    std::mutex m_;
    TBytes got_;
};

// The parameter JSON start_link takes for a relay link: server address and port.
std::string relay_params(int port) {
    json p = json::object();
    p["ip_svr"] = "127.0.0.1";
    p["port"] = port;
    return js_dump(p);
}

TEST(Relay, SendsReconnectsAndDrainsWhatTheServerSends) {
    RelayServer srv;
    // 4 << 20 is 4194304 bytes, pushed on every accepted connection.
    srv.set_push(4 << 20);  // more than the socket buffers hold
    // A manual clock, so the idle time before the third send is advanced rather than waited for.
    auto clock = std::make_shared<TManualClock>();
    TLED_Trans_tcp link;
    link.set_clock(clock);
    ASSERT_TRUE(start_link(link, relay_params(srv.port())));
    const TBytes doc = to_bytes(R"({"cmd":{"timing":1},"sno":1,"ids_dev":"9000000001"})");
    ASSERT_TRUE(send_link(link, "", doc));
    EXPECT_TRUE(srv.wait_for([&] { return srv.received() == doc.size(); }));
    // The link has to read the pushed bytes on its own. After the second connection the total
    // becomes 8 MiB, because each accept pushes again.
    EXPECT_TRUE(srv.wait_for([&] { return link.drained_bytes() >= (4u << 20); }, 10000));
    // The server drops the connection: the next send connects again first.
    srv.drop_clients();
    EXPECT_TRUE(srv.wait_for([&] { return !link.connected(); }));
    ASSERT_TRUE(send_link(link, "", doc));
    EXPECT_TRUE(srv.wait_for([&] { return srv.accepted() == 2; }));
    EXPECT_TRUE(srv.wait_for([&] { return srv.received() == 2 * doc.size(); }));
    EXPECT_TRUE(srv.wait_for([&] { return link.drained_bytes() >= (8u << 20); }, 10000));
    // 61 s without traffic: reconnect before sending.
    clock->advance(61000);
    ASSERT_TRUE(send_link(link, "", doc));
    // The server dropped nothing this time, yet a third accept is expected: the idle time alone
    // made the link reconnect.
    EXPECT_TRUE(srv.wait_for([&] { return srv.accepted() == 3; }));
    EXPECT_TRUE(srv.wait_for([&] { return srv.received() == 3 * doc.size(); }));
    stop_link(link);
}

TEST(Relay, StartFailsWithoutServerOrParameters) {
    TLED_Trans_tcp link;
    // A missing port and a missing address each make start fail.
    EXPECT_FALSE(start_link(link, R"({"ip_svr":"127.0.0.1"})"));
    EXPECT_FALSE(start_link(link, R"({"port":9590})"));
    int closed_port;
    {
        // The server is destroyed at the end of this block, so its port has no listener and the
        // connect is refused.
        RelayServer gone;
        closed_port = gone.port();
    }
    EXPECT_FALSE(start_link(link, relay_params(closed_port)));
    // After every start has failed, sending on the link also fails.
    EXPECT_FALSE(send_link(link, "", to_bytes("{}")));
}

}  // namespace
