#pragma once
// tunnelhost started on a free loopback port in front of a server, and what
// the tests need to wait for Qt's sockets without blocking them.

#include "tests/support/devsim_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <csignal>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace sdtest {

class TunnelProcess {
public:
    // The four fields after the port, then more options (--state-file F ...).
    TunnelProcess(const std::string& push_url, const std::string& host_url, const std::string& base_url,
                  std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {tunnelhost_program(), "0", push_url, host_url, base_url, "--exit-after", "120"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = spawn_piped(args, out_);
        ready_ = read_line(15000);
        if (ready_.rfind("READY port=", 0) == 0) port_ = std::stoi(ready_.substr(11));
    }
    ~TunnelProcess() { stop(); }
    TunnelProcess(const TunnelProcess&) = delete;
    TunnelProcess& operator=(const TunnelProcess&) = delete;

    int port() const { return port_; }
    const std::string& ready() const { return ready_; }
    // SIGTERM, then its exit status (-1 when it did not exit normally).
    int stop() {
        int code = -1;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int st = 0;
            if (waitpid(pid_, &st, 0) == pid_ && WIFEXITED(st)) code = WEXITSTATUS(st);
            pid_ = -1;
        }
        if (out_ >= 0) close(out_), out_ = -1;
        return code;
    }

private:
    std::string read_line(int timeout_ms) {
        std::string line;
        char c;
        while (out_ >= 0) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0 || read(out_, &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        return line;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
    std::string ready_;
};

// Runs the event loop until done() holds or the time is up; done()'s last value.
inline bool wait_events(const std::function<bool()>& done, int timeout_ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

}  // namespace sdtest
