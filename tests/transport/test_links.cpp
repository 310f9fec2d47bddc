// The UDP and serial links on loopback and pseudo-terminals, and what the
// core's set-up builds from configuration values.

#include "tests/transport/link_calls.h"
#include "tests/support/pty_pair.h"

#include "device/transport/adapters.h"
#include "device/transport/serial_link.h"
#include "device/transport/link_setup.h"
#include "device/transport/udp_link.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace sd;
using namespace sdtest;

namespace {

// Collects a link's arrivals.
struct Inbox {
    // m guards got because the sink can be called from a thread other than the test's. Each push
    // and the wait predicate take it, so a test reading got after a successful wait sees every
    // arrival counted.
    std::mutex m;
    std::condition_variable cv;
    std::vector<TData_rev_dev> got;
    // The callback captures this, so the Inbox must outlive any use of the sink by the link. Each
    // arrival is moved into got and wakes every waiter.
    TArrivalSink sink() {
        return [this](TData_rev_dev&& r) {
            std::lock_guard<std::mutex> g(m);
            got.push_back(std::move(r));
            cv.notify_all();
        };
    }
    // Returns false if fewer than n arrivals are collected within ms milliseconds. The predicate
    // also counts arrivals that came before the call, so a reply that beats the wait is not
    // missed.
    bool wait(size_t n, int ms = 2000) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return got.size() >= n; });
    }
};

// A plain UDP socket on 127.0.0.1 standing in for a device.
struct Peer {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int port = 0;
    // Binding with port 0 lets the system choose a free loopback port, and getsockname reads it
    // back. Tests therefore address the peer without fixed ports that could clash.
    Peer() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Peer() { close(fd); }
    // Waits up to ms milliseconds and returns an empty vector on timeout, error or an empty
    // datagram. Tests compare with an empty result to show nothing arrived. Datagrams longer than
    // 2048 bytes are cut to that size by recv.
    TBytes recv_one(int ms = 1000) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return {};
        uint8_t buf[2048];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        return n > 0 ? TBytes(buf, buf + n) : TBytes();
    }
    void send_to(int to_port, const TBytes& b) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(to_port));
        sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
};

std::string udp_params(int port_dev, int port = 0) {
    return "{\"host\":\"127.0.0.1\",\"ip_dev\":\"127.0.0.1\",\"port\":" + std::to_string(port) +
           ",\"port_dev\":" + std::to_string(port_dev) + "}";
}

TEST(Udp, StartNeedsPortsAndAUsableAddress) {
    TLED_Trans_udp link;
    // The refused starts are: no port_dev; none of host, port or port_dev; a host that is not an
    // IP address; and a JSON array instead of an object. Only the full object from udp_params
    // succeeds.
    EXPECT_FALSE(start_link(link, R"({"host":"127.0.0.1","port":0})"));
    EXPECT_FALSE(start_link(link, R"({"param_dev":"0.0.0.0"})"));
    EXPECT_FALSE(start_link(link, R"({"host":"not-an-ip","port":0,"port_dev":9090})"));
    EXPECT_FALSE(start_link(link, "[1,2]"));
    EXPECT_TRUE(start_link(link, udp_params(9090)));
    EXPECT_TRUE(link.bound());
    EXPECT_GT(link.receive_buffer(), 212992);  // enlarged beyond the usual default
}

TEST(Udp, PortIsNotShared) {
    TLED_Trans_udp a, b;
    ASSERT_TRUE(start_link(a, udp_params(9090)));
    // b is given the exact port a already holds, so b's start must fail rather than bind it a
    // second time.
    EXPECT_FALSE(start_link(b, udp_params(9090, a.bound_port())));
}

TEST(Udp, SendBeforeStartPutsNothingOnTheNetwork) {
    Peer peer;
    TLED_Trans_udp link;
    const std::string dest = "{\"ip_dev\":\"127.0.0.1\",\"port_dev\":" + std::to_string(peer.port) + "}";
    // send_data_to still reports true before start. The peer's 150 ms poll coming back empty is
    // what shows that nothing was sent.
    EXPECT_TRUE(link.send_data_to(dest, {1, 2, 3}, TSendKind::task));
    EXPECT_TRUE(peer.recv_one(150).empty());
}

