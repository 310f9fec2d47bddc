/*
 * Owns one named QtSql connection to SQLite or PostgreSQL and every way the server talks to it.
 * open registers and opens the connection, sets engine options, and creates or extends the schema;
 * close, which the destructor also runs, drops cached statements before removing the connection.
 * Statements run through prepare (one-off) or exec (cached by SQL text). rows and value collect
 * results through each_row, and transaction wraps a callback. Failures leave their text in error_
 * for callers to read after a false or empty result.
 */
#include "tools/signdesk-server/server_db.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <QUuid>

namespace sd::srv {

namespace {

// The schema; BLOB_TYPE is the one word that differs between the engines.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS units (id TEXT PRIMARY KEY, pid TEXT NOT NULL, unitname TEXT NOT NULL,"
    " unitmemo TEXT NOT NULL DEFAULT '', contacts TEXT NOT NULL DEFAULT '', tel TEXT NOT NULL DEFAULT '',"
    " address TEXT NOT NULL DEFAULT '', fox TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS units_pid ON units (pid)",
    "CREATE TABLE IF NOT EXISTS groups_dev (id TEXT PRIMARY KEY, name TEXT NOT NULL, memo TEXT NOT NULL DEFAULT '',"
    " id_unit TEXT NOT NULL, username TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS groups_dev_unit ON groups_dev (id_unit)",
    "CREATE TABLE IF NOT EXISTS devices (id TEXT PRIMARY KEY, name TEXT NOT NULL, spid TEXT NOT NULL,"
    " id_unit TEXT NOT NULL, width INTEGER NOT NULL DEFAULT 128, height INTEGER NOT NULL DEFAULT 32,"
    " color INTEGER NOT NULL DEFAULT 1, gray INTEGER NOT NULL DEFAULT 0, version TEXT NOT NULL DEFAULT '',"
    " serialnum TEXT NOT NULL DEFAULT '', model INTEGER NOT NULL DEFAULT 5, memo TEXT NOT NULL DEFAULT '',"
    " tel TEXT NOT NULL DEFAULT '', man TEXT NOT NULL DEFAULT '', sim TEXT NOT NULL DEFAULT '',"
    " timezone TEXT NOT NULL DEFAULT '', address TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS devices_unit ON devices (id_unit)",
    "CREATE INDEX IF NOT EXISTS devices_group ON devices (spid)",
    "CREATE TABLE IF NOT EXISTS users (username TEXT PRIMARY KEY, pwd_hash TEXT NOT NULL, salt TEXT NOT NULL,"
    " id_group_power INTEGER NOT NULL, phone TEXT NOT NULL DEFAULT '', contact TEXT NOT NULL DEFAULT '',"
    " memo TEXT NOT NULL DEFAULT '', tel TEXT NOT NULL DEFAULT '', id_unit TEXT NOT NULL,"
    " isenabled INTEGER NOT NULL DEFAULT 1)",
    // Reports: the current state of each device and every change of it.
    "CREATE TABLE IF NOT EXISTS dev_state (devid TEXT PRIMARY KEY, state TEXT NOT NULL, ip TEXT NOT NULL DEFAULT '',"
    " on_ts BIGINT NOT NULL DEFAULT 0, off_ts BIGINT NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS online_log (devid TEXT NOT NULL, day TEXT NOT NULL, at_ms BIGINT NOT NULL,"
    " state TEXT NOT NULL, ip TEXT NOT NULL DEFAULT '', ts BIGINT NOT NULL, offline_at BIGINT,"
    " PRIMARY KEY (devid, at_ms))",
    "CREATE INDEX IF NOT EXISTS online_log_day ON online_log (day, devid)",
    // Web API: tokens (kept as their SHA-256), program groups and programs.
    "CREATE TABLE IF NOT EXISTS web_tokens (token_hash TEXT PRIMARY KEY, username TEXT NOT NULL, expires BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS pgm_groups (id TEXT PRIMARY KEY, title TEXT NOT NULL, id_unit TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS programs (program_id TEXT PRIMARY KEY, program_group TEXT NOT NULL, id_unit TEXT NOT NULL,"
    " title TEXT NOT NULL DEFAULT '', pro TEXT NOT NULL DEFAULT '', data TEXT NOT NULL DEFAULT '',"
    " extend TEXT NOT NULL DEFAULT '', ts BIGINT NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS dev_programs (devid TEXT NOT NULL, program_id TEXT NOT NULL, PRIMARY KEY (devid, program_id))",
    "CREATE TABLE IF NOT EXISTS plans (schedule_id TEXT PRIMARY KEY, id_unit TEXT NOT NULL, schedule_name TEXT NOT NULL,"
    " body TEXT NOT NULL, etime BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS plan_sends (devid TEXT NOT NULL, send_date TEXT NOT NULL, schedule_id TEXT NOT NULL,"
    " PRIMARY KEY (devid, send_date))",
    // Tasks: one row per task number and device; status 2 waits for the device.
    "CREATE TABLE IF NOT EXISTS tasks (sno TEXT NOT NULL, devid TEXT NOT NULL, kind INTEGER NOT NULL, operate TEXT NOT NULL,"
    " value TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT '', program_name TEXT NOT NULL DEFAULT '',"
    " sproh_key TEXT NOT NULL DEFAULT '', aid TEXT NOT NULL, id_unit TEXT NOT NULL, ctime BIGINT NOT NULL,"
    " etime BIGINT NOT NULL DEFAULT 0, status INTEGER NOT NULL DEFAULT 2, code INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (sno, devid))",
    "CREATE INDEX IF NOT EXISTS tasks_unit_time ON tasks (id_unit, ctime)",
    "CREATE TABLE IF NOT EXISTS kv (hname TEXT NOT NULL, hkey TEXT NOT NULL, value BLOB_TYPE NOT NULL,"
    " PRIMARY KEY (hname, hkey))",
};

}  // namespace

