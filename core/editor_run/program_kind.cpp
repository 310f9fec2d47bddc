#include "core/editor_run/program_kind.h"

#include "program/model/led_program.h"

#include <algorithm>

namespace sd {

void apply_program_kind(TLEDProgram& program, int kind) {
    program.FPlayModel_ex = uint8_t(std::clamp(kind, 0, 255));
    program.FPlayModel = play_model_for_kind(kind, program.FPlayModel);
    // update_time_syn writes the fixed time itself under model 5.
    if (program.FPlayModel == kPlayModelFollowsDuration) program.update_time_syn(false);
}

}  // namespace sd
