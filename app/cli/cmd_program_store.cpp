// signdesk-cli program add|list|show|delete: the operator's program store in
// the data folder, without any window, for scripts that prepare programs.

#include "app/cli/commands.h"

#include "base/dialog.h"
#include "core/config/config.h"
#include "core/store/program_store.h"
#include "program/model/led_group.h"
#include "program/model/led_program.h"
#include "program/xml/program_xml.h"

#include <QFile>
#include <cstdio>

namespace sd::cli {

namespace {

QCommandLineOption data_dir_option() {
    return {QStringLiteral("data-dir"),
            QStringLiteral("the data folder (default: the program's folder when writable, else the per-user data "
                           "folder)"),
            QStringLiteral("DIR")};
}

// The store of the data folder with its summary read; a summary that cannot
// be read is reported (the store keeps the file aside).
bool open_store(const TCommandLine& cl, TProgramStore& store) {
    if (store.get_list_pgm() == TSummaryLoad::corrupt)
        cl.warn(QStringLiteral("%1 is unreadable; starting from an empty list").arg(store.FFile_summary));
    if (!store.root_summary().childs.empty()) return true;
    cl.fail(QStringLiteral("the program list has no group"));
    return false;
}

bool is_xml_path(const QString& arg) {
    return !arg.startsWith(QLatin1Char('@')) && !arg.trimmed().startsWith(QLatin1Char('{')) &&
           arg.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
}

int store_add(const Args& args) {
    TCommandLine cl("program add", "[--data-dir DIR] [--name NAME] (JSON | @FILE | FILE.xml)",
                    "Stores a program document (the editing form, bare or wrapped as\n"
                    "{\"pkts_program\":{...}}) or a program XML file as a new program in the\n"
                    "first group of the data folder's program list, and prints its id.\n"
                    "Exit 0 done, 1 bad arguments, 2 the input cannot be read or stored.");
    cl.add(data_dir_option());
    cl.add({QStringLiteral("name"), QStringLiteral("the program's name instead of the document's"),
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
    if (cl.is_set("name")) program->FName = cl.value("name");

    TProgramStore store(resolve_data_dir(cl.value("data-dir")), nullptr, nullptr, nullptr);
    if (!open_store(cl, store)) return kExitFailed;
    const std::string id = store.add_pgm_data(store.root_summary().childs.front().get(),
                                              js_dump(program->get_data_json(false)),
                                              js_dump(program->get_data_json(true)));
    if (id.empty()) {
        const QString why = store.last_error();
        return cl.fail(QStringLiteral("the program could not be stored%1").arg(why.isEmpty() ? QString() : ": " + why));
    }
    return print_line(id);
}

int store_list(const Args& args) {
    TCommandLine cl("program list", "[--data-dir DIR]",
                    "Prints one line per stored program: '<id> <name> <width>x<height>'.\n"
                    "Exit 0 done, 1 bad arguments, 2 the list cannot be read.");
    cl.add(data_dir_option());
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    TProgramStore store(resolve_data_dir(cl.value("data-dir")), nullptr, nullptr, nullptr);
    if (!open_store(cl, store)) return kExitFailed;
    std::string text;
    for (const auto& g : store.root_summary().childs)
        for (const auto& p : g->childs)
            text += p->id() + " " + js_str(p->attrs, "name") + " " + std::to_string(js_int(p->attrs, "width")) + "x" +
                    std::to_string(js_int(p->attrs, "height")) + "\n";
    return print_text(text);
}

// show and delete: one program named by its id.
int store_one(const Args& args, bool remove) {
    TCommandLine cl(remove ? "program delete" : "program show", "[--data-dir DIR] ID",
                    remove ? "Deletes a stored program (file and list entry) without asking.\n"
                             "Exit 0 done, 1 bad arguments, 2 it cannot be deleted, 3 no such program."
                           : "Prints a stored program's editing form as one line of JSON.\n"
                             "Exit 0 done, 1 bad arguments, 2 it cannot be read, 3 no such program.");
    cl.add(data_dir_option());
    cl.add_argument("id", "the program's id, as 'program list' prints it");
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    TRecordingDialog yes;  // the command line is the operator's answer
    yes.default_answer = true;
    TProgramStore store(resolve_data_dir(cl.value("data-dir")), nullptr, &yes, nullptr);
    if (!open_store(cl, store)) return kExitFailed;
    const std::string id = cl.argument(0).toStdString();
    const TNode* node = store.get_pgm(id);
    if (!node) return cl.fail(QStringLiteral("no program with the id '%1'").arg(cl.argument(0)), kExitNotFound);
    if (!remove) {
        const std::string data = store.get_data_pgm(id, false);
        if (data.empty()) return cl.fail(QStringLiteral("the program file of '%1' cannot be read").arg(cl.argument(0)));
        return print_line(data);
    }
    json checked = json::object();
    checked["childs"] = json::array({node->attrs});
    const QString file = store.file_pgm(id);
    // The list is written again so that a failed write is heard of.
    if (!store.del_pgm(checked) || store.get_pgm(id) || QFile::exists(file) || !store.save_summary())
        return cl.fail(QStringLiteral("the program could not be deleted"));
    return kExitOk;
}

}  // namespace

bool is_store_verb(const Args& args) {
    return !args.empty() && (args[0] == "add" || args[0] == "list" || args[0] == "show" || args[0] == "delete");
}

int cmd_program_store(const Args& args) {
    const Args rest(args.begin() + 1, args.end());
    if (args[0] == "add") return store_add(rest);
    if (args[0] == "list") return store_list(rest);
    return store_one(rest, args[0] == "delete");
}

}  // namespace sd::cli
