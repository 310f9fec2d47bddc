#pragma once
// Runs the built signdesk-cli with arguments and collects what it printed.

#include <QProcessEnvironment>
#include <QStringList>
#include <string>

namespace sdtest {

struct CliResult {
    int code = -1;
    std::string out, err;
};

// A program that is missing, does not finish within 60 s (it is killed) or
// crashes is a failure of the calling test; its code is then -1.
CliResult cli(const QStringList& args,
              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

}  // namespace sdtest
