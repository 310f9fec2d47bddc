#pragma once
// The process-wide debug log. Off unless switched on ([setting] debug).
// Two levels: trace (console only) and write (console and the daily file
// "<folder>/<prefix>_yy_mm_dd.txt", each line prefixed "hh:mm:ss:").
// A line is its values as text, each followed by one blank; every line passes
// through redact() so passwords and tokens never reach the console or a file.

#include "base/json.h"
#include <QString>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace sd {

// Masks the values of password/token-like members in JSON and key=value text
// ("pwd", "password", "token", "key", "secret", ...).
std::string redact(std::string_view line);
// The same for a document kept or written out: members with secret names are
// masked at any depth, and text values holding JSON (a stored reply) are
// masked inside and written back; other text goes through redact().
void redact_json(json& doc);

class TLog {
public:
    static TLog& instance();

    void set_enabled(bool on);
    bool enabled() const;
    // Console echo (stderr); on by default, tests turn it off.
    void set_console(bool on);
    // Opens <folder>/<prefix>_yy_mm_dd.txt for appending; a second call while a
    // file is open does nothing.
    bool open(const std::string& folder, const std::string& prefix);
    void close();
    std::string file_path() const;

    void trace_line(const std::string& line);
    void write_line(const std::string& line);

private:
    TLog() = default;
    void reopen_if_new_day_locked();
    mutable std::mutex m_;
    bool enabled_ = false;
    bool console_ = true;
    std::string folder_, prefix_, path_, day_;
    void* file_ = nullptr;  // FILE*
};

namespace detail {
inline void log_put(std::ostringstream& os, const QString& v) { os << v.toStdString(); }
inline void log_put(std::ostringstream& os, bool v) { os << (v ? "True" : "False"); }
inline void log_put(std::ostringstream& os, char v) { os << v; }
inline void log_put(std::ostringstream& os, unsigned char v) { os << int(v); }
template <typename T>
void log_put(std::ostringstream& os, const T& v) { os << v; }
template <typename... A>
std::string log_line(const A&... a) {
    std::ostringstream os;
    ((log_put(os, a), os << ' '), ...);
    return os.str();
}
}  // namespace detail

// For callers whose log arguments are costly to build (hex dumps).
inline bool log_on() { return TLog::instance().enabled(); }

template <typename... A>
void log_trace(const A&... a) {
    if (!TLog::instance().enabled()) return;
    TLog::instance().trace_line(detail::log_line(a...));
}
template <typename... A>
void log_write(const A&... a) {
    if (!TLog::instance().enabled()) return;
    TLog::instance().write_line(detail::log_line(a...));
}

}  // namespace sd
