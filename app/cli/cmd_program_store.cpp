// signdesk-cli program add|list|show|delete: the operator's program store,
// without any window, for scripts that prepare programs: the data folder's
// (the local modes) or, with --mode server, the organisation server's.

#include "app/cli/commands.h"
#include "app/cli/relay_login.h"
#include "app/cli/server_login.h"

#include "base/dialog.h"
#include "core/config/config.h"
#include "core/dm/dm.h"
#include "core/store/program_store_web.h"
#include "program/model/led_group.h"
#include "program/model/led_program.h"
#include "program/xml/program_xml.h"

#include <QFile>
#include <cstdio>
#include <memory>

namespace sd::cli {

namespace {

// Options of every verb: the data folder and the server mode's login.
void add_store_options(TCommandLine& cl) {
    // Every verb registers the same options, so any of them accepts --data-dir, --mode and the
    // server login; open_store then rejects combinations that do not fit the mode.
    cl.add({QStringLiteral("data-dir"),
            QStringLiteral("the data folder (default: the program's folder when writable, else the per-user data "
                           "folder)"),
            QStringLiteral("DIR")});
    cl.add({QStringLiteral("mode"),
            QStringLiteral("local (default: the data folder's programs) or server (the server's programs)"),
            QStringLiteral("MODE")});
    add_server_options(cl);
    // These two are parsed for every verb but accepted only with --mode server (see open_store).
    cl.add({QStringLiteral("user"), QStringLiteral("server mode: the user"), QStringLiteral("USER")});
    cl.add({QStringLiteral("password-file"), QStringLiteral("server mode: a file whose first line is the password"),
            QStringLiteral("FILE")});
}

// The store a command works on: the data folder's, or the server's once the
// core is logged in.
struct StoreRun {
    // The core asks this dialog its questions, and in local mode the answer is yes (set in
    // open_store), because running the command counts as the operator's consent.
    TRecordingDialog yes;  // local mode: the command line is the operator's answer
    // This owns the local store. store points either at it or at the store of the logged-in server
    // core, never at both.
    std::unique_ptr<TProgramStore> local;
    ServerSession server;
    TProgramStore* store = nullptr;
    // A successful server login fills in dm, so dm tells which of the two stores is in use.
    bool on_server() const { return server.dm != nullptr; }
};

// Opens the store with its list read; -1 when it is open, else the exit code
// after a message. A local summary that cannot be read is reported (the
// store keeps the file aside).
int open_store(const TCommandLine& cl, StoreRun& run, bool need_group = true) {
    // Without --mode the store is local.
    const QString mode = cl.is_set("mode") ? cl.value("mode") : QStringLiteral("local");
    const bool server = mode == QLatin1String("server");
    if (!server && mode != QLatin1String("local"))
        return cl.usage_error(QStringLiteral("--mode: local or server, not '%1'").arg(mode));
    if (const int rc = check_server_options(cl, server); rc >= 0) return rc;
    // Server login options are refused in local mode rather than ignored.
    for (const char* opt : {"user", "password-file"})
        if (!server && cl.is_set(opt))
            return cl.usage_error(QStringLiteral("--%1 goes only with --mode server").arg(QLatin1String(opt)));
    if (server) {
        // The server store belongs to the session's core; its program list has to be read before
        // the store can be used.
        if (const int rc = server_login(cl, run.server); rc >= 0) return rc;
        TProgramStoreWeb& store = run.server.dm->store_web();
        run.store = &store;
        if (!store.get_list_pgm_web()) return cl.fail(QStringLiteral("the server's program list could not be read"));
    } else {
        run.yes.default_answer = true;
        // The local store is opened in the resolved data folder, with the always-yes dialog
        // answering its questions.
        run.local = std::make_unique<TProgramStore>(resolve_data_dir(cl.value("data-dir")), nullptr, &run.yes, nullptr);
        run.store = run.local.get();
        // An unreadable summary is not fatal: the command goes on with an empty list after a
        // warning.
        if (run.store->get_list_pgm() == TSummaryLoad::corrupt)
            cl.warn(QStringLiteral("%1 is unreadable; starting from an empty list").arg(run.store->FFile_summary));
    }
    // need_group is true only for add without --group, which needs an existing group to put the
    // program in. The other verbs, and add with --group (which can make its group), pass false.
    if (!need_group || !run.store->root_summary().childs.empty()) return -1;
    return cl.fail(QStringLiteral("the program list has no group"));
}

// The group of that name (made when there is none), or the first group.
TNode* target_group(const TCommandLine& cl, TProgramStore& store) {
    // Without --group the first group is used, or null when the list has none.
    if (!cl.is_set("group"))
        return store.root_summary().childs.empty() ? nullptr : store.root_summary().childs.front().get();
    const std::string name = cl.value("group").toStdString();
    // The first group whose name matches exactly wins when two groups share a name.
    for (const auto& g : store.root_summary().childs)
        if (js_str(g->attrs, "name") == name) return g.get();
    // When no group has the name one is made, and get_group then finds it; a null result is
    // reported by the caller.
    return store.get_group(store.addorset_group_pgm(nullptr, name));
}

// For example "a.xml" is read as an XML file. "@a.xml" is not, because it is read as a JSON file,
// and text starting with "{" is not either.
bool is_xml_path(const QString& arg) {
    return !arg.startsWith(QLatin1Char('@')) && !arg.trimmed().startsWith(QLatin1Char('{')) &&
           arg.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
}

// The document is read before the store is opened, so a bad input fails without touching the data
// folder or logging in.
int store_add(const Args& args) {
    TCommandLine cl("program add",
                    "[--name NAME] [--group NAME] (JSON | @FILE | FILE.xml) [--data-dir DIR] "
                    "[--mode local|server SERVER-OPTIONS]",
                    "Stores a program document (the editing form, bare or wrapped as\n"
                    "{\"pkts_program\":{...}}) or a program XML file as a new program in the\n"
                    "group named by --group (made when missing), else the first group, of the\n"
                    "data folder's program list or, with --mode server, of the server (converted\n"
                    "to the server's form and uploaded), and prints its id.\n"
                    "Exit 0 done, 1 bad arguments, 2 the input cannot be read or stored.");
    add_store_options(cl);
    cl.add({QStringLiteral("name"), QStringLiteral("the program's name instead of the document's"),
            QStringLiteral("NAME")});
    cl.add({QStringLiteral("group"), QStringLiteral("the group's name (made when there is none)"),
            QStringLiteral("NAME")});
    cl.add_argument("document", "the document as JSON text, @FILE to read it from FILE, or a program XML file");
    if (const int rc = cl.parse(args); rc >= 0) return rc;

    load_program_settings();
    TLEDGroup group;
    TLEDProgram* program = group.AddNewProgram();
    const QString arg = cl.argument(0);
    if (is_xml_path(arg)) {
        QString err;
        QStringList warnings;
        const bool ok = load_program_xml(*program, arg, &err, &warnings);
        for (const QString& w : warnings) cl.warn(w);
        if (!ok) return cl.fail(QStringLiteral("cannot read %1: %2").arg(arg, err));
    } else if (!cl.read_program(arg, *program)) {
        return kExitFailed;
    }
    // --name replaces the name after reading, so both stored forms carry it.
    if (cl.is_set("name")) program->FName = cl.value("name");

    StoreRun run;
    // Only add without --group requires the list to already have a group.
    if (const int rc = open_store(cl, run, !cl.is_set("group")); rc >= 0) return rc;
    TProgramStore& store = *run.store;
    TNode* target = target_group(cl, store);
    if (!target) return cl.fail(QStringLiteral("the group could not be made"));
    // The store receives both the editing form (false) and the sending form (true) as JSON text.
    // An empty id means the store failed.
    const std::string id =
        store.add_pgm_data(target, js_dump(program->get_data_json(false)), js_dump(program->get_data_json(true)));
    if (id.empty()) {
        const QString why = store.last_error();
        // The store's own reason is appended only when it gave one.
        return cl.fail(QStringLiteral("the program could not be stored%1").arg(why.isEmpty() ? QString() : ": " + why));
    }
    return print_line(id);
}

// Programs are listed group by group. An empty list prints nothing and is not an error.
int store_list(const Args& args) {
    TCommandLine cl("program list", "[--data-dir DIR] [--mode local|server SERVER-OPTIONS]",
                    "Prints one line per stored program: '<id> <name> <width>x<height>'.\n"
                    "Exit 0 done, 1 bad arguments, 2 the list cannot be read.");
    add_store_options(cl);
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    StoreRun run;
    if (const int rc = open_store(cl, run, false); rc >= 0) return rc;
    const TProgramStore& store = *run.store;
    std::string text;
    for (const auto& g : store.root_summary().childs)
        for (const auto& p : g->childs)
            text += p->id() + " " + js_str(p->attrs, "name") + " " + std::to_string(js_int(p->attrs, "width")) + "x" +
                    std::to_string(js_int(p->attrs, "height")) + "\n";
    return print_text(text);
}

// show and delete: one program named by its id.
int store_one(const Args& args, bool remove) {
    // show and delete share option parsing and the lookup, and an unknown id gives exit 3 for
    // both.
    TCommandLine cl(remove ? "program delete" : "program show",
                    "ID [--data-dir DIR] [--mode local|server SERVER-OPTIONS]",
                    remove ? "Deletes a stored program (file and list entry, or on the server) without asking.\n"
                             "Exit 0 done, 1 bad arguments, 2 it cannot be deleted, 3 no such program."
                           : "Prints a stored program's editing form as one line of JSON (server mode:\n"
                             "downloaded and converted from the server's form).\n"
                             "Exit 0 done, 1 bad arguments, 2 it cannot be read, 3 no such program.");
    add_store_options(cl);
    cl.add_argument("id", "the program's id, as 'program list' prints it");
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    StoreRun run;
    if (const int rc = open_store(cl, run, false); rc >= 0) return rc;
    TProgramStore& store = *run.store;
    const std::string id = cl.argument(0).toStdString();
    // The id is looked up before anything else, so a missing program is exit 3 instead of a failed
    // read or delete.
    const TNode* node = store.get_pgm(id);
    if (!node) return cl.fail(QStringLiteral("no program with the id '%1'").arg(cl.argument(0)), kExitNotFound);
    if (!remove) {
        // false requests the editing form, and an empty result counts as a read failure.
        const std::string data = store.get_data_pgm(id, false);
        if (data.empty()) {
            const QString why = store.last_error();
            return cl.fail(QStringLiteral("the program '%1' cannot be read%2")
                               .arg(cl.argument(0), why.isEmpty() ? QString() : ": " + why));
        }
        return print_line(data);
    }
    // The program is handed to del_pgm as a selection holding just its list entry's attributes.
    json checked = json::object();
    checked["childs"] = json::array({node->attrs});
    if (run.on_server()) {
        // The server core confirms deletion through the session's dialog, which is set to answer
        // yes here.
        run.server.dlg->answer = true;
        // The delete counts only when the call succeeds and the id is also gone from the list.
        if (!store.del_pgm(checked) || store.get_pgm(id))
            return cl.fail(QStringLiteral("the program could not be deleted"));
        return kExitOk;
    }
    // The file path is taken while the entry still exists, so that the file's removal can be
    // checked afterwards.
    const QString file = store.file_pgm(id);
    // The list is written again so that a failed write is heard of.
    if (!store.del_pgm(checked) || store.get_pgm(id) || QFile::exists(file) || !store.save_summary())
        return cl.fail(QStringLiteral("the program could not be deleted"));
    return kExitOk;
}

}  // namespace

// Only the first argument is tested, so a document that happens to be named "list" has to be given
// as @FILE.
bool is_store_verb(const Args& args) {
    return !args.empty() && (args[0] == "add" || args[0] == "list" || args[0] == "show" || args[0] == "delete");
}

int cmd_program_store(const Args& args) {
    // args is non-empty here because cmd_program calls this only after is_store_verb has matched.
    const Args rest(args.begin() + 1, args.end());
    if (args[0] == "add") return store_add(rest);
    if (args[0] == "list") return store_list(rest);
    // At this point the verb is show or delete, because is_store_verb has already excluded
    // anything else.
    return store_one(rest, args[0] == "delete");
}

}  // namespace sd::cli
