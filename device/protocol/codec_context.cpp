/*
 * Builds the preset frame settings of the two protocols, where flag 0 sets neither stuffing nor
 * sum and flag 3 sets both, and holds the process-wide sequence instance.
 */
#include "device/protocol/codec_context.h"

namespace sd {

TFrameSettings TFrameSettings::tlv() {
    TFrameSettings s;
    s.max_frame_len = 1152;
    s.min_frame_len = 0;
    s.set_flag(0);
    return s;
}

TFrameSettings TFrameSettings::binary() {
    TFrameSettings s;
    s.max_frame_len = 512;
    s.min_frame_len = 28;
    s.set_flag(3);
    return s;
}

TSequence& TSequence::instance() {
    static TSequence seq;
    return seq;
}

}  // namespace sd
