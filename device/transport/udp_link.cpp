/*
 * UDP link whose socket is bound, read and written on the link thread. Destination texts are
 * parsed once and cached. Sends from any thread are queued in out_, and a single posted drain_out
 * writes each burst. Arriving datagrams go to on_data_rev labelled with the sender's address text.
 * start_ex either replaces only the device IP (param_dev) or sets device port, device IP, bind
 * host and bind port, then binds.
 */
#include "device/transport/udp_link.h"

#include "base/log.h"
#include "device/transport/adapters.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <cstdio>

namespace sd {

namespace {
constexpr int kReceiveBuffer = 4 * 1024 * 1024;
}  // namespace

TLED_Trans_udp::TLED_Trans_udp() : TLED_Trans("udp") {
    // The local broadcast list is built once, at construction; entries that fail to parse are
    // skipped.
    for (auto& b : local_broadcasts()) {
        quint32 v;
        if (parse_ipv4(b, v)) bcast_.push_back(v);
    }
}

TLED_Trans_udp::~TLED_Trans_udp() {
    finish_thread([this] { stop_ex(); });
}

bool TLED_Trans_udp::parse_dest(const std::string& dest, std::string& ip, uint16_t& port) {
    port = 0;
    ip.clear();
    if (!dest.empty() && dest.front() == '{') {
        auto j = js_parse(dest);
        if (!j || !j->is_object()) return false;
        ip = js_str(*j, "ip_dev");
        const int64_t p = js_int(*j, "port_dev");
        if (p < 0 || p > 65535) return false;
        port = uint16_t(p);
    } else {
        ip = dest;
        const auto colon = dest.find(':');
        if (colon != std::string::npos) {
            ip = dest.substr(0, colon);
            const std::string ps = dest.substr(colon + 1);
            // At most five digits, with no sign, keeps std::stol from overflowing or throwing;
            // 65536 to 99999 are then refused below.
            if (ps.empty() || ps.size() > 5 || ps.find_first_not_of("0123456789") != std::string::npos) return false;
            const long p = std::stol(ps);
            if (p > 65535) return false;
            port = uint16_t(p);
        }
    }
    quint32 v;
    // Host names are refused; only a dotted IPv4 address passes.
    return parse_ipv4(ip, v);
}

bool TLED_Trans_udp::is_broadcast_like(quint32 v) const {
    if (v == 0 || v == 0xFFFFFFFFu) return true;
    if ((v & 0xF0000000u) == 0xE0000000u) return true;  // multicast
    if ((v & 0xF0000000u) == 0xF0000000u) return true;  // reserved
    if (v == 0x7FFFFFFFu) return true;                   // 127.255.255.255
    for (quint32 b : bcast_)
        if (v == b) return true;
    return false;
}

TLED_Trans_udp::Dest TLED_Trans_udp::lookup_dest(const std::string& dest) const {
    {
        std::lock_guard<std::mutex> g(cache_m_);
        // Failed parses are cached too (ok false), so a bad text is not parsed again.
        auto it = dest_cache_.find(dest);
        if (it != dest_cache_.end()) return it->second;
    }
    // Parsing runs outside the lock, so two threads may parse the same text; emplace keeps
    // whichever entry came first.
    Dest d;
    std::string ip;
    if (parse_dest(dest, ip, d.port)) d.ok = parse_ipv4(ip, d.ip);
    std::lock_guard<std::mutex> g(cache_m_);
    // At 16384 entries the whole cache is dropped rather than evicting single entries.
    if (dest_cache_.size() >= 16384) dest_cache_.clear();
    dest_cache_.emplace(dest, d);
    return d;
}

const std::string& TLED_Trans_udp::addr_text(quint32 v) {
    auto it = addr_text_.find(v);
    if (it != addr_text_.end()) return it->second;
    if (addr_text_.size() >= 16384) addr_text_.clear();
    // The reference stays valid only until the map is next cleared, so callers use it at once.
    return addr_text_.emplace(v, QHostAddress(v).toString().toStdString()).first->second;
}

std::string TLED_Trans_udp::source_of(const std::string& dest) const {
    const Dest d = lookup_dest(dest);
    if (!d.ok) return {};
    // Broadcast destinations give "*" in broadcast mode and "" otherwise.
    if (is_broadcast_like(d.ip)) return broadcast_mode_ ? "*" : "";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (d.ip >> 24) & 255, (d.ip >> 16) & 255, (d.ip >> 8) & 255, d.ip & 255);
    return buf;
}

bool TLED_Trans_udp::start_ex(const json& params) {
    stop_ex();
    std::string ip_bind;
    uint16_t port_bind;
    {
        std::lock_guard<std::mutex> g(m_);
        if (params.is_object() && params.contains("param_dev")) {
            const std::string ip = js_str(params, "param_dev");
            // This form only replaces the device IP; ports and bind settings from an earlier start
            // stay.
            if (ip == "0.0.0.0") return false;
            FIp_send = ip;
        } else {
            if (!params.is_object() || !params.contains("port") || !params.contains("port_dev")) return false;
            const int64_t pd = js_int(params, "port_dev"), pl = js_int(params, "port");
            if (pd < 0 || pd > 65535 || pl < 0 || pl > 65535) return false;
            FPort_send = uint16_t(pd);
            FIp_send = js_str(params, "ip_dev");
            // With no ip_dev the link sends to the limited broadcast address.
            if (FIp_send.empty()) FIp_send = "255.255.255.255";
            FIp_bind = js_str(params, "host");
            FPort_bind = uint16_t(pl);
        }
        // An empty bind host means every local interface.
        if (FIp_bind.empty()) FIp_bind = "0.0.0.0";
        ip_bind = FIp_bind;
        port_bind = FPort_bind;
    }
    return bind_on_thread(ip_bind, port_bind);
}

