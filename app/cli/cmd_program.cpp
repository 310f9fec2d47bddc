// signdesk-cli program: reads a program document into the program model and
// prints it back in the editing or the sending form, so operators can check
// and normalise program files.

#include "app/cli/commands.h"

#include "base/json.h"
#include "program/model/led_group.h"
#include "program/model/program_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <iostream>

namespace sd::cli {

namespace {

const char* const kUsage =
    "usage: signdesk-cli program [--send] (JSON | @FILE)\n"
    "  Reads a program document and prints it again as one line of JSON:\n"
    "  the editing form, or the sending form with --send.\n"
    "  exit 0 done, 1 bad arguments, 2 the document cannot be read.\n";

QString program_dir() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

}  // namespace

int cmd_program(const Args& args) {
    for (const std::string& a : args)
        if (a == "--to-xml" || a == "--from-xml") return cmd_program_xml(args);
    bool send = false;
    std::string doc_arg;
    bool have_doc = false;
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--send") {
            send = true;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            std::cerr << "program: unknown option " << a << "\n" << kUsage;
            return 1;
        } else if (have_doc) {
            std::cerr << "program: only one document can be given\n" << kUsage;
            return 1;
        } else {
            doc_arg = a;
            have_doc = true;
        }
    }
    if (!have_doc) {
        std::cerr << kUsage;
        return 1;
    }

    json doc;
    if (!read_json_arg(doc_arg, "program", doc)) return 2;
    const QString dir = program_dir();
    if (!dir.isEmpty()) load_speed_ini(QDir(dir).filePath(QStringLiteral("speed.ini")));

    TLEDGroup group;
    TLEDProgram* program = group.AddNewProgram();
    if (!program->load_data_json(doc)) {
        std::cerr << "program: cannot read the program: " << program->FLastError << "\n";
        return 2;
    }
    std::cout << js_dump(program->get_data_json(send)) << "\n";
    std::cout.flush();
    return std::cout ? 0 : 2;
}

}  // namespace sd::cli
