// signdesk-cli scan and send in the older binary protocol against simulated
// binary signs, over UDP on loopback and over a pseudo-terminal.

#include "tests/support/cli_run.h"
#include "tests/support/devsim_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

using sdtest::CliResult;
using sdtest::DevSim;
namespace fs = std::filesystem;

// The 64-bit literal keeps the sum out of int range: sign 0 is 9000000001, sign 2 is 9000000003,
// and the same ids appear in every expected output line below.
std::string sign_id(int i) { return std::to_string(9000000001LL + i); }

// Binary signs on UDP (count signs from base) or one sign on a
// pseudo-terminal, and the signdesk-cli arguments that reach them.
class Signs {
public:
    // Members initialise in declaration order (pty_, base_, sim_), so base_ already holds the
    // moved string when make_args reads it; putting sim_ before base_ would hand make_args an
    // empty base.
    Signs(bool pty, std::vector<std::string> args, int count, std::string base)
        : pty_(pty), base_(std::move(base)), sim_(make_args(pty, std::move(args), count, base_)) {}

    // The simulator is asked for port 0, so a port above zero shows it bound one; on a
    // pseudo-terminal a non-empty path shows it opened one.
    bool up() const { return pty_ ? !sim_.pty().empty() : sim_.port() > 0; }
    DevSim& sim() { return sim_; }
    // On the pseudo-terminal every index gives the same path, since that link carries one sign; on
    // UDP sdtest::sign_ip derives sign i's address from base_.
    std::string address(int i) const { return pty_ ? sim_.pty() : sdtest::sign_ip(base_, i); }

    // On UDP the scan is aimed at one sign with --target; on the pseudo-terminal the serial link
    // itself reaches the one sign. Answers are awaited for 800 ms.
    CliResult scan(int sign) {
        QStringList a = link({"scan"});
        if (!pty_) a << "--target" << QString::fromStdString(address(sign));
        return sdtest::cli(a << "--wait" << "800");
    }
    // Sends doc to signs 0..count-1 with a short reply time-out.
    CliResult send(const std::string& doc, int count = 1) {
        // Each --to pairs sign_id(i) with address(i), and the document goes last as the positional
        // argument. On the pseudo-terminal every target names the same path, and the tests pass
        // count 1 there.
        QStringList a = link({"send", "--timeout", "300"});
        for (int i = 0; i < count; ++i) a << "--to" << QString::fromStdString(sign_id(i) + "@" + address(i));
        return sdtest::cli(a << QString::fromStdString(doc));
    }

private:
    // Adds the binary protocol and a 120-second run to the caller's options. On UDP port 0 lets
    // the simulator pick a free port, and count signs are placed starting at base.
    static std::vector<std::string> make_args(bool pty, std::vector<std::string> args, int count,
                                              const std::string& base) {
        args.insert(args.end(), {"--protocol", "binary", "--duration", "120"});
        if (pty) args.push_back("--pty");
        else args.insert(args.end(), {"--port", "0", "--count", std::to_string(count), "--base-ip", base});
        return args;
    }
    // The CLI's side of the link. On the pseudo-terminal it opens the simulator's path with
    // --serial. On UDP it binds loopback port 0 and addresses the simulator's port with
    // --port-dev.
    QStringList link(QStringList a) const {
        a << "--protocol" << "binary";
        if (pty_) return a << "--serial" << QString::fromStdString(sim_.pty());
        return a << "--local" << "127.0.0.1:0" << "--port-dev" << QString::number(sim_.port());
    }

    bool pty_;
    std::string base_;
    DevSim sim_;
};

// Reads the whole file as raw bytes. A missing file leaves the stream failed and the iterator
// range empty, so the result is an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A program of one region with one text item "AB": a property block and a text block.
const char* kProgram =
    R"({"pkts_program":{"id_pro":1,"property_pro":{"width":64,"height":32,"type_color":1},)"
    R"("list_region":[{"info_pos":{"x":0,"y":0,"w":64,"h":32},)"
    R"("list_item":[{"type_item":"text","size":16,"color":255,"text":"AB"}]}]}})";

// The parameter is true for the pseudo-terminal and false for UDP, as the suite's name generator
// below shows.
class BinaryScan : public ::testing::TestWithParam<bool> {};

