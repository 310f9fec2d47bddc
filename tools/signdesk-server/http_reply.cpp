#include "tools/signdesk-server/http_reply.h"

#include <QTcpSocket>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <zlib.h>

namespace sd::srv {

namespace {
// Replies are large lists of short rows: the fastest level already shrinks
// them several times, and the higher ones cost more than they save on a LAN.
constexpr int kLevel = 1;
// To a peer on this machine bytes cost nothing: a large reply goes in stored
// blocks (still a gzip or zlib stream), sparing both sides the work. Past a
// few megabytes it is compressed all the same, to stay well inside what
// clients take as sent (16 MB for the program's).
constexpr qsizetype kStoreAbove = 64 * 1024;
constexpr qsizetype kStoreUpTo = 8 * 1024 * 1024;
}  // namespace

void TLowDelayServer::incomingConnection(qintptr fd) {
    auto* s = new QTcpSocket(this);
    if (!s->setSocketDescriptor(fd)) {
        delete s;
        return;
    }
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A request whose body follows its head in a second packet waits for our
    // acknowledgement of the head when the client holds small packets back:
    // acknowledge at once (Linux leaves this mode by itself, so again on every read).
    auto quick = [s] {
        const int on = 1;
        setsockopt(int(s->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    };
    quick();
    connect(s, &QTcpSocket::readyRead, s, quick);
    addPendingConnection(s);
}

QByteArray deflate_bytes(const QByteArray& data, bool gzip, bool store) {
    z_stream z{};
    if (deflateInit2(&z, store ? Z_NO_COMPRESSION : kLevel, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    out.resize(qsizetype(deflateBound(&z, uLong(data.size()))) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const qsizetype produced = qsizetype(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return {};
    out.resize(produced);
    return out;
}

QByteArray header(const QHttpServerRequest& req, const QByteArray& name) {
    for (const auto& [k, v] : req.headers())
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

bool same_text(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char d = 0;
    for (size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
    return d == 0;
}

bool basic_credentials(const QHttpServerRequest& req, QString& user, QString& pwd) {
    const QByteArray h = header(req, "Authorization").trimmed();
    if (!h.left(6).toLower().startsWith("basic ")) return false;
    const auto decoded = QByteArray::fromBase64Encoding(h.mid(6).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return false;
    const qsizetype colon = decoded.decoded.indexOf(':');
    if (colon < 0) return false;
    user = QString::fromUtf8(decoded.decoded.left(colon));
    pwd = QString::fromUtf8(decoded.decoded.mid(colon + 1));
    return true;
}

namespace {

QHttpServerResponse reply_of(const QHttpServerRequest& req, QByteArray body, QHttpServerResponse::StatusCode status,
                             bool always_compress) {
    const bool gzip = header(req, "Accept-Encoding").toLower().contains("gzip");
    QByteArray encoding;
    if (gzip || always_compress) {
        const bool store = body.size() > kStoreAbove && body.size() <= kStoreUpTo && req.remoteAddress().isLoopback();
        body = deflate_bytes(body, gzip, store);
        encoding = gzip ? QByteArrayLiteral("gzip") : QByteArrayLiteral("deflate");
    }
    QHttpServerResponse r(QByteArrayLiteral("application/json; charset=utf-8"), body, status);
    if (!encoding.isEmpty()) r.setHeader("Content-Encoding", encoding);
    return r;
}

}  // namespace

QHttpServerResponse compressed_reply(const QHttpServerRequest& req, const std::string& text,
                                     QHttpServerResponse::StatusCode status) {
    return reply_of(req, QByteArray::fromRawData(text.data(), qsizetype(text.size())), status, true);
}

QHttpServerResponse json_reply(const QHttpServerRequest& req, const json& doc, QHttpServerResponse::StatusCode status,
                               bool always_compress) {
    return reply_of(req, QByteArray::fromStdString(js_dump(doc)), status, always_compress);
}

}  // namespace sd::srv
