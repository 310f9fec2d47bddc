#pragma once
// Runs a piece of code with the debug log on and returns every line it
// logged (the console echo on stderr), both levels.

#include "base/log.h"

#include <gtest/gtest.h>
#include <string>

namespace sdtest {

template <class Fn>
std::string captured_log(Fn&& fn) {
    auto& log = sd::TLog::instance();
    log.close();
    log.set_console(true);
    log.set_enabled(true);
    testing::internal::CaptureStderr();
    fn();
    const std::string out = testing::internal::GetCapturedStderr();
    log.set_enabled(false);
    return out;
}

}  // namespace sdtest