TEST_P(BinaryScan, FindsTheSignThatAnswers) {
    const bool pty = GetParam();
    Signs signs(pty, {}, 3, "127.0.12.1");
    ASSERT_TRUE(signs.up()) << signs.sim().ready();
    // On UDP the middle sign of three is targeted, so an answer from sign 0 would fail the id
    // check; the pseudo-terminal carries only sign 0.
    const int sign = pty ? 0 : 1;
    const auto r = signs.scan(sign);
    EXPECT_EQ(r.code, 0) << r.err;
    // The binary identity carries no version or model.
    const std::string where = pty ? R"({"comm":")" + signs.address(0) + R"(","baudrate":115200})" : signs.address(1);
    // The two spaces before the newline are the empty version and model fields, e.g. "9000000002
    // <ip>  \n".
    EXPECT_EQ(r.out, sign_id(sign) + " " + where + "  \n");
    // stop() returns the simulator's counters; exactly one scan request may have reached it.
    EXPECT_EQ(signs.sim().stop()["scans"], 1);
}

INSTANTIATE_TEST_SUITE_P(Links, BinaryScan, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "pty" : "udp"); });

// Only inside a private network namespace (see netns-run.sh).
TEST(BroadcastScan, EveryBinarySignAnswersTheBroadcast) {
    // The test is skipped unless SIGNDESK_NETNS is set in the environment.
    if (!std::getenv("SIGNDESK_NETNS")) GTEST_SKIP() << "needs a private network namespace";
    Signs signs(false, {}, 3, "127.0.12.31");
    ASSERT_TRUE(signs.up()) << signs.sim().ready();
    // Without --target the CLI sends the broadcast this test is named for, and it waits 1500 ms so
    // that all three signs can answer.
    const auto r = sdtest::cli({"scan", "--protocol", "binary", "--local", "127.0.0.1:0", "--port-dev",
                                QString::number(signs.sim().port()), "--wait", "1500"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The answers can arrive in any order, so each sign's line is searched for anywhere in the
    // output.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(r.out.find(sign_id(i) + " " + signs.address(i) + "  \n"), std::string::npos) << r.out;
}

// Commands in order against one sign: what a set command stored, the next
// query reads back.
struct Step {
    // The JSON document, passed unchanged as the CLI's last argument.
    const char* doc;
    const char* result;  // the sign's final result line, from its code on
};

// The order matters: each get reads the value that the set before it stored. Not every read-back
// echoes its set: power's "time" string comes back as a "period" list, and the wifi password
// "abcd" is expected back as "abcd0000". The last step sends kProgram, whose text item is checked
// on disk after the loop.
const Step kSteps[] = {
    {R"({"cmd":{"timing":"2024-03-05 08:09:10"}})", R"(0 {"ack":{"cmd":"ok"})"},
    {R"({"cmd":{"get":"light"}})", R"(0 {"ack":{"light":{"type":0,"value_fix":8}})"},
    {R"({"cmd":{"light":{"type":0,"value_fix":5}}})", R"(0 {"ack":{"cmd":"ok"})"},
    {R"({"cmd":{"get":"light"}})", R"(0 {"ack":{"light":{"type":0,"value_fix":5}})"},
    {R"({"cmd":{"light":{"type":1,"value_period":[{"time":"06:30","value":3},{"time":"19:00","value":12}]}}})",
     R"(0 {"ack":{"cmd":"ok"})"},
    {R"({"cmd":{"get":"light"}})",
     R"(0 {"ack":{"light":{"type":1,"value_period":[{"time":"06:30","value":3},{"time":"19:00","value":12}]}})"},
    {R"({"cmd":{"param_dev":{"width":128,"height":64,"type_color":2,"polar_data":1,"polar_oe":0,"type_scan":8}}})",
     R"(0 {"ack":{"cmd":"ok"})"},
    {R"({"cmd":{"get":"param_dev"}})",
     R"(0 {"ack":{"param_dev":{"width":128,"height":64,"type_color":2,"polar_data":1,"polar_oe":0,"type_scan":8}})"},
    {R"({"cmd":{"power":{"type":2,"time":"07:30-22:00"}}})", R"(0 {"ack":{"cmd":"ok"})"},
    {R"({"cmd":{"get":"power"}})", R"(0 {"ack":{"power":{"type":2,"period":["07:30-22:00"]}})"},
    {R"({"cmd":{"play_list":{"list":[1,3],"time":"08:30"}}})", R"(0 {"ack":{"cmd":"ok"})"},
    {R"({"cmd":{"get":"play_list"}})", R"(0 {"ack":{"play_list":{"list":[1,3],"time":"08:30"}})"},
    {R"({"cmd":{"param_gprs":{"ip_svr":"10.1.2.3","port_svr":9000,"apn":"cmnet","sec_hb":20}}})",
     R"(0 {"ack":{"cmd":"ok"})"},
    {R"({"cmd":{"get":"param_gprs"}})",
     R"(0 {"ack":{"param_gprs":{"ip_svr":"10.1.2.3","port_svr":9000,"apn":"cmnet","sec_hb":20}})"},
    {R"({"cmd":{"param_wifi":{"type":1,"user":"ap","pwd":"abcd","ip_svr":"10.0.0.2","port_svr":9000,"sec_hb":15}}})",
     R"(0 {"ack":{"cmd":"ok"})"},
    {R"({"cmd":{"get":"param_wifi"}})",
     R"(0 {"ack":{"param_wifi":{"type":1,"user":"ap","pwd":"abcd0000","ip_svr":"10.0.0.2","port_svr":9000,"sec_hb":15}})"},
    {R"({"cmd":{"threshold_light":{"value":300,"time":"06:00-20:00"}}})", R"(0 {"ack":{"cmd":"ok"})"},
    {R"({"cmd":{"get":"threshold_light"}})", R"(0 {"ack":{"threshold_light":{"value":300,"time":"06:00-20:00"}})"},
    {R"({"cmd":{"get":"gpio"}})",
     R"(0 {"ack":{"gpio":[{"id_gpio":1,"state":0},{"id_gpio":2,"state":0},{"id_gpio":3,"state":0},{"id_gpio":4,"state":0}]})"},
    {R"({"cmd":{"param_io":[{"id_gpio":2,"state":1}]}})", R"(0 {"ack":{"cmd":"ok"})"},
    {R"({"cmd":{"get":"gpio"}})",
     R"(0 {"ack":{"gpio":[{"id_gpio":1,"state":0},{"id_gpio":2,"state":1},{"id_gpio":3,"state":0},{"id_gpio":4,"state":0}]})"},
    {R"({"cmd":{"delete":{"del_ids":[1,2]}}})", R"(0 {"ack":{"cmd":"ok"})"},
    {kProgram, R"(0 {"ack":{"cmd":"ok"})"},
};

class BinaryCommands : public ::testing::TestWithParam<bool> {};

TEST_P(BinaryCommands, CompleteAndSetValuesAreReadBack) {
    const bool pty = GetParam();
    // The process id keeps parallel runs apart, and the removal ensures that files left in the
    // folder don't count toward the saved total.
    const fs::path dir = fs::temp_directory_path() / ("sd-binsign-" + std::to_string(getpid()));
    fs::remove_all(dir);
    // --save-dir makes the simulator write each received data item into dir, and the checks after
    // the loop read those files.
    Signs signs(pty, {"--save-dir", dir.string()}, 1, "127.0.12.11");
    ASSERT_TRUE(signs.up()) << signs.sim().ready();
    for (const Step& s : kSteps) {
        const auto r = signs.send(s.doc);
        EXPECT_EQ(r.code, 0) << s.doc << "\n" << r.out << r.err;
        const std::string line = sign_id(0) + " " + s.result;
        // The output holds more than the final result line, so the line is searched for rather
        // than compared whole.
        EXPECT_NE(r.out.find(line), std::string::npos) << s.doc << "\n" << r.out;
    }
    // A firmware image of 2049 bytes goes as a header and three packets of 1 KiB.
    std::string image(2049, '\0');
    // uint16_t arithmetic wraps, so the sum is taken modulo 65536.
    uint16_t sum = 0;  // the 16-bit sum the upgrade header carries
    // Each byte is stored and summed in the same expression: byte 0 is 1, byte 1 is 14, and byte
    // 20 is 261, which wraps to 5.
    for (size_t i = 0; i < image.size(); ++i) sum = uint16_t(sum + uint8_t(image[i] = char(i * 13 + 1)));
    const fs::path file = dir / "firmware.bin";
    // The directory may not exist yet, and the firmware file is written into it on the next line.
    fs::create_directories(dir);
    std::ofstream(file, std::ios::binary) << image;
    // The checksum goes into the JSON as a decimal number next to the file path and the model "7".
    const auto up = signs.send(R"({"cmd":{"upgrade":{"model":"7","path":")" + file.string() +
                               R"(","checksum":)" + std::to_string(sum) + "}}}");
    EXPECT_EQ(up.code, 0) << up.out << up.err;
    // Progress is the share of answered frames: after the first of four frames (header plus three
    // packets) the sign reports 25.
    EXPECT_NE(up.out.find(sign_id(0) + " 25 "), std::string::npos) << up.out;
    EXPECT_NE(up.out.find(sign_id(0) + " 0 {\"ack\":{\"cmd\":\"ok\"}"), std::string::npos) << up.out;

    // Two items are saved: the program's text item and the firmware image.
    EXPECT_EQ(signs.sim().stop().at("saved"), 2);
    // Program 1 is program 5 on the wire; its text item is item 1 of region 1.
    EXPECT_EQ(read_file(dir / "dev0_kind0_p5_r1_i1.bin"), "AB");
    // The firmware belongs to no program, region or item, so all three fields are -1 in the file
    // name.
    const std::string saved = read_file(dir / "dev0_kind1_p-1_r-1_i-1.bin");
    EXPECT_EQ(saved.size(), 3 * 1024u);
    // The 2049-byte image fills three 1024-byte packets, so the saved file is 3072 bytes and its
    // last 1023 bytes are zeros.
    EXPECT_TRUE(saved == image + std::string(3 * 1024 - image.size(), '\0'));
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Links, BinaryCommands, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "pty" : "udp"); });

