// The README's examples run as written. Every line of its ```sh blocks whose
// first word is `make` or a path under build/ or scripts/ is a command; the
// lines under a command, up to the next command, are what it prints. Each
// block runs in one shell from the checkout root, so a program started in the
// background (`... &`) serves the lines after it and is stopped when the block
// ends. Paths under build/ are this build's, /tmp/ is a private folder, and
// `make` lines are dry runs (-n) so the test does not build or test itself.
// Every command must exit 0 and print nothing on stderr; where the README
// shows output, the command must print exactly that.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Example {
    QString line;         // as the README has it
    QStringList printed;  // the lines the README shows under it
};

using Block = std::vector<Example>;

QString read_readme() {
    QFile f(QStringLiteral(SIGNDESK_SOURCE_DIR "/README.md"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool is_command(const QString& line) {
    const QString first = line.section(QLatin1Char(' '), 0, 0);
    return first == QLatin1String("make") || first.startsWith(QLatin1String("build/")) ||
           first.startsWith(QLatin1String("scripts/"));
}

QString right_trimmed(QString s) {
    while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
    return s;
}

// The ```sh blocks; a line shown before any command is reported in errors.
std::vector<Block> sh_blocks(const QString& readme, QStringList& errors) {
    std::vector<Block> blocks;
    bool inside = false;
    for (const QString& raw : readme.split(QLatin1Char('\n'))) {
        const QString line = right_trimmed(raw);
        if (!inside) {
            if (line == QLatin1String("```sh")) {
                inside = true;
                blocks.emplace_back();
            }
            continue;
        }
        if (line.startsWith(QLatin1String("```"))) {
            inside = false;
        } else if (is_command(line)) {
            blocks.back().push_back({line, {}});
        } else if (!line.isEmpty()) {
            if (blocks.back().empty())
                errors << QStringLiteral("output shown before any command: ") + line;
            else
                blocks.back().back().printed << line;
        }
    }
    return blocks;
}

// The line as this test runs it.
QString runnable(const QString& line, const QString& tmp) {
    QString l = line;
    if (l.startsWith(QLatin1String("make "))) l.insert(4, QStringLiteral(" -n"));
    static const QRegularExpression build(QStringLiteral("(^|[\\s@='\"])build/"));
    static const QRegularExpression slash_tmp(QStringLiteral("(^|[\\s@='\"])/tmp/"));
    l.replace(build, QStringLiteral("\\1" SIGNDESK_BINARY_DIR "/"));
    l.replace(slash_tmp, QStringLiteral("\\1") + tmp + QStringLiteral("/"));
    return l;
}

QString quoted(const QString& path) { return QLatin1Char('\'') + path + QLatin1Char('\''); }

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

}  // namespace

TEST(Readme, EveryShellExampleRunsAsWritten) {
    const QString readme = read_readme();
    ASSERT_FALSE(readme.isEmpty()) << "cannot read README.md";
    QStringList errors;
    const std::vector<Block> blocks = sh_blocks(readme, errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    size_t total = 0;
    for (const Block& b : blocks) total += b.size();
    ASSERT_GE(total, 15u) << "the README's sh blocks hold too few commands";

    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString results = tmp.filePath(QStringLiteral("results"));
    const QString scratch = tmp.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(results) && QDir().mkpath(scratch));

    for (size_t b = 0; b < blocks.size(); ++b) {
        QString script = QStringLiteral("cd ") + quoted(QStringLiteral(SIGNDESK_SOURCE_DIR)) +
                         QStringLiteral(" || exit 99\nunset MAKEFLAGS MFLAGS MAKELEVEL XDG_RUNTIME_DIR SIGNDESK_DEBUG\n");
        for (size_t i = 0; i < blocks[b].size(); ++i) {
            const QString base = QDir(results).filePath(QStringLiteral("%1_%2").arg(b).arg(i));
            EXPECT_FALSE(blocks[b][i].line.contains(QLatin1String("...")))
                << "a placeholder, not a runnable line: " << blocks[b][i].line.toStdString();
            script += QStringLiteral("{ ") + runnable(blocks[b][i].line, scratch) + QStringLiteral("\n} >") +
                      quoted(base + ".out") + " 2>" + quoted(base + ".err") + "; echo $? >" + quoted(base + ".rc") +
                      "\n";
        }
        // Programs the block started in the background stop with it.
        script += QStringLiteral("kill $(jobs -p) 2>/dev/null\nwait\nexit 0\n");

        QProcess shell;
        shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
        ASSERT_TRUE(shell.waitForFinished(300000)) << "block " << b << " did not finish";
        ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();

        for (size_t i = 0; i < blocks[b].size(); ++i) {
            const Example& e = blocks[b][i];
            const QString base = QDir(results).filePath(QStringLiteral("%1_%2").arg(b).arg(i));
            const QString out = QString::fromUtf8(read_all(base + ".out"));
            const QString err = QString::fromUtf8(read_all(base + ".err"));
            const std::string where = e.line.toStdString() + "\n stdout: " + out.toStdString();
            EXPECT_EQ(read_all(base + ".rc").trimmed().toStdString(), "0") << where << "\n stderr: " << err.toStdString();
            EXPECT_EQ(err.toStdString(), "") << where;
            if (e.printed.isEmpty()) continue;
            QStringList lines;
            for (const QString& l : out.split(QLatin1Char('\n'))) lines << right_trimmed(l);
            while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
            EXPECT_EQ(lines.join('\n').toStdString(), e.printed.join('\n').toStdString()) << where;
        }
    }
}
