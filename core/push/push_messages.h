#pragma once
// What the server pushes: {"cmd":…,"msg":{…}} about one device. Task progress
// and results go to the task documents; "led_status" changes the device's
// online state when it is not older than what the tree already holds.

#include <string>

namespace sd {

class TOrgTree;
class TTasks;

enum class TPushDealt {
    dropped,  // not an object, a ping, no "msg", or a device the tree does not hold
    task,     // handed to the tasks
    state,    // the device's online state changed (the device list repaints)
    stale,    // a device state older than the one held
};

// The handling of one push text, on the thread that owns tree and tasks.
TPushDealt deal_data_rev_ws(TOrgTree& tree, TTasks& tasks, const std::string& data);

}  // namespace sd
