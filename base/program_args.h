#pragma once
// What the command-line programs (servers, tools) share when reading their
// arguments and saying why they stop.

#include <QString>

namespace sd {

// Writes "<application name>: message" on stderr; returns code (the exit code).
int exit_message(const QString& message, int code);

// A TCP or UDP port from lo to 65535 (0 may mean "any free one").
bool parse_port(const QString& text, int lo, int& out);

}  // namespace sd
