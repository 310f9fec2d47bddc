#include "ui/task_list_view.h"

#include "base/json.h"
#include "base/node_doc.h"
#include "core/language/language.h"
#include "core/tasks/tasks.h"

namespace sd {

namespace {

// Long enough to gather the results of one engine sweep.
constexpr int kCoalesceMs = 100;

QString text(const json& a, const char* key) { return QString::fromStdString(js_str(a, key)); }

}  // namespace

TTaskListView::TTaskListView(TTasks& tasks, const TLanguage& lang, bool current, QWidget* parent)
    : QTreeWidget(parent), tasks_(tasks), lang_(lang), current_(current) {
    setColumnCount(colCount);
    setHeaderLabels({lang.text(QStringLiteral("frmMain/col_task")), lang.text(QStringLiteral("frmMain/col_dev")),
                     lang.text(QStringLiteral("frmMain/col_state")), lang.text(QStringLiteral("frmMain/col_result")),
                     lang.text(QStringLiteral("frmMain/col_time"))});
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    timer_.setSingleShot(true);
    timer_.setInterval(kCoalesceMs);
    connect(&timer_, &QTimer::timeout, this, &TTaskListView::refresh);
    refresh();
}

TNodeDoc* TTaskListView::doc() const { return current_ ? tasks_.task_cur() : &tasks_.task_list(); }

void TTaskListView::changed(int which) {
    if (which == (current_ ? 0 : 1) && !timer_.isActive()) timer_.start();
}

void TTaskListView::refresh() {
    timer_.stop();
    ++refreshes_;
    // Which tasks were open survives the rebuild.
    QSet<QString> expanded;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isExpanded()) expanded.insert(topLevelItem(i)->data(0, Qt::UserRole).toString());
    setUpdatesEnabled(false);
    clear();
    if (const TNodeDoc* d = doc()) {
        for (const auto& task : d->root().childs) {
            const json& a = task->attrs;
            auto* top = new QTreeWidgetItem(this);
            const QString id = QString::fromStdString(task->id());
            top->setData(0, Qt::UserRole, id);
            top->setText(colName, id + QLatin1Char(' ') + text(a, "name"));
            int done = 0;
            for (const auto& e : task->childs) {
                const json& ea = e->attrs;
                auto* row = new QTreeWidgetItem(top);
                row->setText(colName, text(ea, "name"));
                row->setText(colDev, text(ea, "no_dev"));
                row->setText(colState, text(ea, "show_state"));
                row->setText(colResult, text(ea, "show_ret").isEmpty() ? text(ea, "ret") : text(ea, "show_ret"));
                row->setData(colState, Qt::UserRole, qlonglong(js_int(ea, "state")));
                done += js_int(ea, "state") == kTaskOk;
            }
            top->setText(colState, QStringLiteral("%1/%2").arg(done).arg(task->childs.size()));
            top->setText(colTime, text(a, "ts"));
            // The newest task is open, so its results are seen as they arrive.
            top->setExpanded(expanded.contains(id) || topLevelItemCount() == 1);
        }
    }
    setUpdatesEnabled(true);
}

}  // namespace sd
