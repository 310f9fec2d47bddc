// Passwords and server settings never reach the debug log, neither as text
// nor as the hex of the frames that carry them: every command and read-back
// that holds one is encoded and decoded with the log on, on both protocols.

#include "base/codepage.h"
#include "device/protocol/bin.h"
#include "device/protocol/front.h"
#include "device/protocol/tlv.h"
#include "device/protocol/wire_log.h"
#include "bin_reply_frame.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sd;
using sdtest::bin_reply;

namespace {

// Each secret below is placed in a command or reply built further down, and traces_of turns it
// into the strings the log must not contain.
const std::string kPwd = "Sesame-7713-open";
const std::string kPwd2 = "Coe-Secret-4455";
const std::string kWide = "口令Pass-9921";  // non-ASCII: code-page bytes differ from UTF-8
// Long enough that a cut after 128 characters falls inside it.
const std::string kLong = "LongSecretThatIsCutWhereTheTraceLineEndsXYZ";
// The GPRS read-back text is comma-separated apn, user and password, with the password last, so it
// can be checked as kPwd.
const std::string kApnText = "cmnet,mobile-user," + kPwd;
// Used only as a hex_only entry, so the decoded log may show this text as long as the frame bytes
// carrying it stay hidden.
const std::string kSvrText = "auto,10.77.66.55,9090,30";

// The test sets the code page to GBK, so kWide yields bytes different from its UTF-8 form, the
// same bytes the front puts on the wire.
TBytes cp(const std::string& utf8) { return to_bytes(to_codepage_utf8(utf8)); }

// What must not be found in the log: the text itself and its hex, in the code
// page, spaced or not.
std::vector<std::string> traces_of(const std::string& secret, bool text_too) {
    std::vector<std::string> out;
    // Only the first 12 characters are searched, so a log that shows only the opening of a secret
    // still fails; for kLong that prefix is "LongSecretTh".
    if (text_too) out.push_back(secret.substr(0, 12));
    const TBytes b = cp(secret);
    // At most the first 8 code-page bytes are turned to hex, so a short secret is searched whole
    // and a long one by its head.
    const TBytes head(b.begin(), b.begin() + long(std::min<size_t>(b.size(), 8)));
    out.push_back(hex_text(head, " "));
    out.push_back(hex_text(head, ""));
    return out;
}

// A TLV reply frame of one element.
TBytes tlv_reply(uint8_t tag, const std::string& text, bool checksum = false) {
    // The element is the tag byte, the TLV length and the code-page text; buildData_sno wraps it
    // in one reply frame.
    TStream v;
    write_byte(v, tag);
    const TBytes b = cp(text);
    write_tlv_len(v, b.size());
    v.write(b);
    TEncodeCtx ctx;
    // The case's flag decides whether the frame carries a checksum.
    ctx.frame.checksum = checksum;
    return TData_deal_led_tlv::buildData_sno(ctx, v.data, 0xFFFF0009u, 0x83, false);
}

// The payload is a leading 1, the comma-separated text with the password second, then the bytes 30
// and 0.
TBytes bin_wifi_data(const std::string& pwd) {
    TBytes d = {1};
    const TBytes t = cp("home-net," + pwd + ",10.1.1.1,9000,");
    d.insert(d.end(), t.begin(), t.end());
    d.push_back(30);
    d.push_back(0);
    return d;
}

TBytes cat(TBytes a, const TBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Keeps the first two thirds of a frame, rounded down; a 30-byte frame becomes 20 bytes, so the
// decoder sees a frame whose tail has not arrived.
TBytes half(const TBytes& b) { return TBytes(b.begin(), b.begin() + long(b.size() * 2 / 3)); }

struct TCase {
    const char* name;
    int protocol;                       // 1 TLV, 0 binary
    std::string document;               // encoded when not empty
    TBytes received;                    // decoded when not empty
    std::vector<std::string> secrets;   // neither text nor hex in the log
    std::vector<std::string> hex_only;  // no hex in the log (the decoded text may show it)
};

TCase sent(const char* name, int protocol, const std::string& doc, std::vector<std::string> secrets,
           std::vector<std::string> hex_only = {}) {
    return TCase{name, protocol, doc, {}, std::move(secrets), std::move(hex_only)};
}

TCase received(const char* name, int protocol, const TBytes& bytes, std::vector<std::string> secrets,
               std::vector<std::string> hex_only = {}) {
    return TCase{name, protocol, "", bytes, std::move(secrets), std::move(hex_only)};
}

std::string wifi_doc(const std::string& user, const std::string& pwd, const std::string& more = "") {
    // more is placed after the password and before the closing braces, so any extra fields it
    // holds must start with a comma.
    return R"({"cmd":{"param_wifi":{"type":1,"user":")" + user + R"(","pwd":")" + pwd + R"(")" + more + "}}}";
}

std::vector<TCase> cases() {
    // The sent document carries these three values, and the read-back reply carries them followed
    // by a comma and the bytes 30 and 0.
    const std::string gprs = "10.77.66.55,9090,private-apn";
    return {
        sent("tlv wifi sent", 1,
             R"({"cmd":{"param_wifi":{"type":2,"user":"home","pwd":")" + kPwd + R"(","user_coe":"c","pwd_coe":")" +
                 kPwd2 + R"("}}})",
             {kPwd, kPwd2}),
        sent("tlv wifi sent, cut trace line", 1, wifi_doc(std::string(80, 'u'), kLong), {kLong}),
        sent("tlv wifi sent, wide password", 1, wifi_doc("u", kWide), {kWide}),
        sent("tlv gprs sent", 1, R"({"cmd":{"param_gprs":{"apn":"cmnet","user":"mobile-user","pwd":")" + kPwd + "\"}}}",
             {kPwd}),
        sent("tlv server sent", 1, R"({"cmd":{"param_svr":{"ip":"10.77.66.55","port":9090,"sec_hb":30}}})", {},
             {kSvrText}),
        sent("bin wifi sent", 0, wifi_doc("home", kPwd, R"(,"ip_svr":"1.2.3.4","port_svr":80)"), {kPwd}),
        sent("bin gprs sent", 0,
             R"({"cmd":{"param_gprs":{"ip_svr":"10.77.66.55","port_svr":9090,"apn":"private-apn"}}})", {}, {gprs}),
        received("tlv wifi read back", 1, tlv_reply(32, "sta,home," + kPwd), {kPwd}),
        received("tlv wifi read back, coe", 1, tlv_reply(32, "coe,home," + kPwd + ",c," + kPwd2, true), {kPwd, kPwd2}),
        received("tlv wifi read back, fields unknown", 1, tlv_reply(32, "ap," + kPwd), {kPwd}),
        received("tlv wifi read back, wide password", 1, tlv_reply(32, "sta,home," + kWide), {kWide}),
        received("tlv gprs read back", 1, tlv_reply(2, kApnText), {kPwd}),
        received("tlv gprs read back, rejected", 1, tlv_reply(2, "cmnet," + kPwd), {kPwd}),
        received("tlv server read back", 1, tlv_reply(3, kSvrText), {}, {kSvrText}),
        received("tlv wifi read back, half arrived", 1, half(tlv_reply(32, "sta,home," + kPwd)), {kPwd}),
        received("tlv wifi read back among noise", 1,
                 cat(cat({0x01, 0xAA, 0x55, 0x02}, tlv_reply(32, "sta,home," + kPwd)), {0xBB}), {kPwd}),
        received("bin wifi read back", 0, bin_reply('[', bin_wifi_data(kPwd)), {kPwd}),
        received("bin wifi read back, bad sum", 0, bin_reply('[', bin_wifi_data(kPwd), false), {kPwd}),
        received("bin wifi read back, wide password", 0, bin_reply('[', bin_wifi_data(kWide)), {kWide}),
        received("bin wifi read back, half arrived", 0, half(bin_reply('[', bin_wifi_data(kPwd))), {kPwd}),
        received("bin gprs read back", 0, bin_reply('M', cat(cp(gprs + ","), {30, 0})), {}, {gprs}),
    };
}

}  // namespace

