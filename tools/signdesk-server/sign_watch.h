#pragma once
// The signs whose address the server knows (dev_state.ip as "ip:port"):
// their link destinations for the task engine, and their online state from
// answers to a periodic scan. A sign that answered nothing for two scan
// periods and the engine's time-out goes offline; each change is stored
// (dev_state, online_log) and handed to the change callback.

#include "base/json.h"
#include "tools/signdesk-server/server_db.h"

#include <QString>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace sd::srv {

// "ip:port" -> {"ip_dev":ip,"port_dev":port}; nothing for another text.
std::optional<std::string> sign_dest(const QString& address);

struct TSignState {
    std::string ip, dest;   // address of the sign and its link destination
    QString address;        // "ip:port" as stored
    bool online = false;
    qint64 heard_ms = 0;    // monotonic time of the last answer, 0 = none this run
    std::string model, version;
};

class TSignWatch {
public:
    // online change: devid, online, model, version, on/off dates ("yyyy-MM-dd hh:mm:ss")
    using TChange = std::function<void(const QString& devid, bool online, const json& msg)>;

    TSignWatch(TServerDb& db, TChange on_change) : db_(db), on_change_(std::move(on_change)) {}

    // Reads the addresses from the database (again); false when it failed.
    bool load();
    // The link destination of a device; "" when its address is unknown.
    // Safe on the engine's threads.
    std::string dest(const std::string& devid) const;
    // Every known destination, for the scan.
    std::vector<std::string> dests() const;
    // A scan reply ({"id_dev","param","model","version"}): the sign answered
    // when it came from the device's own address.
    void scan_reply(const json& info, qint64 now_ms);
    // Any other answer of a device.
    void heard(const std::string& devid, qint64 now_ms);
    // Signs silent longer than silence_ms go offline.
    void sweep(qint64 now_ms, qint64 silence_ms);

private:
    void change(const std::string& devid, TSignState& s, bool online);

    TServerDb& db_;
    TChange on_change_;
    mutable std::mutex m_;  // guards signs_ for dest()
    std::map<std::string, TSignState> signs_;
};

}  // namespace sd::srv