TEST(Udp, FramesGoToTheGivenDestinationAndArrivalsCarryTheirSource) {
    Peer peer;
    TLED_Trans_udp link;
    Inbox in;
    link.set_sink(in.sink());
    // The start parameters point port_dev at 9, not at the peer. The frame can reach the peer only
    // through the port_dev in dest.
    ASSERT_TRUE(start_link(link, udp_params(9)));
    const std::string dest = "{\"ip_dev\":\"127.0.0.1\",\"port_dev\":" + std::to_string(peer.port) + "}";
    EXPECT_EQ(link.source_of(dest), "127.0.0.1");
    ASSERT_TRUE(link.send_data_to(dest, {0xAA, 0x55, 7}, TSendKind::task));
    EXPECT_EQ(peer.recv_one(), (TBytes{0xAA, 0x55, 7}));
    peer.send_to(link.bound_port(), {9, 8, 7});
    ASSERT_TRUE(in.wait(1));
    // An arrival's FParam is the sender's IP, the same form that source_of returns for a
    // destination.
    EXPECT_EQ(in.got[0].FParam, "127.0.0.1");
    EXPECT_EQ(in.got[0].FData, (TBytes{9, 8, 7}));
}

TEST(Udp, DestinationChangeWithPortZeroKeepsTheDevicePort) {
    Peer peer;
    TLED_Trans_udp link;
    // The link starts with the peer's port as its device port. Changing the destination with
    // port_dev 0 must keep that port, so both the synchronous send and the asynchronous send with
    // an empty destination reach the peer. The synchronous calls go through on_worker because
    // BlockingCallsAreForWorkerThreads shows that blocking calls on the main thread stop debug
    // builds.
    ASSERT_TRUE(start_link(link, udp_params(peer.port)));
    on_worker([&] {
        link.change_param_dest(R"({"ip_dev":"127.0.0.1","port_dev":0})");
        EXPECT_TRUE(link.send_data({4, 2}));
    });
    EXPECT_EQ(peer.recv_one(), (TBytes{4, 2}));
    // The same through the asynchronous send to the current destination.
    ASSERT_TRUE(send_link(link, "", {4, 3}));
    EXPECT_EQ(peer.recv_one(), (TBytes{4, 3}));
}

TEST(Udp, TaskFramesGoOnlyToASingleDevice) {
    TLED_Trans_udp link;
    ASSERT_TRUE(start_link(link, udp_params(9090)));
    // The addresses are the limited broadcast address, the unspecified address, a multicast
    // address, the loopback network's broadcast address and an address in the reserved 240/4
    // range. Each is refused for task frames, and source_of gives an empty string for it.
    for (const char* ip : {"255.255.255.255", "0.0.0.0", "224.0.0.1", "127.255.255.255", "240.0.0.1"}) {
        const std::string dest = std::string("{\"ip_dev\":\"") + ip + "\"}";
        EXPECT_FALSE(link.send_data_to(dest, {1}, TSendKind::task)) << ip;
        EXPECT_EQ(link.source_of(dest), "") << ip;
    }
    // Malformed destinations: an empty IP, a three-part IP, text that is not JSON, and a port
    // above 65535.
    for (const char* bad : {"{\"ip_dev\":\"\"}", "{\"ip_dev\":\"1.2.3\"}", "nonsense", "{\"ip_dev\":\"127.0.0.1\",\"port_dev\":70000}"})
        EXPECT_FALSE(link.send_data_to(bad, {1}, TSendKind::task)) << bad;
    // In broadcast mode the operator allows it; replies then match by device id.
    link.set_broadcast_mode(true);
    // source_of returns "*" here instead of the empty string the same address gives outside
    // broadcast mode.
    EXPECT_EQ(link.source_of(R"({"ip_dev":"255.255.255.255"})"), "*");
}

