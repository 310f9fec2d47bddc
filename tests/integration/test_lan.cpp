// The task engine over UDP on loopback against simulated signs.

#include "lan_fixture.h"

#include "base/json.h"

#include <filesystem>
#include <fstream>
#include <thread>

using namespace sd;
using namespace sdtest;

namespace {

// Byte i is i*7+3 truncated to 8 bits, so the pattern repeats every 256 bytes and a misplaced
// packet shows up in the comparison.
TBytes sample_data(size_t n) {
    TBytes d(n);
    for (size_t i = 0; i < n; ++i) d[i] = uint8_t(i * 7 + 3);
    return d;
}

TEST(Lan, CommandAndDataReachEverySignAndDataIsReassembled) {
    // The process id keeps concurrent runs apart; removing the folder first leaves only this run's
    // files to count.
    const auto dir = std::filesystem::temp_directory_path() / ("sd-devsim-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    Lan lan({"--save-dir", dir.string()}, 4, "127.0.2.1");
    ASSERT_TRUE(lan.open(500, 100));
    TLED_Parse_tlv front;
    // A command document encodes to one frame, as the assertion checks.
    auto cmd = encode(front, R"({"cmd":{"timing":"2024-03-05 08:09:10:123"}})");
    ASSERT_EQ(cmd.count, 1u);
    // The last argument is the sequence number, which comes back as "sno" in each sign's last
    // reply.
    auto o = lan.run(cmd, lan.ids(0, 4), 5000, 11);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(o.codes[sign_id(i)], (std::vector<int>{0})) << i;
        EXPECT_EQ(js_int(*js_parse(o.last[sign_id(i)]), "sno"), 11);
    }
    // 5000 bytes give four full packets of 1024 bytes and one of 904.
    const TBytes data = sample_data(5000);  // 5 packets of at most 1024 bytes
    auto msg = encode_data(data);
    ASSERT_EQ(msg.count, 5u);
    o = lan.run(msg, lan.ids(0, 4), 5000, 12);
    // Progress is answered frames times 100 over 5, so 20, 40, 60 and 80, and the final code 0
    // replaces 100.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(o.codes[sign_id(i)], (std::vector<int>{20, 40, 60, 80, 0})) << i;
    // Queries come back with read-back values.
    auto q = encode(front, R"({"cmd":{"get":"baudrate"}})");
    o = lan.run(q, lan.ids(0, 1), 5000, 13);
    EXPECT_EQ(js_int(*js_parse(o.last[sign_id(0)]), "ack.baudrate"), 115200);
    // The transport is freed before the simulator stops, so no frame is in flight when its
    // counters are read.
    lan.setup().free_trans();
    auto st = lan.sim().stop();
    EXPECT_EQ(st["repeats"], 0);
    // One saved item for each of the four signs.
    EXPECT_EQ(st["saved"], 4);
    // The file of sign 2 must equal the sent data, which shows that the five packets were put back
    // together in order.
    std::ifstream in(dir / "dev2_kind0_p1_r2_i3.bin", std::ios::binary);
    const TBytes saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, data);
    std::filesystem::remove_all(dir);
}

