// signdesk-devsim: simulated controller cards for tests and demonstrations.

#include "sim_io.h"

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Printed by --help. The options main accepts and their ranges follow this text; some limits are
// enforced only in main, for example --id-base at most 9999999999 minus 65536, so that the id of
// any of up to 65536 signs stays within ten digits.
const char* kHelp = R"(usage: signdesk-devsim [OPTIONS]

Simulated LED sign controller cards speaking the TLV device protocol or the
older binary one. The signs answer scans with their identity, acknowledge set,
program and upgrade frames, answer queries with the values last set (or
defaults) and reassemble data packets. A binary sign's identity is its id alone.

Where the signs are:
  --count N            number of signs (default 1)
  --base-ip A.B.C.D    address of the first sign; sign k answers at base + k
                       (default 127.0.1.1; use loopback addresses)
  --port N             UDP port the signs listen on (default 9090; 0 = any free
                       port, printed on the ready line)
  --pty                one sign on a pseudo-terminal instead of UDP
  --pty-link PATH      also make PATH a symbolic link to the pseudo-terminal
  --checksum           TLV replies carry the 16-bit sum (a request's sum is
                       checked whenever it carries one; binary frames always
                       carry and check it)
  --protocol P         device protocol: tlv (default) or binary

What the signs say:
  --id-base N          id of the first sign, as 10 digits (default 9000000001)
  --model TEXT         model text of the TLV identity reply (default SIM-T1)
  --version TEXT       version text of the TLV identity reply (default V1.0)
  --delay MS           answer after MS milliseconds (flash write time)
  --save-dir DIR       save each reassembled data item into DIR as
                       devS_kindK_pP_rR_iI.bin (S sign, P program, R region,
                       I item, -1 where none). TLV: kind of the data packets.
                       Binary: kind 0 program item (text bytes or picture
                       pages), 1 firmware image (zero-filled to whole
                       packets), 2 subtitle pictures

Faults (for the signs chosen with --faulty, default every sign):
  --drop-requests K    ignore the first K copies of every request
  --drop-replies K     handle the first K copies but lose their replies
  --loss PCT           lose PCT % of requests and of replies at random
  --seed N             seed of the random faults (default 1)
  --duplicate N        send every reply N extra times
  --checksum-error K   answer the first K copies of every set, program or
                       upgrade frame with the checksum-error status (2 in TLV,
                       66 in binary) and leave it unapplied (binary)
  --error-status S     answer every set, program or upgrade frame with status S
  --silent             never answer
  --stray              after each reply send one for a number nobody waits for
  --malformed          after each reply send noise, a frame with a wrong sum,
                       an impossible length and a heartbeat; binary: a copy of
                       the reply with status 85 and a wrong sum goes just before
                       it, and a frame too short for a reply goes after
  --wrong-source       answer from an address where no sign lives
  --faulty FIRST[-LAST]  apply the faults only to signs FIRST..LAST (0-based)

Running:
  --duration SEC       stop by itself after SEC seconds (default 120)
  --help               this text

Output: one line "ready udp PORT BASE-IP COUNT" or "ready pty PATH" once the
signs listen, and "stats requests=.. replies=.. repeats=.. dropped=.. scans=..
saved=.. cpu_ms=.." when they stop (after --duration, SIGINT or SIGTERM).
)";

