// signdesk-cli as a whole: help and errors in one style for every command,
// no set-up chatter on stderr, and every shipped sample read by the commands
// that take it.

#include "tests/support/cli_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using sdtest::cli;
using sdtest::CliResult;

const QString kSamples = QStringLiteral(SIGNDESK_SOURCE_DIR "/share/samples/programs");

// Failure text with the full command line, exit code and both streams, so a failing case can be
// told apart from the others in the loop.
std::string show(const QStringList& args, const CliResult& r) {
    return args.join(' ').toStdString() + "\n exit " + std::to_string(r.code) + "\n stdout: " + r.out +
           "\n stderr: " + r.err;
}

// Only the folder's own .json files, not subfolders, sorted by name so the run order is the same
// every time.
QStringList samples(const QString& folder) {
    const QDir dir(folder);
    QStringList files;
    for (const QString& f : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        files << dir.filePath(f);
    return files;
}

// Number of items of a program document (bare or wrapped).
int item_count(const QByteArray& text) {
    // Text that is not a JSON object gives an empty object and so 0 items; a wrapped document is
    // unwrapped before counting.
    QJsonObject program = QJsonDocument::fromJson(text).object();
    if (program.contains(QLatin1String("pkts_program"))) program = program.value(QLatin1String("pkts_program")).toObject();
    int n = 0;
    // Sums list_item sizes over every region; a region without list_item adds 0.
    for (const auto region : program.value(QLatin1String("list_region")).toArray())
        n += int(region.toObject().value(QLatin1String("list_item")).toArray().size());
    return n;
}

QByteArray file_bytes(const QString& path) {
    QFile f(path);
    // An unreadable file gives empty bytes, which item_count reads as 0 items.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Help must work wherever it appears, even right after an option that expects a value (as in
// "--counter --help"); it exits 0, stays silent on stderr and lists each option indented by two
// spaces.
TEST(CliCommands, HelpAnywhereListsEveryOption) {
    struct Case {
        QStringList args;
        std::vector<std::string> listed;
    } cases[] = {
        {{"encode", "--help"}, {"--protocol", "--counter", "--mark", "--checksum", "--unit"}},
        {{"encode", "--counter", "--help"}, {"--counter"}},
        {{"decode", "AA55", "-h"}, {"--protocol"}},
        {{"program", "--help"}, {"--send", "--to-xml", "--from-xml", "--out"}},
        {{"program", "--to-xml", "--help"}, {"--to-xml"}},
        {{"program", "--from-xml", "x.xml", "--help"}, {"--from-xml"}},
        {{"render", "@nothing.json", "--out", "--help"}, {"--out"}},
        {{"language", "--write", "--help"}, {"--write", "--check"}},
        {{"scan", "--target", "--help"}, {"--local", "--target", "--port-dev", "--serial", "--wait", "--protocol"}},
        {{"send", "--help", "--to"}, {"--local", "--to", "--timeout", "--gap", "--port-dev", "--serial", "--protocol"}},
        {{"help", "send"}, {"--to"}},
        {{"devices", "--help"},
         {"--mode", "--data-dir", "--local", "--target", "--port-dev", "--wait", "--serial", "--relay", "--user",
          "--password-file", "--tree"}},
        {{"program", "list", "--help"}, {"--data-dir"}},
    };
    for (const Case& c : cases) {
        const CliResult r = cli(c.args);
        // For "help send" the command named in the usage line is the second argument.
        const QString command = c.args[0] == QLatin1String("help") ? c.args[1] : c.args[0];
        EXPECT_EQ(r.code, 0) << show(c.args, r);
        EXPECT_EQ(r.err, "") << show(c.args, r);
        // rfind at position 0 succeeds only when stdout begins with the usage line.
        EXPECT_EQ(r.out.rfind("usage: signdesk-cli " + command.toStdString() + " ", 0), 0u) << show(c.args, r);
        for (const std::string& option : c.listed)
            EXPECT_NE(r.out.find("  " + option), std::string::npos) << option << "\n" << show(c.args, r);
    }
}

// Every usage error exits 1, prints nothing on stdout, begins stderr with "signdesk-cli <command>:
// " and adds the command's usage on a later line.
TEST(CliCommands, UsageErrorsSayWhichCommandOnStderr) {
    const QStringList cases[] = {
        {"encode", "--what", "{}"},
        {"encode", "{}", "{}"},
        {"encode", "--mark", "65536", "{}"},
        {"encode", "--counter", "-1", "{}"},
        {"decode", "--protocol", "x", "AA"},
        {"program"},
        {"program", "--to-xml", "--send", "{}"},
        {"program", "--out", "x.xml", "{}"},
        {"program", "--send=1", "{}"},
        {"render", "{}"},
        {"language"},
        {"language", "--write", "a", "--check", "b"},
        {"scan", "--local", "1.2.3:0"},
        {"scan", "--wait", "010x"},
        {"send", "--to", "1@127.0.0.5", "--to", "1@127.0.0.6", "{}"},
        {"send", "--serial", ":9600", "--to", "1@/dev/null", "{}"},
    };
    for (const QStringList& args : cases) {
        const CliResult r = cli(args);
        EXPECT_EQ(r.code, 1) << show(args, r);
        EXPECT_EQ(r.out, "") << show(args, r);
        EXPECT_EQ(r.err.rfind("signdesk-cli " + args[0].toStdString() + ": ", 0), 0u) << show(args, r);
        EXPECT_NE(r.err.find("\nusage: signdesk-cli " + args[0].toStdString() + " "), std::string::npos)
            << show(args, r);
    }
    // With no command, or an unknown one, the exit code is still 1; the top-level --help exits 0.
    const CliResult none = cli({});
    EXPECT_EQ(none.code, 1);
    const CliResult unknown = cli({"nothing"});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.err.rfind("signdesk-cli: unknown command 'nothing'\n", 0), 0u) << unknown.err;
    EXPECT_EQ(cli({"--help"}).code, 0);
}

// Qt's set-up messages (no runtime folder without a desktop login) are not
// the operator's business: a normal run says nothing on stderr.
TEST(CliCommands, NormalRunsAreQuietWithoutRuntimeFolder) {
    // Removing XDG_RUNTIME_DIR triggers Qt's set-up warning, and SIGNDESK_DEBUG is removed as
    // well, so any stderr output would have to come from the program itself.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.remove(QStringLiteral("SIGNDESK_DEBUG"));
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QStringList runs[] = {
        {"encode", R"({"cmd":{"sync":1}})"},
        {"program", "--send", "@" + kSamples + "/clock.json"},
        {"render", "@" + kSamples + "/editing/text.json", "--out", tmp.filePath("pages")},
    };
    for (const QStringList& args : runs) {
        const CliResult r = cli(args, env);
        EXPECT_EQ(r.code, 0) << show(args, r);
        EXPECT_EQ(r.err, "") << show(args, r);
    }
}

// The sending-form samples are encoder input wrapped as {"pkts_program":…};
// program reads them too and keeps the wrapper.
TEST(CliCommands, SendingFormSamplesAreReadByEncodeAndProgram) {
    const QStringList files = samples(kSamples);
    // At least 10 top-level samples must be found, so an empty or moved sample folder fails the
    // test instead of passing with no checks.
    ASSERT_GE(files.size(), 10);
    for (const QString& file : files) {
        const QString doc = "@" + file;
        const QStringList encode{"encode", doc};
        const CliResult frames = cli(encode);
        EXPECT_EQ(frames.code, 0) << show(encode, frames);
        const QStringList args{"program", "--send", doc};
        const CliResult r = cli(args);
        ASSERT_EQ(r.code, 0) << show(args, r);
        // program --send keeps the {"pkts_program":…} wrapper on its output.
        EXPECT_EQ(r.out.rfind("{\"pkts_program\":{", 0), 0u) << show(args, r);
        // Items of kinds the model does not read are named on stderr, never
        // dropped silently.
        const int in = item_count(file_bytes(file)), out = item_count(QByteArray::fromStdString(r.out));
        // stderr must be empty exactly when no item was lost: a dropped item must be named there,
        // and nothing may be printed when all items survive.
        EXPECT_EQ(r.err.empty(), in == out) << show(args, r);
    }
}

// render and --to-xml take the wrapper as well, and what program --send
// prints from a wrapped document is something encode and send take.
TEST(CliCommands, WrappedProgramsAreReadAndStayEncodable) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString wrapped = "@" + kSamples + "/clock.json";
    const QStringList reads[] = {
        {"render", wrapped, "--out", tmp.filePath("pages")},
        {"program", "--to-xml", wrapped},
    };
    for (const QStringList& args : reads) {
        const CliResult r = cli(args);
        EXPECT_EQ(r.code, 0) << show(args, r);
        EXPECT_EQ(r.err, "") << show(args, r);
        EXPECT_FALSE(r.out.empty()) << show(args, r);
    }
    const QStringList args{"program", "--send", wrapped};
    const CliResult r = cli(args);
    ASSERT_EQ(r.code, 0) << show(args, r);
    // The printed document is written to a file and handed to encode as "@path", showing that
    // program's output is valid encoder input.
    QFile f(tmp.filePath("normal.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(r.out));
    f.close();
    const QStringList encode{"encode", "@" + f.fileName()};
    const CliResult frames = cli(encode);
    EXPECT_EQ(frames.code, 0) << show(encode, frames);
    // The first frame must start with the bytes shown in hex.
    EXPECT_EQ(frames.out.rfind("AA55FFFF", 0), 0u) << show(encode, frames);
}

TEST(CliCommands, EditingFormSamplesKeepEveryItem) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The editing-form samples are a separate folder and need at least 5 files.
    const QStringList files = samples(kSamples + "/editing");
    ASSERT_GE(files.size(), 5);
    for (const QString& file : files) {
        const QString doc = "@" + file;
        const int items = item_count(file_bytes(file));
        ASSERT_GT(items, 0) << file.toStdString();
        const QStringList edit{"program", doc};
        const CliResult r = cli(edit);
        EXPECT_EQ(r.code, 0) << show(edit, r);
        EXPECT_EQ(r.err, "") << show(edit, r);
        // program without --send must keep every item and print nothing on stderr.
        EXPECT_EQ(item_count(QByteArray::fromStdString(r.out)), items) << show(edit, r);
        // Every item has at least one page.
        const QStringList render{"render", doc, "--out", tmp.filePath(QFileInfo(file).baseName())};
        const CliResult pages = cli(render);
        EXPECT_EQ(pages.code, 0) << show(render, pages);
        // render prints one line per item, and none may report " pages 0 ".
        EXPECT_EQ(QString::fromStdString(pages.out).count(QLatin1Char('\n')), items) << show(render, pages);
        EXPECT_EQ(pages.out.find(" pages 0 "), std::string::npos) << show(render, pages);
    }
}
