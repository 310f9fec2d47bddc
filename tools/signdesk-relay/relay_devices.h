#pragma once
// The signs the relay has found: id, address, model, version, when last
// heard. Kept in "devices.json" in the data folder (written atomically on
// every change of membership or address) so a restart knows them at once.
// The address lookup is safe to call from the task engine's workers.

#include "base/json.h"

#include <QString>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sd::relay {

struct TRelayDevice {
    std::string id_dev, param, model, version, expend;
    int64_t seen_ms = 0;  // monotonic time of the last answer, 0 = not this run
};

class TRelayDevices {
public:
    explicit TRelayDevices(QString path) : path_(std::move(path)) {}

    // Reads the file; a missing file is an empty table, a damaged one is
    // reported in error and left on disk untouched (the table starts empty).
    bool load(QString& error);
    // A scan reply ({"id_dev","param","model","version",...}); true when known.
    bool update(const json& reply, int64_t now_ms);
    // The link destination of a device, {"ip_dev":"..."}; "" when unknown.
    std::string dest(const std::string& id_dev) const;
    bool known(const std::string& id_dev) const;
    // Every device with "bOnline" set by silence against offline_ms.
    json list(int64_t now_ms, int64_t offline_ms) const;
    size_t size() const;

private:
    bool save_locked() const;

    QString path_;
    mutable std::mutex m_;
    std::map<std::string, TRelayDevice> devs_;
};

}  // namespace sd::relay
