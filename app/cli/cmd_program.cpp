// signdesk-cli program: reads a program document (or a program XML file) into
// the program model and prints it back in the editing or the sending form, or
// as a program XML file, so operators can check, normalise and convert
// program files.

#include "app/cli/commands.h"

#include "base/json.h"
#include "program/model/led_group.h"
#include "program/model/led_program.h"
#include "program/xml/program_xml.h"

#include <cstdio>

namespace sd::cli {

namespace {

// Writes the program as program XML, either to --out in the XML file's own encoding or to stdout
// as UTF-8. Any warnings about items without an XML form go to stderr first.
int to_xml(const TCommandLine& cl, TLEDProgram& program) {
    QStringList warnings;
    FreeNode xml = SaveToXML(program, &warnings);
    // The warnings are printed before any save is attempted, so they appear even when the save
    // then fails.
    for (const QString& w : warnings) cl.warn(w);
    QString err;
    if (cl.is_set("out")) {
        if (!xml->SaveToFile(cl.value("out"), &err)) return cl.fail(err);
        return kExitOk;
    }
    // Switching to UTF-8 happens only on the stdout path; a file written with --out keeps the
    // encoding SaveToFile uses.
    xml->SetCodeNO(kXmlUtf8);
    auto bytes = xml->SaveToBytes(&err);
    if (!bytes) return cl.fail(err);
    // Without the mark: the text is for reading and piping.
    std::string text = bytes->mid(3).toStdString();
    if (!text.empty() && text.back() != '\n') text += '\n';
    return print_text(text);
}

}  // namespace

// The store verbs are checked before any option is parsed, so "program add ..." is not read as a
// document argument.
int cmd_program(const Args& args) {
    if (is_store_verb(args)) return cmd_program_store(args);
    TCommandLine cl("program", "[--send | --to-xml [--out FILE]] (JSON | @FILE)\n"
                               "       signdesk-cli program --from-xml [--send] FILE\n"
                               "       signdesk-cli program (add | list | show | delete) --help",
                    "Reads a program document, in the editing or the sending form, bare or\n"
                    "wrapped as {\"pkts_program\":{...}} the way encode and send take it, and\n"
                    "prints it again as one line of JSON in the editing form, or the sending\n"
                    "form with --send, keeping the wrapper when it was there. Item kinds the\n"
                    "program model does not read (the sending form's \"graphic\") are left out\n"
                    "with a warning on stderr. Exit 0 done, 1 bad arguments, 2 the input\n"
                    "cannot be read or written.");
    cl.add({QStringLiteral("send"), QStringLiteral("prints the sending form, the one the device encoders read")});
    cl.add({QStringLiteral("to-xml"),
            QStringLiteral("prints the program as a program XML file (UTF-8); item kinds without an XML form are "
                           "left out with a warning on stderr")});
    cl.add({QStringLiteral("out"),
            QStringLiteral("with --to-xml: writes FILE in the program XML file's own encoding (UTF-16 with byte "
                           "order mark) instead"),
            QStringLiteral("FILE")});
    cl.add({QStringLiteral("from-xml"),
            QStringLiteral("reads a program XML file FILE and prints its program document")});
    cl.add_argument("document", "the document as JSON text, @FILE to read it from FILE, or with --from-xml the "
                                "program XML file");
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    const bool send = cl.is_set("send"), to = cl.is_set("to-xml"), from = cl.is_set("from-xml");
    // --to-xml has its own output, so it excludes --send, and it cannot be combined with reading
    // XML.
    if (to && (send || from)) return cl.usage_error(QStringLiteral("--to-xml goes with neither --send nor --from-xml"));
    if (cl.is_set("out") && !to) return cl.usage_error(QStringLiteral("--out goes with --to-xml"));

    // The program settings are loaded before either reader fills the program.
    load_program_settings();
    TLEDGroup group;
    // The program belongs to the group, which lives until this function returns.
    TLEDProgram* program = group.AddNewProgram();
    // read_program sets wrapped when the input came inside {"pkts_program":...}, so the output can
    // be wrapped the same way.
    bool wrapped = false;
    if (from) {
        QString err;
        if (!load_program_xml(*program, cl.argument(0), &err))
            return cl.fail(QStringLiteral("cannot read %1: %2").arg(cl.argument(0), err));
    } else if (!cl.read_program(cl.argument(0), *program, &wrapped)) {
        return kExitFailed;
    }
    if (to) return to_xml(cl, *program);
    // false selects the editing form and true selects the sending form.
    json doc = program->get_data_json(send);
    if (wrapped) {
        json envelope = json::object();
        envelope["pkts_program"] = std::move(doc);
        doc = std::move(envelope);
    }
    return print_text(js_dump(doc) + "\n");
}

}  // namespace sd::cli
