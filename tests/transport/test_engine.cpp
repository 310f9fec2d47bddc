// The task engine driven one step at a time with a fake link and a manual clock.

#include "fake_link.h"

#include "device/protocol/front.h"
#include "device/transport/task_engine.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace sd;
using namespace sdtest;

namespace {

// One report from the engine: device id, reply JSON text, and a code that is a progress percentage
// or a kResult constant.
struct Res {
    std::string id, ret;
    int code;
};

// Each exec_* call runs one worker step on the test thread, and the manual clock moves only when a
// test or the engine's pacing advances it, so every timing case is repeatable.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        front = std::make_shared<TLED_Parse_tlv>();
        clock = std::make_shared<TManualClock>();
        link = std::make_shared<FakeLink>();
        eng = std::make_unique<TThread_DataDeal>(clock);
        eng->set_link(link);
        // The lambda holds its own copy of the front's shared pointer, so the parser works for as
        // long as the engine keeps it.
        eng->set_parser([f = front](TBytes& d, std::string& r) { return f->parse_bin(d, r); });
        eng->set_ready_send([this](const std::string& id, std::string& dest) {
            auto it = addr.find(id);
            // An id missing from addr returns -1, which the engine treats as a refused device (see
            // RefusedDeviceIsNotSentAndTimesOut).
            if (it == addr.end()) return -1;
            dest = std::string("{\"ip_dev\":\"") + it->second + "\"}";
            return 0;
        });
        eng->set_result([this](const std::string& id, const std::string& ret, int code) {
            results.push_back({id, ret, code});
        });
        for (int i = 1; i <= 9; ++i) addr["D" + std::to_string(i)] = "127.0.0." + std::to_string(i);
    }
    // Queuing an arrival and processing it at once means every result it causes is in results
    // before arrive returns.
    void arrive(const std::string& from, const TBytes& bytes) {
        eng->push_arrival({from, bytes});
        eng->exec_deal_rev();
    }
    // Answers every frame sent so far with the given status from its address.
    size_t answer_all(uint8_t status = 0) {
        // take empties the link's record, so each frame is answered once. status_reply echoes the
        // frame's sno16, so the reply matches that frame.
        auto sent = link->take();
        for (auto& s : sent) arrive(s.addr, status_reply(s.sno16(), status));
        return sent.size();
    }
    // n more devices N0, N1, ... at 127.0.1.0, 127.0.1.1, ...; their id list.
    std::string devices(int n) {
        std::string ids;
        for (int i = 0; i < n; ++i) {
            const std::string id = "N" + std::to_string(i);
            addr[id] = "127.0.1." + std::to_string(i);
            ids += (i ? "," : "") + id;
        }
        return ids;
    }
    // Codes are returned in report order, which the progress checks rely on.
    std::vector<int> codes_of(const std::string& id) const {
        std::vector<int> out;
        for (auto& r : results)
            if (r.id == id) out.push_back(r.code);
        return out;
    }

    std::shared_ptr<TLED_parse> front;
    std::shared_ptr<TManualClock> clock;
    std::shared_ptr<FakeLink> link;
    std::unique_ptr<TThread_DataDeal> eng;
    // The address book that ready_send reads. devices() adds entries to it.
    std::map<std::string, std::string> addr;
    std::vector<Res> results;
};

TEST_F(Engine, FiveFramesToTwoDevicesGoStopAndWaitWithProgress) {
    // Task number 77, first frame counter 100, five frames, sent to both devices.
    ASSERT_TRUE(eng->add_task_send(message(100, 5), 77, 100, 5, "D1,D2"));
    for (uint32_t k = 0; k < 5; ++k) {
        eng->exec_task_send();
        auto sent = link->take();
        ASSERT_EQ(sent.size(), 2u) << "frame " << k;
        // Nothing more goes out before the replies.
        EXPECT_EQ(eng->exec_task_send(), 0u);
        for (auto& s : sent) {
            EXPECT_EQ(s.sno16(), 100 + k);
            EXPECT_EQ(s.kind, TSendKind::task);
            arrive(s.addr, status_reply(s.sno16()));
        }
    }
    // After the k-th of five replies the progress is k*100/5, so 20, 40, 60 and 80. The fifth
    // reply ends the task with 0 instead of 100.
    EXPECT_EQ(codes_of("D1"), (std::vector<int>{20, 40, 60, 80, 0}));
    EXPECT_EQ(codes_of("D2"), (std::vector<int>{20, 40, 60, 80, 0}));
    for (auto& r : results) {
        auto j = js_parse(r.ret);
        ASSERT_TRUE(j);
        // Every report carries the task number, not the frame counter.
        EXPECT_EQ(js_int(*j, "sno"), 77);
        // Only progress reports carry ack.process, and it equals their code.
        if (r.code > 0) {
            EXPECT_EQ(js_int(*j, "ack.process"), r.code);
        }
    }
    EXPECT_EQ(eng->task_count(), 0u);
    EXPECT_EQ(eng->progress_count(), 0u);
}

