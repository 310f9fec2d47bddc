/*
 * Runs a nested event loop, with user input excluded, until quit() or a single-shot timer stops
 * it; a thread-local flag makes a second wait on the same thread return refused.
 */
#include "server/http/event_wait.h"

#include <QTimer>

namespace sd {

namespace {
thread_local bool t_waiting = false;
}  // namespace

bool TEventWait::busy() { return t_waiting; }

TEventWait::Result TEventWait::run(int timeout_ms) {
    if (quit_) return done;
    if (t_waiting) return refused;
    t_waiting = true;
    bool expired = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop_, [this, &expired] {
        expired = true;
        loop_.quit();
    });
    timer.start(timeout_ms < 0 ? 0 : timeout_ms);
    loop_.exec(QEventLoop::ExcludeUserInputEvents);
    t_waiting = false;
    // quit_ is checked first, so a quit that lands together with the timer still reports done.
    return quit_ ? done : (expired ? timed_out : done);
}

void TEventWait::quit() {
    quit_ = true;
    loop_.quit();
}

}  // namespace sd
