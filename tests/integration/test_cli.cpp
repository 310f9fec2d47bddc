// signdesk-cli scan and send against simulated signs, as operators script them.

#include "tests/support/cli_run.h"
#include "tests/support/devsim_process.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <string>

namespace {

using sdtest::cli;
using sdtest::DevSim;

TEST(Cli, ScanPrintsTheSignThatAnswers) {
    // Port 0 lets the simulator choose; sim.port() then reports the port it chose.
    DevSim sim({"--port", "0", "--count", "3", "--base-ip", "127.0.9.1", "--duration", "60"});
    const QString port = QString::number(sim.port());
    auto r = cli({"scan", "--local", "127.0.0.1:0", "--target", "127.0.9.2", "--port-dev", port, "--wait", "800"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "9000000002 127.0.9.2 V1.0_1 SIM-T1\n");
}

TEST(Cli, SendPrintsEveryResultAndTheTally) {
    // Sign 1 is silent, so any task that reaches it can only time out.
    DevSim sim({"--port", "0", "--count", "2", "--base-ip", "127.0.9.11", "--silent", "--faulty", "1",
                "--duration", "60"});
    const QString port = QString::number(sim.port());
    const QStringList base = {"send", "--local", "127.0.0.1:0", "--port-dev", port, "--timeout", "200"};
    // Only the healthy sign is targeted: the output is its result line, with sno 1, followed by
    // the tally "done 1/1", and the exit code is 0.
    auto ok = cli(base + QStringList{"--to", "9000000001@127.0.9.11", R"({"cmd":{"light":{"type":0,"value_fix":5}}})"});
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(ok.out, "9000000001 0 {\"ack\":{\"cmd\":\"ok\"},\"sno\":1}\ndone 1/1\n");

    // One sign succeeds and the silent one times out with -4, with its id_dev added to the JSON.
    // The tally reads done 1/2 and the exit code is 3.
    auto partial = cli(base + QStringList{"--to", "9000000001@127.0.9.11", "--to", "9000000002@127.0.9.12",
                                          R"({"cmd":{"sync":1}})"});
    EXPECT_EQ(partial.code, 3);
    EXPECT_NE(partial.out.find("9000000002 -4 {\"ack\":{\"cmd\":\"timeout\"},\"sno\":1,\"id_dev\":\"9000000002\"}\n"),
              std::string::npos)
        << partial.out;
    EXPECT_NE(partial.out.find("done 1/2\n"), std::string::npos) << partial.out;
}

// Code 1 marks argument errors: a missing --to, a target without an id, an octet above 255, a bad
// scan target and a --wait without a value. The last case parses and fails later, with code 2.
TEST(Cli, BadArgumentsAreUsageErrors) {
    struct Case {
        QStringList args;
        int code;
    } cases[] = {
        {{"send", "{\"cmd\":{\"sync\":1}}"}, 1},
        {{"send", "--to", "nodevice", "{}"}, 1},
        {{"send", "--to", "1@300.1.1.1", "{}"}, 1},
        {{"scan", "--target", "x"}, 1},
        {{"scan", "--wait"}, 1},
        {{"send", "--local", "127.0.0.1:0", "--to", "1@127.0.0.5", "{\"cmd\":{\"nothing\":1}}"}, 2},
    };
    for (auto& c : cases) EXPECT_EQ(cli(c.args).code, c.code) << c.args.join(' ').toStdString();
}

// devices enters each answer into the LAN device tree and prints the tree.
TEST(Cli, DevicesListsTheTreeTheScanFilled) {
    DevSim sim({"--port", "0", "--count", "3", "--base-ip", "127.0.9.21", "--duration", "60"});
    const QString port = QString::number(sim.port());
    const QStringList base = {"devices", "--mode", "lan", "--local", "127.0.0.1:0", "--port-dev", port, "--wait", "800"};
    auto r = cli(base + QStringList{"--target", "127.0.9.22"});
    EXPECT_EQ(r.code, 0) << r.err;
    // A clean run writes nothing to stderr.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "9000000002 1 127.0.9.22 0x0 9000000002\n");
    // Nobody there: an empty list, still a success.
    auto none = cli(base + QStringList{"--target", "127.0.9.99"});
    EXPECT_EQ(none.code, 0) << none.err;
    EXPECT_EQ(none.out, "");

    const QStringList bad[] = {
        {"devices", "--local", "127.0.0.1:0"},
        {"devices", "--mode", "server"},
        {"devices", "--mode", "lan", "--serial", "/dev/null"},
        {"devices", "--mode", "lan", "--target", "x"},
        {"devices", "--mode", "lan", "--wait", "-1"},
    };
    for (const QStringList& args : bad) {
        auto u = cli(args);
        EXPECT_EQ(u.code, 1) << args.join(' ').toStdString();
        // rfind with position 0 is a prefix test: each usage error must start with the command's
        // own prefix.
        EXPECT_EQ(u.err.rfind("signdesk-cli devices: ", 0), 0u) << u.err;
    }
}

}  // namespace