TEST_F(Engine, ProgressBelowOnePercentIsReportedAsOne) {
    // One reply out of 200 gives 1*100/200, which integer division makes 0, the same as the done
    // code. The engine therefore reports 1.
    ASSERT_TRUE(eng->add_task_send(message(0, 200), 5, 0, 200, "D1"));
    eng->exec_task_send();
    answer_all();
    EXPECT_EQ(codes_of("D1"), (std::vector<int>{1}));
}

TEST_F(Engine, SilentDeviceIsSentFourTimesThenTimesOutOnce) {
    ASSERT_TRUE(eng->add_task_send(message(10, 1), 3, 10, 1, "D1"));
    size_t sends = 0;
    // Each round moves the clock by 3000 ms, the default time-out, so every frame in flight is
    // overdue at the sweep. Ten rounds give extra sends room to show up in the count.
    for (int sweep = 0; sweep < 10; ++sweep) {
        eng->exec_task_send();
        sends += link->take().size();
        clock->advance(3000);
        eng->exec_check_task_timeout();
    }
    // The first send plus three resends. The fourth silence gives up and reports once.
    EXPECT_EQ(sends, 4u);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, kResultTimeout);
    // The report text is compared exactly, so the key order is part of what is checked.
    EXPECT_EQ(results[0].ret, R"({"ack":{"cmd":"timeout"},"sno":3,"id_dev":"D1"})");
    EXPECT_EQ(eng->stats().resends, 3u);
    EXPECT_EQ(eng->task_count(), 0u);
}

TEST_F(Engine, ChecksumErrorResendsSilentlyThenReportsDeviceError) {
    ASSERT_TRUE(eng->add_task_send(message(50, 2), 9, 50, 2, "D1"));
    // Three checksum-error replies (status 2) each put frame 50 back in the queue without a
    // report.
    for (int i = 0; i < 3; ++i) {
        eng->exec_task_send();
        auto sent = link->take();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].sno16(), 50);  // the same frame again
        arrive(sent[0].addr, status_reply(50, 2));
        EXPECT_TRUE(results.empty());
    }
    // A fourth checksum error ends the task with a device error instead of another resend.
    eng->exec_task_send();
    ASSERT_EQ(link->take().size(), 1u);
    arrive("127.0.0.1", status_reply(50, 2));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].code, kResultDevErr);
    EXPECT_EQ(js_int(*js_parse(results[0].ret), "ack.errCode"), 66);
}

TEST_F(Engine, OtherDeviceStatusEndsWithDeviceErrorAndDataReplyEndsDone) {
    ASSERT_TRUE(eng->add_task_send(message(1, 3), 1, 1, 3, "D1"));
    ASSERT_TRUE(eng->add_task_send(message(4, 1), 2, 4, 1, "D2"));
    // The two tasks go to different devices, so one exec_task_send puts the first frame of each on
    // the link.
    eng->exec_task_send();
    for (auto& s : link->take()) {
        if (s.addr == "127.0.0.1")
            arrive(s.addr, status_reply(s.sno16(), 5));
        else
            arrive(s.addr, frame(s.sno16(), 0x83, {37, 1, 7}));  // read-back data, no status
    }
    // D1 stops at its first frame even though its message has three.
    EXPECT_EQ(codes_of("D1"), (std::vector<int>{kResultDevErr}));
    EXPECT_EQ(codes_of("D2"), (std::vector<int>{0}));
    EXPECT_EQ(eng->task_count(), 0u);
}

