#pragma once
// A pseudo-terminal pair in raw mode for the serial tests; the test holds
// the controlling side and the program under test opens `path`.

#include "base/bytes.h"

#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace sdtest {

struct Pty {
    int master = -1, slave = -1;
    std::string path;
    Pty() {
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        path = name;
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    ~Pty() {
        close_master();
        if (slave >= 0) close(slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    void close_master() {
        if (master >= 0) close(master), master = -1;
    }
    // What the program wrote, waiting up to ms for the first bytes.
    sd::TBytes read_some(int ms = 1000) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return {};
        uint8_t buf[256];
        const ssize_t n = read(master, buf, sizeof buf);
        return n > 0 ? sd::TBytes(buf, buf + n) : sd::TBytes();
    }
};

}  // namespace sdtest
