#pragma once
// Device online states for the reports service: the current state of each
// device and a log of every change, kept in the database. Days are the
// server's local dates ("yyMMdd"); times are seconds since 1970 (UTC).

#include "base/json.h"
#include "tools/signdesk-server/server_db.h"

#include <QString>
#include <QStringList>

namespace sd::srv {

// A device came online (online) or went offline at t. An offline record
// carries the time the device had come online; false on a database error
// or an unusable device number.
bool record_state(TServerDb& db, const QString& devid, bool online, const QString& ip, qint64 t);

// The log of the devices on the days: one element per device and day,
// {"key": "<day>:<devid>", "gpsdata": {"<ms>": "<record as JSON text>"}}.
std::optional<json> query_online_log(TServerDb& db, const QStringList& ids, const QStringList& days);

// Current states of the devices that have one: {"devid","state","ip",
// "on_ts","ts" (last offline time),"type","ver"}.
std::optional<json> query_current(TServerDb& db, const QStringList& ids);

// The devices among ids that are online now.
std::optional<QStringList> online_among(TServerDb& db, const QStringList& ids);

}  // namespace sd::srv
