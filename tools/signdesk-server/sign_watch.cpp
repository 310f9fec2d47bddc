#include "tools/signdesk-server/sign_watch.h"

#include "tools/signdesk-server/reports_store.h"

#include <QDateTime>
#include <QHostAddress>
#include <cstdio>

namespace sd::srv {

namespace {

QString date_text(qint64 t) {
    return t > 0 ? QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString();
}

}  // namespace

std::optional<std::string> sign_dest(const QString& address) {
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return std::nullopt;
    bool ok = false;
    const QHostAddress ip(address.left(colon));
    const int port = address.mid(colon + 1).toInt(&ok);
    if (!ok || port <= 0 || port > 65535 || ip.protocol() != QAbstractSocket::IPv4Protocol) return std::nullopt;
    json d = json::object();
    d["ip_dev"] = ip.toString().toStdString();
    d["port_dev"] = port;
    return js_dump(d);
}

bool TSignWatch::load() {
    auto r = db_.rows(QStringLiteral("SELECT s.devid, s.ip, s.state, d.version FROM dev_state s JOIN devices d ON d.id = s.devid "
                                     "WHERE s.ip <> '' ORDER BY s.devid"));
    if (!r) return false;
    std::map<std::string, TSignState> signs;
    for (const auto& row : r->values) {
        const QString address = row[1].toString();
        auto dest = sign_dest(address);
        if (!dest) continue;
        TSignState s;
        s.address = address;
        s.dest = *dest;
        s.ip = js_str(*js_parse(*dest), "ip_dev");
        s.online = row[2].toString() == QLatin1String("online");
        s.version = row[3].toString().toStdString();
        const std::string id = row[0].toString().toStdString();
        // What this run learnt of a sign it already knew stays.
        if (auto old = signs_.find(id); old != signs_.end() && old->second.address == address) s = old->second;
        signs.emplace(id, std::move(s));
    }
    std::lock_guard lk(m_);
    signs_ = std::move(signs);
    return true;
}

std::string TSignWatch::dest(const std::string& devid) const {
    std::lock_guard lk(m_);
    auto it = signs_.find(devid);
    return it == signs_.end() ? std::string() : it->second.dest;
}

std::vector<std::string> TSignWatch::dests() const {
    std::lock_guard lk(m_);
    std::vector<std::string> out;
    for (const auto& [id, s] : signs_) out.push_back(s.dest);
    return out;
}

void TSignWatch::scan_reply(const json& info, qint64 now_ms) {
    const std::string id = js_str(info, "id_dev");
    auto it = signs_.find(id);
    // An answer naming a sign from another address proves nothing about it.
    if (it == signs_.end() || it->second.ip != js_str(info, "param")) return;
    TSignState& s = it->second;
    s.heard_ms = now_ms;
    const std::string model = js_str(info, "model"), version = js_str(info, "version");
    if (!version.empty() && version != s.version)
        db_.exec(QStringLiteral("UPDATE devices SET version = ? WHERE id = ?"), {QString::fromStdString(version), QString::fromStdString(id)});
    if (!model.empty()) s.model = model;
    if (!version.empty()) s.version = version;
    if (!s.online) change(id, s, true);
}

void TSignWatch::heard(const std::string& devid, qint64 now_ms) {
    auto it = signs_.find(devid);
    if (it == signs_.end()) return;
    it->second.heard_ms = now_ms;
    if (!it->second.online) change(devid, it->second, true);
}

void TSignWatch::sweep(qint64 now_ms, qint64 silence_ms) {
    for (auto& [id, s] : signs_) {
        // A sign not heard this run counts from the run's first sweep.
        if (s.heard_ms == 0) s.heard_ms = now_ms;
        if (s.online && now_ms - s.heard_ms > silence_ms) change(id, s, false);
    }
}

void TSignWatch::change(const std::string& devid, TSignState& s, bool online) {
    s.online = online;
    const QString id = QString::fromStdString(devid);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (!record_state(db_, id, online, s.address, now))
        std::fprintf(stderr, "signdesk-server: cannot store the state of %s: %s\n", qPrintable(id), qPrintable(db_.last_error()));
    auto r = db_.rows(QStringLiteral("SELECT on_ts, off_ts FROM dev_state WHERE devid = ?"), {id});
    const qint64 on = r && !r->values.empty() ? r->values[0][0].toLongLong() : 0;
    const qint64 off = r && !r->values.empty() ? r->values[0][1].toLongLong() : 0;
    json msg = json::object();
    msg["ids_dev"] = devid;
    msg["status"] = online ? "online" : "offline";
    msg["type"] = s.model;
    msg["ver"] = s.version;
    msg["on_date"] = date_text(on).toStdString();
    msg["off_date"] = online ? std::string() : date_text(off).toStdString();
    if (on_change_) on_change_(id, online, msg);
}

}  // namespace sd::srv
