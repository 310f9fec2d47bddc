// signdesk-cli encode / decode: the device protocol from the command line.

#include "app/cli/commands.h"

#include "base/bytes.h"
#include "device/protocol/front.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace sd::cli {

namespace {

const char* kEncodeUsage =
    "usage: signdesk-cli encode [--protocol tlv|binary] [--counter N] [--mark N] [--checksum] [--unit N] (JSON | @FILE)\n"
    "  Encodes one command document and prints one line per frame (upper-case hex,\n"
    "  without the 2-byte length prefix). On failure prints 'error <code>' on stderr, exit 2.\n"
    "  --counter N  sequence counter before encoding (default 0)\n"
    "  --mark N     sequence mark, the high 16 bits of every frame number (default 65535)\n"
    "  --checksum   frames carry a trailing 16-bit sum (always on for binary)\n"
    "  --unit N     packet unit size in bytes (default 1024)\n";

const char* kDecodeUsage =
    "usage: signdesk-cli decode [--protocol tlv|binary] HEX\n"
    "  HEX (spaces allowed) is a receive buffer. Takes messages out of it the way the\n"
    "  task engine does and prints one line per call: '<code> <result>' (the last line\n"
    "  is the call that returned 255), then 'rest <hex>' when bytes are left.\n";

bool parse_uint(const std::string& s, uint64_t max, uint64_t& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno || !end || *end || s[0] == '-' || v > max) return false;
    out = v;
    return true;
}

// The protocol number of a --protocol value (-1 for an unknown one).
int protocol_number(const std::string& protocol) {
    if (protocol == "tlv") return 1;
    if (protocol == "binary") return 0;
    return -1;
}

int usage(const char* text, bool error) {
    std::fputs(text, error ? stderr : stdout);
    return error ? 1 : 0;
}

}  // namespace

int cmd_encode(const Args& args) {
    std::string protocol = "tlv", doc_arg;
    uint64_t counter = 0, mark = 65535, unit = 1024;
    bool checksum = false, have_doc = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](uint64_t max, uint64_t& out) {
            return i + 1 < args.size() && parse_uint(args[++i], max, out);
        };
        if (a == "--help" || a == "-h") return usage(kEncodeUsage, false);
        if (a == "--protocol") {
            if (i + 1 >= args.size()) return usage(kEncodeUsage, true);
            protocol = args[++i];
        } else if (a == "--counter") {
            if (!value(0xFFFFFFFFull, counter)) return usage(kEncodeUsage, true);
        } else if (a == "--mark") {
            if (!value(0xFFFF, mark)) return usage(kEncodeUsage, true);
        } else if (a == "--unit") {
            if (!value(60000, unit) || unit < 16) return usage(kEncodeUsage, true);
        } else if (a == "--checksum") {
            checksum = true;
        } else if (!have_doc && (a.empty() || a[0] != '-' || a == "-")) {
            doc_arg = a;
            have_doc = true;
        } else {
            return usage(kEncodeUsage, true);
        }
    }
    if (!have_doc) return usage(kEncodeUsage, true);
    TFrontOptions opt;
    opt.unit_size = uint32_t(unit);
    opt.checksum = checksum;
    auto front = make_front(protocol_number(protocol), opt);
    if (!front) {
        std::fprintf(stderr, "unknown protocol: %s\n", protocol.c_str());
        return 1;
    }
    std::string text;
    if (!read_document_arg(doc_arg, text)) return 2;
    sequence().set_counter(uint32_t(counter));
    sequence().set_mark16(uint32_t(mark));
    const TEncoded enc = front->parse_json(text);
    if (!enc.ok()) {
        std::fprintf(stderr, "error %d\n", int(enc.error));
        return 2;
    }
    const TBytes& frames = enc.frames;
    size_t pos = 0;
    while (pos < frames.size()) {
        const TBytes frame = next_block(frames, pos, 2);
        if (frame.empty()) break;
        std::printf("%s\n", hex_text(frame, "").c_str());
    }
    return 0;
}

int cmd_decode(const Args& args) {
    std::string protocol = "tlv", hex;
    bool have_hex = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") return usage(kDecodeUsage, false);
        if (a == "--protocol") {
            if (i + 1 >= args.size()) return usage(kDecodeUsage, true);
            protocol = args[++i];
        } else if (!a.empty() && a[0] == '-') {
            return usage(kDecodeUsage, true);
        } else {
            // The hex text may come as several arguments ("AA 55 ...").
            hex += a;
            hex += ' ';
            have_hex = true;
        }
    }
    if (!have_hex) return usage(kDecodeUsage, true);
    TBytes buf;
    if (!parse_hex(hex, buf)) {
        std::fprintf(stderr, "not a hex byte string\n");
        return 1;
    }
    auto front = make_front(protocol_number(protocol));
    if (!front) {
        std::fprintf(stderr, "unknown protocol: %s\n", protocol.c_str());
        return 1;
    }
    // Each call consumes bytes or returns 255, so this ends; the bound is a
    // second line of defence.
    const size_t max_calls = buf.size() + 1;
    for (size_t guard = 0; guard <= max_calls; ++guard) {
        std::string ret;
        const uint8_t code = front->parse_bin(buf, ret);
        std::printf("%d %s\n", int(code), ret.c_str());
        if (code == kParseNothing) break;
    }
    if (!buf.empty()) std::printf("rest %s\n", hex_text(buf, "").c_str());
    return 0;
}

}  // namespace sd::cli
