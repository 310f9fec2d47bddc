// signdesk-cli encode / decode: the device protocol from the command line.

#include "app/cli/commands.h"

#include "base/bytes.h"
#include "device/protocol/front.h"

#include <cstdio>
#include <memory>

namespace sd::cli {

namespace {

// The front of the --protocol option with the given options; null after a
// usage error message.
std::unique_ptr<TLED_parse> front_of(const TCommandLine& cl, const TFrontOptions& opt = {}) {
    // read_protocol gives an empty string after it has printed its usage error, and that becomes
    // the null return; "tlv" selects front kind 1, and any other accepted name selects kind 0.
    const std::string protocol = read_protocol(cl);
    return protocol.empty() ? nullptr : make_front(protocol == "tlv" ? 1 : 0, opt);
}

}  // namespace

// The steps run in this order: options, numbers, front, document, sequence state, encoding,
// output. Each frame printed is one block that next_block takes from the encoded byte run.
int cmd_encode(const Args& args) {
    TCommandLine cl("encode", "[options] (JSON | @FILE)",
                    "Encodes one command document {\"cmd\":{...}} or program document\n"
                    "{\"pkts_program\":{...}} and prints one line per frame (upper-case hex,\n"
                    "without the 2-byte length prefix). Exit 0 done, 1 bad arguments, 2 the\n"
                    "document cannot be read or encoded (\"cannot encode the document (error\n"
                    "<code>)\" on stderr).");
    cl.add(protocol_option());
    cl.add({QStringLiteral("counter"), QStringLiteral("sequence counter before encoding (default 0)"), QStringLiteral("N")});
    cl.add({QStringLiteral("mark"), QStringLiteral("sequence mark, the high 16 bits of every frame number (default 65535)"),
            QStringLiteral("N")});
    cl.add({QStringLiteral("checksum"), QStringLiteral("frames carry a trailing 16-bit sum (always on for binary)")});
    cl.add({QStringLiteral("unit"), QStringLiteral("packet unit size in bytes, 16 to 60000 (default 1024)"),
            QStringLiteral("N")});
    cl.add_argument("document", "the document as JSON text, or @FILE to read it from FILE");
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    int64_t counter = 0, mark = 0, unit = 0;
    // Each bound is inclusive, and the last two values are the defaults. The counter's range of 0
    // to 0xFFFFFFFF is what makes the uint32_t cast below lossless. The chain stops at the first
    // option that fails, with exit 1.
    if (!cl.number("counter", 0, 0xFFFFFFFFll, 0, counter) || !cl.number("mark", 0, 0xFFFF, 0xFFFF, mark) ||
        !cl.number("unit", 16, 60000, 1024, unit))
        return kExitUsage;
    TFrontOptions opt;
    opt.unit_size = uint32_t(unit);
    opt.checksum = cl.is_set("checksum");
    // The front is built after the numbers are read, so that the unit size and the checksum flag
    // are part of its options.
    auto front = front_of(cl, opt);
    if (!front) return kExitUsage;
    std::string text;
    if (!cl.read_document(cl.argument(0), text)) return kExitFailed;
    // The shared sequence is set before parse_json, so the frame numbers of this run start from
    // the given counter and mark rather than from whatever state the sequence held.
    sequence().set_counter(uint32_t(counter));
    sequence().set_mark16(uint32_t(mark));
    const TEncoded enc = front->parse_json(text);
    if (!enc.ok()) return cl.fail(QStringLiteral("cannot encode the document (error %1)").arg(int(enc.error)));
    const TBytes& frames = enc.frames;
    // The loop depends on next_block moving pos forward. An empty block stops it, which also ends
    // the loop when bytes are left that do not form a full block.
    size_t pos = 0;
    while (pos < frames.size()) {
        const TBytes frame = next_block(frames, pos, 2);
        if (frame.empty()) break;
        std::printf("%s\n", hex_text(frame, "").c_str());
    }
    std::fflush(stdout);
    // The stream is flushed first so that a failed write to stdout (a closed pipe or a full disk)
    // is seen here and gives exit 2 instead of 0.
    return std::ferror(stdout) ? kExitFailed : kExitOk;
}

// parse_bin is called again and again on the same buffer until it reports nothing more; the bytes
// it does not consume stay in buf and are printed as the rest.
int cmd_decode(const Args& args) {
    TCommandLine cl("decode", "[options] HEX...",
                    "Takes messages out of a receive buffer the way the task engine does and\n"
                    "prints one line per call, '<code> <result>' (the last line is the call that\n"
                    "returned 255), then 'rest <hex>' when bytes are left. Codes: 0 a result,\n"
                    "1 a login, 2 a heartbeat, 6 an identity request, 254 a frame that was not\n"
                    "understood (consumed), 255 nothing more.");
    cl.add(protocol_option());
    cl.add_argument("hex", "the receive buffer as hex text (spaces allowed, also across arguments)", true, true);
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    auto front = front_of(cl);
    if (!front) return kExitUsage;
    TBytes buf;
    // Joining with spaces lets the buffer span several arguments, for example "AA BB" "CC" is read
    // as AA BB CC.
    if (!parse_hex(cl.arguments().join(QLatin1Char(' ')).toStdString(), buf))
        return cl.usage_error(QStringLiteral("not a hex byte string"));
    // Each call consumes bytes or returns 255, so this ends; the bound is a
    // second line of defence.
    const size_t max_calls = buf.size() + 1;
    // The guard runs from 0 to max_calls inclusive, so a 3-byte buffer allows at most 5 calls:
    // three that each consume at least one byte, the call that returns 255, and one more as
    // margin.
    for (size_t guard = 0; guard <= max_calls; ++guard) {
        std::string ret;
        const uint8_t code = front->parse_bin(buf, ret);
        std::printf("%d %s\n", int(code), ret.c_str());
        if (code == kParseNothing) break;
    }
    // Bytes left here are what the parser did not take as a whole message.
    if (!buf.empty()) std::printf("rest %s\n", hex_text(buf, "").c_str());
    std::fflush(stdout);
    return std::ferror(stdout) ? kExitFailed : kExitOk;
}

}  // namespace sd::cli
