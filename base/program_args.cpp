/*
 * Helpers for command-line programs: an error line on stderr and a port check.
 */
#include "base/program_args.h"

#include <QCoreApplication>
#include <cstdio>

namespace sd {

int exit_message(const QString& message, int code) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(message));
    return code;
}

bool parse_port(const QString& text, int lo, int& out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    // Rejects non-numbers and values outside lo..65535; "0" with lo 1 fails.
    if (!ok || v < lo || v > 65535) return false;
    out = v;
    return true;
}

}  // namespace sd
