#pragma once
// Online states of the devices in server mode, asked from the server in
// pieces: the reports service tells each device's state with its stamps,
// model and version; the web API tells which are online now. An answer
// older than what the tree already holds (a push message may have come in
// while the request waited) changes nothing, and a piece that got no answer
// leaves its devices as they were.

#include "base/json.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sd {

class TOrgTree;

// Numbers per request: tens of thousands of devices never go in one.
constexpr size_t kOnlinePiece = 1000;

// Whether the device's state stamp ("ts_on" while online, else "ts_off") is
// newer than stamp. The texts "yyyy-MM-dd hh:mm:ss" order as they compare;
// an empty one is the oldest.
bool state_held_newer(const json& dev, const std::string& stamp);

// Unix seconds as the local text "yyyy-MM-dd hh:mm:ss"; "" for 0 or a value
// no clock reaches.
std::string online_stamp_text(int64_t unix_seconds);

// Counts the online devices into the root's "count_online"; returns it.
int count_online(TOrgTree& tree);

struct TOnlineQueries {
    // Reports service: the devices' current states (an array), nothing on failure.
    std::function<std::optional<json>(const std::string& ids)> dev_cur;
    // Web API: the numbers of those online now (the reply's "data"), nothing on failure.
    std::function<std::optional<json>(const std::string& ids)> dev_online;
};

struct TOnlineResult {
    int pieces = 0;
    int failed = 0;   // pieces where a request got no usable answer
    int online = 0;   // devices of the tree the web API called online, over all pieces
    int stale = 0;    // answers skipped because the tree held newer ones
};

// The reports service's states of one piece entered into the tree; the
// numbers whose answer was older than the tree's go into stale.
void apply_dev_cur(TOrgTree& tree, const json& reply, std::set<std::string>& stale);

// The web API's online numbers for the piece's devices: all of them offline,
// those listed online. Devices in keep are left alone. Returns how many of
// the listed are devices of the tree.
int apply_dev_online(TOrgTree& tree, const std::vector<std::string>& piece, const json& data,
                     const std::set<std::string>& keep);

// Every piece of ids (all devices of the tree when empty) asked and applied;
// the root's "count_online" recounted. A failed piece is logged.
TOnlineResult refresh_online_from_svr_dev(TOrgTree& tree, const std::string& ids, const TOnlineQueries& q,
                                          size_t per = kOnlinePiece);

}  // namespace sd
