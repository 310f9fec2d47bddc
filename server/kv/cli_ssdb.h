#pragma once
// Client of the key-value server (batch web tasks as hashes, picture
// resources). One short TCP connection per request; the caller waits for
// the whole reply with events running (user input held back). A failed
// exchange is tried once more. Texts travel in the system code page.

#include "base/bytes.h"
#include "server/kv/ssdb_codec.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sd {

class TCli_ssdb {
public:
    // Kinds of failure of the last request.
    enum Code : uint8_t { err_none = 0, err_connect = 1, err_send = 2, err_reply = 3, err_server = 255 };

    TCli_ssdb() = default;

    // Only records the address: connections are made per request.
    void connect(const QString& ip, uint16_t port);
    QString ip() const { return FIp; }
    uint16_t port() const { return Fport; }

    bool hexist(const QString& name, const QString& key);
    bool hclear(const QString& name);
    // Key i goes with block i of vals (a packet list with 2-byte lengths).
    bool multi_hset(const QString& name, const QStringList& keys, const TBytes& vals);
    bool kexist(const QString& key);
    TBytes kget(const QString& key);
    TBytes hget(const QString& name, const QString& key);
    // Every key and value of a hash; empty when it has none or on failure.
    std::vector<std::pair<QString, TBytes>> hgetall(const QString& name);

    uint8_t get_code_err() const { return FCode_err; }
    // The reply's status block ("fail" before a reply) and error text.
    const std::string& state() const { return FState; }
    const std::string& error() const { return FError; }

    // Waits, for tests and slow sites.
    int connect_timeout_ms = 3000;
    int reply_timeout_ms = 30000;
    size_t reply_cap = kSsdbReplyCap;

private:
    // Sends one request (tried once more after a failure); true when a
    // reply came back, whatever its status.
    bool send_data(const std::vector<std::string>& blocks);
    bool exchange(const std::string& request);
    bool status_ok() const { return FState == "ok"; }
    TBytes value(size_t i) const;

    QString FIp = QStringLiteral("127.0.0.1");
    uint16_t Fport = 8888;
    TSsdbParser FParser;
    std::string FState = "fail";
    std::string FError;
    uint8_t FCode_err = err_none;
};

}  // namespace sd
