// signdesk-cli scan and send against simulated signs, as operators script them.

#include "devsim_process.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using sdtest::DevSim;

struct Run {
    int exit = -1;
    std::string out;
};

Run run_cli(std::vector<std::string> args) {
    Run r;
    args.insert(args.begin(), SIGNDESK_CLI);
    int out = -1;
    const pid_t pid = sdtest::spawn_piped(std::move(args), out);
    if (pid < 0) {
        if (out >= 0) close(out);
        return r;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(out, buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
    close(out);
    int st = 0;
    waitpid(pid, &st, 0);
    r.exit = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

bool have_cli() {
    struct stat s;
    return stat(SIGNDESK_CLI, &s) == 0;
}

TEST(Cli, ScanPrintsTheSignThatAnswers) {
    ASSERT_TRUE(have_cli()) << "signdesk-cli is not built";
    DevSim sim({"--port", "0", "--count", "3", "--base-ip", "127.0.9.1", "--duration", "60"});
    const std::string port = std::to_string(sim.port());
    auto r = run_cli({"scan", "--local", "127.0.0.1:0", "--target", "127.0.9.2", "--port-dev", port, "--wait", "800"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "9000000002 127.0.9.2 V1.0_1 SIM-T1\n");
}

TEST(Cli, SendPrintsEveryResultAndTheTally) {
    ASSERT_TRUE(have_cli()) << "signdesk-cli is not built";
    DevSim sim({"--port", "0", "--count", "2", "--base-ip", "127.0.9.11", "--silent", "--faulty", "1",
                "--duration", "60"});
    const std::string port = std::to_string(sim.port());
    const std::vector<std::string> base = {"send", "--local", "127.0.0.1:0", "--port-dev", port, "--timeout", "200"};
    auto args = base;
    args.insert(args.end(), {"--to", "9000000001@127.0.9.11", R"({"cmd":{"light":{"type":0,"value_fix":5}}})"});
    auto ok = run_cli(args);
    EXPECT_EQ(ok.exit, 0);
    EXPECT_EQ(ok.out, "9000000001 0 {\"ack\":{\"cmd\":\"ok\"},\"sno\":1}\ndone 1/1\n");

    args = base;
    args.insert(args.end(), {"--to", "9000000001@127.0.9.11", "--to", "9000000002@127.0.9.12",
                             R"({"cmd":{"sync":1}})"});
    auto partial = run_cli(args);
    EXPECT_EQ(partial.exit, 3);
    EXPECT_NE(partial.out.find("9000000002 -4 {\"ack\":{\"cmd\":\"timeout\"},\"sno\":1,\"id_dev\":\"9000000002\"}\n"),
              std::string::npos)
        << partial.out;
    EXPECT_NE(partial.out.find("done 1/2\n"), std::string::npos) << partial.out;
}

TEST(Cli, BadArgumentsAreUsageErrors) {
    ASSERT_TRUE(have_cli()) << "signdesk-cli is not built";
    struct Case {
        std::vector<std::string> args;
        int exit;
    } cases[] = {
        {{"send", "{\"cmd\":{\"sync\":1}}"}, 1},
        {{"send", "--to", "nodevice", "{}"}, 1},
        {{"send", "--to", "1@300.1.1.1", "{}"}, 1},
        {{"scan", "--target", "x"}, 1},
        {{"scan", "--wait"}, 1},
        {{"send", "--local", "127.0.0.1:0", "--to", "1@127.0.0.5", "{\"cmd\":{\"nothing\":1}}"}, 2},
    };
    for (auto& c : cases) EXPECT_EQ(run_cli(c.args).exit, c.exit) << c.args.back();
}

}  // namespace