// Faults of sign 0; sign 1 is healthy and must always succeed.
struct FaultCase {
    const char* name;
    std::vector<std::string> args;
    int code;            // final code of the faulty sign
    bool resends;        // resends expected
    bool invalid_acks;   // dropped replies expected
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, FaultySignEndsAsExpectedAndHealthyOneSucceeds) {
    const FaultCase& c = GetParam();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--faulty", "0"});
    Lan lan(args, 2, "127.0.3.1");
    ASSERT_TRUE(lan.open(300, 50));
    // 2500 bytes give 1024 + 1024 + 452, three frames.
    auto msg = encode_data(sample_data(2500));  // 3 frames
    auto o = lan.run(msg, lan.ids(0, 2), 15000);
    EXPECT_EQ(o.final_code(sign_id(0)), c.code) << c.name;
    // Integer progress over three frames: 100/3 is 33, 200/3 is 66, and then the final 0.
    EXPECT_EQ(o.codes[sign_id(1)], (std::vector<int>{33, 66, 0})) << c.name;
    const auto st = lan.engine().stats();
    EXPECT_EQ(st.resends > 0, c.resends) << c.name << " resends " << st.resends;
    if (c.invalid_acks) {
        EXPECT_GT(st.invalid_acks, 0u) << c.name;
    }
    // A sign that never answers reports no progress, only the single time-out code.
    if (c.code == kResultTimeout) {
        EXPECT_EQ(o.codes[sign_id(0)], (std::vector<int>{kResultTimeout}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devsim, Faults,
    ::testing::Values(FaultCase{"drop_requests", {"--drop-requests", "2"}, 0, true, false},
                      FaultCase{"drop_replies", {"--drop-replies", "1"}, 0, true, false},
                      FaultCase{"delay", {"--delay", "100"}, 0, false, false},
                      FaultCase{"duplicate", {"--duplicate", "2"}, 0, false, true},
                      FaultCase{"checksum_error", {"--checksum-error", "2"}, 0, true, false},
                      FaultCase{"checksum_error_forever", {"--checksum-error", "100"}, kResultDevErr, true, false},
                      FaultCase{"error_status", {"--error-status", "5"}, kResultDevErr, false, false},
                      FaultCase{"silent", {"--silent"}, kResultTimeout, true, false},
                      FaultCase{"stray", {"--stray"}, 0, false, true},
                      FaultCase{"malformed", {"--malformed"}, 0, false, false},
                      FaultCase{"wrong_source", {"--wrong-source"}, kResultTimeout, true, true},
                      FaultCase{"loss", {"--loss", "30", "--seed", "1"}, 0, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lan, ReadBacksEndWithTheSignsReply) {
    Lan lan({}, 1, "127.0.9.1");
    // A time-out far beyond the test's wait: only the sign's reply can end a task.
    ASSERT_TRUE(lan.open(60000, 1000));
    TLED_Parse_tlv front;
    // The sign keeps a one-byte time setting, whose read-back is then malformed.
    auto o = lan.run(encode(front, R"({"cmd":{"test":{"type":0,"data":"21 01 05"}}})"), lan.ids(0, 1), 20000);
    ASSERT_EQ(o.codes[sign_id(0)], (std::vector<int>{0}));
    const struct {
        const char* doc;
        int code;
        const char* path;
        std::string value;
    } cases[] = {
        {R"({"cmd":{"get":"dev_info"}})", kResultDone, "ack.dev_info.id_dev", "\"" + sign_id(0) + "\""},
        {R"({"cmd":{"get":"param_timing"}})", kResultDevErr, "ack.errCode", "110"},
    };
    for (auto& c : cases) {
        o = lan.run(encode(front, c.doc), lan.ids(0, 1), 20000, 21);
        ASSERT_EQ(o.codes[sign_id(0)], (std::vector<int>{c.code})) << c.doc;
        auto j = js_parse(o.last[sign_id(0)]);
        ASSERT_TRUE(j) << c.doc;
        EXPECT_EQ(js_int(*j, "sno"), 21) << c.doc;
        const json* v = js_get(*j, c.path);
        ASSERT_TRUE(v) << c.doc;
        EXPECT_EQ(v->dump(), c.value) << c.doc;
    }
    // With a 60-second time-out every reply came first, so nothing was resent.
    EXPECT_EQ(lan.engine().stats().resends, 0u);
    // The engine's connection at sign 0's IP carries sign 0's id.
    EXPECT_EQ(lan.engine().conn_id(sign_ip("127.0.9.1", 0)), sign_id(0));
}

TEST(Lan, CounterCrossing65535HasNoTimeOut) {
    Lan lan({}, 3, "127.0.4.1");
    ASSERT_TRUE(lan.open(500, 100));
    // Three frames are numbered before the counter passes 65535.
    sequence().set_counter(65533);
    // 6000 bytes give five packets of 1024 and one of 880; numbered from 65533 they run through
    // 65538.
    auto msg = encode_data(sample_data(6000));  // 6 frames: 65533 .. 65538
    ASSERT_EQ(msg.count, 6u);
    auto o = lan.run(msg, lan.ids(0, 3), 10000);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(o.final_code(sign_id(i)), 0) << i;
    EXPECT_EQ(lan.engine().stats().timeouts, 0u);
    EXPECT_EQ(lan.engine().stats().resends, 0u);
    // The counter goes past 65536 rather than wrapping to 0.
    EXPECT_GT(sequence().counter(), 65536u);
}

TEST(Lan, FourHundredSignsAtDefaultPacingWithoutResends) {
    // The engine runs on a clock that only its own pacing moves, and each
    // frame goes out once the one before it is answered: the run takes 4 s of
    // engine time, more than the time-out, however busy this machine is.
    auto clock = std::make_shared<TManualClock>();
    Lan lan({}, 400, "127.0.8.1", clock);
    // Before each frame is sent, the hook waits until every frame already sent has a result, for
    // at most 30 s of real time. This keeps at most one frame unanswered, so a slow machine can't
    // push engine time past the time-out.
    lan.set_before_send([&lan] {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (lan.engine().stats().results < lan.engine().stats().frames_sent &&
               std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(lan.open(3000, 10, 10));  // default time-out and pacing; sweeps as often as allowed
    TLED_Parse_tlv front;
    auto cmd = encode(front, R"({"cmd":{"light":{"type":0,"value_fix":9}}})");
    // Elapsed engine time is measured on the manual clock, not on the wall clock.
    const uint64_t t0 = clock->now_ms();
    auto o = lan.run(cmd, lan.ids(0, 400), 120000);
    // The last reply can be handled before the sender has counted its frame
    // and paused after it: let the sender finish that step.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits until the sender has counted all 400 frames and 4000 ms of engine time have passed,
    // for at most 5 s of real time.
    while ((lan.engine().stats().frames_sent < 400 || clock->now_ms() - t0 < 4000) &&
           std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(clock->now_ms() - t0, 4000u);
    size_t done = 0;
    // Only signs whose whole code list is exactly {0} count; any progress or error code leaves a
    // sign out.
    for (auto& kv : o.codes) done += kv.second == std::vector<int>{0};
    EXPECT_EQ(done, 400u);
    const auto st = lan.engine().stats();
    EXPECT_EQ(st.resends, 0u);
    EXPECT_EQ(st.timeouts, 0u);
    EXPECT_EQ(st.frames_sent, 400u);
}

TEST(Lan, StopWhileFramesAreInFlight) {
    Lan lan({"--delay", "20"}, 50, "127.0.5.1");
    ASSERT_TRUE(lan.open(1000, 100));
    // 20 KiB gives 20 frames for each of 50 slow signs, so the task is still running when it is
    // torn down.
    auto msg = encode_data(sample_data(20 * 1024));
    // The task goes straight to the engine instead of through run(), so this thread can stop it
    // while frames are in flight.
    ASSERT_TRUE(lan.engine().add_task_send(msg.pkts, 1, msg.sno, msg.count, lan.ids(0, 50)));
    // Let some progress come in, then tear everything down mid-flight.
    for (int i = 0; i < 20; ++i) lan.setup().results().pop_wait(100);
    lan.setup().free_trans();
    const size_t after = lan.setup().results().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // No result may arrive during 300 ms after teardown, and free_trans leaves no engine behind.
    EXPECT_EQ(lan.setup().results().size(), after);
    EXPECT_EQ(lan.setup().engine(), nullptr);
}

TEST(Lan, UnicastScanFindsTheSign) {
    Lan lan({"--model", "SIM-X9", "--version", "V2.5"}, 3, "127.0.6.1");
    ASSERT_TRUE(lan.open(500, 100));
    ASSERT_TRUE(lan.setup().scan_now(sign_ip("127.0.6.1", 1)));
    auto r = lan.setup().results().pop_wait(3000);
    ASSERT_TRUE(r);
    // A scan result has an empty top-level id_dev; the sign's id is inside the ret JSON.
    EXPECT_EQ(r->id_dev, "");
    auto j = js_parse(r->ret);
    EXPECT_EQ(js_str(*j, "id_dev"), sign_id(1));
    EXPECT_EQ(js_str(*j, "param"), "127.0.6.2");
    EXPECT_EQ(js_str(*j, "model"), "SIM-X9");
    // The version "V2.5" given to the simulator is expected back as "V2.5_1".
    EXPECT_EQ(js_str(*j, "version"), "V2.5_1");
}

// Only inside a private network namespace (see netns-run.sh).
TEST(BroadcastScan, EverySignAnswersTheBroadcast) {
    if (!std::getenv("SIGNDESK_NETNS")) GTEST_SKIP() << "needs a private network namespace";
    Lan lan({}, 5, "127.0.7.1");
    ASSERT_TRUE(lan.open(500, 100));
    ASSERT_TRUE(lan.setup().scan_now());  // 255.255.255.255
    std::set<std::string> found;
    // Results are collected until 1500 ms pass without one.
    while (auto r = lan.setup().results().pop_wait(1500)) {
        auto j = js_parse(r->ret);
        // A set keeps one entry for each id@address, so a sign that answers twice still counts
        // once.
        found.insert(js_str(*j, "id_dev") + "@" + js_str(*j, "param"));
    }
    EXPECT_EQ(found.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(found.count(sign_id(i) + "@" + sign_ip("127.0.7.1", i))) << i;
}

}  // namespace
