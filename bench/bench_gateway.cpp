// The DB gateway loading an organisation the way the program's staged load
// asks for it (every unit, then their groups, then their devices, each reply
// inflated and turned into row objects), against reading the same
// rows with a plain QSqlQuery loop on the same database in the same run.
// On SQLite and, where a private cluster can start, on PostgreSQL.
// Target: gateway <= 2 x plain.

#include "bench/bench_common.h"

#include "server/gateway/db_gateway_codec.h"
#include "tests/support/server_process.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUrl>

namespace {

struct Org {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<sdtest::ServerProcess> server;
    std::string uri;  // PostgreSQL only
};

// One entry per database kind, 0 for SQLite and 1 for PostgreSQL: the temporary directory the
// server works in, its process, and for PostgreSQL the URI of the database it was given.
int g_devices = 50000;
// The latest plain-read time in seconds for each kind. It stays 0 when the plain read was skipped,
// and the gateway then reports a ratio of 0.
double g_plain[2] = {0, 0};

// Starts the server for a kind on the first call only and keeps it in static storage for the whole
// run, so both benchmarks of a kind read the same organisation. A server that failed to start is
// kept as it is and not started again.
Org& org(int kind) {
    static Org orgs[2];
    Org& o = orgs[kind];
    if (!o.server) {
        o.dir = std::make_unique<QTemporaryDir>();
        // g_devices is read here, so main must shrink it for smoke runs before any benchmark calls
        // org().
        std::vector<std::string> args = {"--init-demo", std::to_string(g_devices)};
        if (kind == 1) {
            o.uri = sdtest::PgCluster::shared().new_database();
            args.insert(args.end(), {"--db", "postgres", "--db-uri", o.uri});
        }
        o.server = std::make_unique<sdtest::ServerProcess>(o.dir->path().toStdString(), args);
    }
    return o;
}

// Registers one connection per kind, named "plain0" or "plain1", and returns the existing one on
// later calls.
QSqlDatabase plain_db(int kind, const Org& o) {
    const QString name = QStringLiteral("plain%1").arg(kind);
    if (QSqlDatabase::contains(name)) return QSqlDatabase::database(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(kind ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
    if (kind) {
        const QUrl u(QString::fromStdString(o.uri));
        db.setHostName(u.host());
        db.setPort(u.port());
        db.setUserName(u.userName());
        // The URI path less its leading slash is the database name, for example "/bench3" gives
        // "bench3".
        db.setDatabaseName(u.path().mid(1));
    } else {
        // SQLite reads the server's own database file in the organisation's directory.
        db.setDatabaseName(o.dir->path() + QStringLiteral("/signdesk-server.db"));
    }
    db.open();
    return db;
}

// Returns true after marking the benchmark skipped. The cluster check comes first, so org(1) never
// starts a server when the cluster is not available.
bool skip_postgres(benchmark::State& state, int kind) {
    if (kind == 1 && !sdtest::PgCluster::shared().available()) {
        state.SkipWithError(("PostgreSQL: " + sdtest::PgCluster::shared().why()).c_str());
        return true;
    }
    if (org(kind).server->port("gateway") == 0) {
        state.SkipWithError("signdesk-server did not start (a busy machine filling the organisation?)");
        return true;
    }
    return false;
}

// Reads all three tables in full and copies every value into a vector, so the cost of holding the
// rows is timed as well as the queries.
void BM_PlainQuery(benchmark::State& state) {
    const int kind = int(state.range(0));
    if (skip_postgres(state, kind)) return;
    Org& o = org(kind);
    QSqlDatabase db = plain_db(kind, o);
    size_t rows = 0;
    for (auto _ : state) {
        const double t0 = bench::wall_seconds();
        rows = 0;
        std::vector<std::vector<QVariant>> all;
        for (const char* sql :
             {"SELECT id, pid, unitname, unitmemo, contacts, tel, address, fox FROM units",
              "SELECT id, name, memo, id_unit, username FROM groups_dev",
              "SELECT id, name, color, gray, width, height, version, serialnum, model, memo, tel, man, sim, timezone, "
              "spid, id_unit FROM devices"}) {
            QSqlQuery q(db);
            // A forward-only query does not keep rows that were already read for scrolling back.
            q.setForwardOnly(true);
            q.exec(QString::fromLatin1(sql));
            const int cols = q.record().count();
            while (q.next()) {
                std::vector<QVariant> row;
                for (int i = 0; i < cols; ++i) row.push_back(q.value(i));
                all.push_back(std::move(row));
                ++rows;
            }
        }
        const double secs = bench::wall_since(t0);
        // Overwritten on each iteration, so the gateway compares against the last one.
        g_plain[kind] = secs;
        state.SetIterationTime(secs);
    }
    state.counters["rows"] = double(rows);
}

// The rows of a list procedure as objects, the way the program's client reads them.
std::vector<sd::json> fetch_rows(const sdtest::Gateway& g, const std::string& proc, const sd::json& params) {
    const QByteArray text = g.call_text(proc, params);
    std::vector<sd::json> rows;
    // If the reply does not decode, the list is emptied so callers never see some of the rows.
    if (!sd::db_reply_rows(std::string_view(text.constData(), size_t(text.size())), rows)) rows.clear();
    return rows;
}

// Runs the same stages as the staged load: units first, then groups and devices for the ids of
// those units.
void BM_GatewayLoad(benchmark::State& state) {
    const int kind = int(state.range(0));
    if (skip_postgres(state, kind)) return;
    Org& o = org(kind);
    const sdtest::Gateway g(o.server->port("gateway"));
    size_t rows = 0;
    for (auto _ : state) {
        const double t0 = bench::wall_seconds();
        auto units = fetch_rows(g, "kx_get_list_unit", sd::json::array({0, "admin"}));
        // The list starts with unit 1 and then adds each returned id after a comma, so units 5 and
        // 9 give "1,5,9".
        std::string ids = "1";
        for (const auto& u : units) ids += "," + sd::js_str(u, "id");
        auto groups = fetch_rows(g, "kx_get_list_group_dev", sd::json::array({0, ids}));
        auto devs = fetch_rows(g, "kx_get_list_dev", sd::json::array({254, ids}));
        rows = units.size() + 1 + groups.size() + devs.size();
        const double secs = bench::wall_since(t0);
        state.SetIterationTime(secs);
        // g_plain comes from the plain benchmark of the same kind, which must run first.
        state.counters["ratio_to_plain"] = g_plain[kind] > 0 ? secs / g_plain[kind] : 0;
    }
    state.counters["rows"] = double(rows);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the HTTP client runs its replies on it
    if (!bench::init(argc, argv)) return 1;
    if (bench::g_smoke) g_devices = 500;
    // The plain read first: the gateway reports its ratio to it.
    for (int kind : {0, 1}) {
        // Per kind the plain read is registered before the gateway load. Manual time reports the
        // seconds passed to SetIterationTime: one iteration in smoke runs and five otherwise.
        benchmark::RegisterBenchmark(kind ? "plain_query/postgres" : "plain_query/sqlite", BM_PlainQuery)
            ->Arg(kind)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::g_smoke ? 1 : 5);
        benchmark::RegisterBenchmark(kind ? "gateway_load/postgres" : "gateway_load/sqlite", BM_GatewayLoad)
            ->Arg(kind)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::g_smoke ? 1 : 5);
    }
    return bench::run();
}
