#pragma once
// Settings of the relay server: "relay.ini" in its data folder, overridden
// by the command line. Users are kept as [users] name = MD5 hex digest of the
// password, never the password itself.

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace sd::relay {

struct TRelayConfig {
    QString listen = QStringLiteral("127.0.0.1");  // where the program connects
    int port = 9590;                               // 0 = any free port
    std::string ip_local = "0.0.0.0";              // UDP link towards the signs
    int port_local = 9001;
    int port_dev = 9090;
    std::vector<std::string> targets{"255.255.255.255"};  // where scans go
    std::string protocol = "tlv";                  // tlv | binary
    int scan_s = 10;                               // scan interval
    int offline_s = 35;                            // silence after which a sign is offline
    int time_out_ms = 3000;                        // wait for each reply of a sign
    int64_t max_doc = 64 << 20;                    // largest document accepted from a client
    bool anonymous = false;                        // true: no login needed
};

// Reads dir/relay.ini (writing the defaults into a new file); false with a
// message when a value is unusable.
bool load_config(const QString& dir, TRelayConfig& cfg, QString& error);

// false with a message when a value (from the file or the command line) is unusable.
bool check_config(const TRelayConfig& cfg, QString& error);

// The digest kept for a user, or "" when the user is unknown.
std::string user_digest(const QString& dir, const QString& user);
// Adds or replaces a user; false with a message.
bool set_user(const QString& dir, const QString& user, const QString& password, QString& error);

// The settings file of the data folder.
QString config_path(const QString& dir);

}  // namespace sd::relay
