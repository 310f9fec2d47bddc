// signdesk-cli task list|show: the tasks that earlier runs saved in the data
// folder, newest first.

#include "app/cli/commands.h"
#include "app/cli/relay_login.h"
#include "app/cli/server_login.h"
#include "app/cli/task_files.h"

#include "core/config/config.h"
#include "core/dm/dm.h"
#include "core/language/language.h"
#include "core/tasks/task_texts.h"
#include "core/tasks/tasks.h"

#include <QDir>
#include <QRegularExpression>
#include <memory>

namespace sd::cli {

// Reads the task lists that earlier runs saved, or the server's task records, for "task list" and
// "task show". task_files picks the day files of a logs folder, newest first. continue_task_ids
// loads all of them into a TTasks and then empties its list. each_task and each_server_task pass
// every task to a callback until the callback returns false. summary_line and parent_state turn
// one task and its device entries into a line. cmd_task hands the rest of the arguments to
// task_list or task_show, and each of them uses task_mode to choose between the saved lists and
// the server.
QStringList task_files(const QString& logs) {
    QStringList out;
    const QDir dir(logs);
    // Day files only ("yyyy-MM-dd.txt"): names sort by date.
    static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}\\.txt$"));
    // For names of the form yyyy-MM-dd.txt, a later day sorts after an earlier one, so the
    // reversed name order puts the newest day first. A name such as notes.txt fails the match and
    // is skipped.
    for (const QString& name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name | QDir::Reversed))
        if (day.match(name).hasMatch()) out << dir.filePath(name);
    return out;
}

void continue_task_ids(TTasks& tasks, const QString& logs) {
    // No error text is asked for, so a day file that cannot be loaded is passed over without a
    // message.
    for (const QString& f : task_files(logs)) tasks.load_task_list(f);
    // Clearing the list after the loads keeps no old task in the list; only what the loads leave
    // outside the list remains.
    tasks.task_list().clear();
}

