#pragma once
// Relay mode of the commands that reach devices: the options (--relay,
// --user, --password-file, --tree) and the login of the core object, as a
// login in relay mode does (the relay login, then the tree from the relay's
// device list or from "local.dev" with the relay's online states).

#include "app/cli/cli_dialog.h"
#include "app/cli/commands.h"

#include "core/dm/dm.h"

namespace sd::cli {

struct RelayOptions {
    QString ip;
    int port = 0;
    bool login = false;  // --user and --password-file given
    QString user, password;
    QString tree;  // "relay", "local" or "" (the settings decide)
};

// Adds the relay options to the command line.
void add_relay_options(TCommandLine& cl);
// Checks --mode against the options given (relay options only in relay
// mode, --user and --password-file in relay and server mode, link options
// only in the local modes); -1 when they fit, else the exit code
// after a message.
int check_mode_options(const TCommandLine& cl, const QString& mode);
// The first line of --password-file; false when it cannot be read.
bool read_password_file(const TCommandLine& cl, QString& password);
// Reads the relay options (the password from its file); -1 when they are
// good, else the exit code after a message.
int read_relay_options(const TCommandLine& cl, RelayOptions& o);

// The core object's options for a command: its data folder (--data-dir)
// and its message boxes.
TDMOptions core_options(const TCommandLine& cl, TCliDialog& dlg);

// Logs dm in to the relay and loads its tree; -1 when it is in, else the
// exit code after a message. wait_ms bounds each answer.
int relay_login(const TCommandLine& cl, const RelayOptions& o, TDM& dm, const TCliDialog& dlg, int64_t wait_ms);

}  // namespace sd::cli
