// The device tree with 50 000 devices (5 units of 20 groups of 500 devices),
// our model (TVST_json over the core's tree, TDevFilter in front, a
// QTreeView) against QStandardItemModel and QSortFilterProxyModel holding the
// same rows and texts, in the same run and the same view:
//   FirstPaint  model made and set on the view until the view is painted once
//   Filter      one keystroke of the id filter until the repaint
//   Sort        sorting by name (descending) until the repaint
//   CheckUnit   checking a unit of 10 000 devices until the repaint
// Each reports ours_ms, plain_ms and ratio = ours / plain (target: at most 1;
// the filter under 100 ms and the first paint under 300 ms). Wall time: the
// view paints on this thread but Qt may spread work.
// --smoke: 2 units of 2 groups of 10 devices.

#include "bench/bench_common.h"

#include "base/json.h"
#include "core/language/language.h"
#include "core/tree/org_tree.h"
#include "ui/vst_json.h"

#include <QApplication>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>
#include <cstdio>
#include <functional>
#include <memory>

using namespace sd;

namespace {

struct Shape {
    int units, groups, devs;
};
// The model's default columns: name, device number, version.
constexpr int kNumberColumn = 1;

Shape shape() { return bench::g_smoke ? Shape{2, 2, 10} : Shape{5, 20, 500}; }

std::string dev_no(int n) {
    char no[16];
    std::snprintf(no, sizeof no, "AB%08d", n);
    return no;
}

json tree_doc() {
    const Shape s = shape();
    json root = {{"count_dev", s.units * s.groups * s.devs}, {"childs", json::array()}};
    for (int u = 0; u < s.units; ++u) {
        json unit = {{"type", 0}, {"id", "u" + std::to_string(u)}, {"bChild", 1}, {"name", "unit " + std::to_string(u)},
                     {"childs", json::array()}};
        for (int g = 0; g < s.groups; ++g) {
            const std::string gid = "g" + std::to_string(u * s.groups + g);
            json group = {{"type", 1}, {"id", gid}, {"name", "group " + gid}, {"id_unit", unit["id"]}, {"childs", json::array()}};
            for (int d = 0; d < s.devs; ++d) {
                const int n = (u * s.groups + g) * s.devs + d;
                const std::string no = dev_no(n);
                group["childs"].push_back({{"type", 2}, {"id", no}, {"no_dev", no}, {"name", "sign " + std::to_string(n % 7919)},
                                           {"w", 128}, {"h", 32}, {"bOnline", n % 3 ? 1 : 0}, {"id_group", gid},
                                           {"param", "{\"ip_dev\":\"10.0." + std::to_string(n / 250 % 250) + "." +
                                                         std::to_string(n % 250) + "\"}"},
                                           {"childs", json::array()}});
            }
            unit["childs"].push_back(std::move(group));
        }
        root["childs"].push_back(std::move(unit));
    }
    return root;
}

// The same rows as plain items, with the texts our model shows.
std::unique_ptr<QStandardItemModel> plain_model(const TVST_json& ours) {
    const int columns = ours.columnCount();
    auto m = std::make_unique<QStandardItemModel>(0, columns);
    std::function<void(const QModelIndex&, QStandardItem*)> copy = [&](const QModelIndex& parent, QStandardItem* into) {
        for (int r = 0; r < ours.rowCount(parent); ++r) {
            QList<QStandardItem*> row;
            for (int c = 0; c < columns; ++c) {
                auto* item = new QStandardItem(ours.index(r, c, parent).data().toString());
                item->setEditable(false);
                if (c == 0) item->setCheckable(true);
                row << item;
            }
            into->appendRow(row);
            copy(ours.index(r, 0, parent), row.front());
        }
    };
    copy({}, m->invisibleRootItem());
    return m;
}

struct Fixture {
    TLanguage lang;
    TOrgTree tree{&lang, nullptr, TTreeMode::lan};
    std::unique_ptr<TVST_json> ours;
    std::unique_ptr<QStandardItemModel> plain;
    Fixture() {
        tree.load(tree_doc());
        TVST_json rows(tree, lang);
        plain = plain_model(rows);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

struct View {
    QTreeView view;
    View() {
        view.resize(900, 700);
        view.setUniformRowHeights(true);
        view.header()->setSectionResizeMode(QHeaderView::Interactive);
        view.setSortingEnabled(false);
    }
    void paint() {
        QPixmap pm = view.grab();
        benchmark::DoNotOptimize(pm);
    }
};

void report(benchmark::State& state, double ours, double plain, int runs) {
    state.counters["ours_ms"] = ours * 1000 / runs;
    state.counters["plain_ms"] = plain * 1000 / runs;
    state.counters["ratio"] = plain > 0 ? ours / plain : 0;
}

// The model and proxy behind one view, set up by `make` and then acted on.
template <class Act>
void measure(benchmark::State& state, Act act) {
    Fixture& f = fixture();
    double ours = 0, plain = 0;
    int runs = 0;
    for (auto _ : state) {
        {
            View v;
            TVST_json model(f.tree, f.lang);
            TDevFilter filter;
            filter.setSourceModel(&model);
            v.view.setModel(&filter);
            v.view.expandToDepth(0);
            v.paint();
            ours += act(v, filter, [&](const QModelIndex& i) { return model.set_checked(filter.mapToSource(i), true); });
        }
        {
            View v;
            QSortFilterProxyModel filter;
            filter.setRecursiveFilteringEnabled(true);
            filter.setSourceModel(f.plain.get());
            v.view.setModel(&filter);
            v.view.expandToDepth(0);
            v.paint();
            plain += act(v, filter, [&](const QModelIndex& i) {
                // What a check box of a unit does with plain items: every item below it.
                std::function<void(QStandardItem*)> mark = [&](QStandardItem* it) {
                    it->setCheckState(Qt::Checked);
                    for (int r = 0; r < it->rowCount(); ++r) mark(it->child(r));
                };
                mark(f.plain->itemFromIndex(filter.mapToSource(i)));
                return true;
            });
        }
        ++runs;
    }
    report(state, ours, plain, runs);
}

void BM_FirstPaint(benchmark::State& state) {
    Fixture& f = fixture();
    double ours = 0, plain = 0;
    int runs = 0;
    for (auto _ : state) {
        {
            View v;
            const double t0 = bench::wall_seconds();
            TVST_json model(f.tree, f.lang);
            TDevFilter filter;
            filter.setSourceModel(&model);
            v.view.setModel(&filter);
            v.view.expandToDepth(0);
            v.paint();
            ours += bench::wall_since(t0);
        }
        {
            View v;
            const double t0 = bench::wall_seconds();
            // The plain model has to be filled with the rows: that is its load.
            TVST_json rows(f.tree, f.lang);
            auto plain_rows = plain_model(rows);
            QSortFilterProxyModel filter;
            filter.setRecursiveFilteringEnabled(true);
            filter.setSourceModel(plain_rows.get());
            v.view.setModel(&filter);
            v.view.expandToDepth(0);
            v.paint();
            plain += bench::wall_since(t0);
        }
        ++runs;
    }
    report(state, ours, plain, runs);
}

void BM_Filter(benchmark::State& state) {
    measure(state, [](View& v, QSortFilterProxyModel& filter, auto) {
        const double t0 = bench::wall_seconds();
        if (auto* ours = dynamic_cast<TDevFilter*>(&filter)) {
            ours->set_filter(QStringLiteral("no_dev=AB0001"));
        } else {
            filter.setFilterKeyColumn(kNumberColumn);
            filter.setFilterFixedString(QStringLiteral("AB0001"));
        }
        v.view.expandAll();
        v.paint();
        return bench::wall_since(t0);
    });
}

void BM_Sort(benchmark::State& state) {
    measure(state, [](View& v, QSortFilterProxyModel&, auto) {
        const double t0 = bench::wall_seconds();
        v.view.sortByColumn(0, Qt::DescendingOrder);
        v.paint();
        return bench::wall_since(t0);
    });
}

void BM_CheckUnit(benchmark::State& state) {
    measure(state, [](View& v, QSortFilterProxyModel& filter, auto check) {
        const double t0 = bench::wall_seconds();
        check(filter.index(0, 0));
        v.paint();
        return bench::wall_since(t0);
    });
}

}  // namespace

BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Filter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sort)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CheckUnit)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    sdtest::pin_environment();
    QApplication app(argc, argv);
    if (!bench::init(argc, argv)) return 1;
    return bench::run();
}
