/*
 * Keeps the table of signs found by scanning, keyed by device id, and persists it as a JSON object
 * with a "devs" array. load fills the table at start-up, update merges each scan reply and
 * rewrites the file when a device's address, model or version changes, and dest, known and list
 * answer lookups from it. Every public method takes the one mutex, and save_locked expects its
 * caller to already hold it. The last-heard time is kept only in memory, so devices read from the
 * file count as offline until they answer.
 */
#include "tools/signdesk-relay/relay_devices.h"

#include "base/textfile.h"

#include <QFile>
#include <QFileInfo>

namespace sd::relay {

namespace {
// Upper bound on bytes read from the file, 64 MiB.
constexpr qint64 kFileCap = 64 << 20;

// seen_ms is left out on purpose, which is why it never reaches the file.
json to_json(const TRelayDevice& d) {
    json j = json::object();
    j["id_dev"] = d.id_dev;
    j["param"] = d.param;
    j["model"] = d.model;
    j["version"] = d.version;
    j["expend"] = d.expend;
    return j;
}
}  // namespace

bool TRelayDevices::load(QString& error) {
    std::lock_guard lk(m_);
    // Cleared first, so a failed load leaves an empty table rather than stale entries.
    devs_.clear();
    if (!QFileInfo::exists(path_)) return true;
    const auto raw = read_file_bytes(path_, kFileCap);
    const auto j = raw ? js_parse(std::string_view(raw->constData(), size_t(raw->size()))) : std::nullopt;
    if (!j || !js_is_array(*j, "devs")) {
        // Set aside, not overwritten by the next save.
        const QString aside = path_ + QStringLiteral(".damaged");
        // Any earlier ".damaged" copy is removed first so the rename can take its name.
        QFile::remove(aside);
        QFile::rename(path_, aside);
        error = QStringLiteral("%1 is damaged; starting with no devices (the file is kept as %2)").arg(path_, aside);
        return false;
    }
    for (const json& d : (*j)["devs"]) {
        if (!d.is_object()) continue;
        TRelayDevice dev{js_str(d, "id_dev"), js_str(d, "param"), js_str(d, "model"), js_str(d, "version"),
                         js_str(d, "expend")};
        // Entries missing an id or address are skipped; a repeated id keeps the last one in the
        // array.
        if (!dev.id_dev.empty() && !dev.param.empty()) devs_[dev.id_dev] = std::move(dev);
    }
    return true;
}

bool TRelayDevices::update(const json& reply, int64_t now_ms) {
    const std::string id = js_str(reply, "id_dev"), param = js_str(reply, "param");
    if (id.empty() || param.empty()) return false;
    std::lock_guard lk(m_);
    // A new id is created with empty fields, so the change test below is true and the new device
    // is saved at once.
    TRelayDevice& d = devs_[id];
    // Only address, model and version count as changes; a new expend value or seen time updates
    // memory without rewriting the file.
    const bool changed = d.param != param || d.model != js_str(reply, "model") || d.version != js_str(reply, "version");
    d.id_dev = id;
    d.param = param;
    d.model = js_str(reply, "model");
    d.version = js_str(reply, "version");
    d.expend = js_str(reply, "expend");
    d.seen_ms = now_ms;
    if (changed) save_locked();
    return true;
}

std::string TRelayDevices::dest(const std::string& id_dev) const {
    std::lock_guard lk(m_);
    auto it = devs_.find(id_dev);
    if (it == devs_.end()) return {};
    json d = json::object();
    d["ip_dev"] = it->second.param;
    return js_dump(d);
}

bool TRelayDevices::known(const std::string& id_dev) const {
    std::lock_guard lk(m_);
    return devs_.count(id_dev) > 0;
}

json TRelayDevices::list(int64_t now_ms, int64_t offline_ms) const {
    std::lock_guard lk(m_);
    json a = json::array();
    for (const auto& [id, d] : devs_) {
        json j = to_json(d);
        // A device heard at 1000 with offline_ms 35000 is online up to now_ms 36000 and offline
        // from 36001; seen_ms 0 is always offline.
        j["bOnline"] = d.seen_ms > 0 && now_ms - d.seen_ms <= offline_ms ? 1 : 0;
        a.push_back(std::move(j));
    }
    return a;
}

size_t TRelayDevices::size() const {
    std::lock_guard lk(m_);
    return devs_.size();
}

// Must be called with m_ held; writes through write_file_atomic so a failed write does not replace
// the file with a partial one.
bool TRelayDevices::save_locked() const {
    json a = json::array();
    for (const auto& [id, d] : devs_) a.push_back(to_json(d));
    json doc = json::object();
    doc["devs"] = std::move(a);
    return write_file_atomic(path_, QByteArray::fromStdString(js_dump(doc)));
}

}  // namespace sd::relay