// Accepts only a complete base-10 integer within lo..hi. A null or empty text, trailing characters
// (so "12x" fails), or overflow reported through errno all give false, and out is left unchanged.
bool num(const char* s, long long lo, long long hi, long long& out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

// The floating-point counterpart of num, used for --loss and --duration. It also rejects trailing
// characters and values outside lo..hi, and leaves out unchanged on failure.
bool real(const char* s, double lo, double hi, double& out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (*end || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

// Fills Options from the arguments in order, so a repeated option keeps its last value. Any bad or
// unknown argument ends the program with status 1 before a sign starts.
int main(int argc, char** argv) {
    devsim::Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // v is the word after the option, or null when the option is last. Both helpers step i
        // past it only when it is accepted.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        long long n = 0;
        // On failure this exits the process directly, so callers never see an invalid value.
        auto need_num = [&](long long lo, long long hi) {
            if (!num(v, lo, hi, n)) {
                std::fprintf(stderr, "signdesk-devsim: %s needs a number from %lld to %lld\n", a.c_str(), lo, hi);
                std::exit(1);
            }
            ++i;
            return n;
        };
        auto need_text = [&]() {
            if (!v) {
                std::fprintf(stderr, "signdesk-devsim: %s needs a value\n", a.c_str());
                std::exit(1);
            }
            ++i;
            return std::string(v);
        };
        // --help prints the text and exits with 0 as soon as it is met, ignoring the arguments
        // after it.
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == "--count") o.count = int(need_num(1, 65536));
        else if (a == "--base-ip") o.base_ip = need_text();
        else if (a == "--port") o.port = int(need_num(0, 65535));
        else if (a == "--pty") o.pty = true;
        else if (a == "--pty-link") o.pty_link = need_text();
        else if (a == "--checksum") o.checksum = true;
        else if (a == "--protocol") o.protocol = need_text();
        else if (a == "--id-base") o.id_base = uint64_t(need_num(0, 9999999999LL - 65536));
        else if (a == "--model") o.model = need_text();
        else if (a == "--version") o.version = need_text();
        else if (a == "--delay") o.delay_ms = int(need_num(0, 600000));
        else if (a == "--save-dir") o.save_dir = need_text();
        else if (a == "--drop-requests") o.drop_requests = int(need_num(0, 1000000));
        else if (a == "--drop-replies") o.drop_replies = int(need_num(0, 1000000));
        else if (a == "--loss") {
            // --loss keeps a fraction, so it is parsed with real straight into Options. The value
            // is skipped by hand here because the helpers are not used.
            if (!real(v, 0, 100, o.loss_pct)) {
                std::fprintf(stderr, "signdesk-devsim: --loss needs a percentage\n");
                return 1;
            }
            ++i;
        } else if (a == "--seed") o.seed = uint32_t(need_num(0, 0xFFFFFFFFLL));
        else if (a == "--duplicate") o.duplicate = int(need_num(0, 100));
        else if (a == "--checksum-error") o.checksum_error = int(need_num(0, 1000000));
        else if (a == "--error-status") o.error_status = int(need_num(1, 255));
        else if (a == "--silent") o.silent = true;
        else if (a == "--stray") o.stray = true;
        else if (a == "--malformed") o.malformed = true;
        else if (a == "--wrong-source") o.wrong_source = true;
        else if (a == "--faulty") {
            // "3" selects sign 3 alone and "2-5" selects signs 2 to 5. "5-2" is rejected by l >=
            // f, and "-3" is rejected because the empty text before the dash fails num.
            const std::string r = need_text();
            const auto dash = r.find('-');
            long long f = 0, l = 0;
            // With one number the comma expression copies f into l and yields true, so a single
            // sign becomes a range of one.
            const bool ok = dash == std::string::npos
                                ? num(r.c_str(), 0, 65535, f) && (l = f, true)
                                : num(r.substr(0, dash).c_str(), 0, 65535, f) &&
                                      num(r.substr(dash + 1).c_str(), 0, 65535, l) && l >= f;
            if (!ok) {
                std::fprintf(stderr, "signdesk-devsim: --faulty needs FIRST or FIRST-LAST\n");
                return 1;
            }
            o.faulty_first = int(f);
            o.faulty_last = int(l);
        } else if (a == "--duration") {
            // The run time must be from 0.1 second to one day (86400 seconds).
            if (!real(v, 0.1, 86400, o.duration_s)) {
                std::fprintf(stderr, "signdesk-devsim: --duration needs seconds\n");
                return 1;
            }
            ++i;
        } else {
            std::fprintf(stderr, "signdesk-devsim: unknown option %s (see --help)\n", a.c_str());
            return 1;
        }
    }
    // The protocol is checked after the loop, so its position among the options does not matter;
    // only the exact texts tlv and binary pass.
    if (o.protocol != "tlv" && o.protocol != "binary") {
        std::fprintf(stderr, "signdesk-devsim: --protocol needs tlv or binary\n");
        return 1;
    }
    // --pty selects the pseudo-terminal sign whatever the --count; otherwise the signs run over
    // UDP. The return value becomes the exit status.
    return o.pty ? devsim::run_pty(o) : devsim::run_udp(o);
}
