#pragma once
// Server mode of the commands: the options (--server, --gateway, --reports,
// --push, --no-proxy) and the core object's server login, as the login dialog does
// it; the local proxy is started by the login and stopped with the core.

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

// Adds the server options to the command line.
void add_server_options(TCommandLine& cl);
// --server, --gateway, --reports, --push and --no-proxy given in a mode other than server;
// -1 when none is, else the exit code after a message. In server mode
// --server, --user and --password-file are required.
int check_server_options(const TCommandLine& cl, bool server);
// Makes the core object and logs it in; -1 when it is in, else the exit
// code after a message. The command's choices hold for this run only.
int server_login(const TCommandLine& cl, TCliDialog& dlg, std::unique_ptr<TDM>& dm);
// The same with message boxes of the session's own.
int server_login(const TCommandLine& cl, ServerSession& s);

}  // namespace sd::cli