namespace {

// A task's state in one word: unfinished while any entry is, else the first
// entry that did not succeed, else success.
int64_t parent_state(const TNode& p) {
    int64_t worst = kTaskOk;
    for (const auto& e : p.childs) {
        const int64_t s = js_int(e->attrs, "state");
        // States 1..99 are progress codes, so any entry that is sending, waiting or in progress
        // makes the whole task "sending", even when other entries have already failed.
        if (s == kTaskSending || s == kTaskWaiting || (s > 0 && s < 100)) return kTaskSending;
        // For example, entries ok, X, Y with X and Y both failures give X. A task with no entries
        // gives kTaskOk.
        if (s != kTaskOk && worst == kTaskOk) worst = s;
    }
    return worst;
}

std::string summary_line(const TLanguage& lang, const TNode& p) {
    size_t ok = 0;
    for (const auto& e : p.childs)
        if (js_int(e->attrs, "state", -1) == kTaskOk) ++ok;
    // For example, a task with id 12 and two of its three devices done gives "12 <state text> 2/3
    // Menu".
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
        // A new TTasks is made for each file, with no language and no tree, only to read that
        // file.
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

// The options of the server's records: --mode server with its login, the
// page and the kind of records.
void add_server_task_options(TCommandLine& cl) {
    cl.add({QStringLiteral("mode"), QStringLiteral("server: the server's records instead of the saved lists"),
            QStringLiteral("MODE")});
    add_server_options(cl);
    cl.add({QStringLiteral("user"), QStringLiteral("server mode: the user to log in as"), QStringLiteral("NAME")});
    cl.add({QStringLiteral("password-file"), QStringLiteral("server mode: file whose first line is the password"),
            QStringLiteral("FILE")});
    cl.add({QStringLiteral("page"), QStringLiteral("server mode: the page of records, from 1 (default 1)"),
            QStringLiteral("N")});
    cl.add({QStringLiteral("programs"), QStringLiteral("server mode: program records only")});
    cl.add({QStringLiteral("commands"), QStringLiteral("server mode: command records only")});
}

// -1 for the saved lists; 0 for the server; else the exit code after a message.
int task_mode(const TCommandLine& cl) {
    if (!cl.is_set("mode")) {
        // Without --mode, each server-only option is a usage error.
        for (const char* opt : {"user", "password-file", "page", "programs", "commands"})
            if (cl.is_set(opt))
                return cl.usage_error(QStringLiteral("--%1 goes only with --mode server").arg(QLatin1String(opt)));
        if (const int rc = check_server_options(cl, false); rc >= 0) return rc;
        // -1 is returned only after every check above has passed.
        return -1;
    }
    if (cl.value("mode") != QLatin1String("server"))
        return cl.usage_error(QStringLiteral("--mode: only server, not '%1'").arg(cl.value("mode")));
    // Server mode needs --server, --user and --password-file together.
    if (!cl.is_set("server")) return cl.usage_error(QStringLiteral("--mode server needs --server URL"));
    if (!cl.is_set("user") || !cl.is_set("password-file"))
        return cl.usage_error(QStringLiteral("--mode server needs --user and --password-file"));
    if (cl.is_set("programs") && cl.is_set("commands"))
        return cl.usage_error(QStringLiteral("give --programs or --commands, not both"));
    return 0;
}

// The server's records of one page, commands then programs, through fn.
template <typename Fn>
int each_server_task(const TCommandLine& cl, Fn fn) {
    int64_t page = 1;
    // --page must lie in 1..1000000 and defaults to 1.
    if (!cl.number("page", 1, 1000000, 1, page)) return kExitUsage;
    TCliDialog dlg(cl);
    std::unique_ptr<TDM> dm;
    if (const int rc = server_login(cl, dlg, dm); rc >= 0) return rc;
    const json key = {{"page", page}};
    // --programs skips the command records and --commands skips the program records; with neither,
    // both are read, commands first.
    if (!cl.is_set("programs")) {
        if (!dm->update_history_cmd(key)) return cl.fail(QStringLiteral("the command records could not be read"));
        for (const auto& p : dm->tasks().history_cmd().root().childs)
            if (!fn(*p)) return -1;
    }
    if (!cl.is_set("commands")) {
        if (!dm->update_history_pgm(key)) return cl.fail(QStringLiteral("the program records could not be read"));
        for (const auto& p : dm->tasks().history_pgm().root().childs)
            if (!fn(*p)) return -1;
    }
    return -1;
}

int task_list(const Args& args) {
    TCommandLine cl("task list", "[--data-dir DIR] [--mode server --server URL --user U --password-file F]",
                    "Prints the saved tasks, newest first, one line each:\n"
                    "'<task id> <state text> <succeeded>/<devices> <command or program name>'.\n"
                    "With --mode server: the server's records of --page (commands, then\n"
                    "programs; --commands or --programs for one kind) in the same form.\n"
                    "Exit 0 done (also with no tasks), 1 bad arguments, 2 the login or the\n"
                    "records failed.");
    cl.add(data_dir_option());
    add_server_task_options(cl);
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    const int mode = task_mode(cl);
    // A positive value is the exit code from a usage error; 0 selects the server and -1 the saved
    // lists.
    if (mode > 0) return mode;
    TLanguage lang;
    std::string text;
    auto line = [&](const TNode& p) {
        text += summary_line(lang, p) + "\n";
        // line always returns true, so every task is listed.
        return true;
    };
    if (mode == 0) {
        if (const int rc = each_server_task(cl, line); rc >= 0) return rc;
        return print_text(text);
    }
    const QString logs = resolve_data_dir(cl.value("data-dir")) + QStringLiteral("/logs_local");
    // An unreadable day file only produces a warning. The text is printed even when it is empty,
    // which gives exit 0.
    each_task(logs, cl, line);
    return print_text(text);
}

int task_show(const Args& args) {
    TCommandLine cl("task show", "[--data-dir DIR] [--mode server --server URL --user U --password-file F] ID",
                    "Prints a saved task (the newest with that id): its summary line as 'task\n"
                    "list' prints it, then one line per device:\n"
                    "'<device id> <state> <state text> <time of the result> <result>'.\n"
                    "With --mode server: the task among the server's records of --page.\n"
                    "Exit 0 done, 1 bad arguments, 2 the login or the records failed, 3 no\n"
                    "such task.");
    cl.add(data_dir_option());
    add_server_task_options(cl);
    cl.add_argument("id", "the task's id, as 'task list' prints it");
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    const int mode = task_mode(cl);
    if (mode > 0) return mode;
    const std::string id = cl.argument(0).toStdString();
    TLanguage lang;
    std::string text;
    bool found = false;
    auto show = [&](const TNode& p) {
        // The first task with the id wins, and returning false stops the search. Because the saved
        // lists are walked newest first, this is the newest such task; on the server, command
        // records are searched before program records.
        if (p.id() != id) return true;
        found = true;
        text += summary_line(lang, p) + "\n";
        for (const auto& e : p.childs) {
            const json& a = e->attrs;
            const std::string shown = js_str(a, "show_ret");
            // Each device line is the device id, its state number, its state text, the time of the
            // result or "-", and show_ret, or ret when show_ret is empty.
            text += js_str(a, "no_dev") + " " + std::to_string(js_int(a, "state")) + " " + js_str(a, "show_state") +
                    " " + (js_str(a, "ts_deal").empty() ? "-" : js_str(a, "ts_deal")) + " " +
                    (shown.empty() ? js_str(a, "ret") : shown) + "\n";
        }
        return false;
    };
    if (mode == 0) {
        if (const int rc = each_server_task(cl, show); rc >= 0) return rc;
    } else {
        each_task(resolve_data_dir(cl.value("data-dir")) + QStringLiteral("/logs_local"), cl, show);
    }
    // kExitNotFound is the exit 3 for "no such task" named in the usage text.
    if (!found) return cl.fail(QStringLiteral("no task with the id '%1'").arg(cl.argument(0)), kExitNotFound);
    return print_text(text);
}

}  // namespace

int cmd_task(const Args& args) {
    // The word list or show is removed before the remaining arguments are passed on.
    if (!args.empty() && args[0] == "list") return task_list(Args(args.begin() + 1, args.end()));
    if (!args.empty() && args[0] == "show") return task_show(Args(args.begin() + 1, args.end()));
    // Help is recognised only as the first argument. It goes to stdout with exit 0; anything else
    // unknown, or no arguments, goes to stderr with the usage exit code.
    const bool help = !args.empty() && (args[0] == "--help" || args[0] == "-h");
    std::fprintf(help ? stdout : stderr,
                 "usage: signdesk-cli task list [--data-dir DIR] [--mode server ...]\n"
                 "       signdesk-cli task show [--data-dir DIR] [--mode server ...] ID\n"
                 "The tasks saved in the data folder's logs_local/, or the server's records\n"
                 "('task list --help' and 'task show --help' tell more).\n");
    return help ? kExitOk : kExitUsage;
}

}  // namespace sd::cli
