/*
 * Shows a task document as a two-level QTreeWidget, one row per task with its entries below. The
 * document is fetched through a getter at each refresh. changed() starts a 100 ms single-shot
 * timer, and refresh runs when it fires. refresh compares the row keys (node ids kept in UserRole
 * of column 0) with the document. When they match it only updates texts that differ; otherwise it
 * rebuilds the rows and keeps which tasks were open. The name or device filter is applied again
 * after every refresh.
 */
#include "ui/task_list_view.h"

#include "base/json.h"
#include "base/node_doc.h"
#include "core/language/language.h"
#include "core/tasks/tasks.h"
#include "ui/tree_icons.h"

namespace sd {

namespace {

// Long enough to gather the results of one engine sweep.
constexpr int kCoalesceMs = 100;

QString text(const json& a, const char* key) { return QString::fromStdString(js_str(a, key)); }

}  // namespace

// The getter is called at every refresh, so the current-tasks pointer is read anew each time;
// which is 0 for the current tasks and 1 for the task list.
TTaskListView::TTaskListView(TTasks& tasks, const TLanguage& lang, bool current, QWidget* parent)
    : TTaskListView([&tasks, current]() -> const TNodeDoc* { return current ? tasks.task_cur() : &tasks.task_list(); },
                    current ? 0 : 1, lang, parent) {}

// The closing refresh fills the rows at once, so the view is never blank while waiting for a first
// change.
TTaskListView::TTaskListView(std::function<const TNodeDoc*()> doc, int which, const TLanguage& lang, QWidget* parent)
    : QTreeWidget(parent), doc_(std::move(doc)), lang_(lang), which_(which) {
    setColumnCount(colCount);
    loadlanguage();
    const int widths[colCount] = {220, 100, 90, 200, 140};
    for (int c = 0; c < colCount; ++c) setColumnWidth(c, widths[c]);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    timer_.setSingleShot(true);
    timer_.setInterval(kCoalesceMs);
    connect(&timer_, &QTimer::timeout, this, &TTaskListView::refresh);
    refresh();
}

void TTaskListView::loadlanguage() {
    setHeaderLabels({lang_.text(QStringLiteral("frmMain/col_task")), lang_.text(QStringLiteral("frmMain/col_dev")),
                     lang_.text(QStringLiteral("frmMain/col_state")), lang_.text(QStringLiteral("frmMain/col_result")),
                     lang_.text(QStringLiteral("frmMain/col_time"))});
}

void TTaskListView::changed(int which) {
    // A running timer is not restarted, so a burst of changes gives one refresh at most 100 ms
    // after the first change rather than after the last.
    if (which == which_ && !timer_.isActive()) timer_.start();
}

void TTaskListView::set_filter(const QString& key, const QString& text) {
    filter_key_ = key;
    filter_text_ = text.trimmed();
    apply_filter();
}

void TTaskListView::apply_filter() {
    // Key "no_dev" searches the device column; every other key searches the task and entry names.
    const int col = filter_key_ == QLatin1String("no_dev") ? colDev : colName;
    auto hit = [&](const QTreeWidgetItem* i) { return i->text(col).contains(filter_text_, Qt::CaseInsensitive); };
    // Only rows whose visibility changes are touched: each change lays the view out again.
    auto show = [](QTreeWidgetItem* i, bool on) {
        if (i->isHidden() == on) i->setHidden(!on);
    };
    for (int t = 0; t < topLevelItemCount(); ++t) {
        QTreeWidgetItem* top = topLevelItem(t);
        // A task whose name matches shows all of its entries. Under the device key a task row
        // never matches itself and shows only while one of its entries does. For example,
        // filtering "ab" on no_dev, a task with entries "ab1" and "x" shows itself and "ab1" only.
        const bool all = filter_text_.isEmpty() || (col == colName && hit(top));
        bool any = all;
        for (int c = 0; c < top->childCount(); ++c) {
            const bool on = all || hit(top->child(c));
            show(top->child(c), on);
            any = any || on;
        }
        show(top, any);
    }
}

namespace {

// Unchanged texts are not set again, which spares the view a repaint per field.
void set_text(QTreeWidgetItem* item, int col, const QString& t) {
    if (item->text(col) != t) item->setText(col, t);
}

// The texts of a task row and its entry rows, rows already in place.
void fill_task(QTreeWidgetItem* top, const TNode& task) {
    // Precondition: the task row already has exactly one child row per entry. The state column
    // shows done/total, so a task with five entries of which two are in kTaskOk reads "2/5". Each
    // entry's numeric state is also stored in UserRole of its state column.
    const json& a = task.attrs;
    const QString id = QString::fromStdString(task.id());
    set_text(top, TTaskListView::colName, id + QLatin1Char(' ') + text(a, "name"));
    int done = 0;
    for (size_t i = 0; i < task.childs.size(); ++i) {
        const json& ea = task.childs[i]->attrs;
        QTreeWidgetItem* row = top->child(int(i));
        set_text(row, TTaskListView::colName, text(ea, "name"));
        set_text(row, TTaskListView::colDev, text(ea, "no_dev"));
        set_text(row, TTaskListView::colState, text(ea, "show_state"));
        set_text(row, TTaskListView::colResult, text(ea, "show_ret").isEmpty() ? text(ea, "ret") : text(ea, "show_ret"));
        const qlonglong state = js_int(ea, "state");
        if (row->data(TTaskListView::colState, Qt::UserRole).toLongLong() != state)
            row->setData(TTaskListView::colState, Qt::UserRole, state);
        done += state == kTaskOk;
    }
    set_text(top, TTaskListView::colState, QStringLiteral("%1/%2").arg(done).arg(task.childs.size()));
    set_text(top, TTaskListView::colTime, text(a, "ts"));
}

// The node id is the key that ties a row to its node across refreshes.
QString key_of(const TNode& n) { return QString::fromStdString(n.id()); }

}  // namespace

// The rows match only when the tasks and each task's entries have the same count and the same ids
// in the same order.
bool TTaskListView::same_rows(const TNodeDoc& d) const {
    const auto& tasks = d.root().childs;
    if (size_t(topLevelItemCount()) != tasks.size()) return false;
    for (size_t t = 0; t < tasks.size(); ++t) {
        const QTreeWidgetItem* top = topLevelItem(int(t));
        if (top->data(0, Qt::UserRole).toString() != key_of(*tasks[t])) return false;
        if (size_t(top->childCount()) != tasks[t]->childs.size()) return false;
        for (size_t e = 0; e < tasks[t]->childs.size(); ++e)
            if (top->child(int(e))->data(0, Qt::UserRole).toString() != key_of(*tasks[t]->childs[e])) return false;
    }
    return true;
}

void TTaskListView::refresh() {
    // Stopping the timer lets a direct call absorb a pending refresh instead of running twice.
    timer_.stop();
    ++refreshes_;
    // No getter or a null document leaves the view empty after the rebuild below.
    const TNodeDoc* d = doc_ ? doc_() : nullptr;
    // Progress changes texts only: the rows stay and only changed texts are
    // set, so a burst of results does not rebuild thousands of rows.
    if (d && topLevelItemCount() > 0 && same_rows(*d)) {
        // Texts are updated in place, and the filter runs again because the matched texts may have
        // changed.
        for (size_t t = 0; t < d->root().childs.size(); ++t) fill_task(topLevelItem(int(t)), *d->root().childs[t]);
        apply_filter();
        return;
    }
    ++rebuilds_;
    // Which tasks were open survives the rebuild.
    QSet<QString> expanded;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isExpanded()) expanded.insert(topLevelItem(i)->data(0, Qt::UserRole).toString());
    // Painting is suspended while the rows are cleared and recreated, and resumed only after the
    // filter has run.
    setUpdatesEnabled(false);
    clear();
    // topLevelItemCount() equals 1 only while the first task of the document is being added, so
    // that task opens together with the ones that were open before.
    if (d) {
        for (const auto& task : d->root().childs) {
            auto* top = new QTreeWidgetItem(this);
            top->setIcon(colName, tree_icon(TTreeIcon::task));
            const QString id = key_of(*task);
            top->setData(0, Qt::UserRole, id);
            for (const auto& e : task->childs) (new QTreeWidgetItem(top))->setData(0, Qt::UserRole, key_of(*e));
            fill_task(top, *task);
            // The newest task is open, so its results are seen as they arrive.
            top->setExpanded(expanded.contains(id) || topLevelItemCount() == 1);
        }
    }
    apply_filter();
    setUpdatesEnabled(true);
}

}  // namespace sd
