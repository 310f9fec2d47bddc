/*
 * Talks to the key-value server one request at a time. Each public call builds its blocks, and
 * send_data encodes them and runs exchange. Exchange opens a fresh TCP connection, waits on events
 * for the connect and then the reply, and leaves the parsed reply in FParser with its status block
 * in FState. Callers read results through value() and FParser.block(), which hold only until the
 * next request resets the parser. The kind of failure goes to FCode_err, and a server's error text
 * to FError.
 */
#include "server/kv/cli_ssdb.h"

#include "base/codepage.h"
#include "base/log.h"
#include "server/http/event_wait.h"

#include <QTcpSocket>
#include <memory>

namespace sd {

void TCli_ssdb::connect(const QString& ip, uint16_t port) {
    FIp = ip;
    Fport = port;
}

// Block 0 is the status, so value i is block i+1; a missing block gives empty bytes because
// block() returns an empty view.
TBytes TCli_ssdb::value(size_t i) const {
    const std::string_view b = FParser.block(i + 1);
    return TBytes(b.begin(), b.end());
}

bool TCli_ssdb::exchange(const std::string& request) {
    // Every exchange starts from a new parser and the "fail" status, so a request that gets no
    // reply leaves nothing of the previous reply behind.
    FParser = TSsdbParser(reply_cap);
    FState = "fail";
    FError.clear();
    FCode_err = err_none;

    bool dropped = false;
    // Points at the wait now running so the socket handlers can end it early; while it is null, a
    // signal only sets the flags.
    TEventWait* current = nullptr;
    // After the flags its handlers touch, so it goes first.
    auto sock = std::make_unique<QTcpSocket>();
    QObject::connect(sock.get(), &QTcpSocket::connected, [&] {
        if (current) current->quit();
    });
    QObject::connect(sock.get(), &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError e) {
        // Not raised further: the wait sees the socket is gone.
        if (e != QAbstractSocket::RemoteHostClosedError) log_write("----TCli_ssdb.SocketError", int(e));
        dropped = true;
        if (current) current->quit();
    });
    QObject::connect(sock.get(), &QTcpSocket::readyRead, [&] {
        // A run ends only when the reply is complete or malformed; partial chunks are fed without
        // waking the wait.
        if (FParser.feed(sock->readAll().toStdString()) != TSsdbParser::waiting && current) current->quit();
    });
    QObject::connect(sock.get(), &QTcpSocket::disconnected, [&] {
        dropped = true;
        if (current) current->quit();
    });

    // Runs one event wait at a time until done() holds or the socket dropped; each run gets the
    // full timeout, and a refused or timed-out run ends the loop with its reason. An empty QString
    // means success.
    auto wait = [&](int timeout_ms, auto done) {
        while (!done() && !dropped) {
            TEventWait w;
            current = &w;
            const TEventWait::Result r = w.run(timeout_ms);
            current = nullptr;
            if (r == TEventWait::refused) return QStringLiteral("another request is waiting");
            if (r == TEventWait::timed_out) return QStringLiteral("time-out");
        }
        // done() is checked once more after a drop, since the reply may have finished just as the
        // peer closed.
        return done() ? QString() : QStringLiteral("connection lost");
    };

