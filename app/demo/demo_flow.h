#pragma once
// The walk-through `make run` shows without a display: the login dialog logs
// in with the saved settings, the scan fills the device tree, every sign is
// checked and the first stored program sent to them; the task results are
// printed and each step's window saved as a PNG. Exit code 0 only when every
// expected sign got the program.

#include <QString>

namespace sd {

class TDM;

struct TDemoOptions {
    QString shots_dir;      // where the PNGs go
    int signs = 1;          // how many signs the scan must find
    int timeout_ms = 60000; // for the scan and for the sending, each
};

// Runs the walk-through on the application's event loop; returns the exit code.
int run_demo_flow(TDM& dm, const TDemoOptions& opt);

}  // namespace sd
