/*
 * Keeps device online states in two tables. dev_state has one current row per device, and
 * online_log has one row per change, keyed by device and change time in milliseconds. record_state
 * writes both tables in one transaction. The query functions read them through rows_in, with the
 * device list as the %IN% set, and shape the rows into the JSON the reports service returns.
 */
#include "tools/signdesk-server/reports_store.h"

#include "tools/signdesk-server/gateway.h"
#include "tools/signdesk-server/gateway_procs.h"

#include <QDateTime>
#include <map>

namespace sd::srv {

namespace {

// Empty or longer device numbers are refused by record_state before any statement runs.
constexpr qsizetype kMaxDevid = 64;

// The local date of t as yyMMdd; it fills the day column of online_log, which the reports are
// asked by.
QString day_of(qint64 t) { return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyMMdd")); }

}  // namespace

bool record_state(TServerDb& db, const QString& devid, bool online, const QString& ip, qint64 t) {
    if (devid.isEmpty() || devid.size() > kMaxDevid) return false;
    return db.transaction([&] {
        const QString state = online ? QStringLiteral("online") : QStringLiteral("offline");
        // Coming online sets on_ts to t, while an existing row keeps its off_ts. The log row
        // clears any offline_at left by an earlier record with the same key.
        if (online) {
            if (!db.exec(QStringLiteral("INSERT INTO dev_state (devid, state, ip, on_ts) VALUES (?,?,?,?) ON CONFLICT (devid) "
                                        "DO UPDATE SET state = excluded.state, ip = excluded.ip, on_ts = excluded.on_ts"),
                         {devid, state, ip, t}))
                return false;
            // at_ms is t * 1000, so two changes within the same second share a key and the later
            // one overwrites the earlier.
            return db.exec(QStringLiteral("INSERT INTO online_log (devid, day, at_ms, state, ip, ts) VALUES (?,?,?,?,?,?) "
                                          "ON CONFLICT (devid, at_ms) DO UPDATE SET state = excluded.state, ip = excluded.ip,"
                                          " ts = excluded.ts, offline_at = NULL"),
                           {devid, day_of(t), t * 1000, state, ip, t});
        }
        // The session that ends began when the device last came online (or now).
        const QVariant on = db.value(QStringLiteral("SELECT on_ts FROM dev_state WHERE devid = ? AND state = 'online'"), {devid});
        // This read must come before the upsert below, which sets the state to offline and would
        // hide on_ts. A device with no row, or one already offline, gets since = t.
        const qint64 since = on.isValid() ? on.toLongLong() : t;
        // On conflict on_ts is left as stored, so the session start stays. A first-ever offline
        // record inserts since as on_ts.
        if (!db.exec(QStringLiteral("INSERT INTO dev_state (devid, state, ip, on_ts, off_ts) VALUES (?,?,?,?,?) ON CONFLICT (devid) "
                                    "DO UPDATE SET state = excluded.state, ip = excluded.ip, off_ts = excluded.off_ts"),
                     {devid, state, ip, since, t}))
            return false;
        // The log row's ts is the session start and offline_at is its end. For example, online at
        // 1000 then offline at 1600 gives rows at_ms 1000000 (online, ts 1000) and 1600000
        // (offline, ts 1000, offline_at 1600).
        return db.exec(QStringLiteral("INSERT INTO online_log (devid, day, at_ms, state, ip, ts, offline_at) VALUES (?,?,?,?,?,?,?) "
                                      "ON CONFLICT (devid, at_ms) DO UPDATE SET state = excluded.state, ip = excluded.ip,"
                                      " ts = excluded.ts, offline_at = excluded.offline_at"),
                       {devid, day_of(t), t * 1000, state, ip, since, t});
    });
}

std::optional<json> query_online_log(TServerDb& db, const QStringList& ids, const QStringList& days) {
    // (day, devid) -> element, in day and device order.
    std::map<std::pair<QString, QString>, json> byKey;
    // One query per day; a day given twice rewrites the same entries with the same values.
    for (const QString& day : days) {
        auto rows = rows_in(db, QStringLiteral("SELECT devid, at_ms, state, ip, ts, offline_at FROM online_log "
                                               "WHERE day = ? AND devid IN (%IN%) ORDER BY devid, at_ms"),
                            ids, {day});
        if (!rows) return std::nullopt;
        for (const auto& r : rows->values) {
            const QString devid = r[0].toString();
            // std::map orders entries by day text, then by devid. The output therefore follows the
            // yyMMdd order of the days, not the order they were given in.
            json& el = byKey[{day, devid}];
            if (el.is_null()) {
                el = json::object();
                el["key"] = (day + QLatin1Char(':') + devid).toStdString();
                el["gpsdata"] = json::object();
            }
            json rec = json::object();
            rec["state"] = r[2].toString().toStdString();
            rec["ip"] = r[3].toString().toStdString();
            rec["ts"] = r[4].toLongLong();
            if (!r[5].isNull()) rec["offline_at"] = r[5].toLongLong();
            // gpsdata maps the change time in milliseconds, as decimal text, to the record
            // serialized as a JSON string rather than as a nested object.
            el["gpsdata"][std::to_string(r[1].toLongLong())] = js_dump(rec);
        }
    }
    json out = json::array();
    for (auto& [k, el] : byKey) out.push_back(std::move(el));
    return out;
}

std::optional<json> query_current(TServerDb& db, const QStringList& ids) {
    // The LEFT JOIN keeps devices that have a state but no devices row; their model and version
    // cells are then null.
    auto rows = rows_in(db, QStringLiteral("SELECT s.devid, s.state, s.ip, s.on_ts, s.off_ts, d.model, d.version "
                                           "FROM dev_state s LEFT JOIN devices d ON d.id = s.devid "
                                           "WHERE s.devid IN (%IN%) ORDER BY s.devid"),
                        ids);
    if (!rows) return std::nullopt;
    json out = json::array();
    for (const auto& r : rows->values) {
        json e = json::object();
        e["devid"] = r[0].toString().toStdString();
        e["state"] = r[1].toString().toStdString();
        e["ip"] = r[2].toString().toStdString();
        e["on_ts"] = r[3].toLongLong();
        e["ts"] = r[4].toLongLong();
        // A null model becomes JSON null through cell_json, while ver turns a null version into an
        // empty string.
        e["type"] = cell_json(r[5]);
        e["ver"] = r[6].toString().toStdString();
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<QStringList> online_among(TServerDb& db, const QStringList& ids) {
    // Devices without a dev_state row, or not online now, are left out; the list is sorted by
    // devid.
    auto rows = rows_in(db, QStringLiteral("SELECT devid FROM dev_state WHERE state = 'online' AND devid IN (%IN%) ORDER BY devid"), ids);
    if (!rows) return std::nullopt;
    QStringList out;
    for (const auto& r : rows->values) out << r[0].toString();
    return out;
}

}  // namespace sd::srv
