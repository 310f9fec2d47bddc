/*
 * Reads, fills in and validates the relay's settings file, and keeps the users' password digests
 * in the same file. load_config starts from the caller's TRelayConfig as defaults, writes every
 * default into a file that has no relay section yet, then overlays each key that is present;
 * check_config then tests the merged result. user_digest and set_user each load the file afresh,
 * so a user added by set_user is visible to the next login without a restart.
 */
#include "tools/signdesk-relay/relay_config.h"

#include "base/codepage.h"
#include "base/md5.h"
#include "base/settings.h"

#include <QHostAddress>

namespace sd::relay {

namespace {
// Section holding the server settings; kUsers holds one key per user name with the password digest
// as its value.
const QString kRelay = QStringLiteral("relay");
const QString kUsers = QStringLiteral("users");

// Splits on commas and drops empty pieces, then trims each piece; "a, ,b" keeps a blank middle
// entry, which check_config rejects as not IPv4.
std::vector<std::string> split_targets(const QString& text) {
    std::vector<std::string> out;
    for (const QString& t : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.push_back(t.trimmed().toStdString());
    return out;
}
}  // namespace

QString config_path(const QString& dir) { return dir + QStringLiteral("/relay.ini"); }

// The values already in cfg act as defaults, so the caller can set them first; on success every
// field is either read from the file or left as it came in.
bool load_config(const QString& dir, TRelayConfig& cfg, QString& error) {
    TSettings s;
    if (!s.load(config_path(dir))) {
        error = QStringLiteral("cannot read %1").arg(config_path(dir));
        return false;
    }
    // A new file gets every key with its default, so an operator sees what can be set.
    if (!s.has_section(kRelay)) {
        // Autosave is off so all the defaults reach the disk in the single save below rather than
        // one write per key.
        s.set_autosave(false);
        s.write_string(kRelay, QStringLiteral("listen"), cfg.listen);
        s.write_int(kRelay, QStringLiteral("port"), cfg.port);
        s.write_string(kRelay, QStringLiteral("local"),
                       QStringLiteral("%1:%2").arg(QString::fromStdString(cfg.ip_local)).arg(cfg.port_local));
        s.write_int(kRelay, QStringLiteral("port_dev"), cfg.port_dev);
        // Only the first default target is written, as a single address.
        s.write_string(kRelay, QStringLiteral("targets"), QString::fromStdString(cfg.targets.front()));
        s.write_string(kRelay, QStringLiteral("protocol"), QString::fromStdString(cfg.protocol));
        s.write_int(kRelay, QStringLiteral("scan_s"), cfg.scan_s);
        s.write_int(kRelay, QStringLiteral("offline_s"), cfg.offline_s);
        s.write_int(kRelay, QStringLiteral("time_out_ms"), cfg.time_out_ms);
        // Stored in whole MiB: the default 64 << 20 bytes is written as 64.
        s.write_int(kRelay, QStringLiteral("max_doc_mb"), int(cfg.max_doc >> 20));
        s.write_bool(kRelay, QStringLiteral("anonymous"), cfg.anonymous);
        if (!s.save()) {
            error = QStringLiteral("cannot write %1").arg(config_path(dir));
            return false;
        }
    }
    cfg.listen = s.read_string(kRelay, QStringLiteral("listen"), cfg.listen);
    cfg.port = s.read_int(kRelay, QStringLiteral("port"), cfg.port);
    // "local" is "address:port"; an absent or empty value keeps both ip_local and port_local as
    // they were.
    const QString local = s.read_string(kRelay, QStringLiteral("local"));
    if (!local.isEmpty()) {
        const qsizetype colon = local.indexOf(QLatin1Char(':'));
        cfg.ip_local = (colon < 0 ? local : local.left(colon)).toStdString();
        if (colon >= 0) cfg.port_local = local.mid(colon + 1).toInt();
    }
    cfg.port_dev = s.read_int(kRelay, QStringLiteral("port_dev"), cfg.port_dev);
    const QString targets = s.read_string(kRelay, QStringLiteral("targets"));
    // An absent or empty key keeps the caller's targets instead of clearing the list.
    if (!targets.isEmpty()) cfg.targets = split_targets(targets);
    cfg.protocol = s.read_string(kRelay, QStringLiteral("protocol"), QString::fromStdString(cfg.protocol)).toStdString();
    cfg.scan_s = s.read_int(kRelay, QStringLiteral("scan_s"), cfg.scan_s);
    cfg.offline_s = s.read_int(kRelay, QStringLiteral("offline_s"), cfg.offline_s);
    cfg.time_out_ms = s.read_int(kRelay, QStringLiteral("time_out_ms"), cfg.time_out_ms);
    // Widened to 64 bits before the shift, so 4096 MB becomes 4294967296 bytes instead of
    // overflowing an int.
    cfg.max_doc = int64_t(s.read_int(kRelay, QStringLiteral("max_doc_mb"), int(cfg.max_doc >> 20))) << 20;
    cfg.anonymous = s.read_bool(kRelay, QStringLiteral("anonymous"), cfg.anonymous);
    return true;
}

// Tests in a fixed order and reports only the first failure found; true only when error is still
// empty at the end.
bool check_config(const TRelayConfig& cfg, QString& error) {
    auto ipv4 = [](const std::string& text) {
        QHostAddress a;
        // Accepts only text that parses as an IPv4 address, so hostnames and IPv6 addresses are
        // refused.
        return a.setAddress(QString::fromStdString(text)) && a.protocol() == QAbstractSocket::IPv4Protocol;
    };
    // Port 0 is accepted for port and port_local, while port_dev needs at least 1.
    if (QHostAddress(cfg.listen).isNull()) error = QStringLiteral("listen: not an address: %1").arg(cfg.listen);
    else if (cfg.port < 0 || cfg.port > 65535) error = QStringLiteral("port: out of range: %1").arg(cfg.port);
    else if (!ipv4(cfg.ip_local)) error = QStringLiteral("local: not an IPv4 address");
    else if (cfg.port_local < 0 || cfg.port_local > 65535) error = QStringLiteral("local: bad port");
    else if (cfg.port_dev < 1 || cfg.port_dev > 65535) error = QStringLiteral("port_dev: out of range");
    else if (cfg.protocol != "tlv" && cfg.protocol != "binary") error = QStringLiteral("protocol: tlv or binary");
    else if (cfg.scan_s < 1 || cfg.offline_s < 1) error = QStringLiteral("scan_s and offline_s: at least 1");
    else if (cfg.time_out_ms < 20) error = QStringLiteral("time_out_ms: at least 20");
    else if (cfg.max_doc < 1024) error = QStringLiteral("max_doc_mb: at least 1");
    else if (cfg.targets.empty()) error = QStringLiteral("targets: none");
    // Each target is tested only while no earlier check has failed, so the first bad target is the
    // one named.
    for (const std::string& t : cfg.targets)
        if (error.isEmpty() && !ipv4(t)) error = QStringLiteral("targets: not an IPv4 address: %1").arg(QString::fromStdString(t));
    return error.isEmpty();
}

// Returns "" for an empty or invalid name, an unreadable file or an unknown user; the stored
// digest is trimmed and lowercased to match the lowercase comparison in the login check.
std::string user_digest(const QString& dir, const QString& user) {
    if (user.isEmpty() || !TSettings::valid_name(user)) return {};
    TSettings s;
    if (!s.load(config_path(dir))) return {};
    return s.read_string(kUsers, user).trimmed().toLower().toStdString();
}

// Adds the user or replaces the digest of an existing one; the name is checked before the file is
// touched.
bool set_user(const QString& dir, const QString& user, const QString& password, QString& error) {
    if (user.isEmpty() || !TSettings::valid_name(user)) {
        error = QStringLiteral("a user name must not be empty or hold line breaks, '=' or brackets");
        return false;
    }
    TSettings s;
    if (!s.load(config_path(dir))) {
        error = QStringLiteral("cannot read %1").arg(config_path(dir));
        return false;
    }
    // The program hashes the password's bytes in the system code page.
    if (!s.write_string(kUsers, user, QString::fromStdString(md5_hex(to_codepage(password))))) {
        error = QStringLiteral("cannot write %1").arg(config_path(dir));
        return false;
    }
    return true;
}

}  // namespace sd::relay