TEST(WireLog, NoSecretReachesTheLog) {
    // The code page is set before any case runs, so cp() and the front encode kWide with the same
    // code page.
    set_codepage("GBK");
    for (const TCase& c : cases()) {
        // A new front for each case keeps buffered bytes and state from passing between cases.
        const auto front = make_front(c.protocol);
        ASSERT_TRUE(front);
        const std::string log = sdtest::captured_log([&] {
            if (!c.document.empty()) {
                EXPECT_TRUE(front->parse_json(c.document).ok()) << c.name;
            }
            TBytes buf = c.received;
            // parse_bin takes bytes from buf; at most ten calls, stopping when buf is empty or
            // nothing parses, so noise and half frames cannot loop forever.
            for (int i = 0; i < 10 && !buf.empty(); ++i) {
                std::string ret;
                if (front->parse_bin(buf, ret) == kParseNothing) break;
            }
        });
        // A non-empty log shows that logging was on; without it the searches below would pass for
        // no reason.
        EXPECT_FALSE(log.empty()) << c.name;
        for (const std::string& s : c.secrets)
            for (const std::string& t : traces_of(s, true))
                EXPECT_EQ(log.find(t), std::string::npos) << c.name << ": " << t << "\n" << log;
        for (const std::string& s : c.hex_only)
            for (const std::string& t : traces_of(s, false))
                EXPECT_EQ(log.find(t), std::string::npos) << c.name << ": " << t << "\n" << log;
    }
}

// The mask hides only what it must: other elements stay readable.
TEST(WireLog, OtherBytesStayReadable) {
    TEncodeCtx ctx;
    const TBytes light = TData_deal_led_tlv::buildData_sno(ctx, {6, 2, 0, 9}, 0xFFFF0001u, 0x83, false);
    EXPECT_EQ(wire_hex(TWire::tlv, light), hex_text(light, " "));
    const TBytes wifi = tlv_reply(32, "sta,u,p");
    const std::string h = wire_hex(TWire::tlv, wifi);
    // Each byte takes three characters, hex and a space, so the first 36 characters are the first
    // 12 bytes left readable.
    EXPECT_EQ(h.substr(0, 3 * 12), hex_text(TBytes(wifi.begin(), wifi.begin() + 12), " ") + " ");
    // The seven masked groups match the seven bytes of "sta,u,p", which end this frame because it
    // is built without a checksum.
    EXPECT_EQ(h.substr(3 * 12), "** ** ** ** ** ** **");
    // A binary frame holding no secret is shown in full.
    const TBytes power = bin_reply('R', {1});
    EXPECT_EQ(wire_hex(TWire::binary, power), hex_text(power, " "));
}
