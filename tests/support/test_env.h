#pragma once
// What every test and benchmark program runs with, and the programs they start.

namespace sdtest {

// The offscreen platform and the pinned font set of share/fonts, unless the
// environment already names others (ctest sets both; a program run by hand
// gets the same). Call before the application object is made.
void pin_environment();

// The built signdesk-devsim, signdesk-cli, signdesk-relay, signdesk-server and tunnelhost.
const char* devsim_program();
const char* cli_program();
const char* relay_program();
const char* server_program();
const char* tunnelhost_program();

}  // namespace sdtest
