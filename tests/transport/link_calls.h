#pragma once
// The link calls as the tests make them: the asynchronous ones waited for
// the way a program without windows does (running this thread's event loop),
// and the blocking ones on a thread of their own, as the engine's workers
// make them.

#include "device/transport/link.h"
#include "device/transport/link_setup.h"

#include <functional>
#include <string>
#include <thread>

namespace sdtest {

inline bool start_link(sd::TLED_Trans& link, const std::string& params) {
    return sd::wait_for_done<bool>(
        [&](QObject* c, std::function<void(bool)> done) { link.start_async(params, c, std::move(done)); });
}

inline bool send_link(sd::TLED_Trans& link, const std::string& dest, const sd::TBytes& data,
                      sd::TSendKind kind = sd::TSendKind::task) {
    return sd::wait_for_done<bool>(
        [&](QObject* c, std::function<void(bool)> done) { link.send_async(dest, data, kind, c, std::move(done)); });
}

inline void stop_link(sd::TLED_Trans& link) {
    sd::wait_for_done<bool>([&](QObject* c, std::function<void(bool)> done) {
        link.stop_async(c, [done] { done(true); });
    });
}

inline bool open_setup(sd::TTransSetup& setup) {
    return sd::wait_for_done<bool>(
        [&](QObject* c, std::function<void(bool)> done) { setup.open_async(c, std::move(done)); });
}

inline void on_worker(const std::function<void()>& fn) {
    std::thread t(fn);
    t.join();
}

}  // namespace sdtest
