// The push channel's texts: any client text is read as a login, heartbeat,
// other or invalid without a crash; what it accepts has its user and token
// within their limits, and builds back to a text read the same way. Any
// server text read as a message has a command.

#include "server/push/push_codec.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const sd::TPushRequest r = sd::parse_push_request(in);
    if (r.kind == sd::TPushKind::login || r.kind == sd::TPushKind::ping) {
        if (r.user.empty() || r.user.size() > sd::kPushMaxUser || r.token.empty() || r.token.size() > sd::kPushMaxToken) std::abort();
        const std::string again = r.kind == sd::TPushKind::login ? sd::push_login_text(r.user, r.token) : sd::push_ping_text(r.user, r.token);
        const sd::TPushRequest back = sd::parse_push_request(again);
        if (back.kind != r.kind || back.user != r.user || back.token != r.token) std::abort();
    } else if (!r.user.empty() || !r.token.empty()) {
        std::abort();
    }
    if (auto m = sd::parse_push_message(in)) {
        const auto back = sd::parse_push_message(sd::push_message_text(m->cmd, m->msg));
        if (!back || back->cmd != m->cmd) std::abort();
    }
    return 0;
}
