/*
 * Formats and converts date-times between Qt values, local stamps and day numbers. Current-time
 * texts and stamps come from a per-thread cache refreshed once per UTC second; day numbers count
 * days from 1899-12-30 with the time of day as the fraction.
 */
#include "base/datetime.h"

#include <QTimeZone>
#include <cmath>
#include <cstdint>

namespace sd {

QString display_text(const QDateTime& dt) { return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); }
namespace {
// Local time costs a time-zone file check on every call; results and scans
// ask for "now" thousands of times a second, so each thread keeps the texts
// of the current second.
struct TNowCache {
    int64_t utc_second = INT64_MIN;
    QString text;
    int64_t stamp = 0;
};
const TNowCache& now_cache() {
    thread_local TNowCache c;
    const int64_t ms = QDateTime::currentMSecsSinceEpoch();
    // Floor division, so -1 ms falls in second -1, not 0.
    const int64_t second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != c.utc_second) {
        const QDateTime now = QDateTime::fromSecsSinceEpoch(second);
        c.text = display_text(now);
        c.stamp = local_stamp(now);
        c.utc_second = second;
    }
    return c;
}
}  // namespace

QString now_display_text() { return now_cache().text; }

int64_t local_stamp(const QDateTime& dt) {
    const QDateTime local = dt.toLocalTime();
    // Reinterprets the local wall-clock reading as UTC: the epoch seen in UTC+8 reads 08:00 and
    // gives 28800, not 0.
    QDateTime as_utc(local.date(), local.time(), Qt::UTC);
    return as_utc.toSecsSinceEpoch();
}

int64_t now_local_stamp() { return now_cache().stamp; }

QDateTime from_local_stamp(int64_t stamp) {
    QDateTime u = QDateTime::fromSecsSinceEpoch(stamp, Qt::UTC);
    // Builds a local date-time with the same wall-clock fields, the inverse of local_stamp.
    return QDateTime(u.date(), u.time());
}

static const QDate kDayZero(1899, 12, 30);

double to_day_number(const QDateTime& local) {
    const QDateTime l = local.toLocalTime();
    const double days = double(kDayZero.daysTo(l.date()));
    const double frac = double(l.time().msecsSinceStartOfDay()) / 86400000.0;
    // Example: 1970-01-01 12:00 local gives 25569 + 0.5 = 25569.5.
    return days + frac;
}

QDateTime from_day_number(double days) {
    if (!std::isfinite(days)) days = 0;
    const double whole = std::floor(days);
    const double frac = days - whole;
    QDate d = kDayZero.addDays(qint64(whole));
    // Non-finite input becomes day zero; floor keeps the fraction in [0, 1) even for negative
    // numbers, so -0.25 is 1899-12-29 18:00.
    QTime t = QTime::fromMSecsSinceStartOfDay(int(std::llround(frac * 86400000.0)) % 86400000);
    return QDateTime(d, t);
}

int64_t day_number_to_unix(double days) { return int64_t(std::llround((days - kUnixEpochDays) * 86400.0)); }
int64_t day_number_to_unix_ms(double days) { return int64_t(std::llround((days - kUnixEpochDays) * 86400000.0)); }

double system_tz_hours() {
    return QDateTime::currentDateTime().offsetFromUtc() / 3600.0;
}

double unix_to_day_number(int64_t unix_seconds, double tz_hours) {
    if (std::isnan(tz_hours)) tz_hours = system_tz_hours();
    // Example: 0 seconds at +8 hours gives 25569 + 8/24, about 25569.333.
    return double(unix_seconds) / 86400.0 + kUnixEpochDays + tz_hours / 24.0;
}

}  // namespace sd
