// signdesk-cli task list|show: the tasks that earlier runs saved in the data
// folder, newest first.

#include "app/cli/commands.h"
#include "app/cli/task_files.h"

#include "core/config/config.h"
#include "core/language/language.h"
#include "core/tasks/task_texts.h"
#include "core/tasks/tasks.h"

#include <QDir>
#include <QRegularExpression>
#include <memory>

namespace sd::cli {

QStringList task_files(const QString& logs) {
    QStringList out;
    const QDir dir(logs);
    // Day files only ("yyyy-MM-dd.txt"): names sort by date.
    static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}\\.txt$"));
    for (const QString& name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name | QDir::Reversed))
        if (day.match(name).hasMatch()) out << dir.filePath(name);
    return out;
}

void continue_task_ids(TTasks& tasks, const QString& logs) {
    for (const QString& f : task_files(logs)) tasks.load_task_list(f);
    tasks.task_list().clear();
}

namespace {

// A task's state in one word: unfinished while any entry is, else the first
// entry that did not succeed, else success.
int64_t parent_state(const TNode& p) {
    int64_t worst = kTaskOk;
    for (const auto& e : p.childs) {
        const int64_t s = js_int(e->attrs, "state");
        if (s == kTaskSending || s == kTaskWaiting || (s > 0 && s < 100)) return kTaskSending;
        if (s != kTaskOk && worst == kTaskOk) worst = s;
    }
    return worst;
}

std::string summary_line(const TLanguage& lang, const TNode& p) {
    size_t ok = 0;
    for (const auto& e : p.childs)
        if (js_int(e->attrs, "state", -1) == kTaskOk) ++ok;
    return p.id() + " " + show_state_task(lang, parent_state(p)).toStdString() + " " + std::to_string(ok) + "/" +
           std::to_string(p.childs.size()) + " " + js_str(p.attrs, "name");
}

QCommandLineOption data_dir_option() {
    return {QStringLiteral("data-dir"), QStringLiteral("the data folder whose task lists are read"),
            QStringLiteral("DIR")};
}

// Runs fn over every saved task, newest first, until it says stop.
template <typename Fn>
void each_task(const QString& logs, const TCommandLine& cl, Fn fn) {
    for (const QString& f : task_files(logs)) {
        TTasks tasks(nullptr, nullptr, TTreeMode::lan);
        QString err;
        if (!tasks.load_task_list(f, &err)) {
            cl.warn(err);
            continue;
        }
        for (const auto& p : tasks.task_list().root().childs)
            if (!fn(*p)) return;
    }
}

int task_list(const Args& args) {
    TCommandLine cl("task list", "[--data-dir DIR]",
                    "Prints the saved tasks, newest first, one line each:\n"
                    "'<task id> <state text> <succeeded>/<devices> <command or program name>'.\n"
                    "Exit 0 done (also with no tasks), 1 bad arguments.");
    cl.add(data_dir_option());
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    const QString logs = resolve_data_dir(cl.value("data-dir")) + QStringLiteral("/logs_local");
    TLanguage lang;
    std::string text;
    each_task(logs, cl, [&](const TNode& p) {
        text += summary_line(lang, p) + "\n";
        return true;
    });
    return print_text(text);
}

int task_show(const Args& args) {
    TCommandLine cl("task show", "[--data-dir DIR] ID",
                    "Prints a saved task (the newest with that id): its summary line as 'task\n"
                    "list' prints it, then one line per device:\n"
                    "'<device id> <state> <state text> <time of the result> <result>'.\n"
                    "Exit 0 done, 1 bad arguments, 3 no such task.");
    cl.add(data_dir_option());
    cl.add_argument("id", "the task's id, as 'task list' prints it");
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    const QString logs = resolve_data_dir(cl.value("data-dir")) + QStringLiteral("/logs_local");
    const std::string id = cl.argument(0).toStdString();
    TLanguage lang;
    std::string text;
    bool found = false;
    each_task(logs, cl, [&](const TNode& p) {
        if (p.id() != id) return true;
        found = true;
        text += summary_line(lang, p) + "\n";
        for (const auto& e : p.childs) {
            const json& a = e->attrs;
            const std::string shown = js_str(a, "show_ret");
            text += js_str(a, "no_dev") + " " + std::to_string(js_int(a, "state")) + " " + js_str(a, "show_state") +
                    " " + (js_str(a, "ts_deal").empty() ? "-" : js_str(a, "ts_deal")) + " " +
                    (shown.empty() ? js_str(a, "ret") : shown) + "\n";
        }
        return false;
    });
    if (!found) return cl.fail(QStringLiteral("no task with the id '%1'").arg(cl.argument(0)), kExitNotFound);
    return print_text(text);
}

}  // namespace

int cmd_task(const Args& args) {
    if (!args.empty() && args[0] == "list") return task_list(Args(args.begin() + 1, args.end()));
    if (!args.empty() && args[0] == "show") return task_show(Args(args.begin() + 1, args.end()));
    const bool help = !args.empty() && (args[0] == "--help" || args[0] == "-h");
    std::fprintf(help ? stdout : stderr,
                 "usage: signdesk-cli task list [--data-dir DIR]\n"
                 "       signdesk-cli task show [--data-dir DIR] ID\n"
                 "The tasks saved in the data folder's logs_local/ ('task list --help' and\n"
                 "'task show --help' tell more).\n");
    return help ? kExitOk : kExitUsage;
}

}  // namespace sd::cli