// Faults of sign 0 while it receives the two-frame program. On UDP a healthy
// sign 1 gets the same program and must always succeed.
struct FaultCase {
    const char* name;
    bool pty;
    std::vector<std::string> args;
    int code;             // final code of the faulty sign
    const char* result;   // text in its final result line
    bool resent;          // the sign saw repeated frames
};

// gtest calls PrintTo to name a parameter in failure messages; without it gtest would dump the
// struct's bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class BinaryFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BinaryFaults, FaultySignEndsAsExpected) {
    const FaultCase& c = GetParam();
    std::vector<std::string> args = c.args;
    // --faulty 0 limits the injected fault to sign 0.
    args.insert(args.end(), {"--faulty", "0"});
    // The pseudo-terminal carries one sign, so only UDP adds the healthy sign 1.
    const int count = c.pty ? 1 : 2;
    Signs signs(c.pty, args, count, "127.0.12.21");
    ASSERT_TRUE(signs.up()) << signs.sim().ready();
    const auto r = signs.send(kProgram, count);
    // Any failed sign makes the CLI exit with 3, both when one of two signs fails and when the
    // only sign fails.
    EXPECT_EQ(r.code, c.code == 0 ? 0 : 3) << r.out << r.err;
    // The trailing space keeps, say, code 0 from matching the start of a longer code.
    EXPECT_NE(r.out.find(sign_id(0) + " " + std::to_string(c.code) + " "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.result), std::string::npos) << r.out;
    if (count > 1) {
        // With two frames the healthy sign reports 50 after the first answer and 0 as its final
        // code.
        EXPECT_NE(r.out.find(sign_id(1) + " 50 "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(sign_id(1) + " 0 "), std::string::npos) << r.out;
    }
    // The repeats counter must be nonzero exactly when the case expects resent frames.
    EXPECT_EQ(signs.sim().stop().at("repeats") > 0, c.resent);
}

