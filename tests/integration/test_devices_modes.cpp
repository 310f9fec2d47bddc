// signdesk-cli devices in serial mode (a simulated sign on a pseudo-terminal)
// and in relay mode (signdesk-relay in front of simulated signs).

#include "tests/support/cli_run.h"
#include "tests/support/devsim_process.h"
#include "tests/support/relay_process.h"

#include "base/textfile.h"

#include <QFile>
#include <fstream>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

namespace {

using sdtest::cli;
using sdtest::DevSim;

// Returns an empty array when the file can't be opened, so a missing file reads as not containing
// the text checked for.
QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(CliDevices, SerialModeScansTheNamedPort) {
    DevSim sim({"--pty", "--checksum", "--duration", "60"});
    const std::string path = sim.pty();
    // The simulator's ready() output is printed if no pseudo-terminal path came up.
    ASSERT_FALSE(path.empty()) << sim.ready();
    auto r = cli({"devices", "--mode", "serial", "--serial", QString::fromStdString(path), "--wait", "1500"});
    EXPECT_EQ(r.code, 0) << r.err;
    // A serial location prints as JSON holding the port path and a baud rate of 115200.
    EXPECT_EQ(r.out, "9000000001 1 {\"comm\":\"" + path + "\",\"baudrate\":115200} 0x0 9000000001\n");
}

TEST(CliDevices, RelayModeLogsInAndListsTheRelaysSignsOrTheLocalTree) {
    DevSim sim({"--port", "0", "--count", "2", "--base-ip", "127.0.32.1", "--duration", "90"});
    ASSERT_GT(sim.port(), 0);
    QTemporaryDir relay_dir, data;
    // The password holds a space and non-ASCII characters, and the leak checks below look for its
    // ASCII part.
    const std::string password = "s3cret 密码";
    // Returns the path of a file holding the password, which the CLI reads through
    // --password-file.
    const std::string pw_file = sdtest::add_relay_user(relay_dir.path().toStdString(), "ops", password);
    // The relay fronts the simulator's port and the two sign addresses it places from 127.0.32.1.
    sdtest::RelayProcess relay(relay_dir.path().toStdString(), sim.port(), {"127.0.32.1", "127.0.32.2"});
    ASSERT_GT(relay.port(), 0);
    const QStringList base = {"devices", "--mode", "relay", "--relay", QStringLiteral("127.0.0.1:%1").arg(relay.port()),
                              "--data-dir", data.path(), "--user", "ops",
                              "--password-file", QString::fromStdString(pw_file)};

    // The relay lists what its scans found; its first scan may still be on its way.
    const std::string want = "9000000001 1 127.0.32.1 128x32 9000000001\n9000000002 1 127.0.32.2 128x32 9000000002\n";
    sdtest::CliResult r;
    // The first request may arrive before the relay's first scan has finished, so up to ten rounds
    // are tried, stopping at an error or at the full list.
    for (int round = 0; round < 10; ++round) {
        r = cli(base + QStringList{"--tree", "relay"});
        if (r.code != 0 || r.out == want) break;
    }
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, want);

    // The operator's tree of the data folder, with the relay's online states.
    ASSERT_TRUE(sd::write_text_file(data.filePath("local.dev"), QString::fromUtf8(R"({"childs":[
        {"type":0,"id":"U","name":"site","childs":[{"type":1,"id":"G","name":"hall","id_unit":"U","childs":[
        {"type":2,"id":"9000000002","name":"front door","no_dev":"9000000002","w":64,"h":16,"bOnline":0},
        {"type":2,"id":"1234567890","name":"spare","no_dev":"1234567890","w":64,"h":16,"bOnline":1}]}]}]})")));
    auto local = cli(base + QStringList{"--tree", "local"});
    EXPECT_EQ(local.code, 0) << local.err;
    // The online states come from the relay, not from the file: "front door" is stored with
    // bOnline 0 but prints as 1 with the relay's IP, and "spare" is stored with bOnline 1 but
    // prints as 0 with an empty address.
    EXPECT_EQ(local.out, "9000000002 1 127.0.32.2 64x16 front door\n1234567890 0  64x16 spare\n");
    // Written back at exit, still the operator's tree.
    EXPECT_TRUE(sd::decode_text_bytes(file_bytes(data.filePath("local.dev"))).contains("front door"));

    std::ofstream(data.filePath("bad.txt").toStdString()) << "wrong\n";
    QStringList wrong = base;
    // Only the password file changes, now pointing at a file that holds "wrong".
    wrong[wrong.indexOf("--password-file") + 1] = data.filePath("bad.txt");
    auto refused = cli(wrong);
    // A refused login exits with 2, the same code as an unreachable relay, and says so on stderr.
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("refused the login"), std::string::npos) << refused.err;

    // The password shows nowhere the program writes.
    for (const auto& out : {r.out, r.err, local.out, local.err, refused.err})
        EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
    // The settings file and the tree file in the data folder must not hold the password either.
    for (const char* f : {"local.dev", "signdesk.ini"})
        EXPECT_FALSE(sd::decode_text_bytes(file_bytes(data.filePath(f))).contains("s3cret")) << f;

    auto nobody = cli({"devices", "--mode", "relay", "--relay", "127.0.0.1:9", "--data-dir", data.path()});
    EXPECT_EQ(nobody.code, 2);
}

TEST(CliDevices, ModeOptionsThatDoNotFitAreUsageErrors) {
    const QStringList bad[] = {
        {"devices", "--mode", "serial"},
        {"devices", "--mode", "relay"},
        {"devices", "--mode", "relay", "--relay", "127.0.0.1"},
        {"devices", "--mode", "relay", "--relay", "127.0.0.1:9", "--user", "u"},
        {"devices", "--mode", "relay", "--relay", "127.0.0.1:9", "--tree", "web"},
        {"devices", "--mode", "relay", "--relay", "127.0.0.1:9", "--serial", "/dev/null"},
        {"devices", "--mode", "lan", "--relay", "127.0.0.1:9"},
    };
    for (const QStringList& args : bad) {
        auto u = cli(args);
        // Each combination fails before any connection is tried: the code is 1, and stderr starts
        // with the command's prefix.
        EXPECT_EQ(u.code, 1) << args.join(' ').toStdString();
        EXPECT_EQ(u.err.rfind("signdesk-cli devices: ", 0), 0u) << u.err;
    }
}

}  // namespace
