#pragma once
// The records of the task engine: one message to a set of devices, the
// progress of one message towards one device, and one source address seen
// on the link.

#include "base/bytes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sd {

// One message sent to a set of devices.
class TTask_data {
public:
    uint32_t FSno_sender = 0;             // the application's task number
    uint32_t FSno = 0;                    // counter value of the first frame
    std::vector<std::string> FlstIds_dev;  // devices that still owe a final answer
    std::shared_ptr<const TBytes> FData;   // packet list of length-prefixed frames
    // Offset and length of each frame inside FData (the length prefix left out).
    std::vector<std::pair<size_t, size_t>> frames;

    // Removes the id; true when it was there.
    bool remove_dev(const std::string& id_dev);
    size_t count_dev();
    bool has_dev(const std::string& id_dev);

    // Splits a packet list into frame spans; false when the list is malformed
    // (a block running past the end, an empty block) or holds no frame.
    static bool split_frames(const TBytes& data, std::vector<std::pair<size_t, size_t>>& out);

private:
    std::mutex FCS;
};

// Progress of one message towards one device.
struct TTaskInfo {
    enum class State { queued, sending, waiting, done };

    uint32_t FSno = 0;         // the message's first counter value (task table key)
    uint64_t FTs = 0;          // ms of the last send or reply
    uint32_t FCount_pkt = 0;   // frames of the message
    uint32_t FIndex_pkt = 0;   // frame to send or being answered
    std::string FId_dev;
    int FCount_resend = 3;     // resends left for the current frame

    // Engine bookkeeping, guarded by the engine lock.
    State state = State::queued;
    bool in_queue = false;     // referenced by the send queue
    std::string key;           // current key in the device-progress table
    std::string FAddr;         // source address a reply must come from
    std::string index_key;     // key in the reply index while waiting ("" when none)

    // Counter value (low 16 bits) the device echoes for the current frame.
    uint16_t sno16() const { return uint16_t((FSno + FIndex_pkt) & 0xFFFFu); }
};

// One source address seen on the link.
struct TConn_dev {
    std::string FParam;   // the source address
    std::string FId_dev;  // device id last reported from it
    TBytes FData_last;    // bytes not yet consumed
    uint64_t FTs = 0;     // ms of the last arrival
};

}  // namespace sd