// Builds a serial address. For example, port_obj(p, 9600) gives {"comm":"<p>","baudrate":9600}.
// The same string is the FParam that arrivals on that port carry.
std::string port_obj(const std::string& path, int baud) {
    return "{\"comm\":\"" + path + "\",\"baudrate\":" + std::to_string(baud) + "}";
}

TEST(Serial, PortsOpenOnDemandAndReopenOnlyForANewRate) {
    Pty a, b;
    ASSERT_FALSE(a.path.empty());
    TLED_Trans_comm link;
    link.set_settle_ms(0);
    // The pseudo-terminal paths are listed as extra ports so the link accepts them.
    // PortsNeitherPresentNorConfiguredAreNotOpened shows that an unlisted, unconfigured path is
    // refused.
    link.set_extra_ports({a.path, b.path});
    // Starting with an array of two port objects opens both. The last one listed, b, becomes the
    // current port.
    ASSERT_TRUE(start_link(link, "[" + port_obj(a.path, 115200) + "," + port_obj(b.path, 115200) + "]"));
    on_worker([&] {
        EXPECT_TRUE(link.is_open(a.path));
        EXPECT_TRUE(link.is_open(b.path));
        EXPECT_EQ(link.current_port(), b.path);
        link.change_param_dest(port_obj(a.path, 115200));
        EXPECT_EQ(link.current_port(), a.path);
        EXPECT_EQ(link.open_count(a.path), 1u);  // not reopened
        link.change_param_dest(port_obj(a.path, 9600));
        EXPECT_EQ(link.open_count(a.path), 2u);  // new rate: reopened
    });
    // A baudrate of 0 in the query still yields the port's full address with its current rate,
    // 9600 after the reopen.
    EXPECT_EQ(link.source_of(port_obj(a.path, 0)), port_obj(a.path, 9600));
}

TEST(Serial, FramesAndArrivalsUseThePortAddress) {
    Pty a;
    TLED_Trans_comm link;
    link.set_settle_ms(0);
    link.set_extra_ports({a.path});
    Inbox in;
    link.set_sink(in.sink());
    // No start is done here. The port is opened on demand by the send because a.path is among the
    // extra ports.
    ASSERT_TRUE(send_link(link, port_obj(a.path, 115200), {1, 2, 3}));
    EXPECT_EQ(a.read_some(), (TBytes{1, 2, 3}));
    const uint8_t reply[] = {7, 7};
    // The reply is written on the master side of the pseudo-terminal. The link reads it from the
    // slave path it opened.
    ASSERT_EQ(write(a.master, reply, 2), 2);
    ASSERT_TRUE(in.wait(1));
    EXPECT_EQ(in.got[0].FParam, port_obj(a.path, 115200));
}

TEST(Serial, PortsNeitherPresentNorConfiguredAreNotOpened) {
    Pty a;
    TLED_Trans_comm link;
    link.set_settle_ms(0);
    on_worker([&] {
        // Neither a start nor the extra ports name a.path, so the send fails and the port stays
        // closed. A path that does not exist fails the same way.
        EXPECT_FALSE(link.send_data_to(port_obj(a.path, 115200), {1}, TSendKind::task));
        EXPECT_FALSE(link.is_open(a.path));
        EXPECT_FALSE(link.send_data_to(R"({"comm":"/dev/does-not-exist","baudrate":9600})", {1}, TSendKind::task));
    });
}

