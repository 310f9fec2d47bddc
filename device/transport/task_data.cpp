/*
 * Implements TTask_data's device-list helpers, each under the task's own mutex, and the parser
 * that turns a packet list into frame spans.
 */
#include "device/transport/task_data.h"

#include <algorithm>

namespace sd {

bool TTask_data::remove_dev(const std::string& id_dev) {
    std::lock_guard<std::mutex> g(FCS);
    auto it = std::find(FlstIds_dev.begin(), FlstIds_dev.end(), id_dev);
    if (it == FlstIds_dev.end()) return false;
    FlstIds_dev.erase(it);
    return true;
}

size_t TTask_data::count_dev() {
    std::lock_guard<std::mutex> g(FCS);
    return FlstIds_dev.size();
}

bool TTask_data::has_dev(const std::string& id_dev) {
    std::lock_guard<std::mutex> g(FCS);
    return std::find(FlstIds_dev.begin(), FlstIds_dev.end(), id_dev) != FlstIds_dev.end();
}

// Each block is a two-byte little-endian length followed by that many bytes. Example: 03 00 AA BB
// CC 01 00 DD gives the spans (2,3) and (7,1).
bool TTask_data::split_frames(const TBytes& data, std::vector<std::pair<size_t, size_t>>& out) {
    out.clear();
    size_t pos = 0;
    while (pos < data.size()) {
        // A single trailing byte cannot hold a length prefix, so the list is malformed.
        if (data.size() - pos < 2) return false;
        const size_t len = size_t(data[pos]) | (size_t(data[pos + 1]) << 8);
        pos += 2;
        if (len == 0 || len > data.size() - pos) return false;
        out.emplace_back(pos, len);
        pos += len;
    }
    // An empty input gives false.
    return !out.empty();
}

}  // namespace sd
