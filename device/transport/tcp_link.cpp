/*
 * Relay link that holds one TCP client socket, created lazily on first connect. start_ex checks
 * the port and server address and then connects with a blocking wait of at most kConnectWaitMs.
 * send_data_ex reconnects first when the socket is down or when Ftick shows no traffic for longer
 * than kIdleReconnectMs. Everything the server sends is read at once and passed to on_data_rev
 * with the server host as its source.
 */
#include "device/transport/tcp_link.h"

#include "base/log.h"

#include <QTcpSocket>

namespace sd {

TLED_Trans_tcp::TLED_Trans_tcp() : TLED_Trans("relay") {}

TLED_Trans_tcp::~TLED_Trans_tcp() {
    // The socket is deleted inside the closure handed to finish_thread, because only the link
    // thread may touch it.
    finish_thread([this] {
        delete Fsckt_clt;
        Fsckt_clt = nullptr;
    });
}

void TLED_Trans_tcp::ensure_socket() {
    if (Fsckt_clt) return;
    auto* s = new QTcpSocket;
    // Each handler uses the socket itself as its context object, so the connections end when the
    // socket is deleted.
    QObject::connect(s, &QTcpSocket::connected, s, [this] {
        Ftick = now_ms();
        connected_ = true;
    });
    QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
        connected_ = false;
        s->abort();
    });
    QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
        // Read at once so the server never blocks; the answers go to the sink
        // when one is set (the relay login and device list), else nowhere.
        // The time of the traffic is kept before the count grows, so whoever
        // sees the count sees the time too.
        Ftick = now_ms();
        const QByteArray got = s->readAll();
        drained_ += uint64_t(got.size());
        if (!got.isEmpty()) on_data_rev(TBytes(got.begin(), got.end()), host_);
    });
    QObject::connect(s, &QAbstractSocket::errorOccurred, s, [this, s](QAbstractSocket::SocketError e) {
        log_write("----sckt_clt_Error", int(e));
        connected_ = false;
        s->abort();
    });
    Fsckt_clt = s;
}

bool TLED_Trans_tcp::connect_on_thread() {
    ensure_socket();
    // Any earlier or half-open connection is dropped before the new attempt; connects_ counts only
    // the attempts that succeed.
    Fsckt_clt->abort();
    connected_ = false;
    Fsckt_clt->connectToHost(QString::fromStdString(host_), port_);
    if (Fsckt_clt->waitForConnected(kConnectWaitMs)) {
        Ftick = now_ms();
        connected_ = true;
        ++connects_;
        return true;
    }
    Fsckt_clt->abort();
    return false;
}

bool TLED_Trans_tcp::start_ex(const json& params) {
    stop_ex();
    if (!params.is_object() || !params.contains("port") || !params.contains("ip_svr")) return false;
    const int64_t p = js_int(params, "port");
    // Rejecting 0 and anything above 65535 means the uint16_t cast below keeps the value
    // unchanged.
    if (p <= 0 || p > 65535) return false;
    host_ = js_str(params, "ip_svr");
    port_ = uint16_t(p);
    return connect_on_thread();
}

void TLED_Trans_tcp::stop_ex() {
    if (Fsckt_clt) Fsckt_clt->abort();
    connected_ = false;
}

bool TLED_Trans_tcp::send_data_ex(const TBytes& data) {
    if (host_.empty() || port_ == 0) return false;
    const bool up = Fsckt_clt && Fsckt_clt->state() == QAbstractSocket::ConnectedState;
    // An idle connection is renewed even when the socket still reports connected. For example,
    // with Ftick at 10000 and now at 75000, 65000 exceeds 60000, so it reconnects.
    if (!up || now_ms() - Ftick > kIdleReconnectMs) connect_on_thread();
    if (!Fsckt_clt || Fsckt_clt->state() != QAbstractSocket::ConnectedState) return false;
    const qint64 n = Fsckt_clt->write(reinterpret_cast<const char*>(data.data()), qint64(data.size()));
    Fsckt_clt->flush();
    // A short write counts as a failed send.
    return n == qint64(data.size());
}

bool TLED_Trans_tcp::send_data_to(const std::string&, const TBytes& data, TSendKind) { return send_data(data); }

}  // namespace sd
