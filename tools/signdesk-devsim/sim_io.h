#pragma once
// The simulator's event loops: many signs behind one UDP socket (each
// answering as the address it was sent to), or one sign on a pseudo-terminal.

#include "sim_device.h"

namespace devsim {

// Both return the process exit code.
int run_udp(const Options& opt);
int run_pty(const Options& opt);

}  // namespace devsim
