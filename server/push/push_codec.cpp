/*
 * Builds and reads the push channel's JSON texts through the base json helpers. The login and ping
 * texts share one builder. parse_push_request sorts a client text into a kind, enforcing the
 * limits on the text, user and token. Server messages are written and read back as a cmd with an
 * optional msg.
 */
#include "server/push/push_codec.h"

namespace sd {

namespace {

std::string hello(const char* type, const std::string& user, const std::string& token) {
    json j = json::object();
    j["Type"] = type;
    j["user"] = user;
    j["token"] = token;
    return js_dump(j);
}

// A member that is a non-empty text within the limit, or nothing.
std::optional<std::string> short_text(const json& o, const char* key, size_t cap) {
    const json* v = js_get(o, key);
    if (!v || !v->is_string()) return std::nullopt;
    std::string s = v->get<std::string>();
    if (s.empty() || s.size() > cap) return std::nullopt;
    return s;
}

}  // namespace

TPushRequest parse_push_request(std::string_view text) {
    TPushRequest r;
    // The size is checked before parsing, so oversize text never reaches the parser and the kind
    // stays invalid.
    if (text.size() > kPushMaxRequest) return r;
    auto j = js_parse(text);
    if (!j || !j->is_object()) return r;
    const json* type = js_get(*j, "Type");
    const std::string t = type && type->is_string() ? type->get<std::string>() : std::string();
    // A missing or non-text Type gives an empty t and so the kind other, not invalid.
    if (t != "login" && t != "ping") {
        r.kind = TPushKind::other;
        return r;
    }
    auto user = short_text(*j, "user", kPushMaxUser);
    auto token = short_text(*j, "token", kPushMaxToken);
    // A user or token that is absent, empty, not text or too long leaves the request invalid.
    if (!user || !token) return r;
    r.kind = t == "login" ? TPushKind::login : TPushKind::ping;
    r.user = std::move(*user);
    r.token = std::move(*token);
    return r;
}

std::string push_login_text(const std::string& user, const std::string& token) { return hello("login", user, token); }
std::string push_ping_text(const std::string& user, const std::string& token) { return hello("ping", user, token); }

std::string push_message_text(const std::string& cmd, const json& msg) {
    json j = json::object();
    j["cmd"] = cmd;
    if (!msg.is_null()) j["msg"] = msg;
    return js_dump(j);
}

std::optional<TPushMessage> parse_push_message(std::string_view text) {
    auto j = js_parse(text);
    if (!j || !j->is_object()) return std::nullopt;
    const json* cmd = js_get(*j, "cmd");
    if (!cmd || !cmd->is_string()) return std::nullopt;
    TPushMessage m{cmd->get<std::string>(), nullptr};
    // msg stays null unless the member is present; an explicit "msg":null also reads as null.
    if (const json* msg = js_get(*j, "msg")) m.msg = *msg;
    return m;
}

}  // namespace sd
