#pragma once
// Program counts of the devices in server mode: the id list asked in batches
// (the server takes at most so many numbers at once), the counts written to
// the device nodes.

#include "base/json.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sd {

class TOrgTree;

constexpr size_t kCountProBatch = 2000;

// The numbers of a comma-joined id list, empty entries left out.
std::vector<std::string> split_id_list(const std::string& ids);

// A comma-joined id list in requests of at most per numbers (the list as it
// is when it fits in one); nothing for an empty list.
std::vector<std::string> count_pro_batches(const std::string& ids, size_t per = kCountProBatch);

// Sets "count_pgm" of the given devices (all devices when ids is empty) to
// 0. Returns how many nodes changed.
int clear_count_pgm(TOrgTree& tree, const std::string& ids);

// One request: the server's reply ({"data":[{"device","program_count"}…]})
// or nothing when it did not answer.
using TCountProQuery = std::function<std::optional<json>(const std::string& ids)>;

// clear_count_pgm, then each batch asked and its counts written; returns the
// number of requests made.
int refresh_count_pro(TOrgTree& tree, const std::string& ids, const TCountProQuery& query);

}  // namespace sd
