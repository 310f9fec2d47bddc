#pragma once
// One simulated controller card: answers scans with its identity, acknowledges
// set and upgrade frames, answers queries with the values last set (or its
// defaults), reassembles data packets and injects the faults it was asked to.

#include "tools/signdesk-devsim/sim_frame.h"

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace devsim {

struct Options {
    int count = 1;
    std::string base_ip = "127.0.1.1";
    int port = 9090;
    bool pty = false;
    std::string pty_link;
    bool checksum = false;
    std::string protocol = "tlv";
    uint64_t id_base = 9000000001ULL;
    std::string model = "SIM-T1";
    std::string version = "V1.0";
    int delay_ms = 0;
    int drop_requests = 0;
    int drop_replies = 0;
    double loss_pct = 0;
    uint32_t seed = 1;
    int duplicate = 0;
    int checksum_error = 0;
    int error_status = 0;
    bool silent = false;
    bool stray = false;
    bool malformed = false;
    bool wrong_source = false;
    int faulty_first = 0;
    int faulty_last = -1;  // -1: every sign
    std::string save_dir;
    double duration_s = 120;
    bool quiet = false;
};

// What a sign sends back for one request: the bytes, after how long, and
// whether from the wrong address.
struct Outgoing {
    TBytes bytes;
    int delay_ms = 0;
    bool wrong_source = false;
};

struct Stats {
    uint64_t requests = 0, replies = 0, repeats = 0, dropped = 0, saved = 0, scans = 0;
};

class Device {
public:
    Device(int index, const Options& opt, std::mt19937* rng, Stats* stats);

    // Handles one request frame; appends what goes back.
    void handle(const Frame& f, std::vector<Outgoing>& out);
    const std::string& id() const { return id_; }
    bool faulty() const;

private:
    TBytes answer_query(const Frame& f);
    uint8_t apply_set(const Frame& f);
    void take_packets(const std::vector<Element>& els);
    void save(uint8_t kind, int pro, int rect, int item, const TBytes& data);
    TBytes read_back(uint8_t tag);
    bool lose();

    int index_;
    const Options& opt_;
    std::mt19937* rng_;
    Stats* stats_;
    std::string id_;
    std::map<uint8_t, TBytes> values_;  // last value set, by element tag
    // Copies seen of each request: (number, frame sum) -> count.
    std::map<std::pair<uint16_t, uint16_t>, int> copies_;
    struct Assembly {
        uint16_t count = 0;
        uint16_t unit = 0;
        std::map<uint16_t, TBytes> parts;
        size_t bytes = 0;
    };
    std::map<std::tuple<uint8_t, int, int, int>, Assembly> assemblies_;
};

}  // namespace devsim