TEST_F(Engine, ReadBackRepliesEndTheirTaskAtOnce) {
    const std::string info = "AAAA000001,1.0,2,M1";
    TBytes info_payload = {10, uint8_t(info.size())};
    info_payload.insert(info_payload.end(), info.begin(), info.end());
    struct Case {
        const char* what;
        TBytes payload;  // of the 0x83 reply
        int code;
        const char* path;  // a member of the reported reply
        std::string value;
    } cases[] = {
        {"read-back value", {37, 1, 7}, kResultDone, "ack.sync", "7"},
        {"element the decoder rejects", {33, 1, 5}, kResultDevErr, "ack.errCode", "110"},
        {"device information", info_payload, kResultDone, "ack.dev_info.id_dev", "\"AAAA000001\""},
    };
    // The counters move on by 10 for each case so a new task never overlaps an earlier one.
    uint32_t sno = 300;
    for (auto& c : cases) {
        results.clear();
        ASSERT_TRUE(eng->add_task_send(message(sno, 1), 42, sno, 1, "D1")) << c.what;
        eng->exec_task_send();
        auto sent = link->take();
        ASSERT_EQ(sent.size(), 1u) << c.what;
        arrive(sent[0].addr, frame(sent[0].sno16(), 0x83, c.payload));
        ASSERT_EQ(codes_of("D1"), (std::vector<int>{c.code})) << c.what;
        auto j = js_parse(results.back().ret);
        ASSERT_TRUE(j) << c.what;
        EXPECT_EQ(js_int(*j, "sno"), 42) << c.what;
        const json* v = js_get(*j, c.path);
        ASSERT_TRUE(v) << c.what;
        EXPECT_EQ(v->dump(), c.value) << c.what;
        EXPECT_EQ(eng->task_count(), 0u) << c.what;
        sno += 10;
    }
    // Nothing waited for a resend or a time-out, and nothing was dropped.
    clock->advance(10 * eng->time_out());
    eng->exec_check_task_timeout();
    EXPECT_EQ(eng->stats().resends, 0u);
    EXPECT_EQ(eng->stats().timeouts, 0u);
    EXPECT_EQ(eng->stats().invalid_acks, 0u);
    // The device information also taught the engine the device, as a scan does.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].id, "");
    EXPECT_EQ(js_str(*js_parse(results[0].ret), "param"), "127.0.0.1");
    EXPECT_EQ(eng->conn_id("127.0.0.1"), "AAAA000001");
}

