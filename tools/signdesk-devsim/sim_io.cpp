/*
 * Runs the simulated signs until a signal or the set duration ends the run, then prints one stats
 * line. The UDP loop serves every sign from one socket. IP_PKTINFO tells it which address each
 * datagram was sent to, which picks one sign or, for broadcasts, all of them, and replies leave
 * from that sign's own address. The pseudo-terminal loop serves a single sign over a byte stream
 * kept across reads. In both loops, Device::handle fills a list of outgoing items that go into a
 * queue ordered by due time, and each pass sends what is due before polling for input.
 */
#include "sim_io.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <queue>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace devsim {

namespace {

// Set by the signal handler and checked on every loop pass; a signal also cuts a waiting poll
// short, since no SA_RESTART is set.
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

uint64_t now_ms() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

struct Pending {
    uint64_t due;
    uint64_t seq;
    TBytes bytes;
    uint32_t src;   // sign address (host order); 0 on a pseudo-terminal
    sockaddr_in to;
    // Orders by due time, then by push order, so items due together go out in queue order;
    // std::greater puts the earliest on top.
    bool operator>(const Pending& o) const { return due != o.due ? due > o.due : seq > o.seq; }
};
using PendingQueue = std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>>;

void install_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Ignored so that a write to a closed peer returns an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
}

void print_stats(const Stats& s) {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // User plus system CPU time, in milliseconds.
    const long long cpu_ms = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000LL +
                             (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
    std::printf("stats requests=%llu replies=%llu repeats=%llu dropped=%llu scans=%llu saved=%llu cpu_ms=%lld\n",
                (unsigned long long)s.requests, (unsigned long long)s.replies, (unsigned long long)s.repeats,
                (unsigned long long)s.dropped, (unsigned long long)s.scans, (unsigned long long)s.saved, cpu_ms);
    std::fflush(stdout);
}

bool send_from(int fd, uint32_t src_host, const sockaddr_in& to, const TBytes& bytes) {
    iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr_in*>(&to);
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char ctrl[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msg.msg_control = ctrl;
    msg.msg_controllen = sizeof ctrl;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo pi{};
    pi.ipi_spec_dst.s_addr = htonl(src_host);  // answer as the sign that was asked
    std::memcpy(CMSG_DATA(c), &pi, sizeof pi);
    return sendmsg(fd, &msg, 0) >= 0;
}

// The frame takers of the two protocols, under one name for the loops below.
bool take(TBytes& buf, Frame& f) { return take_frame(buf, f); }
// These overloads let the templated loops below take either frame type by the same name.
bool take(TBytes& buf, BinFrame& f) { return take_bin_frame(buf, f); }

template <class F>
int run_udp_as(const Options& opt) {
    install_signals();
    in_addr base{};
    if (inet_pton(AF_INET, opt.base_ip.c_str(), &base) != 1) {
        std::fprintf(stderr, "devsim: bad --base-ip %s\n", opt.base_ip.c_str());
        return 1;
    }
    const uint32_t base_h = ntohl(base.s_addr);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        std::perror("devsim: socket");
        return 1;
    }
    int one = 1;
    // Needed so each received datagram carries its destination address.
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    int size = 8 << 20;
    // The FORCE variants pass the system cap but need privilege; otherwise the plain request is
    // made, which the kernel may reduce.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(INADDR_ANY);
    me.sin_port = htons(uint16_t(opt.port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) {
        std::fprintf(stderr, "devsim: cannot bind UDP port %d: %s\n", opt.port, std::strerror(errno));
        close(fd);
        return 1;
    }
    socklen_t len = sizeof me;
    // With port 0 the system picks the port, and reading it back puts the real one in "ready udp
    // <port> <base_ip> <count>".
    getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len);
    // Non-blocking, so the burst loop below stops once recvmsg finds the queue empty.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    std::mt19937 rng(opt.seed);
    Stats stats;
    std::vector<std::unique_ptr<Device>> signs;
    for (int i = 0; i < opt.count; ++i) signs.push_back(std::make_unique<Device>(i, opt, &rng, &stats));
    std::printf("ready udp %d %s %d\n", int(ntohs(me.sin_port)), opt.base_ip.c_str(), opt.count);
    std::fflush(stdout);

    PendingQueue pending;
    uint64_t seq = 0;
    const uint64_t end = now_ms() + uint64_t(opt.duration_s * 1000);
    std::vector<uint8_t> buf(65536);
    std::vector<Outgoing> out;
    while (!g_stop) {
        const uint64_t t = now_ms();
        if (t >= end) break;
        while (!pending.empty() && pending.top().due <= t) {
            const Pending& p = pending.top();
            send_from(fd, p.src, p.to, p.bytes);
            pending.pop();
        }
        // Waits at most 200 ms, the time left, or the time until the next due item, whichever is
        // least.
        int wait = int(std::min<uint64_t>(end - t, 200));
        if (!pending.empty()) wait = int(std::min<uint64_t>(uint64_t(wait), pending.top().due - t));
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, wait) <= 0) continue;
        // Reads up to 1024 datagrams per wake, to drain bursts aimed at many signs.
        for (int burst = 0; burst < 1024; ++burst) {
            sockaddr_in from{};
            iovec iov{buf.data(), buf.size()};
            alignas(cmsghdr) char ctrl[256];
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = ctrl;
            msg.msg_controllen = sizeof ctrl;
            const ssize_t n = recvmsg(fd, &msg, 0);
            if (n < 0) break;
            uint32_t dst = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo pi;
                    std::memcpy(&pi, CMSG_DATA(c), sizeof pi);
                    dst = ntohl(pi.ipi_addr.s_addr);
                }
            // Sent to one sign's address: that sign; otherwise (broadcast) every sign.
            int first = 0, last = opt.count - 1;
            if (dst >= base_h && dst - base_h < uint32_t(opt.count)) first = last = int(dst - base_h);
            else if (dst != 0xFFFFFFFFu && (dst & 0xFFu) != 0xFFu) continue;
            // Each datagram is parsed on its own; a frame cut off at its end is lost with it.
            TBytes data(buf.begin(), buf.begin() + n);
            F f;
            while (take(data, f)) {
                for (int i = first; i <= last; ++i) {
                    out.clear();
                    // On a broadcast, every sign handles the same frame, each with its own copy
                    // counts and faults.
                    signs[size_t(i)]->handle(f, out);
                    const uint32_t me_h = base_h + uint32_t(i);
                    for (auto& o : out) {
                        // A wrong source: an address next to the range where no sign lives.
                        const uint32_t src = o.wrong_source ? base_h + uint32_t(opt.count) : me_h;
                        // Replies go back to the sender's address and port; seq keeps equal due
                        // times in push order.
                        pending.push({now_ms() + uint64_t(o.delay_ms), seq++, std::move(o.bytes), src, from});
                    }
                }
            }
        }
    }
    close(fd);
    print_stats(stats);
    return 0;
}

