// signdesk-cli program add|list|show|delete on a program store in a
// temporary data folder, as scripts that prepare programs use it.

#include "tests/support/cli_run.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using sdtest::cli;
using sdtest::CliResult;

// Sample program document from the source tree; the tests pass it as "@" followed by its path,
// which names a file for the CLI to read, and the list lines below expect its size to be 64x16.
const QString kClock = QStringLiteral(SIGNDESK_SOURCE_DIR "/share/samples/programs/editing/clock.json");

// Builds the message printed when an expectation fails: the arguments joined by spaces, then the
// exit code, stdout and stderr, each on its own line, so one failure shows the whole run.
std::string show(const QStringList& args, const CliResult& r) {
    return args.join(' ').toStdString() + "\n exit " + std::to_string(r.code) + "\n stdout: " + r.out +
           "\n stderr: " + r.err;
}

// Each test gets its own temporary folder, and the store lives in its "data" subfolder, so no test
// sees programs left by another.
class ProgramStoreCli : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString data() const { return tmp.filePath(QStringLiteral("data")); }
    // Prepends in reverse order, so run("show", {id}) becomes "program show --data-dir <tmp>/data
    // <id>" with the caller's arguments last.
    CliResult run(const QString& verb, QStringList args) {
        args.prepend(data());
        args.prepend(QStringLiteral("--data-dir"));
        args.prepend(verb);
        args.prepend(QStringLiteral("program"));
        return cli(args);
    }
    // The new program's id, after checking the run.
    std::string add(const QStringList& args) {
        // Besides exit 0 and an empty stderr, output must be exactly 39 bytes: a braced GUID is 38
        // characters, plus the newline.
        const CliResult r = run("add", args);
        EXPECT_EQ(r.code, 0) << show(args, r);
        EXPECT_EQ(r.err, "") << show(args, r);
        EXPECT_EQ(r.out.size(), 39u) << show(args, r);  // "{GUID}\n"
        // Strips the trailing newline to leave the bare id; when nothing was printed the id is
        // empty, and later list comparisons fail instead.
        return r.out.empty() ? std::string() : r.out.substr(0, r.out.size() - 1);
    }
    // Only stdout counts, and the exit code is not checked; each stored program is one "id name
    // WxH" line.
    std::string list() { return run("list", {}).out; }
};

TEST_F(ProgramStoreCli, AddListShowDeleteRoundTrip) {
    ASSERT_TRUE(tmp.isValid());
    EXPECT_EQ(list(), "");
    // Quotes, spaces and CJK characters check that the name reaches the store and the list line
    // unescaped.
    const QString name = QStringLiteral("\"引号\" 节目 'one'");
    const std::string id = add({"--name", name, "@" + kClock});
    EXPECT_EQ(list(), id + " " + name.toStdString() + " 64x16\n");

    const CliResult shown = run("show", {QString::fromStdString(id)});
    ASSERT_EQ(shown.code, 0) << shown.err;
    // show prints the program as a single JSON line.
    ASSERT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), 1);
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(shown.out)).object();
    EXPECT_EQ(doc.value("name").toString(), name);
    EXPECT_EQ(doc.value("list_region").toArray().size(), 1);
    // What show prints is a document add takes again (the JSON form, not a file).
    const std::string again = add({QString::fromStdString(shown.out)});

    // A program XML file, written by the program command.
    const QString xml = tmp.filePath("clock.xml");
    // Makes an XML file from the sample; add then takes its path bare, without "@".
    ASSERT_EQ(cli({"program", "--to-xml", "--out", xml, "@" + kClock}).code, 0);
    const std::string from_xml = add({xml});
    QFile sample(kClock);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    // Reads the sample's own name, which the XML program keeps because no --name was given for it.
    const std::string own = QJsonDocument::fromJson(sample.readAll()).object().value("name").toString().toStdString();
    // New programs come first; the XML program keeps the file's own name.
    const std::string named = " " + name.toStdString() + " 64x16\n";
    // Expected order is newest first: from_xml, then again, then id. Both of the last two carry
    // the custom name, because show's JSON included it.
    EXPECT_EQ(list(), from_xml + " " + own + " 64x16\n" + again + named + id + named);

    const CliResult del = run("delete", {QString::fromStdString(id)});
    EXPECT_EQ(del.code, 0) << del.err;
    EXPECT_EQ(del.out, "");
    // A program is stored as data/program_ex/<id>.pgm, and delete removes that file.
    EXPECT_FALSE(QFile::exists(data() + "/program_ex/" + QString::fromStdString(id) + ".pgm"));
    EXPECT_EQ(list().find(id), std::string::npos);

    // Unknown ids: exit 3 and a message, nothing else touched.
    for (const char* verb : {"delete", "show"}) {
        const CliResult r = run(verb, {QString::fromStdString(id)});
        EXPECT_EQ(r.code, 3) << verb;
        EXPECT_EQ(r.out, "") << verb;
        EXPECT_NE(r.err.find("no program with the id"), std::string::npos) << r.err;
    }
    // "../local" as an id must not reach outside program_ex: the call fails as an unknown id (exit
    // 3) and data/local.txt is still there. Of the three programs added, two remain.
    EXPECT_EQ(run("delete", {"../local"}).code, 3);
    EXPECT_TRUE(QFile::exists(data() + "/local.txt"));
    EXPECT_EQ(QString::fromStdString(list()).count('\n'), 2);
}

// Exit 2 is used for documents that are unreadable or are not a program, and exit 1 for wrong
// arguments. Each message starts with "signdesk-cli program add: ", and no case may leave a
// program behind.
TEST_F(ProgramStoreCli, BadInputIsAClearErrorAndStoresNothing) {
    ASSERT_TRUE(tmp.isValid());
    struct Case {
        QStringList args;
        int code;
        const char* err;
    } cases[] = {
        {{"{bad"}, 2, "the document is not valid JSON"},
        {{"@" + tmp.filePath("none.json")}, 2, "cannot read"},
        {{tmp.filePath("none.xml")}, 2, "cannot read"},
        {{"[1,2]"}, 2, "cannot read the program"},
        {{}, 1, "document is missing"},
        {{"--name"}, 1, "missing value"},
        {{"{}", "{}"}, 1, "unexpected argument"},
    };
    for (const Case& c : cases) {
        const CliResult r = run("add", c.args);
        EXPECT_EQ(r.code, c.code) << show(c.args, r);
        EXPECT_EQ(r.out, "") << show(c.args, r);
        EXPECT_EQ(r.err.rfind("signdesk-cli program add: ", 0), 0u) << show(c.args, r);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << show(c.args, r);
    }
    EXPECT_EQ(list(), "");
    EXPECT_TRUE(QDir(data() + "/program_ex").isEmpty());
    // show without an id and delete with two ids are usage errors, exit 1.
    EXPECT_EQ(run("show", {}).code, 1);
    EXPECT_EQ(run("delete", {"a", "b"}).code, 1);
}

// The verbs sit beside the program command's own use, which stays as it was.
TEST(ProgramStoreVerbs, HelpAndTheOlderUseStay) {
    // Help goes to stdout with exit 0 and lists both options. The older "program @file" form still
    // prints the program's JSON, starting with its name.
    const CliResult help = cli({"program", "add", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("usage: signdesk-cli program add ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("  --data-dir"), std::string::npos);
    EXPECT_NE(help.out.find("  --name"), std::string::npos);
    const CliResult old = cli({"program", "@" + kClock});
    EXPECT_EQ(old.code, 0) << old.err;
    EXPECT_EQ(old.out.rfind("{\"name\":", 0), 0u) << old.out;
}

}  // namespace