TEST_F(Engine, RepliesThatMatchNoWaitingFrameAreDropped) {
    struct Case {
        const char* what;
        std::string from;
        uint16_t sno;
    } cases[] = {
        {"unknown number", "127.0.0.1", 999},
        {"right number, wrong address", "127.0.0.2", 20},
        {"number of the next frame", "127.0.0.1", 21},
    };
    // Only frame 20 is in flight. Frame 21 leaves only after 20 is acknowledged.
    ASSERT_TRUE(eng->add_task_send(message(20, 2), 1, 20, 2, "D1"));
    eng->exec_task_send();
    ASSERT_EQ(link->take().size(), 1u);
    // A reply has to match both the counter and the address of the frame in flight.
    for (auto& c : cases) {
        arrive(c.from, status_reply(c.sno));
        EXPECT_TRUE(results.empty()) << c.what;
    }
    // Each of the three rejected replies is counted as an invalid ack.
    EXPECT_EQ(eng->stats().invalid_acks, 3u);
    arrive("127.0.0.1", status_reply(20));
    // One of two frames is acknowledged: 1*100/2 = 50.
    EXPECT_EQ(codes_of("D1"), (std::vector<int>{50}));
    // A duplicate of that reply no longer matches anything.
    arrive("127.0.0.1", status_reply(20));
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(Engine, DeviceInformationFromAnAddressThatChangedIdReportsTheOldId) {
    // No task is queued, so these are discovery reports. The second one shows the address now has
    // a new id and names the old one.
    arrive("127.0.0.7", dev_info_reply(3, "AAAA000001,1.0,2,M1"));
    arrive("127.0.0.7", dev_info_reply(4, "BBBB000002,1.0,2,M1"));
    ASSERT_EQ(results.size(), 2u);
    auto first = js_parse(results[0].ret), second = js_parse(results[1].ret);
    EXPECT_EQ(results[0].id, "");
    EXPECT_EQ(results[0].code, 0);
    EXPECT_EQ(js_str(*first, "param"), "127.0.0.7");
    EXPECT_FALSE(first->contains("id_dev_old"));
    EXPECT_EQ(js_str(*second, "id_dev"), "BBBB000002");
    EXPECT_EQ(js_str(*second, "id_dev_old"), "AAAA000001");
    EXPECT_EQ(eng->conn_id("127.0.0.7"), "BBBB000002");
}

TEST_F(Engine, ArrivalsAreJoinedWithinTheTimeOutAndDiscardedAfter) {
    ASSERT_TRUE(eng->add_task_send(message(30, 3), 1, 30, 3, "D1"));
    eng->exec_task_send();
    link->take();
    TBytes r = status_reply(30);
    // The reply is split after its first six bytes, so neither piece is a frame by itself.
    TBytes head(r.begin(), r.begin() + 6), tail(r.begin() + 6, r.end());
    arrive("127.0.0.1", head);
    clock->advance(100);
    arrive("127.0.0.1", tail);
    // 100 ms is inside the time-out, so the pieces are joined: frame 1 of 3 gives 33.
    EXPECT_EQ(codes_of("D1"), (std::vector<int>{33}));

    eng->exec_task_send();
    link->take();
    r = status_reply(31);
    head.assign(r.begin(), r.begin() + 6);
    tail.assign(r.begin() + 6, r.end());
    arrive("127.0.0.1", head);
    // After more than a time-out the held head is dropped, and the tail alone matches nothing, so
    // no new code appears.
    clock->advance(eng->time_out() + 1);
    arrive("127.0.0.1", tail);
    EXPECT_EQ(codes_of("D1"), (std::vector<int>{33}));
}

TEST_F(Engine, SeveralFramesInOneArrivalAreAllTaken) {
    // Two separate tasks to the same device with different counters. Stop-and-wait holds only
    // within a task, so both go out at once.
    ASSERT_TRUE(eng->add_task_send(message(40, 1), 1, 40, 1, "D1"));
    ASSERT_TRUE(eng->add_task_send(message(41, 1), 2, 41, 1, "D1"));
    eng->exec_task_send();
    ASSERT_EQ(link->take().size(), 2u);
    TBytes both = status_reply(40);
    TBytes second = status_reply(41);
    both.insert(both.end(), second.begin(), second.end());
    arrive("127.0.0.1", both);
    EXPECT_EQ(codes_of("D1"), (std::vector<int>{0, 0}));
}

TEST_F(Engine, IdListsAreSplitStrictlyAndEmptyOrRepeatedIdsDropped) {
    struct Case {
        const char* ids;
        bool queued;
        size_t entries;
    } cases[] = {
        {"", false, 0}, {",", false, 0}, {",,,", false, 0},
        {"D1,,D1", true, 1}, {"D1,D2,D1,D2", true, 2}, {" D1,D1", true, 2},
    };
    uint32_t sno = 0;
    for (auto& c : cases) {
        const size_t before = eng->progress_count();
        EXPECT_EQ(eng->add_task_send(message(sno, 1), 1, sno, 1, c.ids), c.queued) << c.ids;
        EXPECT_EQ(eng->progress_count() - before, c.entries) << c.ids;
        // Counters step by 10 so that no case is refused for clashing with an earlier one.
        sno += 10;
    }
}

TEST_F(Engine, MessagesThatDoNotMatchTheirCountOrClashAreRefused) {
    // message(0, 3) holds three frames, so a declared count of 2 or 4 is refused.
    EXPECT_FALSE(eng->add_task_send(message(0, 3), 1, 0, 2, "D1"));
    EXPECT_FALSE(eng->add_task_send(message(0, 3), 1, 0, 4, "D1"));
    // A packet list whose length prefix of 5 runs past the three bytes given.
    EXPECT_FALSE(eng->add_task_send({0x05, 0x00, 0xAA}, 1, 0, 1, "D1"));
    EXPECT_FALSE(eng->add_task_send({}, 1, 0, 0, "D1"));
    ASSERT_TRUE(eng->add_task_send(message(100, 3), 1, 100, 3, "D1"));
    // Same first number: the message in flight is kept, the new one refused.
    EXPECT_FALSE(eng->add_task_send(message(100, 1), 2, 100, 1, "D2"));
    // Overlapping echoed numbers towards the same device.
    EXPECT_FALSE(eng->add_task_send(message(102, 1), 3, 102, 1, "D1"));
    // Frames match on 16-bit counters, so a counter of 65636 is treated as 100.
    EXPECT_FALSE(eng->add_task_send(message(65636, 1), 4, 65636, 1, "D1"));  // 100 + 65536
    // Overlap towards another device is harmless.
    EXPECT_TRUE(eng->add_task_send(message(102, 1), 5, 102, 1, "D2"));
    EXPECT_TRUE(eng->add_task_send(message(103, 1), 6, 103, 1, "D1"));
    // Three tasks are kept: 100 to 102 and 103 to D1, and 102 to D2.
    EXPECT_EQ(eng->task_count(), 3u);
}

TEST_F(Engine, CounterCrossing65535MatchesWithoutTimeOut) {
    // The counters are 65533 + k taken modulo 65536, so the last two frames carry 0 and 1.
    ASSERT_TRUE(eng->add_task_send(message(65533, 5), 8, 65533, 5, "D1,D2"));
    std::vector<uint16_t> seen;
    for (int k = 0; k < 5; ++k) {
        eng->exec_task_send();
        auto sent = link->take();
        ASSERT_EQ(sent.size(), 2u);
        seen.push_back(sent[0].sno16());
        for (auto& s : sent) arrive(s.addr, status_reply(s.sno16()));
    }
    EXPECT_EQ(seen, (std::vector<uint16_t>{65533, 65534, 65535, 0, 1}));
    EXPECT_EQ(codes_of("D1"), (std::vector<int>{20, 40, 60, 80, 0}));
    // Matching on the 16-bit echo means the wrap causes no time-out.
    EXPECT_EQ(eng->stats().timeouts, 0u);
}

TEST_F(Engine, WaitStartsWhenTheFrameIsSentNotWhenQueued) {
    // 400 devices at a 10 ms gap take 4 s to reach: longer than the time-out.
    const std::string ids = devices(400);
    ASSERT_TRUE(eng->add_task_send(message(500, 1), 1, 500, 1, ids));
    // The test never advances the clock itself. The 10 ms gaps come from the engine's own pacing,
    // and sweeps run every sweep_period just as the timing worker would.
    uint64_t next_sweep = clock->now_ms() + eng->sweep_period();
    while (eng->exec_task_send(1) == 1) {
        answer_all();
        if (clock->now_ms() >= next_sweep) {
            eng->exec_check_task_timeout();
            next_sweep += eng->sweep_period();
        }
    }
    // Each frame is answered as soon as it leaves. Because the wait starts at sending, no frame is
    // overdue even though the last one left 4 s after it was queued.
    EXPECT_EQ(results.size(), 400u);
    EXPECT_EQ(eng->stats().resends, 0u);
    EXPECT_EQ(eng->stats().timeouts, 0u);
    EXPECT_EQ(eng->stats().frames_sent, 400u);
}

TEST_F(Engine, OnlyFramesSentMoreThanATimeOutAgoAreResent) {
    // All queued at once; at the 10 ms gap the last goes out 4 s later. A sweep
    // right after it finds overdue just the frames sent over 3 s before.
    const std::string ids = devices(400);
    ASSERT_EQ(eng->time_out(), 3000u);
    ASSERT_EQ(eng->gap(), 10u);
    ASSERT_TRUE(eng->add_task_send(message(500, 1), 1, 500, 1, ids));
    while (eng->exec_task_send(1) == 1) {
    }
    ASSERT_EQ(link->take().size(), 400u);
    // With frame i sent at about i*10 ms and the sweep at about 4000 ms, a frame is overdue when
    // it was sent before about 1000 ms. That is i < 100, which gives the 100 resends.
    eng->exec_check_task_timeout();
    EXPECT_EQ(eng->stats().resends, 100u);
    eng->exec_task_send();
    auto again = link->take();
    std::set<std::string> resent, first;
    for (auto& s : again) resent.insert(s.addr);
    for (int k = 0; k < 100; ++k) first.insert("127.0.1." + std::to_string(k));
    EXPECT_EQ(resent, first);
    EXPECT_EQ(again.size(), 100u);
}

TEST_F(Engine, AnEntryIsNeverQueuedTwice) {
    ASSERT_TRUE(eng->add_task_send(message(60, 2), 1, 60, 2, "D1"));
    eng->exec_task_send();
    link->take();
    // A checksum error reply and its duplicate: one resend, one queue entry.
    arrive("127.0.0.1", status_reply(60, 2));
    arrive("127.0.0.1", status_reply(60, 2));
    EXPECT_EQ(eng->send_queue_size(), 1u);
    EXPECT_EQ(eng->stats().resends, 1u);
    // Silence while queued does not queue it again either.
    clock->advance(10 * eng->time_out());
    // An overdue sweep skips an entry that is already waiting in the send queue.
    eng->exec_check_task_timeout();
    EXPECT_EQ(eng->send_queue_size(), 1u);
    eng->exec_task_send();
    EXPECT_EQ(link->take().size(), 1u);
}

TEST_F(Engine, LateReplyToATimedOutFrameDoesNotDoubleTheNextFrame) {
    ASSERT_TRUE(eng->add_task_send(message(70, 3), 1, 70, 3, "D1"));
    eng->exec_task_send();
    link->take();
    clock->advance(eng->time_out() + 1);
    eng->exec_check_task_timeout();  // queued for a resend
    // The late reply acknowledges frame 70 while its resend is still queued. The next sends must
    // keep one frame in flight at a time and leave the queue empty, instead of sending the
    // following frame twice.
    arrive("127.0.0.1", status_reply(70));  // the late reply
    eng->exec_task_send();
    auto sent = link->take();
    ASSERT_EQ(sent.size(), 1u);
    arrive("127.0.0.1", status_reply(sent[0].sno16()));
    eng->exec_task_send();
    EXPECT_LE(link->take().size(), 1u);
    EXPECT_EQ(eng->send_queue_size(), 0u);
}

TEST_F(Engine, RefusedDeviceIsNotSentAndTimesOut) {
    // UNKNOWN is not in addr, so ready_send refuses it and nothing reaches the link.
    ASSERT_TRUE(eng->add_task_send(message(80, 1), 1, 80, 1, "UNKNOWN"));
    // Six rounds of a time-out each are more than the resend limit, so the give-up path runs and
    // reports once.
    for (int i = 0; i < 6; ++i) {
        eng->exec_task_send();
        clock->advance(eng->time_out() + 1);
        eng->exec_check_task_timeout();
    }
    EXPECT_EQ(link->count(), 0u);
    EXPECT_EQ(codes_of("UNKNOWN"), (std::vector<int>{kResultTimeout}));
}

TEST_F(Engine, HostileArrivalsNeitherSpinNorBlockLaterReplies) {
    ASSERT_TRUE(eng->add_task_send(message(90, 1), 1, 90, 1, "D1"));
    eng->exec_task_send();
    link->take();
    TBytes fake = status_reply(90);
    fake[1] = 0x00;  // a frame-shaped run that does not start with the magic
    // A false magic, a long run of the magic's first byte, a buffer longer than 65535 bytes, a
    // header whose length field is 0xFFFF, and heartbeats. None of them may produce a result or
    // stall the parser.
    const std::vector<TBytes> hostile = {
        fake,
        TBytes(5000, 0xAA),
        TBytes(70000, 0x00),
        {0xAA, 0x55, 0xFF, 0xFF, 0xFF, 0xFF, 0x5A, 0x00, 0x41, 0x82, 0x00},  // impossible length
        {0xBB, 0x55, 0xBB, 0x55},                                              // heartbeats
    };
    for (auto& h : hostile) arrive("127.0.0.1", h);
    EXPECT_TRUE(results.empty());
    clock->advance(eng->time_out() + 1);  // the leftover goes stale
    // The real reply arrives after the leftover has expired, so it is parsed from a clean start
    // and matches.
    arrive("127.0.0.1", status_reply(90));
    EXPECT_EQ(codes_of("D1"), (std::vector<int>{0}));
}

TEST_F(Engine, ScanWaitsForAnIdleQueueAndTheNextScanTick) {
    int scans = 0;
    // exec_scan_auto returns whether it ran the callback this step.
    eng->set_scan([&](const TBytes&) { ++scans; }, {1, 2, 3});
    EXPECT_TRUE(eng->exec_scan_auto());
    ASSERT_TRUE(eng->add_task_send(message(5, 1), 1, 5, 1, "D1"));
    EXPECT_FALSE(eng->exec_scan_auto());  // frames waiting to go out
    eng->exec_task_send();
    EXPECT_FALSE(eng->exec_scan_auto());  // a frame just went out
    // No frame is queued and one time-out has passed since the last send, so the second scan runs
    // even though frame 5 is still unanswered.
    clock->advance(eng->time_out());
    EXPECT_TRUE(eng->exec_scan_auto());
    EXPECT_EQ(scans, 2);
}

TEST_F(Engine, SettingsHaveSafeLowerBounds) {
    // Zero is raised to each minimum for the interval, sweep and time-out. The gap may stay at 0.
    eng->set_scan_interval(0);
    eng->set_sweep_period(0);
    eng->set_time_out(0);
    eng->set_gap(0);
    EXPECT_EQ(eng->scan_interval(), TThread_DataDeal::kMinScanMs);
    EXPECT_EQ(eng->sweep_period(), TThread_DataDeal::kMinSweepMs);
    EXPECT_EQ(eng->time_out(), TThread_DataDeal::kMinTimeOutMs);
    EXPECT_EQ(eng->gap(), 0u);
}

TEST_F(Engine, NothingIsReportedAfterStop) {
    ASSERT_TRUE(eng->add_task_send(message(95, 2), 1, 95, 2, "D1"));
    eng->exec_task_send();
    auto sent = link->take();
    ASSERT_EQ(sent.size(), 1u);
    // After stop_engine neither a matching reply nor an overdue sweep leads to a report, and the
    // tasks are gone.
    eng->stop_engine();
    eng->push_arrival({"127.0.0.1", status_reply(95)});
    eng->exec_deal_rev();
    clock->advance(100000);
    eng->exec_check_task_timeout();
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(eng->task_count(), 0u);
}

TEST_F(Engine, ThreadedEngineRunsAMessageToTheEnd) {
    // The four workers with the real clock, replies given by a responder thread.
    auto real = std::make_unique<TThread_DataDeal>();
    std::mutex m;
    std::condition_variable cv;
    std::vector<Res> got;
    real->set_link(link);
    real->set_parser([f = front](TBytes& d, std::string& r) { return f->parse_bin(d, r); });
    real->set_ready_send([](const std::string& id, std::string& dest) {
        // The address comes from the id's digits, so "D3" maps to 127.0.0.3.
        dest = "{\"ip_dev\":\"127.0.0." + id.substr(1) + "\"}";
        return 0;
    });
    // Reports arrive on worker threads, so they are guarded by m and signalled through cv.
    real->set_result([&](const std::string& id, const std::string& ret, int code) {
        std::lock_guard<std::mutex> g(m);
        got.push_back({id, ret, code});
        cv.notify_all();
    });
    // A gap of 0 removes pacing, so ten frames to three devices finish well within the wait.
    real->set_gap(0);
    real->start_engine();
    std::atomic<bool> done{false};
    std::thread responder([&] {
        while (!done) {
            // The responder polls the link every millisecond and answers each frame with a
            // matching status.
            for (auto& s : link->take()) link->deliver(s.addr, status_reply(s.sno16()));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ASSERT_TRUE(real->add_task_send(message(200, 10), 4, 200, 10, "D1,D2,D3"));
    {
        std::unique_lock<std::mutex> g(m);
        // 3 devices × 10 frames give 30 reports: nine progress reports and one done report each.
        cv.wait_for(g, std::chrono::seconds(20), [&] { return got.size() >= 30; });
    }
    // The responder is stopped before the engine, so no reply is delivered into an engine that is
    // shutting down.
    done = true;
    responder.join();
    real->stop_engine();
    EXPECT_EQ(got.size(), 30u);
    EXPECT_EQ(real->stats().resends, 0u);
}

}  // namespace
