#pragma once
// A private PostgreSQL cluster for the tests: made with initdb in a
// temporary folder, listening on a free loopback port with trust
// authentication, started once per test program and stopped at its end.
// Where PostgreSQL is not installed or cannot start, available() is false
// and why() says what happened.

#include <arpa/inet.h>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace sdtest {

class PgCluster {
public:
    static PgCluster& shared() {
        static PgCluster c;
        return c;
    }
    bool available() const { return started_; }
    const std::string& why() const { return why_; }
    // A new empty database; its URI for signdesk-server --db-uri.
    std::string new_database() {
        const std::string name = "sdtest" + std::to_string(++databases_);
        if (!run({bin_ + "/createdb", "-h", "127.0.0.1", "-p", std::to_string(port_), "-U", "postgres", name}))
            return {};
        return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + name;
    }

private:
    PgCluster() {
        glob_t g{};
        if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0 && g.gl_pathc > 0)
            bin_ = std::filesystem::path(g.gl_pathv[g.gl_pathc - 1]).parent_path().string();
        globfree(&g);
        if (bin_.empty()) {
            why_ = "PostgreSQL is not installed (no initdb under /usr/lib/postgresql)";
            return;
        }
        char tmpl[] = "/tmp/sd-pg-XXXXXX";
        if (!mkdtemp(tmpl)) {
            why_ = "cannot make a temporary folder";
            return;
        }
        dir_ = tmpl;
        // The server refuses to run as root: it runs as the postgres account then.
        if (geteuid() == 0) {
            const passwd* pw = getpwnam("postgres");
            if (!pw || chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
                why_ = "running as root and there is no usable postgres account";
                return;
            }
            as_ = {"/usr/sbin/runuser", "-u", "postgres", "--"};
        }
        port_ = free_port();
        const std::string data = dir_ + "/data";
        if (!run({bin_ + "/initdb", "-D", data, "-A", "trust", "-U", "postgres", "-E", "UTF8", "--no-sync"}, true)) {
            why_ = "initdb failed";
            return;
        }
        started_ = run({bin_ + "/pg_ctl", "-D", data, "-w", "-l", dir_ + "/log", "-o",
                        "-p " + std::to_string(port_) + " -c listen_addresses=127.0.0.1 -k " + dir_ + " -c fsync=off",
                        "start"},
                       true);
        if (!started_) why_ = "the PostgreSQL server did not start (see " + dir_ + "/log)";
    }
    ~PgCluster() {
        if (started_) run({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"}, true);
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }

    static int free_port() {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        close(s);
        return ntohs(a.sin_port);
    }

    // Runs a program (as the postgres account when asked and needed), quietly; true on exit 0.
    bool run(std::vector<std::string> args, bool as_owner = false) {
        if (as_owner) args.insert(args.begin(), as_.begin(), as_.end());
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const bool spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&fa);
        int st = 0;
        return spawned && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }

    std::string bin_, dir_, why_;
    std::vector<std::string> as_;
    int port_ = 0;
    int databases_ = 0;
    bool started_ = false;
};

}  // namespace sdtest