// -3 ends a sign that reports an error, with its errCode in the result; -4 ends a sign that never
// answers. A checksum fault on two frames is recovered by resending, while one on a hundred frames
// exhausts the resends.
INSTANTIATE_TEST_SUITE_P(
    Devsim, BinaryFaults,
    ::testing::Values(
        FaultCase{"drop_requests", false, {"--drop-requests", "1"}, 0, R"({"ack":{"cmd":"ok"})", true},
        FaultCase{"drop_replies", false, {"--drop-replies", "1"}, 0, R"({"ack":{"cmd":"ok"})", true},
        FaultCase{"checksum_error", false, {"--checksum-error", "2"}, 0, R"({"ack":{"cmd":"ok"})", true},
        FaultCase{"checksum_error_forever", false, {"--checksum-error", "100"}, -3, R"("errCode":66)", true},
        FaultCase{"error_status", false, {"--error-status", "5"}, -3, R"("errCode":5)", false},
        FaultCase{"silent", false, {"--silent"}, -4, R"({"ack":{"cmd":"timeout"})", false},
        FaultCase{"delay", false, {"--delay", "100"}, 0, R"({"ack":{"cmd":"ok"})", false},
        FaultCase{"duplicate", false, {"--duplicate", "2"}, 0, R"({"ack":{"cmd":"ok"})", false},
        FaultCase{"stray", false, {"--stray"}, 0, R"({"ack":{"cmd":"ok"})", false},
        FaultCase{"malformed", false, {"--malformed"}, 0, R"({"ack":{"cmd":"ok"})", false},
        FaultCase{"wrong_source", false, {"--wrong-source"}, -4, R"({"ack":{"cmd":"timeout"})", true},
        FaultCase{"loss", false, {"--loss", "30", "--seed", "1"}, 0, R"({"ack":{"cmd":"ok"})", true},
        FaultCase{"pty_drop_requests", true, {"--drop-requests", "1"}, 0, R"({"ack":{"cmd":"ok"})", true},
        FaultCase{"pty_checksum_error", true, {"--checksum-error", "1"}, 0, R"({"ack":{"cmd":"ok"})", true},
        FaultCase{"pty_error_status", true, {"--error-status", "9"}, -3, R"("errCode":9)", false},
        FaultCase{"pty_silent", true, {"--silent"}, -4, R"({"ack":{"cmd":"timeout"})", false},
        FaultCase{"pty_malformed", true, {"--malformed"}, 0, R"({"ack":{"cmd":"ok"})", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
