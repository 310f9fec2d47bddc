#pragma once
// The server side of a small HTTP/1.1 exchange, as the local proxy reads it:
// a request head (request line and headers) checked against caps, the fields
// of a form body or query kept as their raw bytes so they can be passed on
// unchanged, and the check of an API path a client names for the server.
// Nothing here touches a socket: every function works on bytes it is given.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace sd {

struct THttpHeadLimits {
    qsizetype head_cap = 16 * 1024;       // request line and headers together
    qsizetype max_headers = 100;
    qint64 body_cap = 64LL * 1024 * 1024;  // declared Content-Length
};

struct THttpHead {
    enum class Parse { incomplete, complete, bad };
    Parse parse = Parse::incomplete;
    // When bad: the HTTP status to answer (400, 413, 431, 501, 505) and why.
    int status = 0;
    QString error;

    QByteArray method;   // as sent ("GET", "POST")
    QByteArray target;   // request target ("/trans_https?url=...")
    QByteArray version;  // "HTTP/1.1" or "HTTP/1.0"
    std::vector<std::pair<QByteArray, QByteArray>> headers;  // names as sent, values trimmed
    qsizetype head_size = 0;  // bytes of the head, its closing blank line included
    qint64 content_length = 0;

    // The first value of a header (name compared without regard to case); empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool has_header(QByteArrayView name) const;
    // Path of the target without its query, and the query without '?'.
    QByteArray path() const;
    QByteArray query() const;
    // HTTP/1.1 without "Connection: close", or HTTP/1.0 with "keep-alive".
    bool keep_alive() const;
    // A websocket upgrade request (GET, "Upgrade: websocket", Connection naming upgrade).
    bool websocket_upgrade() const;
};

// Reads the head at the start of data. incomplete while its blank line has not
// arrived (and the cap is not reached); bad with a status for anything that is
// not a plain origin-form request: a line or header that breaks the grammar, a
// cap passed, chunked or other transfer codings, a bad or repeated length.
THttpHead parse_http_head(QByteArrayView data, const THttpHeadLimits& limits = {});

// One field of a form body or query: name and value as sent, and decoded
// ("+" a blank, %XX a byte, UTF-8).
struct TRawField {
    QByteArray raw_name, raw_value;
    QString name() const;
    QString value() const;
};

// "a=1&b=x+y" -> its fields in order; empty parts are skipped.
std::vector<TRawField> split_form(QByteArrayView body);
// The fields joined again with '&', each exactly as it was sent.
QByteArray join_form(const std::vector<TRawField>& fields);
// "+" a blank, %XX a byte, then UTF-8; a '%' not followed by two hex digits stays.
QString form_decode(QByteArrayView raw);

// An API path named by a client, checked before it is joined to the server's
// base URL: a relative path of plain segments with an optional query. Refused:
// empty or very long texts, a scheme ("http:", "file:"), "//" anywhere, "."
// or ".." segments, backslashes, '#', control characters and line breaks, a
// '%' that does not start an escape, escapes that make '/', '%' or a "..".
// Blanks and other characters are kept and encoded when the URL is built.
// One leading '/' is dropped. An absolute http(s) URL is taken only when
// allowed_origin accepts its "scheme://host[:port]" (lower-cased), and then
// its own path must pass the same checks.
struct TApiTarget {
    bool ok = false;
    QString error;
    QString origin;  // "scheme://host[:port]" of an accepted absolute URL; empty for a relative path
    QString path;    // without a leading '/'
    QString query;   // without '?'; empty when none
};
TApiTarget check_api_target(const QString& text, const std::function<bool(const QString&)>& allowed_origin = {});

}  // namespace sd
