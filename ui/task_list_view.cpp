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

TTaskListView::TTaskListView(TTasks& tasks, const TLanguage& lang, bool current, QWidget* parent)
    : TTaskListView([&tasks, current]() -> const TNodeDoc* { return current ? tasks.task_cur() : &tasks.task_list(); },
                    current ? 0 : 1, lang, parent) {}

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
    if (which == which_ && !timer_.isActive()) timer_.start();
}

void TTaskListView::set_filter(const QString& key, const QString& text) {
    filter_key_ = key;
    filter_text_ = text.trimmed();
    apply_filter();
}

void TTaskListView::apply_filter() {
    const int col = filter_key_ == QLatin1String("no_dev") ? colDev : colName;
    auto hit = [&](const QTreeWidgetItem* i) { return i->text(col).contains(filter_text_, Qt::CaseInsensitive); };
    for (int t = 0; t < topLevelItemCount(); ++t) {
        QTreeWidgetItem* top = topLevelItem(t);
        const bool all = filter_text_.isEmpty() || (col == colName && hit(top));
        bool any = all;
        for (int c = 0; c < top->childCount(); ++c) {
            const bool show = all || hit(top->child(c));
            top->child(c)->setHidden(!show);
            any = any || show;
        }
        top->setHidden(!any);
    }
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
    if (const TNodeDoc* d = doc_ ? doc_() : nullptr) {
        for (const auto& task : d->root().childs) {
            const json& a = task->attrs;
            auto* top = new QTreeWidgetItem(this);
            top->setIcon(colName, tree_icon(TTreeIcon::task));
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
    apply_filter();
    setUpdatesEnabled(true);
}

}  // namespace sd
