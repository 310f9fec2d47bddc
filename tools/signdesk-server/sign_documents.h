#pragma once
// What a sign is sent for a task the web API recorded: a command document
// {"cmd":{…}} rebuilt from the instruct and form fields of "cmd/send/", or a
// program document {"pkts_program":…} from a stored program in the server's
// form.

#include "base/json.h"

#include <optional>
#include <string>

namespace sd::srv {

// The command document of an instruct ("timing", "light", "get_light"...)
// and its fields (texts, arrays of texts for repeated fields); nothing for
// an instruct the signs are not sent from here.
std::optional<json> command_document(const std::string& instruct, const json& fields);

// The program document of a stored program ({"program_id","pro","data"});
// nothing when it has no regions to send.
std::optional<json> program_document(const json& web);

}  // namespace sd::srv
