#pragma once
// A wait on the user-interface thread that keeps the program's events
// running (sockets, timers, painting) but holds back user input, so a click
// cannot start a second request in the middle of one. Waits do not nest: a
// wait started while another runs on the same thread is refused.

#include <QEventLoop>

namespace sd {

class TEventWait {
public:
    enum Result { done, timed_out, refused };

    // True while a wait runs on this thread.
    static bool busy();

    // Runs events until quit() or timeout_ms; quit() before run() makes run()
    // return done at once.
    Result run(int timeout_ms);
    void quit();

private:
    QEventLoop loop_;
    bool quit_ = false;
};

}  // namespace sd
