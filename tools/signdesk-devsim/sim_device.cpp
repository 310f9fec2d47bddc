/*
 * Simulates one controller card per Device. handle first admits a request through the fault rules
 * in admit, then applies or answers it, and finally queues zero or more outgoing byte strings with
 * their delays. Set frames store element values in values_, which later queries read back ahead of
 * built-in defaults. Data packets flow from take_packets to gather to save, joining parts per item
 * and writing whole items to disk. Fault choices depend on faulty() and on the per-request copy
 * number in copies_, and use the rng and Stats the caller passes in.
 */
#include "sim_device.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace devsim {

namespace {

TBytes text_bytes(const std::string& s) { return TBytes(s.begin(), s.end()); }
// Four bytes, lowest first: 115200 gives 00 C2 01 00.
TBytes u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// A part that would push one unfinished item past this is not stored, so that item stays
// incomplete.
constexpr size_t kMaxAssemblyBytes = 64u << 20;  // per data item
// Once more request copies than this are tracked, the table is emptied and copy counting starts
// over.
constexpr size_t kMaxCopiesTracked = 1u << 20;

}  // namespace

Device::Device(int index, const Options& opt, std::mt19937* rng, Stats* stats)
    : index_(index), opt_(opt), rng_(rng), stats_(stats) {
    char buf[32];
    // The id is the sum written as at least ten zero-padded digits: id_base 9000000001 and index 2
    // give "9000000003".
    std::snprintf(buf, sizeof buf, "%010llu", static_cast<unsigned long long>(opt.id_base + uint64_t(index)));
    id_ = buf;
}

bool Device::faulty() const {
    // A negative faulty_last leaves the range open: with faulty_first 2, signs 2, 3, 4 and on are
    // faulty.
    if (opt_.faulty_last < 0) return index_ >= opt_.faulty_first;
    return index_ >= opt_.faulty_first && index_ <= opt_.faulty_last;
}

bool Device::lose() {
    // The rng is drawn only when a loss rate is set, so runs without loss leave the shared random
    // sequence untouched; loss_pct 25 loses about one call in four.
    if (opt_.loss_pct <= 0) return false;
    std::uniform_real_distribution<double> d(0, 100);
    return d(*rng_) < opt_.loss_pct;
}

TBytes Device::read_back(uint8_t tag) {
    // A value set earlier for the tag wins over the default; an unknown tag with nothing set
    // yields an empty value.
    if (auto it = values_.find(tag); it != values_.end()) return it->second;
    switch (tag) {
    case 1: return text_bytes("00:11:22:33:44:55,9001,9090,open,127.0.0.1,255.0.0.0,127.0.0.1");
    case 2: return text_bytes("cmnet,user,secret");
    case 3: return text_bytes("auto,127.0.0.1,9090,30");
    case 4: return {0, 1};
    case 6: return {0, 8};
    case 27: return {0, 64, 0, 32, 0, 7, 0, 1, 1, 17, 0, 1, 1, 10, 255, 0, 0, 1, 2, 3};
    case 30: return u32(115200);
    case 32: return text_bytes("ap,sim,secret");
    case 33: return {0xC0, 0xA8, 32};
    case 36: return {0, 5, 1};
    case 37: return {0};
    case 40: return u32(0);
    case 41: return u32(1);
    case 42: return u32(60000);
    case 44: {
        TBytes v = {1};
        const TBytes t = text_bytes("460001234567890");
        v.insert(v.end(), t.begin(), t.end());
        return v;
    }
    default: return {};
    }
}

TBytes Device::answer_query(const Frame& f) {
    auto els = elements(f.payload);
    TBytes payload;
    if (els.empty()) return payload;
    // Only the first element's tag decides the answer; any further elements are ignored.
    const uint8_t tag = els[0].tag;
    if (tag == 10) {
        // A scan answers "id,version,1,model", e.g. "9000000001,V1.0,1,SIM-T1".
        ++stats_->scans;
        // id, version in two parts, model
        put_element(payload, 10, text_bytes(id_ + "," + opt_.version + ",1," + opt_.model));
        return payload;
    }
    TBytes v = read_back(tag);
    if (!v.empty()) put_element(payload, tag, v);
    return payload;  // unknown query: a reply without an element
}

