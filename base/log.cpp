/*
 * Masks secrets in log text and JSON, and writes the process-wide log to stderr and a daily file.
 * Text is masked by two regex passes built from one list of secret member names, JSON by walking
 * the tree. Both trace_line and write_line mask before taking the lock. The file is named by the
 * current day and reopened when the day changes or an earlier open failed.
 */
#include "base/log.h"

#include <QDateTime>
#include <QDir>
#include <cstdio>
#include <regex>

namespace sd {

namespace {
// Member names whose values are secrets ("pwd_coe": the second Wi-Fi
// password). "param_wifi" holds a text value only when a device's Wi-Fi
// read-back does not split into fields: the raw text with the password in it.
const char* kSecretNames =
    "pwd|pwd_coe|password|passwd|pass|token|secret|key_access|access_key|accesskey|apikey|api_key|authorization|"
    "param_wifi";

// Group 1 is the name with its opening quote, group 2 the value with its escapes, group 3 the
// closing quote, so "$1***$3" turns {"pwd":"a\"b"} into {"pwd":"***"}.
const std::regex& json_secret_re() {
    // "pwd":"value"  or  "pwd": "value" (the value may contain escaped quotes)
    static const std::regex re(std::string("(\"(?:") + kSecretNames + ")\"\\s*:\\s*\")((?:[^\"\\\\]|\\\\.)*)(\")",
                               std::regex::icase | std::regex::optimize);
    return re;
}
// The value ends at white space, '&', ',', ';' or a quote, so "token=ab12&x=1" becomes
// "token=***&x=1"; the leading \b keeps "bypass=x" from matching.
const std::regex& kv_secret_re() {
    // pwd=value, token:value (form bodies, INI-like text, "token: abc" log lines)
    static const std::regex re(std::string("(\\b(?:") + kSecretNames + ")\\s*[=:]\\s*)([^\\s&,;\"]+)",
                               std::regex::icase | std::regex::optimize);
    return re;
}
const std::regex& secret_name_re() {
    static const std::regex re(std::string("^(?:") + kSecretNames + ")$", std::regex::icase | std::regex::optimize);
    return re;
}
}  // namespace

void redact_json(json& doc) {
    if (doc.is_object()) {
        for (auto it = doc.begin(); it != doc.end(); ++it) {
            // The whole name must match, ignoring case; only text or number values are replaced,
            // so an object under a secret name is walked instead.
            if (std::regex_match(it.key(), secret_name_re()) && (it->is_string() || it->is_number()))
                *it = "***";
            else
                redact_json(*it);
        }
    } else if (doc.is_array()) {
        for (json& v : doc) redact_json(v);
    } else if (doc.is_string()) {
        const std::string& s = doc.get_ref<const std::string&>();
        if (s.empty()) return;
        const size_t at = s.find_first_not_of(" \t\r\n");
        if (at != std::string::npos && (s[at] == '{' || s[at] == '[')) {
            // A text that parses as an object or array is masked as a tree and stored back as
            // serialized text; one that does not parse falls through to the line patterns.
            if (auto inner = js_parse(s); inner && (inner->is_object() || inner->is_array())) {
                redact_json(*inner);
                doc = js_dump(*inner);
                return;
            }
        }
        doc = redact(s);
    }
}

std::string redact(std::string_view line) {
    std::string s(line);
    s = std::regex_replace(s, json_secret_re(), "$1***$3");
    s = std::regex_replace(s, kv_secret_re(), "$1***");
    return s;
}

TLog& TLog::instance() {
    static TLog log;
    return log;
}

void TLog::set_enabled(bool on) {
    std::lock_guard<std::mutex> g(m_);
    enabled_ = on;
}

bool TLog::enabled() const {
    std::lock_guard<std::mutex> g(m_);
    return enabled_;
}

void TLog::set_console(bool on) {
    std::lock_guard<std::mutex> g(m_);
    console_ = on;
}

bool TLog::open(const std::string& folder, const std::string& prefix) {
    std::lock_guard<std::mutex> g(m_);
    if (file_) return true;
    folder_ = folder;
    if (!folder_.empty() && folder_.back() != '/' && folder_.back() != '\\') folder_ += '/';
    prefix_ = prefix;
    QDir().mkpath(QString::fromStdString(folder_));
    day_.clear();
    // Clearing day_ makes the call open a file even after one was closed earlier the same day.
    reopen_if_new_day_locked();
    return file_ != nullptr;
}

void TLog::close() {
    std::lock_guard<std::mutex> g(m_);
    if (file_) std::fclose(static_cast<FILE*>(file_));
    file_ = nullptr;
    path_.clear();
}

std::string TLog::file_path() const {
    std::lock_guard<std::mutex> g(m_);
    return path_;
}

void TLog::reopen_if_new_day_locked() {
    // Before open both are empty, so write_line only echoes to the console.
    if (prefix_.empty() && folder_.empty()) return;
    const std::string day = QDate::currentDate().toString(QStringLiteral("yy_MM_dd")).toStdString();
    if (file_ && day == day_) return;
    if (file_) std::fclose(static_cast<FILE*>(file_));
    day_ = day;
    path_ = folder_ + prefix_ + "_" + day + ".txt";
    // When fopen fails file_ stays null and the next write_line tries again.
    file_ = std::fopen(path_.c_str(), "ab");
}

void TLog::trace_line(const std::string& line) {
    const std::string safe = redact(line);
    std::lock_guard<std::mutex> g(m_);
    if (console_) std::fprintf(stderr, "%s\n", safe.c_str());
}

void TLog::write_line(const std::string& line) {
    const std::string safe = redact(line);
    std::lock_guard<std::mutex> g(m_);
    if (console_) std::fprintf(stderr, "%s\n", safe.c_str());
    reopen_if_new_day_locked();
    if (file_) {
        const std::string stamp = QTime::currentTime().toString(QStringLiteral("hh:mm:ss")).toStdString();
        std::fprintf(static_cast<FILE*>(file_), "%s:%s\n", stamp.c_str(), safe.c_str());
        std::fflush(static_cast<FILE*>(file_));
    }
}

}  // namespace sd
