#pragma once
// Runs the built signdesk-cli with arguments and collects what it printed.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <string>

namespace sdtest {

struct CliResult {
    int code;
    std::string out, err;
};

// code -1 when the program did not finish within 60 s (it is killed).
inline CliResult cli(const QStringList& args,
                     const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SIGNDESK_BINARY_DIR "/app/signdesk-cli"), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {-1, {}, p.errorString().toStdString()};
    }
    return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

}  // namespace sdtest
