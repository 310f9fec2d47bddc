/*
 * Builds form and JSON requests and runs them through one QNetworkAccessManager. send() attaches
 * length, size and deadline checks that abort the reply through a shared cut-off record, and
 * finish_reply() turns the finished reply into a THttpReply, inflating within a cap. exec() wraps
 * send() in a TEventWait. Every handler uses context_ as its context object, so deleting context_
 * first disconnects them before the manager aborts what is open.
 */
#include "server/http/http_client.h"

#include "base/blob.h"
#include "server/http/event_wait.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace sd {

// Works byte by byte on the UTF-8, so é (bytes 0xC3 0xA9) becomes %c3%a9.
std::string form_encode_text(std::string_view utf8) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto c = uint8_t(ch);
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::string_view("!$'()*-.@_").find(char(c)) != std::string_view::npos;
        if (keep) {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// No fields give an empty body; an empty name or value still writes its '='.
QByteArray form_encode(const TFormFields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        out += form_encode_text(name);
        out += '=';
        out += form_encode_text(value);
    }
    return QByteArray::fromStdString(out);
}

THttpRequest THttpRequest::form(const QUrl& url, const TFormFields& fields) {
    THttpRequest r;
    r.url = url;
    r.method = post;
    r.body = form_encode(fields);
    r.content_type = "application/x-www-form-urlencoded; charset=UTF-8";
    return r;
}

THttpRequest THttpRequest::json_post(const QUrl& url, const QByteArray& body) {
    THttpRequest r;
    r.url = url;
    r.method = post;
    r.body = body;
    r.content_type = "application/json";
    return r;
}

THttp::THttp() : nam_(std::make_unique<QNetworkAccessManager>()), context_(std::make_unique<QObject>()) {}

THttp::~THttp() {
    // Callbacks die before the manager aborts the open exchanges.
    context_.reset();
    nam_.reset();
}

namespace {

// Why an exchange was cut off by us rather than by the network.
struct TCutOff {
    QString reason;
};

// Causes are checked in a fixed order: our cut-off reason, then the network error, then size, then
// inflating. Status is read first, so it is kept even on failure.
THttpReply finish_reply(QNetworkReply* reply, const THttpRequest& req, const TCutOff& cut) {
    THttpReply r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!cut.reason.isEmpty()) {
        r.error = cut.reason;
        return r;
    }
    if (reply->error() != QNetworkReply::NoError) {
        r.error = reply->errorString();
        return r;
    }
    if (reply->bytesAvailable() > req.cap) {
        r.error = QStringLiteral("reply larger than %1 bytes").arg(req.cap);
        return r;
    }
    QByteArray body = reply->readAll();
    const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    // With always_compressed the body is inflated whatever the headers say; otherwise only when
    // gzip was asked for and the reply says gzip or deflate.
    const bool packed = req.always_compressed || (req.accept_gzip && (coding == "gzip" || coding == "deflate"));
    if (packed) {
        auto plain = inflate_any(reinterpret_cast<const uint8_t*>(body.constData()), size_t(body.size()),
                                 size_t(req.inflated_cap));
        if (!plain) {
            r.error = QStringLiteral("reply does not inflate within %1 bytes").arg(req.inflated_cap);
            return r;
        }
        body = QByteArray(reinterpret_cast<const char*>(plain->data()), qsizetype(plain->size()));
    }
    r.body = std::move(body);
    r.ok = true;
    return r;
}

}  // namespace

void THttp::send(const THttpRequest& req, std::function<void(THttpReply)> done) {
    QNetworkRequest nr(req.url);
    nr.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Set by hand, Qt leaves the body as it came, so inflating is ours and capped.
    nr.setRawHeader("Accept-Encoding", req.accept_gzip ? "gzip" : "identity");
    if (!req.content_type.isEmpty()) nr.setHeader(QNetworkRequest::ContentTypeHeader, req.content_type);
    if (!req.user.isEmpty())
        nr.setRawHeader("Authorization", "Basic " + (req.user + QLatin1Char(':') + req.pwd).toUtf8().toBase64());
    // A zero or negative timeout becomes 1 ms, because 0 would turn Qt's transfer timeout off.
    nr.setTransferTimeout(req.timeout_ms > 0 ? req.timeout_ms : 1);

    QNetworkReply* reply =
        req.method == THttpRequest::get ? nam_->get(nr) : nam_->post(nr, req.body);
    // Shared by every handler of this exchange and alive after send() returns. The first reason
    // set wins and later calls do nothing, so one abort reports one cause.
    auto cut = std::make_shared<TCutOff>();
    const qint64 cap = req.cap;
    auto cut_off = [reply, cut](const QString& why) {
        if (!cut->reason.isEmpty()) return;
        cut->reason = why;
        reply->abort();
    };
    // An announced Content-Length over cap aborts the exchange before the body arrives.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, context_.get(), [reply, cap, cut_off] {
        const QVariant len = reply->header(QNetworkRequest::ContentLengthHeader);
        if (len.isValid() && len.toLongLong() > cap)
            cut_off(QStringLiteral("reply announces %1 bytes, more than %2").arg(len.toLongLong()).arg(cap));
    });
    // Counts bytes as they arrive, so a reply without Content-Length is still cut once it passes
    // cap.
    QObject::connect(reply, &QNetworkReply::downloadProgress, context_.get(), [cap, cut_off](qint64 received, qint64) {
        if (received > cap) cut_off(QStringLiteral("reply larger than %1 bytes").arg(cap));
    });
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    const int timeout_ms = req.timeout_ms;
    QObject::connect(deadline, &QTimer::timeout, context_.get(), [timeout_ms, cut_off] {
        cut_off(QStringLiteral("no complete reply within %1 ms").arg(timeout_ms));
    });
    // A timeout of 0 or less fires on the next pass of the event loop, cutting the exchange off at
    // once.
    deadline->start(req.timeout_ms > 0 ? req.timeout_ms : 0);
    QObject::connect(reply, &QNetworkReply::finished, context_.get(),
                     [reply, req, cut, done = std::move(done)] {
                         THttpReply r = finish_reply(reply, req, *cut);
                         reply->deleteLater();
                         done(std::move(r));
                     });
}

THttpReply THttp::exec(const THttpRequest& req) {
    if (TEventWait::busy()) {
        THttpReply r;
        r.error = QStringLiteral("another request is still waiting");
        return r;
    }
    // Both are held by the callback, since done may run after exec() has returned when the wait
    // timed out.
    auto wait = std::make_shared<TEventWait>();
    auto result = std::make_shared<THttpReply>();
    send(req, [wait, result](THttpReply r) {
        *result = std::move(r);
        wait->quit();
    });
    // The exchange has its own deadline; the wait's is a guard above it.
    if (wait->run(req.timeout_ms + 5000) != TEventWait::done && result->error.isEmpty() && !result->ok)
        result->error = QStringLiteral("no reply within %1 ms").arg(req.timeout_ms);
    return *result;
}

}  // namespace sd
