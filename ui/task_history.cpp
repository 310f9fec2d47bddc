/*
 * Gathers a command or program history into one node document. The run's own task list is copied
 * first, then the saved day lists found in a folder. Each task is copied with its entries one
 * level deep. A task counts as a program when it carries a non-empty "id_pgm", and only tasks of
 * the requested kind are copied.
 */
#include "ui/task_history.h"

#include "base/json.h"
#include "base/log.h"
#include "base/node_doc.h"
#include "core/tasks/tasks.h"

#include <QDate>
#include <QDir>

namespace sd {

namespace {

// A missing or empty "id_pgm" makes the task a command.
bool is_program(const TNode& task) { return !js_str(task.attrs, "id_pgm").empty(); }

// Each task becomes a top-level node and each of its entries a child of it; deeper nodes are not
// copied. Returns how many tasks matched.
int copy_tasks(const TNode& from, bool programs, TNodeDoc& out) {
    int n = 0;
    for (const auto& task : from.childs) {
        if (is_program(*task) != programs) continue;
        TNode* t = out.add(nullptr, task->attrs);
        for (const auto& e : task->childs) out.add(t, e->attrs);
        ++n;
    }
    return n;
}

}  // namespace

int load_local_history(TTasks& tasks, const TLanguage& lang, const QString& folder, bool programs, TNodeDoc& out) {
    out.clear();
    int n = copy_tasks(tasks.task_list().root(), programs, out);
    // Today's file name is built from the local current date so that it can be dropped from the
    // list below.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt");
    // Only names shaped like a date match, and sorting by name in reverse puts the newest day
    // first because "yyyy-MM-dd" sorts like the date itself.
    QStringList files = QDir(folder).entryList({QStringLiteral("[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9].txt")}, QDir::Files, QDir::Name | QDir::Reversed);
    files.removeAll(today);
    // Trimming happens after today's file is removed, so up to 31 earlier days are read.
    if (files.size() > kHistoryDays) files = files.mid(0, kHistoryDays);
    for (const QString& f : files) {
        // Each day is loaded into its own throwaway TTasks in LAN tree mode, with no further
        // owner.
        TTasks day(&lang, nullptr, TTreeMode::lan);
        QString err;
        // A file that fails to load is logged with its error and adds nothing to the count.
        if (!day.load_task_list(QDir(folder).filePath(f), &err)) {
            log_write("history: skipped", f.toStdString(), err.toStdString());
            continue;
        }
        n += copy_tasks(day.task_list().root(), programs, out);
    }
    return n;
}

}  // namespace sd