uint8_t Device::apply_set(const Frame& f) {
    auto els = elements(f.payload);
    bool packets = false;
    for (auto& e : els) {
        switch (e.tag) {
        case 10:  // new device id (10 characters)
            // An id of any other length is ignored, and the set still reports success.
            if (e.value.size() == 10) id_.assign(e.value.begin(), e.value.end());
            break;
        case 0x12:
        case 0x13:
        case 12:
        case 13:
        case 14:
        case 9: packets = true; break;
        default:
            // Values over 1024 bytes are not kept, so a later query answers with the previous
            // value or the default.
            if (e.value.size() <= 1024) values_[e.tag] = e.value;
        }
    }
    // Packet elements are handled together after the loop, since info, data and the numbering tags
    // may come in any order.
    if (packets) take_packets(els);
    // Always success here; injected statuses are applied by the caller through set_status.
    return 0;
}

void Device::take_packets(const std::vector<Element>& els) {
    int pro = -1, rect = -1, item = -1;
    const Element* info = nullptr;
    const Element* data = nullptr;
    // When a tag repeats, the last element of the right size wins.
    for (auto& e : els) {
        if (e.tag == 12 && e.value.size() == 1) pro = e.value[0];
        if (e.tag == 13 && e.value.size() == 1) rect = e.value[0];
        if (e.tag == 14 && e.value.size() == 1) item = e.value[0];
        if (e.tag == 0x12 && e.value.size() == 7) info = &e;
        if (e.tag == 0x13) data = &e;
    }
    if (!info || !data) return;
    const TBytes& v = info->value;
    // The 7-byte info holds count, part number and unit, two bytes each and lowest first, then the
    // kind byte: 03 00 01 00 00 04 00 is part 1 of 3, unit 1024, kind 0.
    const uint16_t count = uint16_t(get_le(&v[0], 2));
    const uint16_t no = uint16_t(get_le(&v[2], 2));
    const uint16_t unit = uint16_t(get_le(&v[4], 2));
    const uint8_t kind = v[6];
    // Firmware: packet 0 is the header, the image follows in 1..count-1.
    if (kind == 1 && no == 0) {
        // The header part is stored empty, so it counts towards count without adding bytes to the
        // saved image.
        gather({kind, -1, -1, -1}, count, no, unit, {});
        return;
    }
    // Only kind 0 is split by program, region and item; other kinds use -1 for all three, so one
    // item per such kind is assembled at a time.
    gather({kind, kind == 0 ? pro : -1, kind == 0 ? rect : -1, kind == 0 ? item : -1}, count, no, unit, data->value);
}

void Device::gather(const ItemKey& key, uint16_t count, uint16_t no, uint16_t unit, const TBytes& data) {
    // Part numbers run from 0 to count-1; anything else is ignored.
    if (count == 0 || no >= count) return;
    Assembly& a = assemblies_[key];
    // A different count or unit starts a new transfer of the item, throwing away the parts
    // gathered so far.
    if (a.count != count || a.unit != unit) a = Assembly{count, unit, {}, 0};
    // A repeated part keeps its first copy but still lets the completeness check below run.
    if (a.parts.count(no) == 0) {
        if (a.bytes + data.size() > kMaxAssemblyBytes) return;
        a.bytes += data.size();
        a.parts[no] = data;
    }
    if (a.parts.size() == count) {
        TBytes all;
        all.reserve(a.bytes);
        // std::map keeps parts in number order, so parts arriving 2, 0, 1 are joined as 0, 1, 2.
        for (auto& kv : a.parts) all.insert(all.end(), kv.second.begin(), kv.second.end());
        save(key, all);
        // Erasing the key lets the same item be sent again from scratch.
        assemblies_.erase(key);
    }
}

void Device::save(const ItemKey& key, const TBytes& data) {
    // An item counts as saved even when no folder is set.
    ++stats_->saved;
    if (opt_.save_dir.empty()) return;
    // The name is made of numbers only: nothing from the wire reaches the path.
    const auto& [kind, pro, rect, item] = key;
    char name[96];
    // For example "dev0_kind0_p1_r2_i3.bin"; kinds other than 0 show -1 in the last three fields.
    std::snprintf(name, sizeof name, "dev%d_kind%u_p%d_r%d_i%d.bin", index_, unsigned(kind), pro, rect, item);
    namespace fs = std::filesystem;
    // Writing a .tmp file and renaming it makes dst appear only when complete; a failed write
    // leaves just the .tmp file.
    const fs::path dir(opt_.save_dir), tmp = dir / (std::string(name) + ".tmp"), dst = dir / name;
    std::error_code ec;
    fs::create_directories(dir, ec);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        if (!out) return;
    }
    fs::rename(tmp, dst, ec);
}

