// What the local proxy reads from its clients: any bytes as a request head,
// as form fields and as an API path. A complete head stays the same with more
// bytes behind it and is incomplete one byte short; form fields joined again
// hold the same fields; an accepted path never climbs out of the base URL.

#include "server/http/http_request.h"

#include <QStringList>

#include <cstdlib>

using namespace sd;

namespace {

void check_head(QByteArrayView in) {
    THttpHeadLimits limits;
    limits.head_cap = 4096;
    limits.body_cap = 1 << 20;
    const THttpHead h = parse_http_head(in, limits);
    if (h.parse == THttpHead::Parse::bad && (h.status < 400 || h.status > 505 || h.error.isEmpty())) std::abort();
    if (h.parse != THttpHead::Parse::complete) return;
    if (h.head_size <= 0 || h.head_size > in.size() || h.head_size > limits.head_cap) std::abort();
    if (h.content_length < 0 || h.content_length > limits.body_cap) std::abort();
    if (!h.target.startsWith('/') || h.path().contains('?')) std::abort();
    const THttpHead shorter = parse_http_head(in.first(h.head_size - 1), limits);
    if (shorter.parse != THttpHead::Parse::incomplete) std::abort();
    QByteArray longer = in.first(h.head_size).toByteArray();
    longer += "GET / HTTP/1.1\r\n\r\n";
    const THttpHead again = parse_http_head(longer, limits);
    if (again.parse != THttpHead::Parse::complete || again.head_size != h.head_size || again.target != h.target ||
        again.headers != h.headers || again.content_length != h.content_length)
        std::abort();
    (void)h.keep_alive();
    (void)h.websocket_upgrade();
}

void check_form(QByteArrayView in) {
    const auto fields = split_form(in);
    for (const TRawField& f : fields) {
        if (f.raw_name.contains('&') || f.raw_value.contains('&') || f.raw_name.contains('=')) std::abort();
        (void)f.name();
        (void)f.value();
    }
    if (split_form(join_form(fields)).size() != fields.size()) std::abort();
}

void check_path(QByteArrayView in) {
    const QString text = QString::fromUtf8(in);
    const TApiTarget t = check_api_target(text, [](const QString& o) { return o == QLatin1String("http://127.0.0.1:80"); });
    if (!t.ok) {
        if (t.error.isEmpty()) std::abort();
        return;
    }
    if (t.path.isEmpty() || t.path.startsWith(QLatin1Char('/')) || t.path.contains(QLatin1String("//")) ||
        t.path.contains(QLatin1Char('\\')) || t.path.contains(QLatin1Char('%')))
        std::abort();
    for (const QString& seg : t.path.split(QLatin1Char('/')))
        if (seg == QLatin1String("..") || seg == QLatin1String(".")) std::abort();
    if (!t.origin.isEmpty() && t.origin != QLatin1String("http://127.0.0.1:80")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView in(reinterpret_cast<const char*>(data), qsizetype(size));
    check_head(in);
    check_form(in);
    check_path(in);
    return 0;
}
