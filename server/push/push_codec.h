#pragma once
// The texts of the push channel. A client sends {"Type":"login","user","token"}
// once connected and {"Type":"ping","user","token"} as its heartbeat; the
// server sends {"cmd":…,"msg":{…}} (task progress, read results, task ends,
// device online changes) and {"cmd":"ping"} back for every heartbeat.

#include "base/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace sd {

enum class TPushKind { invalid, login, ping, other };

struct TPushRequest {
    TPushKind kind = TPushKind::invalid;
    std::string user, token;
};

// Longest client text, user name and token the server reads.
constexpr size_t kPushMaxRequest = 4096;
constexpr size_t kPushMaxUser = 128;
constexpr size_t kPushMaxToken = 256;

// A client text: invalid when it is not a JSON object within the limits or
// a login/ping lacks its user or token; other for a well-formed object of
// another "Type".
TPushRequest parse_push_request(std::string_view text);

std::string push_login_text(const std::string& user, const std::string& token);
std::string push_ping_text(const std::string& user, const std::string& token);

// {"cmd":cmd,"msg":msg}; a null msg is left out.
std::string push_message_text(const std::string& cmd, const json& msg);

struct TPushMessage {
    std::string cmd;
    json msg;  // null when absent
};
// A server text; nothing unless it is an object with a text "cmd".
std::optional<TPushMessage> parse_push_message(std::string_view text);

}  // namespace sd
