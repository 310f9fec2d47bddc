#pragma once
// UDP link on the local network. The socket lives on the link's own thread;
// sends are handed to it with their destination. Task frames go only to a
// single unicast address unless the operator turned broadcast mode on; scans
// may broadcast.

#include "device/transport/link.h"

#include <QByteArray>
#include <QHostAddress>
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class QUdpSocket;

namespace sd {

class TLED_Trans_udp : public TLED_Trans {
public:
    TLED_Trans_udp();
    ~TLED_Trans_udp() override;

    // Only hands the datagram over to the link's thread: never waits, so any
    // thread may send (a scan from the user-interface thread, say).
    bool send_data_to(const std::string& dest, const TBytes& data, TSendKind kind) override;
    // The device IP of the destination; "*" for a broadcast destination in
    // broadcast mode (replies then match by device id only); "" when unusable.
    std::string source_of(const std::string& dest) const override;

    // Broadcast mode: task frames may go to a broadcast address.
    void set_broadcast_mode(bool on) { broadcast_mode_ = on; }
    bool broadcast_mode() const { return broadcast_mode_; }
    bool bound() const { return bound_; }
    uint16_t bound_port() const { return bound_port_; }
    int receive_buffer() const { return rcvbuf_; }

    // Destination text ({"ip_dev":..,"port_dev":..}, "a.b.c.d" or
    // "a.b.c.d:port") -> address and port (0 = the link's device port).
    static bool parse_dest(const std::string& dest, std::string& ip, uint16_t& port);
    // True for addresses a single device cannot have: any, limited or subnet
    // broadcast, multicast and reserved.
    bool is_broadcast_like(quint32 v) const;

protected:
    void stop_ex() override;
    bool start_ex(const json& params) override;
    void change_param_dest_ex(const json& params) override;
    bool send_data_ex(const TBytes& data) override;

private:
    struct Dest {
        quint32 ip = 0;
        uint16_t port = 0;  // 0 = the link's device port
        bool ok = false;
    };
    // Parsed destination texts, so frequent senders do not parse each time.
    Dest lookup_dest(const std::string& dest) const;
    const std::string& addr_text(quint32 v);  // link thread only

    bool bind_on_thread(const std::string& ip, uint16_t port);
    void read_pending();
    bool send_checked(quint32 ip, uint16_t port, const TBytes& data, TSendKind kind);
    void drain_out();  // link thread: writes every queued datagram

    struct Out {
        quint32 ip;
        uint16_t port;
        QByteArray bytes;
    };
    std::mutex out_m_;
    std::vector<Out> out_;       // datagrams handed over, not yet written
    bool drain_posted_ = false;  // a drain is on its way to the link thread

    QUdpSocket* FUDPServer = nullptr;  // link thread only
    mutable std::mutex m_;
    std::string FIp_send = "255.255.255.255";
    uint16_t FPort_send = 9091;
    std::string FIp_bind;
    uint16_t FPort_bind = 0;
    std::vector<quint32> bcast_;  // local subnet broadcast addresses
    mutable std::mutex cache_m_;
    mutable std::unordered_map<std::string, Dest> dest_cache_;
    std::unordered_map<quint32, std::string> addr_text_;
    std::atomic<bool> bound_{false};
    std::atomic<bool> broadcast_mode_{false};
    std::atomic<uint16_t> bound_port_{0};
    std::atomic<int> rcvbuf_{0};
};

}  // namespace sd