TEST(Serial, APortThatGoesAwayIsMarkedClosed) {
    // The pseudo-terminal is held through unique_ptr so it can be destroyed in the middle of the
    // test.
    auto a = std::make_unique<Pty>();
    const std::string path = a->path;
    TLED_Trans_comm link;
    link.set_settle_ms(0);
    link.set_extra_ports({path});
    on_worker([&] {
        ASSERT_TRUE(link.send_data_to(port_obj(path, 115200), {1}, TSendKind::task));
        a.reset();  // the other side vanishes
        bool closed = false;
        // The close is not noticed at once. Each pass sends again, checks is_open and pauses 20
        // ms, for at most 500 passes.
        for (int i = 0; i < 500 && !closed; ++i) {  // up to 10 s on a busy machine
            link.send_data_to(port_obj(path, 115200), {2}, TSendKind::task);
            closed = !link.is_open(path);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(closed);
        // Once marked closed, the port is not reopened by a send, even though its path is still
        // among the extra ports.
        EXPECT_FALSE(link.send_data_to(port_obj(path, 115200), {3}, TSendKind::task));
    });
}

TEST(Link, BlockingCallsAreForWorkerThreads) {
    // On the main thread a blocking call would freeze the windows (or,
    // pumping events, re-enter them): debug builds stop right there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TLED_Trans_udp link;
    // EXPECT_DEBUG_DEATH only runs the statement in release builds, where the start can succeed.
    // stop_async then undoes it before the worker starts the link again.
    EXPECT_DEBUG_DEATH(link.start(udp_params(9090)), "main thread");
    link.stop_async();
    // A worker may wait for the same call.
    bool up = false;
    on_worker([&] { up = link.start(udp_params(9090)); });
    EXPECT_TRUE(up);
    EXPECT_TRUE(link.bound());
}

TEST(Setup, ConfiguredSerialPortsAreReconciledWithThePresentOnes) {
    struct Case {
        const char* param;
        std::vector<std::string> present;
        const char* result;
        bool write;
    } cases[] = {
        {R"([{"comm":"ttyS1","baudrate":9600}])", {"ttyS0", "ttyS1"}, R"([{"comm":"ttyS1","baudrate":9600}])", false},
        {R"([{"comm":"ttyX"},{"comm":"ttyS0"}])", {"ttyS0"}, R"([{"comm":"ttyS0"}])", true},
        {R"([{"comm":"gone"}])", {"ttyS3", "ttyS4"}, R"([{"comm":"ttyS3"}])", true},
        {"not json", {"ttyS3"}, R"([{"comm":"ttyS3"}])", true},
        {R"([{"comm":"ttyS1"}])", {}, "[]", false},
    };
    for (auto& c : cases) {
        bool write = false;
        // The cases, in order: a configured port that is present is kept and nothing is written;
        // an absent entry is dropped and write is set; when no entry remains, the first present
        // port is used; text that does not parse also falls back to the first present port; with
        // no ports present the result is "[]" and write stays false.
        EXPECT_EQ(TTransSetup::check_param_comm(c.param, c.present, write), c.result) << c.param;
        EXPECT_EQ(write, c.write) << c.param;
    }
}

TEST(Setup, LanParametersAndTheFirstAdapterWhenNoneIsSet) {
    TTransSetup setup;
    TTransConfig cfg;
    cfg.type_trans = 2;
    cfg.ip_local = "127.0.0.1";
    cfg.ip_dev = "127.0.0.9";
    cfg.auto_scan = false;
    ASSERT_TRUE(setup.init_trans(cfg));
    // type_trans 2 produces the LAN parameters, with local port 9001 and device port 9090 filled
    // in beside the configured addresses.
    EXPECT_EQ(setup.param_trans(), R"({"host":"127.0.0.1","ip_dev":"127.0.0.9","port":9001,"port_dev":9090})");
    EXPECT_FALSE(setup.scan_frame().empty());
    cfg.ip_local.clear();
    TConfigWrites writes;
    // With ip_local empty, the address chosen is reported through writes so it can be saved. It is
    // the first adapter's address, and the adapter list puts loopback last.
    ASSERT_TRUE(setup.init_trans(cfg, &writes));
    const auto adapters = list_adapters();
    if (!adapters.empty()) {
        ASSERT_TRUE(writes.ip_local.has_value());
        EXPECT_EQ(*writes.ip_local, adapters.front().ip);
        EXPECT_TRUE(adapters.back().loopback || !adapters.front().loopback);  // loopback last
    }
    EXPECT_EQ(TTransSetup::start_warning(3).first, "check_comm_used");
    cfg.type_protocal = 7;  // no such protocol
    // An unknown protocol makes init_trans fail and leaves the setup with no engine, even after
    // the earlier successful calls.
    EXPECT_FALSE(setup.init_trans(cfg));
    EXPECT_EQ(setup.engine(), nullptr);
}

}  // namespace
