#pragma once
// signdesk-relay as a child process for the tests: started on loopback with
// its own data folder, scanning the given signs every second; and its users.

#include "tests/support/devsim_process.h"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace sdtest {

class RelayProcess {
public:
    RelayProcess(const std::string& dir, int port_dev, const std::vector<std::string>& targets) {
        std::vector<std::string> args = {relay_program(), "--data-dir", dir, "--port", "0",
                                         "--local", "127.0.0.1:0", "--port-dev", std::to_string(port_dev),
                                         "--scan", "1", "--exit-after", "90"};
        for (auto& t : targets) args.insert(args.end(), {"--target", t});
        child_ = std::make_unique<Child>(args);
        const std::string ready = child_->read_line(15000);
        if (ready.rfind("READY port=", 0) == 0) port_ = std::stoi(ready.substr(11));
    }
    // 0 when it did not start.
    int port() const { return port_; }

private:
    std::unique_ptr<Child> child_;
    int port_ = 0;
};

// Adds a user to the relay's data folder; the password goes through a file
// (dir/pw.txt), whose path is returned.
inline std::string add_relay_user(const std::string& dir, const std::string& user, const std::string& password) {
    const std::string pw_file = dir + "/pw.txt";
    std::ofstream(pw_file) << password << "\n";
    Child c({relay_program(), "--data-dir", dir, "--add-user", user, "--password-file", pw_file});
    EXPECT_EQ(c.read_line(10000), "user " + user + " saved");
    return pw_file;
}

}  // namespace sdtest
