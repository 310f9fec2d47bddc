// signdesk-cli: the headless tool operators script.

#include "app/cli/commands.h"

#include "base/codepage.h"
#include "base/log.h"
#include <QCoreApplication>
#include <memory>
#include "program/render/raster_render.h"
#include <QGuiApplication>
#include <cstdio>
#include <cstring>

namespace {

struct Command {
    const char* name;
    const char* summary;
    int (*run)(const sd::cli::Args&);
};

const Command kCommands[] = {
    {"encode", "encode a command document into device frames", sd::cli::cmd_encode},
    {"decode", "decode a receive buffer into result texts", sd::cli::cmd_decode},
    {"program", "read a program document and print it back (editing or sending form, or XML)", sd::cli::cmd_program},
    {"render", "render a program's items into page pictures", sd::cli::cmd_render},
    {"language", "write the built-in language texts as a language file", sd::cli::cmd_language},
    {"scan", "find devices on the network or a serial port", sd::cli::cmd_scan},
    {"send", "send a command or program to devices through the task engine", sd::cli::cmd_send},
};

int usage(FILE* out) {
    std::fprintf(out, "usage: signdesk-cli COMMAND [ARGS...]\n\ncommands:\n");
    for (const auto& c : kCommands) std::fprintf(out, "  %-8s %s\n", c.name, c.summary);
    std::fprintf(out, "\n'signdesk-cli COMMAND --help' describes one command.\n");
    return out == stdout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<QCoreApplication> app;
    // Rendering needs fonts, which need a GUI application (no display:
    // the offscreen platform).
    if (argc >= 2 && (!std::strcmp(argv[1], "render") || !std::strcmp(argv[1], "program"))) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    sd::install_raster_render();
    if (!app) app = std::make_unique<QCoreApplication>(argc, argv);
    sd::TLog::instance().set_enabled(std::getenv("SIGNDESK_DEBUG") != nullptr);
    if (const char* cp = std::getenv("SIGNDESK_CODEPAGE")) sd::set_codepage(cp);
    if (argc < 2) return usage(stderr);
    const char* name = argv[1];
    if (!std::strcmp(name, "--help") || !std::strcmp(name, "-h") || !std::strcmp(name, "help")) return usage(stdout);
    sd::cli::Args args(argv + 2, argv + argc);
    for (const auto& c : kCommands)
        if (!std::strcmp(c.name, name)) return c.run(args);
    std::fprintf(stderr, "unknown command: %s\n", name);
    return usage(stderr);
}
