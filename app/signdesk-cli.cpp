// signdesk-cli: the headless tool operators script.

#include "app/cli/commands.h"

#include "base/codepage.h"
#include "base/log.h"
#include "program/render/raster_render.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// One entry per subcommand: run gets the arguments after the command's name and returns the exit
// code.
struct Command {
    const char* name;
    const char* summary;
    int (*run)(const sd::cli::Args&);
};

// usage prints the commands in this order; find_command matches names exactly, so a prefix such as
// "dev" is an unknown command.
const Command kCommands[] = {
    {"encode", "encode a command or program document into device frames", sd::cli::cmd_encode},
    {"decode", "decode a receive buffer into result texts", sd::cli::cmd_decode},
    {"program", "read a program document and print it back (editing or sending form, or XML)", sd::cli::cmd_program},
    {"render", "render a program's items into page pictures", sd::cli::cmd_render},
    {"preview", "play a program and write the screen's frames as pictures", sd::cli::cmd_preview},
    {"language", "write the built-in language texts as a language file, or check one", sd::cli::cmd_language},
    {"scan", "find devices on the network or a serial port", sd::cli::cmd_scan},
    {"send", "send a command or program to devices through the task engine", sd::cli::cmd_send},
    {"devices", "scan into the device tree and list its devices", sd::cli::cmd_devices},
    {"send-program", "send a stored program to devices the scan found, as a task", sd::cli::cmd_send_program},
    {"task", "list the saved tasks or show one", sd::cli::cmd_task},
};

// One text serves both asked-for help and mistakes: on stdout it returns kExitOk, on stderr
// kExitUsage. %-12s pads each name to twelve columns, which "send-program" fills exactly.
int usage(FILE* out) {
    std::fprintf(out, "usage: signdesk-cli COMMAND [ARGS...]\n\ncommands:\n");
    for (const auto& c : kCommands) std::fprintf(out, "  %-12s %s\n", c.name, c.summary);
    std::fprintf(out,
                 "\n'signdesk-cli COMMAND --help' describes one command. Exit codes: 0 done,\n"
                 "1 bad arguments, 2 failure (3 from send and send-program: some device did\n"
                 "not succeed; from program show/delete and task show: no such program or task).\n"
                 "Environment: SIGNDESK_DEBUG=1 prints the debug log on stderr,\n"
                 "SIGNDESK_CODEPAGE overrides the legacy code page (default GBK).\n");
    return out == stdout ? sd::cli::kExitOk : sd::cli::kExitUsage;
}

const Command* find_command(const char* name) {
    for (const auto& c : kCommands)
        if (!std::strcmp(c.name, name)) return &c;
    return nullptr;
}

// Qt's own messages (platform set-up, missing runtime folders) are for the
// debug log, not for the operator; the program reports its errors itself.
void qt_message_to_log(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // Fatal messages still reach the operator on stderr, since Qt ends the program after a fatal
    // message. Everything else goes to the trace log, which is shown only when SIGNDESK_DEBUG is
    // set.
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "signdesk-cli: %s\n", text.toUtf8().constData());
        return;
    }
    sd::log_trace("qt:", text);
}

}  // namespace

int main(int argc, char** argv) {
    // Any value turns the log on, even an empty one, since only the variable's presence is tested.
    sd::TLog::instance().set_enabled(std::getenv("SIGNDESK_DEBUG") != nullptr);
    qInstallMessageHandler(qt_message_to_log);
    if (argc < 2) return usage(stderr);
    const char* name = argv[1];
    if (!std::strcmp(name, "--help") || !std::strcmp(name, "-h")) return usage(stdout);
    // "help COMMAND" is "COMMAND --help".
    const bool help = !std::strcmp(name, "help");
    if (help && argc == 2) return usage(stdout);
    // "help COMMAND" takes argv[2] as the name; anything after it is dropped, since the command
    // then gets only --help.
    if (help) name = argv[2];
    const Command* command = find_command(name);
    if (!command) {
        std::fprintf(stderr, "signdesk-cli: unknown command '%s'\n", name);
        return usage(stderr);
    }

    std::unique_ptr<QCoreApplication> app;
    // Rendering needs fonts, which need a GUI application (no display: the
    // offscreen platform).
    if (!std::strcmp(name, "render") || !std::strcmp(name, "program") || !std::strcmp(name, "preview")) {
        // The offscreen platform is set only when QT_QPA_PLATFORM is unset or empty, so a caller's
        // own choice is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    sd::install_raster_render();
    // Applied before the command runs, so the command's encoding and decoding use the chosen code
    // page.
    if (const char* cp = std::getenv("SIGNDESK_CODEPAGE")) sd::set_codepage(cp);
    if (help) return command->run({"--help"});
    // Args run from the word after the command name to the end of argv.
    return command->run(sd::cli::Args(argv + 2, argv + argc));
}