bool TLED_Trans_udp::bind_on_thread(const std::string& ip, uint16_t port) {
    quint32 v;
    if (!parse_ipv4(ip, v)) {
        log_write("udp start failed!", ip, port, "not an IPv4 address");
        return false;
    }
    // Parenting to the link thread's context ties the socket to that thread.
    auto* sock = new QUdpSocket(link_thread().context());
    // IPv4 only, and the port is ours alone: no other program may read our replies.
    if (!sock->bind(QHostAddress(v), port, QAbstractSocket::DontShareAddress)) {
        log_write("udp start failed!", ip, port, sock->errorString());
        delete sock;
        return false;
    }
    // The system grants what its limit allows (and may report more, for its
    // own bookkeeping).
    sock->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBuffer);
    // The reported value is recorded as it stands; it may differ from the size requested.
    rcvbuf_ = sock->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
    QObject::connect(sock, &QUdpSocket::readyRead, sock, [this] { read_pending(); });
    QObject::connect(sock, &QAbstractSocket::errorOccurred, sock, [sock, ip, port](QAbstractSocket::SocketError) {
        log_write("UDPException:", ip, port, sock->errorString());
    });
    FUDPServer = sock;
    // When port 0 was requested, localPort gives the port the system chose.
    bound_port_ = sock->localPort();
    bound_ = true;
    return true;
}

void TLED_Trans_udp::read_pending() {
    if (!FUDPServer) return;
    while (FUDPServer->hasPendingDatagrams()) {
        QNetworkDatagram d = FUDPServer->receiveDatagram();
        // An invalid datagram ends the loop; the remaining ones wait for the next readyRead.
        if (!d.isValid()) break;
        bool ok = false;
        const quint32 v = d.senderAddress().toIPv4Address(&ok);
        const QByteArray& b = d.data();
        // IPv4 senders use the cached dotted text; other senders use Qt's text form of the
        // address.
        if (ok)
            on_data_rev(TBytes(b.begin(), b.end()), addr_text(v));
        else
            on_data_rev(TBytes(b.begin(), b.end()), d.senderAddress().toString().toStdString());
    }
}

void TLED_Trans_udp::drain_out() {
    std::vector<Out> batch;
    {
        std::lock_guard<std::mutex> g(out_m_);
        // After the swap, clearing drain_posted_ lets the next send post a fresh drain; the writes
        // then run without holding the lock.
        batch.swap(out_);
        drain_posted_ = false;
    }
    // Without a socket the taken batch is discarded.
    if (!FUDPServer) return;
    for (auto& o : batch)
        if (FUDPServer->writeDatagram(o.bytes, QHostAddress(o.ip), o.port) < 0)
            log_write("except udp send_data_pkt:", FUDPServer->errorString());
}

void TLED_Trans_udp::stop_ex() {
    drain_out();  // what was handed over before the stop still goes
    delete FUDPServer;
    FUDPServer = nullptr;
    bound_ = false;
}

void TLED_Trans_udp::change_param_dest_ex(const json& params) {
    if (!params.is_object()) return;
    std::lock_guard<std::mutex> g(m_);
    FIp_send = js_str(params, "ip_dev");
    log_trace("update_param_dest", FIp_send);
    const int64_t p = js_int(params, "port_dev");
    // The port changes only for 1 to 65535; otherwise the previous device port stays.
    if (p > 0 && p <= 65535) FPort_send = uint16_t(p);
}

bool TLED_Trans_udp::send_data_ex(const TBytes& data) {
    std::string ip;
    uint16_t port;
    {
        std::lock_guard<std::mutex> g(m_);
        ip = FIp_send;
        port = FPort_send;
    }
    quint32 v;
    // The device IP is validated on every send, since change_param_dest_ex may have replaced it.
    if (!parse_ipv4(ip, v)) {
        log_write("except udp send_data_pkt:", "bad destination", ip);
        return false;
    }
    return send_checked(v, port, data, TSendKind::task);
}

bool TLED_Trans_udp::send_data_to(const std::string& dest, const TBytes& data, TSendKind kind) {
    const Dest d = lookup_dest(dest);
    if (!d.ok) {
        log_write("except udp send_data_pkt:", "bad destination", dest);
        return false;
    }
    uint16_t port = d.port;
    // Port 0 from the destination means the link's own device port.
    if (port == 0) {
        std::lock_guard<std::mutex> g(m_);
        port = FPort_send;
    }
    return send_checked(d.ip, port, data, kind);
}

bool TLED_Trans_udp::send_checked(quint32 v, uint16_t port, const TBytes& data, TSendKind kind) {
    if (port == 0) {
        log_write("except udp send_data_pkt:", "no device port");
        return false;
    }
    // Only task frames are checked, so scans may still go to broadcast addresses.
    if (kind == TSendKind::task && !broadcast_mode_ && is_broadcast_like(v)) {
        log_write("udp send refused: not a single device address", QHostAddress(v).toString());
        return false;
    }
    if (!bound_) return true;  // not started: nothing goes out
    // Bursts of frames reach the link thread with one wake-up.
    bool post = false;
    {
        std::lock_guard<std::mutex> g(out_m_);
        out_.push_back({v, port, QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()))});
        // Only the first queued datagram since the last drain posts a drain, so a burst of N sends
        // costs one wake-up.
        if (!drain_posted_) post = drain_posted_ = true;
    }
    if (post) link_thread().post([this] { drain_out(); });
    return true;
}

}  // namespace sd