template <class F>
int run_pty_as(const Options& opt) {
    install_signals();
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("devsim: pseudo-terminal");
        return 1;
    }
    const char* name = ptsname(master);
    if (!name) {
        std::perror("devsim: ptsname");
        return 1;
    }
    const std::string path = name;
    // Keep the other side open ourselves so the line survives the program
    // under test closing and reopening it.
    const int slave = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (slave >= 0) {
        termios tio{};
        tcgetattr(slave, &tio);
        // Raw mode passes every byte unchanged, with no echo or line handling to alter frames.
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    termios mt{};
    if (tcgetattr(master, &mt) == 0) {
        cfmakeraw(&mt);
        tcsetattr(master, TCSANOW, &mt);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    if (!opt.pty_link.empty()) {
        // Any existing file at the link path is replaced by the link.
        unlink(opt.pty_link.c_str());
        if (symlink(path.c_str(), opt.pty_link.c_str()) != 0) std::perror("devsim: symlink");
    }
    std::mt19937 rng(opt.seed);
    Stats stats;
    Device sign(0, opt, &rng, &stats);
    std::printf("ready pty %s\n", path.c_str());
    std::fflush(stdout);

    PendingQueue pending;
    uint64_t seq = 0;
    const uint64_t end = now_ms() + uint64_t(opt.duration_s * 1000);
    TBytes stream;
    std::vector<uint8_t> buf(4096);
    std::vector<Outgoing> out;
    while (!g_stop) {
        const uint64_t t = now_ms();
        if (t >= end) break;
        while (!pending.empty() && pending.top().due <= t) {
            const TBytes& b = pending.top().bytes;
            if (write(master, b.data(), b.size()) < 0 && errno != EAGAIN) {
            }
            pending.pop();
        }
        int wait = int(std::min<uint64_t>(end - t, 200));
        if (!pending.empty()) wait = int(std::min<uint64_t>(uint64_t(wait), pending.top().due - t));
        pollfd pfd{master, POLLIN, 0};
        if (poll(&pfd, 1, wait) <= 0) continue;
        const ssize_t n = read(master, buf.data(), buf.size());
        if (n <= 0) {
            usleep(10000);  // nobody on the other side right now
            continue;
        }
        // The stream keeps bytes across reads, so a frame split over several reads is joined.
        stream.insert(stream.end(), buf.begin(), buf.begin() + n);
        F f;
        while (take(stream, f)) {
            out.clear();
            sign.handle(f, out);
            // A pseudo-terminal has no addresses: src stays 0 and the wrong-source flag has no
            // effect.
            for (auto& o : out) pending.push({now_ms() + uint64_t(o.delay_ms), seq++, std::move(o.bytes), 0, {}});
        }
    }
    if (!opt.pty_link.empty()) unlink(opt.pty_link.c_str());
    if (slave >= 0) close(slave);
    close(master);
    print_stats(stats);
    return 0;
}

}  // namespace

int run_udp(const Options& opt) {
    // "binary" selects the older protocol; any other value runs TLV.
    return opt.protocol == "binary" ? run_udp_as<BinFrame>(opt) : run_udp_as<Frame>(opt);
}

int run_pty(const Options& opt) {
    return opt.protocol == "binary" ? run_pty_as<BinFrame>(opt) : run_pty_as<Frame>(opt);
}

}  // namespace devsim
