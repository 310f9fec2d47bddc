#pragma once
// One simulated controller card: answers scans with its identity, acknowledges
// set, program and upgrade frames, answers queries with the values last set
// (or its defaults), reassembles data packets and injects the faults it was
// asked to. A card speaks the TLV protocol or the older binary one.

#include "sim_bin_frame.h"
#include "sim_frame.h"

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
    std::string protocol = "tlv";  // or "binary"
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
    void handle(const BinFrame& f, std::vector<Outgoing>& out);
    const std::string& id() const { return id_; }
    bool faulty() const;

private:
    // Faults common to both protocols. admit counts one copy of a request and
    // gives its copy number, or 0 when the request is to be ignored.
    int admit(uint32_t number, uint16_t sum);
    bool reply_lost(int copy);
    // The status of a set frame: 0 unless an error or a checksum error
    // (reported as checksum_status) is to be injected.
    uint8_t set_status(int copy, uint8_t checksum_status) const;
    // Queues bytes to go back; a reply counts and may come from the wrong address.
    void queue(std::vector<Outgoing>& out, const TBytes& bytes, bool reply);
    // Random bytes, none of them a or b.
    TBytes noise(uint8_t a, uint8_t b);

    // TLV
    TBytes answer_query(const Frame& f);
    uint8_t apply_set(const Frame& f);
    void take_packets(const std::vector<Element>& els);
    TBytes read_back(uint8_t tag);

    // Binary
    TBytes bin_read_back(uint8_t code);
    void bin_apply_set(const TBytes& p);
    void bin_take_program(const TBytes& p);
    void bin_take_firmware(const TBytes& p);

    // Adds part `no` of `count` to one data item; saves the item once whole.
    using ItemKey = std::tuple<uint8_t, int, int, int>;  // kind, program, region, item
    void gather(const ItemKey& key, uint16_t count, uint16_t no, uint16_t unit, const TBytes& data);
    void save(const ItemKey& key, const TBytes& data);
    bool lose();

    int index_;
    const Options& opt_;
    std::mt19937* rng_;
    Stats* stats_;
    std::string id_;
    std::map<uint8_t, TBytes> values_;  // last value set, by element tag or command code
    // Copies seen of each request: (number, frame sum) -> count.
    std::map<std::pair<uint32_t, uint16_t>, int> copies_;
    struct Assembly {
        uint16_t count = 0;
        uint16_t unit = 0;
        std::map<uint16_t, TBytes> parts;
        size_t bytes = 0;
    };
    std::map<ItemKey, Assembly> assemblies_;
};

}  // namespace devsim
