// signdesk-cli program --to-xml / --from-xml: program XML files from the
// command line.

#include "app/cli/commands.h"

#include "base/json.h"
#include "program/model/led_group.h"
#include "program/model/led_program.h"
#include "program/xml/program_xml.h"

#include <cstdio>
#include <iostream>

namespace sd::cli {

namespace {

// Converts a program between its JSON editing form and a program XML file, for the command line.
// cmd_program_xml reads the arguments and picks one of two paths. to_xml reads the JSON into a new
// program, builds its XML with SaveToXML, and then either writes a file or prints UTF-8 text.
// from_xml loads an XML file into a new program and prints the program's editing JSON on one line.
// Bad arguments give exit 1, and any failure to read or write gives exit 2.
const char* const kUsage =
    "usage: signdesk-cli program --to-xml (JSON | @FILE) [--out FILE]\n"
    "       signdesk-cli program --from-xml FILE\n"
    "  --to-xml    reads a program document and prints it as a program XML file\n"
    "              (UTF-8 on stdout), or writes FILE in the file's own encoding\n"
    "              (UTF-16 with byte order mark) with --out. Item kinds without an\n"
    "              XML form are left out with a warning on stderr.\n"
    "  --from-xml  reads a program XML file and prints the program document\n"
    "              (editing form) as one line of JSON.\n"
    "  exit 0 done, 1 bad arguments, 2 the input cannot be read or written.\n";

int to_xml(const std::string& doc_arg, const std::string& out) {
    json doc;
    if (!read_json_arg(doc_arg, "program", doc)) return 2;
    // The program is created inside a local group and used only while that group lives; to_xml and
    // from_xml each make their own.
    TLEDGroup group;
    TLEDProgram* program = group.AddNewProgram();
    if (!program->load_data_json(doc)) {
        std::cerr << "program: cannot read the program: " << program->FLastError << "\n";
        return 2;
    }
    QStringList warnings;
    // Warnings go to stderr before the XML is saved, so they appear even when the save or print
    // fails afterwards.
    FreeNode xml = SaveToXML(*program, &warnings);
    for (const QString& w : warnings) std::cerr << "program: " << w.toStdString() << "\n";
    // With --out, SetCodeNO is not called, so the file is written in the encoding the XML object
    // has from SaveToXML; the usage text gives that as UTF-16 with a byte order mark.
    if (!out.empty()) {
        QString err;
        if (!xml->SaveToFile(QString::fromStdString(out), &err)) {
            std::cerr << "program: " << err.toStdString() << "\n";
            return 2;
        }
        return 0;
    }
    xml->SetCodeNO(kXmlUtf8);
    QString err;
    auto bytes = xml->SaveToBytes(&err);
    if (!bytes) {
        std::cerr << "program: " << err.toStdString() << "\n";
        return 2;
    }
    // Without the mark: the text is for reading and piping.
    std::cout << bytes->mid(3).toStdString();
    std::cout.flush();
    // A failed write to stdout, such as to a closed pipe, leaves the stream in a failed state and
    // gives exit 2.
    return std::cout ? 0 : 2;
}

int from_xml(const std::string& file) {
    TLEDGroup group;
    TLEDProgram* program = group.AddNewProgram();
    QString err;
    if (!load_program_xml(*program, QString::fromStdString(file), &err)) {
        std::cerr << "program: cannot read " << file << ": " << err.toStdString() << "\n";
        return 2;
    }
    std::cout << js_dump(program->get_data_json(false)) << "\n";
    std::cout.flush();
    return std::cout ? 0 : 2;
}

}  // namespace

int cmd_program_xml(const Args& args) {
    std::string to, from, out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // An option that ends the list without its value fails this test, so it falls through to
        // the unexpected-argument error.
        const bool has_value = i + 1 < args.size();
        // The emptiness tests reject a second --to-xml, a second --from-xml, or the two given
        // together.
        if (a == "--to-xml" && has_value && to.empty() && from.empty()) {
            to = args[++i];
        } else if (a == "--from-xml" && has_value && to.empty() && from.empty()) {
            from = args[++i];
        } else if (a == "--out" && has_value && out.empty()) {
            out = args[++i];
        } else {
            std::cerr << "program: unexpected argument " << a << "\n" << kUsage;
            return 1;
        }
    }
    if (!to.empty()) return to_xml(to, out);
    // --out goes only with --to-xml: --from-xml together with --out, or no command at all, ends in
    // the usage text and exit 1.
    if (!from.empty() && out.empty()) return from_xml(from);
    std::cerr << kUsage;
    return 1;
}

}  // namespace sd::cli
