#pragma once
// Date and time helpers: local display texts, local stamps (seconds since 1970
// counted in local time), and day-number conversions (days since 1899-12-30,
// so 25569 is 1970-01-01).

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace sd {

constexpr double kUnixEpochDays = 25569.0;

// "yyyy-MM-dd hh:mm:ss" of a local date-time.
QString display_text(const QDateTime& dt);
QString now_display_text();
// Seconds since 1970-01-01 00:00 with the local clock reading taken as UTC.
int64_t local_stamp(const QDateTime& dt);
int64_t now_local_stamp();
QDateTime from_local_stamp(int64_t stamp);
// Day number (days since 1899-12-30, fraction = time of day) of a date-time.
double to_day_number(const QDateTime& local);
QDateTime from_day_number(double days);
// (value - 25569) * 86400 and * 86 400 000.
int64_t day_number_to_unix(double days);
int64_t day_number_to_unix_ms(double days);
// Back from Unix seconds with a time-zone offset in hours (the system's
// offset when tz_hours is NaN).
double unix_to_day_number(int64_t unix_seconds, double tz_hours);
double system_tz_hours();

}  // namespace sd