int Device::admit(uint32_t number, uint16_t sum) {
    // Every request is counted, including those a silent card then ignores.
    ++stats_->requests;
    const bool fault = faulty();
    if (fault && opt_.silent) return 0;
    if (copies_.size() > kMaxCopiesTracked) copies_.clear();
    // Copies are told apart by number and frame sum. A resend with the same bytes counts as a
    // repeat, while changed content under the same number starts its own count.
    const int copy = ++copies_[{number, sum}];
    if (copy > 1) ++stats_->repeats;
    // With drop_requests 2, copies 1 and 2 of a request are dropped and the third is answered,
    // unless random loss takes it as well.
    if (fault && (copy <= opt_.drop_requests || lose())) {
        ++stats_->dropped;
        return 0;
    }
    return copy;
}

bool Device::reply_lost(int copy) {
    // Works like admit: the first drop_replies copies lose their reply, and random loss applies on
    // top.
    if (!(faulty() && (copy <= opt_.drop_replies || lose()))) return false;
    ++stats_->dropped;
    return true;
}

uint8_t Device::set_status(int copy, uint8_t checksum_status) const {
    if (!faulty()) return 0;
    // With checksum_error 1 and error_status 0, the first copy reports the checksum status and a
    // resend reports success.
    if (copy <= opt_.checksum_error) return checksum_status;
    return uint8_t(opt_.error_status);
}

void Device::queue(std::vector<Outgoing>& out, const TBytes& bytes, bool reply) {
    out.push_back({bytes, opt_.delay_ms, reply && faulty() && opt_.wrong_source});
    if (reply) ++stats_->replies;
}

TBytes Device::noise(uint8_t a, uint8_t b) {
    // Each byte is redrawn until it is neither a nor b, so callers can keep chosen start bytes out
    // of the noise.
    std::uniform_int_distribution<int> byte(0, 255);
    TBytes n(16);
    for (auto& x : n) {
        do x = uint8_t(byte(*rng_));
        while (x == a || x == b);
    }
    return n;
}

void Device::handle(const Frame& f, std::vector<Outgoing>& out) {
    const int copy = admit(f.sno16, f.sum);
    // Copy 0 means the request is ignored, either because the card is silent or because the
    // request was dropped.
    if (copy == 0) return;
    TBytes payload;
    uint8_t type = 0;
    switch (f.type) {
    case 2:
    case 4: {
        const uint8_t status = apply_set(f);
        const uint8_t injected = set_status(copy, 2);
        // An injected status replaces the real one. The reply type is the request type with the
        // high bit set: 2 gives 0x82 and 4 gives 0x84.
        payload = {injected ? injected : status};
        type = uint8_t(0x80 | f.type);
        break;
    }
    case 3:
        payload = answer_query(f);
        type = 0x83;
        break;
    default: return;  // not a request
    }
    // The reply's loss is decided after the set is applied, so a lost reply still leaves the new
    // values stored.
    if (reply_lost(copy)) return;
    const bool fault = faulty();
    const TBytes reply = build_frame(f.mark, f.sno16, type, payload, opt_.checksum);
    // A faulty card sends duplicate + 1 copies of the reply; other cards send one.
    for (int i = 0; i <= (fault ? opt_.duplicate : 0); ++i) queue(out, reply, true);
    if (fault && opt_.stray)  // a reply to a number nobody is waiting for
        queue(out, build_frame(f.mark, uint16_t(f.sno16 + 0x8000), 0x82, {0}, opt_.checksum), false);
    if (fault && opt_.malformed) {
        // The sum is built correctly and then its high byte is flipped, so the frame fails the
        // checksum test.
        TBytes bad_sum = build_frame(f.mark, f.sno16, 0x82, {0}, true);
        bad_sum.back() ^= 0x5A;
        // This is the start pair, mark FFFF and a length of 0x7FFF, far above kMaxFrameN.
        const TBytes too_long = {0xAA, 0x55, 0xFF, 0xFF, 0xFF, 0x7F};
        const TBytes heartbeat = {0xBB, 0x55};
        // None of these count as replies. The noise excludes 0xAA and 0xBB, the first bytes of a
        // frame and of the heartbeat.
        for (const TBytes& m : {noise(0xAA, 0xBB), bad_sum, too_long, heartbeat}) queue(out, m, false);
    }
}

}  // namespace devsim
