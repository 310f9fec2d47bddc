#pragma once
// TCP client link to a relay server. Whatever the server sends back is read
// at once so the connection never stalls, and handed to the sink when one is
// set (the core reads the relay's answers), else dropped. A send after
// a disconnect, an error or 60 s without traffic reconnects first.

#include "device/transport/link.h"

#include <atomic>
#include <string>

class QTcpSocket;

namespace sd {

class TLED_Trans_tcp : public TLED_Trans {
public:
    static constexpr uint64_t kIdleReconnectMs = 60000;
    static constexpr int kConnectWaitMs = 1000;

    TLED_Trans_tcp();
    ~TLED_Trans_tcp() override;

    // The destination is ignored: there is one server.
    bool send_data_to(const std::string& dest, const TBytes& data, TSendKind kind) override;
    std::string source_of(const std::string&) const override { return {}; }

    bool connected() const { return connected_; }
    uint64_t connects() const { return connects_; }
    uint64_t drained_bytes() const { return drained_; }

protected:
    void stop_ex() override;
    bool start_ex(const json& params) override;
    bool send_data_ex(const TBytes& data) override;

private:
    bool connect_on_thread();
    void ensure_socket();

    QTcpSocket* Fsckt_clt = nullptr;  // link thread only
    std::string host_;
    uint16_t port_ = 0;
    std::atomic<uint64_t> Ftick{0};
    std::atomic<bool> connected_{false};
    std::atomic<uint64_t> connects_{0};
    std::atomic<uint64_t> drained_{0};
};

}  // namespace sd
