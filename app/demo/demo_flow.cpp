/*
 * Drives the real login dialog and main window from code and reports on stdout. Every wait goes
 * through pump_until, which keeps Qt's event loop turning while a condition is polled, so the
 * windows' own timers and replies can run. run_demo_flow chains the stages (login, scan until
 * enough devices are in the tree, program list, task results) and returns 1 at the first that
 * fails. Screenshots are taken between stages, and their paths are printed at the end.
 */
#include "app/demo/demo_flow.h"

#include "base/json.h"
#include "base/node_doc.h"
#include "core/dm/dm.h"
#include "core/store/program_store.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "ui/frm_login.h"
#include "ui/frm_main.h"
#include "ui/task_list_view.h"
#include "ui/vst_json.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidgetItem>
#include <cstdio>
#include <functional>

namespace sd {

namespace {

void say(const QString& line) {
    // Flushed at once so each line shows up in order even when stdout is a pipe.
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Keeps the event loop running until done() or the time is up; step() runs
// about once a second meanwhile.
bool pump_until(const std::function<bool()>& done, const std::function<void()>& step, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    // Expired from the start, so step() runs on the first pass and then at most once a second.
    // done() is tested before the deadline, so a condition already met returns true even with a
    // zero timeout.
    QDeadlineTimer next_step(0);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        if (next_step.hasExpired()) {
            step();
            next_step.setRemainingTime(1000);
        }
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

int device_count(const TNode& n) {
    // The bool becomes 0 or 1; a node without a type reads -1 and is not counted, and the children
    // are added recursively.
    int count = js_int(n.attrs, "type", -1) == kNodeDev;
    for (const auto& c : n.childs) count += device_count(*c);
    return count;
}

QString shoot(QWidget& w, const QString& dir, const QString& name) {
    const QString path = QDir(dir).absoluteFilePath(name + QStringLiteral(".png"));
    // An empty path means the grab could not be saved; such paths are skipped when the screenshots
    // are printed.
    if (!w.grab().save(path)) return QString();
    return path;
}

// The newest task's rows once none of them is still under way (empty while running).
std::vector<const QTreeWidgetItem*> finished_rows(const TTaskListView& list, int expected) {
    if (list.refresh_pending() || list.topLevelItemCount() == 0) return {};
    const QTreeWidgetItem* top = list.topLevelItem(0);
    // Fewer rows than expected signs means the task is still being filled in.
    if (top->childCount() < expected) return {};
    std::vector<const QTreeWidgetItem*> rows;
    for (int i = 0; i < top->childCount(); ++i) {
        // A row is finished when its state is kTaskOk or any value up to kTaskFailed.
        const int state = top->child(i)->data(TTaskListView::colState, Qt::UserRole).toInt();
        if (state != kTaskOk && state > kTaskFailed) return {};  // progress, sending or waiting
        rows.push_back(top->child(i));
    }
    return rows;
}

}  // namespace

int run_demo_flow(TDM& dm, const TDemoOptions& opt) {
    QDir().mkpath(opt.shots_dir);
    QStringList shots;

    TfrmLogin login(dm);
    login.show();
    shots << shoot(login, opt.shots_dir, QStringLiteral("1-login"));
    login.findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
    // The login gets 15 seconds, with nothing repeated meanwhile.
    if (!pump_until([&] { return login.result() == QDialog::Accepted; }, [] {}, 15000)) {
        say(QStringLiteral("login failed"));
        return 1;
    }
    say(QStringLiteral("logged in: ") + dm.caption(QStringLiteral("signdesk"), QString()));

    TfrmMain w(dm);
    w.resize(1280, 800);
    w.show();
    TVST_json& model = w.tree_model();
    auto found_signs = [&] { return device_count(dm.tree().root()); };
    // The scan is repeated about once a second until the tree holds at least opt.signs devices or
    // opt.timeout_ms runs out.
    const bool found = pump_until([&] { return found_signs() >= opt.signs; }, [&] { w.scan(); }, opt.timeout_ms);
    w.tree_view().expandAll();
    say(QStringLiteral("signs found: %1 of %2").arg(found_signs()).arg(opt.signs));
    if (!found) return 1;
    shots << shoot(w, opt.shots_dir, QStringLiteral("2-signs"));

    // Checks every top-level row of the tree model, so the send goes to all of them.
    for (int r = 0; r < model.rowCount(); ++r) model.set_checked(model.index(r, 0), true);
    dm.store().get_list_pgm();
    const auto programs = w.programs();
    if (programs.empty()) {
        say(QStringLiteral("no stored program to send"));
        return 1;
    }
    say(QStringLiteral("sending \"%1\" to %2 signs").arg(programs.front().second).arg(opt.signs));
    if (!w.send_program(programs.front().first)) {
        say(QStringLiteral("the program could not be sent"));
        return 1;
    }
    std::vector<const QTreeWidgetItem*> rows;
    // The wait's result is not used: after a timeout rows holds the last empty answer, so ok stays
    // 0 and the exit code below is 1.
    pump_until([&] { return !(rows = finished_rows(w.task_list(), opt.signs)).empty(); }, [] {}, opt.timeout_ms);
    w.task_list().expandAll();
    shots << shoot(w, opt.shots_dir, QStringLiteral("3-sent"));

    int ok = 0;
    for (const QTreeWidgetItem* row : rows) {
        const bool done = row->data(TTaskListView::colState, Qt::UserRole).toInt() == kTaskOk;
        ok += done;
        say(QStringLiteral("  %1  %2  %3")
                .arg(row->text(TTaskListView::colDev), row->text(TTaskListView::colState), row->text(TTaskListView::colResult)));
    }
    say(QStringLiteral("signs that got the program: %1 of %2").arg(ok).arg(opt.signs));
    for (const QString& s : shots)
        if (!s.isEmpty()) say(QStringLiteral("screenshot: ") + s);
    // Both counts must match: with opt.signs of 2, two finished rows of which only one ended OK
    // give exit code 1.
    return ok == opt.signs && int(rows.size()) == opt.signs ? 0 : 1;
}

}  // namespace sd
