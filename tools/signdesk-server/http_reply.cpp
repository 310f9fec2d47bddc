#include "tools/signdesk-server/http_reply.h"

#include <zlib.h>

namespace sd::srv {

namespace {
// Replies are large lists of short rows: the fastest level already shrinks
// them several times, and the higher ones cost more than they save on a LAN.
constexpr int kLevel = 1;
}  // namespace

QByteArray deflate_bytes(const QByteArray& data, bool gzip) {
    z_stream z{};
    if (deflateInit2(&z, kLevel, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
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
        body = deflate_bytes(body, gzip);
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
