#pragma once
// Server mode of the commands: the options (--server, --gateway, --no-proxy)
// and the core object's server login with them, as the login dialog does it
// (the local proxy started by the core and stopped with it).

#include "app/cli/cli_dialog.h"
#include "app/cli/commands.h"

#include "core/dm/dm.h"

#include <memory>

namespace sd::cli {

// The core object of a command and its message boxes (the boxes outlive it).
struct ServerSession {
    std::unique_ptr<TCliDialog> dlg;
    std::unique_ptr<TDM> dm;
};

// Adds --server, --gateway and --no-proxy.
void add_server_options(TCommandLine& cl);
// Usage errors of server options given without server mode; -1 when none.
int check_server_options(const TCommandLine& cl, bool server);
// Builds the core (data folder of --data-dir) and logs it in at --server
// with --user and --password-file; -1 when it is in, else the exit code after
// a message.
int server_login(const TCommandLine& cl, ServerSession& s);

}  // namespace sd::cli
