#pragma once
// Child processes for the tests and benches: any program with its standard
// output on a pipe, and signdesk-devsim, whose ready line is read at start and
// whose closing statistics are read when it is stopped.

#include "tests/support/test_env.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace sdtest {

// The address of simulated sign i of a run whose first sign is at base.
inline std::string sign_ip(const std::string& base, int i) {
    in_addr a{};
    inet_pton(AF_INET, base.c_str(), &a);
    a.s_addr = htonl(ntohl(a.s_addr) + uint32_t(i));
    char b[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, b, sizeof b);
    return b;
}

// Starts args[0] with args; its standard output is readable on out (-1 when
// no pipe could be made). Returns the child's pid, or -1.
inline pid_t spawn_piped(std::vector<std::string> args, int& out) {
    out = -1;
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    out = fds[0];
    return pid;
}

// A program with its standard output on a pipe, read a line at a time;
// stopped with SIGTERM (and waited for) when it goes out of scope.
class Child {
public:
    explicit Child(std::vector<std::string> args) { pid_ = spawn_piped(std::move(args), out_); }
    ~Child() { terminate(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of its output without the line feed; "" after the time-out.
    std::string read_line(int timeout_ms) {
        std::string line;
        char c;
        while (out_ >= 0) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) break;
            if (read(out_, &c, 1) != 1) break;
            if (c == '\n') break;
            line += c;
        }
        return line;
    }
    // Sends SIGTERM; last_line(ms) > 0 reads one more line before waiting.
    std::string terminate(int last_line_ms = 0) {
        std::string line;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            if (last_line_ms > 0) line = read_line(last_line_ms);
            int st = 0;
            waitpid(pid_, &st, 0);
            pid_ = -1;
        }
        if (out_ >= 0) close(out_), out_ = -1;
        return line;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

class DevSim {
public:
    explicit DevSim(std::vector<std::string> args, const char* exe = devsim_program())
        : child_(with_program(std::move(args), exe)) {
        ready_ = child_.read_line(10000);
    }

    // "ready udp PORT BASE COUNT" or "ready pty PATH"; empty when it failed.
    const std::string& ready() const { return ready_; }
    int port() const {
        std::istringstream in(ready_);
        std::string a, b;
        int p = 0;
        in >> a >> b >> p;
        return p;
    }
    std::string pty() const {
        std::istringstream in(ready_);
        std::string a, b, path;
        in >> a >> b >> path;
        return path;
    }
    // Stops the simulator; its statistics as name -> value.
    std::map<std::string, long> stop() {
        std::istringstream in(child_.terminate(5000));
        std::string tok;
        while (in >> tok) {
            const auto eq = tok.find('=');
            if (eq != std::string::npos) stats_[tok.substr(0, eq)] = std::stol(tok.substr(eq + 1));
        }
        return stats_;
    }

private:
    static std::vector<std::string> with_program(std::vector<std::string> args, const char* exe) {
        args.insert(args.begin(), exe);
        return args;
    }
    Child child_;
    std::string ready_;
    std::map<std::string, long> stats_;
};

}  // namespace sdtest
