#pragma once
// Pieces shared by the program encoder, the text payload and the
// program-based commands. Internal to device/protocol.

#include "base/bytes.h"
#include "base/json.h"

#include <cstdint>

namespace sd::tlv_prog {

// Settings taken from the program document at the start of each program.
struct TProgramSettings {
    bool send_gif_src = false;
    int type_audio = 0;
};
TProgramSettings settings();
void set_settings(const TProgramSettings& s);

// Program-based commands of the command dispatcher.
TBytes buildData_text_part_update(const json& value, int& count_pkts);
TBytes buildData_rt_show(const json& value, int& count_pkts);
TBytes buildData_param_status_led(const json& value, int& count_pkts);

// Records the error (when none is recorded yet) and returns false.
bool fail_with(uint8_t code);

}  // namespace sd::tlv_prog