TServerDb::~TServerDb() { close(); }

bool TServerDb::open(const TDbConfig& cfg, QString& error) {
    // Reopening first closes any earlier connection, so one object holds at most one.
    close();
    // A fresh UUID name keeps this connection apart from every other one in Qt's process-wide list
    // of named connections.
    name_ = QStringLiteral("signdesk-server-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    postgres_ = cfg.kind == QLatin1String("postgres");
    // Any kind other than sqlite or postgres is refused before a driver is loaded.
    if (!postgres_ && cfg.kind != QLatin1String("sqlite")) {
        error = QStringLiteral("--db: sqlite or postgres, not %1").arg(cfg.kind);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(postgres_ ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name_);
    // addDatabase gives an invalid handle when the driver plugin for the engine cannot be loaded.
    if (!db.isValid()) {
        error = QStringLiteral("the Qt SQL driver for %1 is not installed").arg(cfg.kind);
        return false;
    }
    if (postgres_) {
        const QUrl u(cfg.uri);
        // Both the postgresql and postgres schemes are accepted. The database name is the URL path
        // without its leading slash, and a URL without a port uses 5432.
        if (!u.isValid() || (u.scheme() != QLatin1String("postgresql") && u.scheme() != QLatin1String("postgres"))) {
            error = QStringLiteral("--db-uri: postgresql://user@host:port/database expected");
            return false;
        }
        db.setHostName(u.host());
        db.setPort(u.port(5432));
        db.setUserName(u.userName());
        db.setPassword(u.password());
        db.setDatabaseName(u.path().mid(1));
    } else {
        db.setDatabaseName(cfg.sqlite_path);
    }
    if (!db.open()) {
        error = QStringLiteral("cannot open the database: %1").arg(db.lastError().text());
        return false;
    }
    if (!postgres_) {
        // Readers never wait for the writer; a busy database is retried for a while.
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(QStringLiteral("PRAGMA busy_timeout=5000"));
        exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    // Schema creation on a second start is not news.
    if (postgres_) exec(QStringLiteral("SET client_min_messages = warning"));
    // The device list of a large fleet sorts in memory, not in files.
    if (postgres_) exec(QStringLiteral("SET work_mem = '64MB'"));
    // error_ holds the text of the schema statement that failed.
    if (!create_schema()) {
        error = QStringLiteral("cannot create the schema: %1").arg(error_);
        return false;
    }
    return true;
}

void TServerDb::close() {
    // Cached QSqlQuery objects hold the connection, and removing it while they live leaves them
    // unusable. They are cleared first, even when no connection was ever opened.
    prepared_.clear();  // before the connection goes
    if (name_.isEmpty()) return;
    {
        // The QSqlDatabase copy is scoped so it is destroyed before removeDatabase, which expects
        // no handle to the connection still in use.
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(name_);
    name_.clear();
}

bool TServerDb::create_schema() {
    // All tables and indexes are made in one transaction, so a failing statement rolls back the
    // whole batch.
    const bool made = transaction([this] {
        for (const char* s : kSchema) {
            QString sql = QString::fromLatin1(s);
            // BLOB_TYPE becomes BYTEA on PostgreSQL and BLOB on SQLite.
            sql.replace(QLatin1String("BLOB_TYPE"), postgres_ ? QLatin1String("BYTEA") : QLatin1String("BLOB"));
            if (!exec(sql)) return false;
        }
        return true;
    });
    // Columns newer than the first schema, added to older files.
    return made && ensure_column(QStringLiteral("tasks"), QStringLiteral("get_param"), QStringLiteral("TEXT NOT NULL DEFAULT ''"));
}

bool TServerDb::ensure_column(const QString& table, const QString& column, const QString& decl) {
    // Names come from this file only, never from outside.
    QSqlQuery probe(QSqlDatabase::database(name_, false));
    // A SELECT of the column that matches no row succeeds only when the column exists. Otherwise
    // the column is added with decl, as in get_param TEXT NOT NULL DEFAULT ''.
    if (probe.exec(QStringLiteral("SELECT %1 FROM %2 WHERE 1 = 0").arg(column, table))) return true;
    return exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, decl));
}

bool TServerDb::prepare(QSqlQuery& q, const QString& sql, const QVariantList& args) {
    // Forward-only results let the driver drop rows that have already been read.
    q.setForwardOnly(true);
    // Statements without values run as they are: PostgreSQL cannot prepare DDL.
    if (args.isEmpty()) {
        if (q.exec(sql)) return true;
        error_ = q.lastError().text();
        return false;
    }
    // With values, the statement is prepared and bound in order, one value per ? placeholder.
    if (!q.prepare(sql)) {
        error_ = q.lastError().text();
        return false;
    }
    for (const QVariant& a : args) q.addBindValue(a);
    if (!q.exec()) {
        error_ = q.lastError().text();
        return false;
    }
    return true;
}

bool TServerDb::exec(const QString& sql, const QVariantList& args) {
    // Statements without values bypass the cache and run once through prepare.
    if (args.isEmpty()) {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        return prepare(q, sql, args);
    }
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
        // The cache holds at most 64 statements. When it is full it is emptied at once rather than
        // trimmed.
        if (prepared_.size() >= 64) prepared_.clear();
        auto q = std::make_unique<QSqlQuery>(QSqlDatabase::database(name_, false));
        if (!q->prepare(sql)) {
            error_ = q->lastError().text();
            return false;
        }
        it = prepared_.emplace(sql, std::move(q)).first;
    }
    QSqlQuery& q = *it->second;
    // Values are bound by position, replacing the previous run's bindings.
    for (int i = 0; i < int(args.size()); ++i) q.bindValue(i, args[i]);
    const bool ok = q.exec();
    if (!ok) error_ = q.lastError().text();
    // finish releases the result, so the cached statement does not keep it open between calls.
    q.finish();
    // A statement that failed is dropped from the cache, so the next call prepares it again.
    if (!ok) prepared_.erase(it);
    return ok;
}

std::optional<TRows> TServerDb::rows(const QString& sql, const QVariantList& args) {
    TRows r;
    const bool ok = each_row(
        sql, args,
        [&](const QSqlRecord& rec) {
            // The keys come from the record before any row, and they set how many cells each row
            // takes; every row is kept in memory.
            for (int i = 0; i < rec.count(); ++i) r.keys.push_back(rec.fieldName(i));
        },
        [&](const QSqlQuery& q) {
            std::vector<QVariant> row;
            row.reserve(r.keys.size());
            for (int i = 0; i < int(r.keys.size()); ++i) row.push_back(q.value(i));
            r.values.push_back(std::move(row));
        });
    if (!ok) return std::nullopt;
    return r;
}

bool TServerDb::each_row(const QString& sql, const QVariantList& args, const std::function<void(const QSqlRecord&)>& head,
                         const std::function<void(const QSqlQuery&)>& row) {
    QSqlQuery q(QSqlDatabase::database(name_, false));
    if (!prepare(q, sql, args)) return false;
    // head gets the result's record once, before any row and even when there are none.
    head(q.record());
    while (q.next()) row(q);
    // A fetch error ends next() early; checking it here reports a partial result as a failure.
    if (q.lastError().isValid()) {
        error_ = q.lastError().text();
        return false;
    }
    return true;
}

QString TServerDb::json_rows(const QString& sql, const QStringList& columns) const {
    // columns are joined as given, so they must already be SQLite expressions over q; q."a", q."b"
    // would give one cell like [[1,"x"],[2,"y"]]. In SQLite, LIMIT -1 means no limit.
    const QString cols = columns.join(QLatin1Char(','));
    // An empty text tells callers that the aggregate form is not available and the rows must be
    // read one by one.
    if (postgres_) return {};  // its json_build_array costs more per row than the rows read here
    // The limit keeps the subquery's ORDER BY from being optimised away.
    return QStringLiteral("SELECT json_group_array(json_array(%1)) FROM (%2 LIMIT -1) q").arg(cols, sql);
}

// A subquery that turns one bound JSON array text into one row per element: ["a","b"] gives rows a
// and b.
QString TServerDb::in_list() const {
    return postgres_ ? QStringLiteral("SELECT json_array_elements_text(CAST(? AS json))")
                     : QStringLiteral("SELECT value FROM json_each(?)");
}

// The mark is "+" only on SQLite with more than 500 ids. 501 gives "+", while 500, or any count on
// PostgreSQL, gives an empty text.
QString TServerDb::scan_mark(qsizetype ids) const {
    return !postgres_ && ids > 500 ? QStringLiteral("+") : QString();
}

QVariant TServerDb::native_handle() const {
    const QSqlDatabase db = QSqlDatabase::database(name_, false);
    // The driver's native connection handle, or an invalid QVariant when the connection is not
    // open.
    return db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
}

QVariant TServerDb::value(const QString& sql, const QVariantList& args) {
    auto r = rows(sql, args);
    // An error, an empty result and a row without cells all give an invalid QVariant. Otherwise
    // the first cell of the first row is returned.
    if (!r || r->values.empty() || r->values.front().empty()) return {};
    return r->values.front().front();
}

bool TServerDb::transaction(const std::function<bool()>& fn) {
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (!db.transaction()) {
        error_ = db.lastError().text();
        return false;
    }
    // When fn returns false the work is rolled back, and error_ keeps whatever fn's failing
    // statement left there.
    if (!fn()) {
        db.rollback();
        return false;
    }
    // A failed commit is rolled back as well, so the database keeps either all of fn's changes or
    // none.
    if (!db.commit()) {
        error_ = db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

qint64 TServerDb::next_id(const QString& name) {
    // The first call for a name inserts 1 and each later call adds 1, so ids run 1, 2, 3. A result
    // of 0 means the increment failed.
    if (!exec(QStringLiteral("INSERT INTO counters (name, value) VALUES (?, 1) "
                             "ON CONFLICT (name) DO UPDATE SET value = counters.value + 1"),
              {name}))
        return 0;
    return value(QStringLiteral("SELECT value FROM counters WHERE name = ?"), {name}).toLongLong();
}

}  // namespace sd::srv
