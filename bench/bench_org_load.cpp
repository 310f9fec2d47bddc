// Server mode's staged load of a large organisation (5 000 units, 4 000
// groups, 50 000 devices) until the tree is complete: the own unit, the
// units, the groups and the devices, every row built into the tree and its
// map, against the gateway client reading the same rows alone (request,
// inflate, rows to objects) in the same run.
// Target: staged load <= 2 x the row read.

#include "bench/bench_common.h"

#include "tests/support/server_process.h"

#include "core/org_load/org_gateway.h"
#include "core/org_load/org_load.h"
#include "core/tree/org_tree.h"
#include "server/gateway/db_kx_mysql.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

int g_devices = 50000;
double g_rows = 0;

struct Org {
    QTemporaryDir dir;
    std::unique_ptr<sdtest::ServerProcess> server;
    sd::TDB_kx_mysql db;
    std::unique_ptr<sd::TDbOrgGateway> gw;
    std::string ids_unit;  // every unit, as the staged load asks for groups and devices
};

Org& org() {
    static Org o;
    if (!o.server) {
        o.server = std::make_unique<sdtest::ServerProcess>(
            o.dir.path().toStdString(), std::vector<std::string>{"--init-demo", std::to_string(g_devices)});
        o.db.set_param(QStringLiteral("http://127.0.0.1:%1/api/dbsqlquery").arg(o.server->port("gateway")),
                       QStringLiteral("admin"), QString::fromStdString(sdtest::kGatewayPwd));
        o.db.timeout_ms = 300000;
        o.gw = std::make_unique<sd::TDbOrgGateway>(o.db);
        o.ids_unit = "1";
        if (auto units = sd::js_parse(o.gw->get_list_unit(0, "admin")); units && units->is_array())
            for (const auto& u : *units) o.ids_unit += "," + sd::js_str(u, "id");
    }
    return o;
}

void BM_RowRead(benchmark::State& state) {
    Org& o = org();
    size_t bytes = 0;
    for (auto _ : state) {
        const double t0 = bench::wall_seconds();
        bytes = o.gw->get_info_user(0, "admin").size() + o.gw->get_list_unit(0, "admin").size() +
                o.gw->get_list_group_dev(0, o.ids_unit).size() + o.gw->get_list_dev(254, o.ids_unit).size();
        const double secs = bench::wall_since(t0);
        g_rows = secs;
        state.SetIterationTime(secs);
    }
    state.counters["reply_bytes"] = double(bytes);
}

void BM_StagedLoad(benchmark::State& state) {
    Org& o = org();
    size_t nodes = 0;
    for (auto _ : state) {
        sd::TOrgTree tree(nullptr, nullptr, sd::TTreeMode::server);
        sd::TOrgLoad load(tree, nullptr, nullptr);
        load.set_gateway(o.gw.get());
        const double t0 = bench::wall_seconds();
        // The whole tree, devices too: the size limit would leave them for later.
        if (!load.get_info_user("admin", sd::kUserSuper)) state.SkipWithError("login load failed");
        load.FShow_sub = 3;
        if (!load.load_data_dev()) state.SkipWithError("staged load failed");
        const double secs = bench::wall_since(t0);
        nodes = tree.size();
        state.SetIterationTime(secs);
        state.counters["ratio_to_rows"] = g_rows > 0 ? secs / g_rows : 0;
    }
    state.counters["nodes"] = double(nodes);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the HTTP client runs its replies on it
    // --devices N: a smaller organisation, for profiling under a slow tool.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--devices") == 0) {
            g_devices = std::max(1, std::atoi(argv[i + 1]));
            for (int k = i; k + 2 <= argc; ++k) argv[k] = argv[k + 2];
            argc -= 2;
            break;
        }
    if (!bench::init(argc, argv)) return 1;
    if (bench::g_smoke) g_devices = 500;
    // The row read first: the staged load reports its ratio to it.
    benchmark::RegisterBenchmark("gateway_rows", BM_RowRead)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(bench::g_smoke ? 1 : 3);
    benchmark::RegisterBenchmark("staged_load", BM_StagedLoad)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(bench::g_smoke ? 1 : 3);
    return bench::run();
}
