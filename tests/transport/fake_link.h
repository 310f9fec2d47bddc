#pragma once
// A link that records what it is asked to send and lets a test hand it
// arrivals; destinations are {"ip_dev":ADDR} texts and replies come from ADDR.

#include "device/protocol/tlv.h"
#include "device/transport/link.h"

#include <mutex>
#include <vector>

namespace sdtest {

struct Sent {
    std::string dest, addr;
    sd::TBytes frame;
    sd::TSendKind kind;
    uint16_t sno16() const { return frame.size() >= 8 ? uint16_t(frame[6] | (frame[7] << 8)) : 0; }
};

class FakeLink : public sd::TLED_Trans {
public:
    ~FakeLink() override { finish_thread(); }
    bool send_data_to(const std::string& dest, const sd::TBytes& data, sd::TSendKind kind) override {
        std::lock_guard<std::mutex> g(m);
        sent.push_back({dest, source_of(dest), data, kind});
        return !fail;
    }
    std::string source_of(const std::string& dest) const override {
        auto j = sd::js_parse(dest);
        return j && j->is_object() ? sd::js_str(*j, "ip_dev") : std::string();
    }
    void deliver(const std::string& addr, sd::TBytes data) { on_data_rev(std::move(data), addr); }
    std::vector<Sent> take() {
        std::lock_guard<std::mutex> g(m);
        auto out = std::move(sent);
        sent.clear();
        return out;
    }
    size_t count() {
        std::lock_guard<std::mutex> g(m);
        return sent.size();
    }

    std::mutex m;
    std::vector<Sent> sent;
    bool fail = false;

protected:
    bool start_ex(const sd::json&) override { return true; }
};

// Frames a device would send, built by hand so the tests do not depend on
// the encoders under test.
inline sd::TBytes frame(uint16_t sno16, uint8_t type, const sd::TBytes& payload, bool checksum = false) {
    sd::TBytes f = {0xAA, 0x55, 0xFF, 0xFF, 0, 0, uint8_t(sno16 & 0xFF), uint8_t(sno16 >> 8),
                    uint8_t(checksum ? 0xC1 : 0x41), type};
    f.insert(f.end(), payload.begin(), payload.end());
    const size_t n = payload.size() + (checksum ? 6 : 4);
    f[4] = uint8_t(n & 0xFF);
    f[5] = uint8_t(n >> 8);
    if (checksum) {
        uint16_t s = 0;
        for (uint8_t b : f) s = uint16_t(s + b);
        f.push_back(uint8_t(s & 0xFF));
        f.push_back(uint8_t(s >> 8));
    }
    return f;
}
inline sd::TBytes status_reply(uint16_t sno16, uint8_t status = 0) { return frame(sno16, 0x82, {status}); }
inline sd::TBytes dev_info_reply(uint16_t sno16, const std::string& text) {
    sd::TBytes p = {10, uint8_t(text.size())};
    p.insert(p.end(), text.begin(), text.end());
    return frame(sno16, 0x83, p);
}
// A message of n frames with counters first, first+1, ... as a packet list.
inline sd::TBytes message(uint32_t first, uint32_t n, size_t payload = 4) {
    sd::TBytes out;
    for (uint32_t i = 0; i < n; ++i) {
        sd::TBytes p(payload, uint8_t(i));
        p[0] = 0x13;
        p[1] = uint8_t(payload - 2);
        sd::TBytes f = frame(uint16_t((first + i) & 0xFFFF), 2, p);
        out.push_back(uint8_t(f.size() & 0xFF));
        out.push_back(uint8_t(f.size() >> 8));
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

}  // namespace sdtest
