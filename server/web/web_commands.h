#pragma once
// Device commands between the program's command documents and the web
// API's command form, and the form fields each command is sent with.

#include "base/json.h"
#include "server/http/http_client.h"

#include <optional>

namespace sd {

// The command object (the member "cmd" of a command document) in the
// server's form; nothing for a command the server does not take.
std::optional<json> cmd_local_to_web(const json& jsCmd);

// A server reply object with "instruct" in the program's reply form
// {"ack":{…}}; nothing without "instruct".
std::optional<json> cmd_web_to_local(const json& jsWeb);

// The fields of "cmd/send/" after "source", the devices and the instruct,
// chosen by the code of the form's "cmd"; nothing (with its log line) for a
// command that cannot be sent.
std::optional<TFormFields> send_cmd_fields(const json& jsCmd);

}  // namespace sd