    sock->connectToHost(FIp, Fport);
    QString why = wait(connect_timeout_ms, [&] { return sock->state() == QAbstractSocket::ConnectedState; });
    if (!why.isEmpty()) {
        FCode_err = err_connect;
        log_write("conn failed", int(sock->state()), why);
        sock->abort();
        return false;
    }
    // A short write counts as a send failure; the whole request is only sent again by send_data's
    // retry.
    if (sock->write(request.data(), qint64(request.size())) != qint64(request.size())) {
        FCode_err = err_send;
        sock->abort();
        return false;
    }
    why = wait(reply_timeout_ms, [&] {
        // Bytes may still sit in the socket when the peer closes at once.
        if (sock->bytesAvailable() > 0) FParser.feed(sock->readAll().toStdString());
        return FParser.state() != TSsdbParser::waiting;
    });
    sock->abort();
    // For a malformed reply, the parser's error replaces the wait's reason in the log.
    if (FParser.state() == TSsdbParser::malformed) why = QString::fromStdString(FParser.error());
    // A complete reply with no blocks has no status, so it is treated like an incomplete one.
    if (FParser.state() != TSsdbParser::complete || FParser.block_count() == 0) {
        FCode_err = err_reply;
        log_write("ssdb no complete reply:", why.isEmpty() ? QStringLiteral("empty reply") : why);
        return false;
    }
    FState = std::string(FParser.block(0));
    // The error text is taken only for statuses other than ok and not_found that carry a second
    // block; true is still returned because a reply came, and callers judge it with status_ok().
    if (FState != "ok" && FState != "not_found" && FParser.block_count() > 1) {
        FCode_err = err_server;
        FError = std::string(FParser.block(1));
    }
    return true;
}

bool TCli_ssdb::send_data(const std::vector<std::string>& blocks) {
    const std::string request = ssdb_request(blocks);
    // The same encoded bytes are sent again once after a 10 ms event pause; exchange resets the
    // parser, so only the second attempt's result remains.
    if (exchange(request)) return true;
    TEventWait pause;
    pause.run(10);
    return exchange(request);
}

bool TCli_ssdb::hexist(const QString& name, const QString& key) {
    // Block 1 is the first data block, and "1" means present; an error and a "0" both log and
    // return false, so only state() tells them apart.
    if (send_data({"hexists", to_codepage(name), to_codepage(key)}) && status_ok() && FParser.block(1) == "1")
        return true;
    log_write("ssdb failed!: hexists", name, key, FState, FError);
    return false;
}

bool TCli_ssdb::hclear(const QString& name) {
    if (send_data({"hclear", to_codepage(name)}) && status_ok()) return true;
    log_write("ssdb failed!: hclear", name, FState, FError);
    return false;
}

bool TCli_ssdb::multi_hset(const QString& name, const QStringList& keys, const TBytes& vals) {
    std::vector<std::string> blocks = {"multi_hset", to_codepage(name)};
    size_t pos = 0;
    for (const QString& k : keys) {
        blocks.push_back(to_codepage(k));
        blocks.push_back(to_string(next_block(vals, pos)));
    }
    if (send_data(blocks) && status_ok()) return true;
    log_write("ssdb failed!: hset", name, keys.join(QLatin1Char(',')), FState, FError);
    return false;
}

bool TCli_ssdb::kexist(const QString& key) {
    if (send_data({"exists", to_codepage(key)}) && status_ok() && FParser.block(1) == "1") return true;
    log_write("ssdb failed!: kexists", key, FState, FError);
    return false;
}

TBytes TCli_ssdb::kget(const QString& key) {
    if (send_data({"get", to_codepage(key)}) && status_ok()) return value(0);
    log_write("ssdb failed!: hget", key, FState, FError);
    return {};
}

TBytes TCli_ssdb::hget(const QString& name, const QString& key) {
    if (send_data({"hget", to_codepage(name), to_codepage(key)}) && status_ok()) return value(0);
    log_write("ssdb failed!: hget", name, key, FState, FError);
    return {};
}

std::vector<std::pair<QString, TBytes>> TCli_ssdb::hgetall(const QString& name) {
    std::vector<std::pair<QString, TBytes>> out;
    if (!send_data({"hgetall", to_codepage(name)}) || !status_ok()) {
        log_write("ssdb failed!: hgetall", name, FState, FError);
        return out;
    }
    // The reply is the status followed by key/value pairs, and i + 1 < count ensures each key has
    // its value. With the blocks ok,k1,v1,k2,v2 (count 5): i=1 gives (k1,v1), i=3 gives (k2,v2),
    // and i=5 stops.
    for (size_t i = 1; i + 1 < FParser.block_count(); i += 2)
        out.emplace_back(from_codepage(FParser.block(i)), value(i));
    return out;
}

}  // namespace sd
