/*
 * Runs the program named by cli_program through QProcess with the given arguments and environment,
 * waiting up to 10 s for it to start and 60 s for it to finish, and returns its exit code and both
 * outputs.
 */
#include "tests/support/cli_run.h"

#include "tests/support/test_env.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace sdtest {

CliResult cli(const QStringList& args, const QProcessEnvironment& env) {
    CliResult r;
    const QString program = QString::fromUtf8(cli_program());
    // The joined command line is used only in failure messages.
    const std::string call = (QStringList{program} + args).join(QLatin1Char(' ')).toStdString();
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << "cannot start " << call << ": " << p.errorString().toStdString();
        return r;
    }
    if (!p.waitForFinished(60000)) {
        p.kill();
        // The second wait collects the killed process, so it does not outlive the test.
        p.waitForFinished();
        ADD_FAILURE() << "did not finish within 60 s: " << call;
        return r;
    }
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    // After a crash, code stays -1 while the outputs already read are kept.
    if (p.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "crashed: " << call << "\n" << r.err;
        return r;
    }
    r.code = p.exitCode();
    return r;
}

}  // namespace sdtest
