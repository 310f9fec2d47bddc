/*
 * Runs SSDB-style key-value commands against the server database's kv table and serves them over
 * TCP. Plain keys and hash fields share that one table and are told apart by hname. On each
 * connection's readyRead, the bytes go to that socket's own parser, each complete request goes
 * through kv_execute, and the replies are written in arrival order. The first block of every reply
 * is a status: ok, not_found, client_error or error.
 */
#include "tools/signdesk-server/kv_server.h"

#include <QTcpSocket>

namespace sd::srv {

namespace {

// Plain keys live under this hash name, which no hash can have.
const QString kPlain = QStringLiteral("");

// With no values this is the bare "ok" status; hgetall starts from it and appends pairs.
TBlocks ok(std::initializer_list<QByteArray> values = {}) {
    TBlocks r{QByteArrayLiteral("ok")};
    r.insert(r.end(), values.begin(), values.end());
    return r;
}
TBlocks client_error(const QString& why) { return {QByteArrayLiteral("client_error"), why.toUtf8()}; }
// Carries whatever text the database's most recent failure left in last_error.
TBlocks server_error(TServerDb& db) { return {QByteArrayLiteral("error"), db.last_error().toUtf8()}; }

// Keys and hash names are bound as text decoded from UTF-8, while values are passed on as
// QByteArray.
QString text(const QByteArray& b) { return QString::fromUtf8(b); }

TBlocks get(TServerDb& db, const QString& hname, const QByteArray& key) {
    // The upsert in put relies on a unique (hname, hkey) key, so at most one row can match and the
    // first row is the value.
    auto r = db.rows(QStringLiteral("SELECT value FROM kv WHERE hname = ? AND hkey = ?"), {hname, text(key)});
    if (!r) return server_error(db);
    if (r->values.empty()) return {QByteArrayLiteral("not_found")};
    return ok({r->values.front().front().toByteArray()});
}

// Answers ok with "1" or "0", never not_found.
TBlocks exists(TServerDb& db, const QString& hname, const QByteArray& key) {
    auto r = db.rows(QStringLiteral("SELECT 1 FROM kv WHERE hname = ? AND hkey = ?"), {hname, text(key)});
    if (!r) return server_error(db);
    return ok({r->values.empty() ? QByteArrayLiteral("0") : QByteArrayLiteral("1")});
}

// A second set of the same key replaces the stored value instead of adding a row; the result is
// only exec's success flag.
bool put(TServerDb& db, const QString& hname, const QByteArray& key, const QByteArray& value) {
    return db.exec(QStringLiteral("INSERT INTO kv (hname, hkey, value) VALUES (?, ?, ?) "
                                  "ON CONFLICT (hname, hkey) DO UPDATE SET value = excluded.value"),
                   {hname, text(key), value});
}

}  // namespace

// Commands match case-insensitively, so "GET" and "get" are the same. The argument counts include
// the command block itself.
TBlocks kv_execute(TServerDb& db, const TBlocks& req) {
    if (req.empty()) return client_error(QStringLiteral("empty request"));
    const QByteArray cmd = req[0].toLower();
    const size_t n = req.size();
    auto arity = [&](size_t want) { return n == want; };
    auto bad_args = [&] { return client_error(QStringLiteral("wrong number of arguments for %1").arg(text(cmd))); };
    // Hash names must not be empty: the empty name holds the plain keys.
    auto hash_name = [&](QString& out) {
        out = text(req[1]);
        return !out.isEmpty();
    };
    QString h;
    // For example, ["get","k"] has n = 2 and runs; ["get"] or ["get","a","b"] gets the
    // wrong-number reply.
    if (cmd == "get") return arity(2) ? get(db, kPlain, req[1]) : bad_args();
    if (cmd == "exists") return arity(2) ? exists(db, kPlain, req[1]) : bad_args();
    if (cmd == "set") {
        if (!arity(3)) return bad_args();
        return put(db, kPlain, req[1], req[2]) ? ok({QByteArrayLiteral("1")}) : server_error(db);
    }
    if (cmd == "del") {
        if (!arity(2)) return bad_args();
        // Replies "1" even when no row existed, since only the statement's success is checked.
        return db.exec(QStringLiteral("DELETE FROM kv WHERE hname = ? AND hkey = ?"), {kPlain, text(req[1])})
                   ? ok({QByteArrayLiteral("1")})
                   : server_error(db);
    }
    if (cmd == "hget" || cmd == "hexists" || cmd == "hset" || cmd == "hclear" || cmd == "multi_hset" ||
        cmd == "hgetall") {
        // The name is checked before the arity, so a bare ["hget"] is told a hash name is needed,
        // not the wrong number of arguments.
        if (n < 2 || !hash_name(h)) return client_error(QStringLiteral("a hash name is needed"));
    }
    if (cmd == "hget") return arity(3) ? get(db, h, req[2]) : bad_args();
    if (cmd == "hexists") return arity(3) ? exists(db, h, req[2]) : bad_args();
    if (cmd == "hset") {
        if (!arity(4)) return bad_args();
        return put(db, h, req[2], req[3]) ? ok({QByteArrayLiteral("1")}) : server_error(db);
    }
    if (cmd == "hclear") {
        if (!arity(2)) return bad_args();
        // The count is read before the delete, because the delete only reports success.
        const qint64 count = db.value(QStringLiteral("SELECT COUNT(*) FROM kv WHERE hname = ?"), {h}).toLongLong();
        if (!db.exec(QStringLiteral("DELETE FROM kv WHERE hname = ?"), {h})) return server_error(db);
        return ok({QByteArray::number(count)});
    }
    if (cmd == "multi_hset") {
        // The hash name must be followed by whole key/value pairs, at least one:
        // ["multi_hset","h","a","1","b","2"] has n = 6, so two pairs and the reply "2".
        if (n < 4 || (n - 2) % 2 != 0) return bad_args();
        // The lambda returns false at the first failed put, which ends the loop and makes the
        // reply a server error.
        const bool stored = db.transaction([&] {
            for (size_t i = 2; i + 1 < n; i += 2)
                if (!put(db, h, req[i], req[i + 1])) return false;
            return true;
        });
        return stored ? ok({QByteArray::number(qint64((n - 2) / 2))}) : server_error(db);
    }
    if (cmd == "hgetall") {
        if (!arity(2)) return bad_args();
        // The reply is ok, then each key and its value alternately, in key order.
        auto r = db.rows(QStringLiteral("SELECT hkey, value FROM kv WHERE hname = ? ORDER BY hkey"), {h});
        if (!r) return server_error(db);
        TBlocks out = ok();
        for (const auto& row : r->values) {
            out.push_back(row[0].toString().toUtf8());
            out.push_back(row[1].toByteArray());
        }
        return out;
    }
    // At most 64 bytes of the unknown name are echoed back.
    return client_error(QStringLiteral("Unknown Command: %1").arg(text(cmd.left(64))));
}

TKvServer::TKvServer(TServerDb& db, QObject* parent) : QObject(parent), db_(db) {
    connect(&server_, &QTcpServer::newConnection, this, &TKvServer::on_connection);
}

bool TKvServer::listen(const QHostAddress& addr, quint16 port, QString& error) {
    if (server_.listen(addr, port)) return true;
    error = QStringLiteral("key-value store: cannot listen on %1:%2: %3").arg(addr.toString()).arg(port).arg(server_.errorString());
    return false;
}

// One newConnection signal can stand for several sockets, so the loop drains them all.
void TKvServer::on_connection() {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        // Each socket has its own parser, so partial requests from different clients never mix.
        parsers_[s] = std::make_unique<TSsdbRequestParser>();
        connect(s, &QTcpSocket::readyRead, this, [this, s] { on_read(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            parsers_.erase(s);
            // The socket is deleted later, since this runs inside one of its own signals.
            s->deleteLater();
        });
    }
}

void TKvServer::on_read(QTcpSocket* s) {
    auto it = parsers_.find(s);
    // A read that arrives after the disconnect handler erased the parser is ignored.
    if (it == parsers_.end()) return;
    TSsdbRequestParser& p = *it->second;
    p.feed(s->readAll());
    while (auto req = p.next()) s->write(ssdb_reply(kv_execute(db_, *req)));
    // Complete requests before the malformed part have already been answered above; the parser has
    // dropped its buffer.
    if (p.failed()) {
        s->write(ssdb_reply({QByteArrayLiteral("client_error"), p.error().toUtf8()}));
        // Qt closes only after the pending error reply has been written.
        s->disconnectFromHost();
    }
}

}  // namespace sd::srv
