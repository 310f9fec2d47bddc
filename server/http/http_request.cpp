/*
 * Parses an HTTP/1.0 or 1.1 request head within limits on head size, header count and body length,
 * giving each refusal the status to answer. A head whose end has not arrived returns with parse
 * untouched, so it can be tried again with more bytes. Form bodies are split into raw fields that
 * join back byte for byte and decode leniently. check_api_target vets a path or absolute URL: the
 * caller's test decides on the origin, and the path is decoded and checked segment by segment.
 */
#include "server/http/http_request.h"

#include <QUrl>
#include <optional>

namespace sd {

namespace {

// The token characters of HTTP: letters, digits and the listed punctuation. Any byte from 0x80 up
// is refused.
bool is_tchar(char c) {
    const auto u = uint8_t(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool is_token(QByteArrayView t) {
    if (t.isEmpty()) return false;
    for (char c : t)
        if (!is_tchar(c)) return false;
    return true;
}

// Only blanks and tabs count as white space here; CR and LF stay.
QByteArrayView trim_ows(QByteArrayView v) {
    while (!v.isEmpty() && (v.front() == ' ' || v.front() == '\t')) v = v.sliced(1);
    while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\t')) v.chop(1);
    return v;
}

bool equal_nocase(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() && QByteArrayView(a).compare(b, Qt::CaseInsensitive) == 0;
}

// Comma-separated header value holding token (without regard to case).
bool list_has(QByteArrayView value, QByteArrayView token) {
    // Empty items are passed over. 'close, keep-alive' matches both tokens, but 'closed' does not
    // match 'close'.
    for (QByteArrayView rest = value; !rest.isEmpty();) {
        const qsizetype comma = rest.indexOf(',');
        const QByteArrayView item = trim_ows(comma < 0 ? rest : rest.first(comma));
        if (equal_nocase(item, token)) return true;
        if (comma < 0) break;
        rest = rest.sliced(comma + 1);
    }
    return false;
}

// Keeps what was parsed so far, marks it bad and sets the status to answer (400, 413, 431, 501 or
// 505) with a reason.
THttpHead bad(THttpHead h, int status, const char* why) {
    h.parse = THttpHead::Parse::bad;
    h.status = status;
    h.error = QString::fromLatin1(why);
    return h;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX decoded; nullopt for a '%' without two hex digits.
std::optional<QByteArray> percent_decode_strict(QByteArrayView in) {
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // A '%' needs two more bytes: for '%4' at the end, i + 2 equals the size and the text is
        // refused.
        if (i + 2 >= in.size()) return std::nullopt;
        const int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // A decoded byte may be anything, '/' or NUL included; callers check the text after
        // decoding.
        out += char(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Codes below 0x20, DEL, and any white space other than a plain blank, such as line or paragraph
// separators.
bool control_char(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f || (c.isSpace() && c != QLatin1Char(' ')); }

// Checks the '/'-separated path (one leading '/' dropped) and decodes its
// %XX escapes segment by segment; "" with why set when refused.
QString checked_path(QString text, QString& why) {
    // Only one leading '/' is dropped; a second one is refused just below as '//'.
    if (text.startsWith(QLatin1Char('/'))) text.remove(0, 1);
    if (text.isEmpty()) {
        why = QStringLiteral("empty path");
        return {};
    }
    if (text.startsWith(QLatin1Char('/')) || text.contains(QLatin1String("//"))) {
        why = QStringLiteral("'//' in the path");
        return {};
    }
    QStringList out;
    // Segments are checked after decoding, so '%2e%2e' is refused as '..' and '%2f' as a '/'
    // inside a segment.
    for (const QString& seg : text.split(QLatin1Char('/'))) {
        const auto decoded = percent_decode_strict(seg.toUtf8());
        if (!decoded) {
            why = QStringLiteral("a '%' without two hex digits");
            return {};
        }
        // Bytes that are not UTF-8 become U+FFFD here, which the character check then refuses.
        const QString d = QString::fromUtf8(*decoded);
        if (d == QLatin1String(".") || d == QLatin1String("..")) {
            why = QStringLiteral("'.' or '..' in the path");
            return {};
        }
        for (QChar c : d) {
            if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('?') ||
                c == QLatin1Char('#') || control_char(c) || c == QChar::ReplacementCharacter) {
                why = QStringLiteral("a character a path may not hold");
                return {};
            }
        }
        out << d;
    }
    // The decoded segments joined with '/': '/a%20b/c' gives 'a b/c'.
    return out.join(QLatin1Char('/'));
}

// A query is only checked, not decoded. It must hold well-formed escapes and no '#', '\', blank or
// control character.
bool query_ok(const QString& q) {
    if (!percent_decode_strict(q.toUtf8())) return false;
    for (QChar c : q)
        if (c == QLatin1Char('#') || c == QLatin1Char('\\') || c == QLatin1Char(' ') || control_char(c)) return false;
    return true;
}

}  // namespace

// The first header of that name, in any case. A missing header gives the same empty value as one
// sent empty.
QByteArray THttpHead::header(QByteArrayView name) const {
    for (const auto& [k, v] : headers)
        if (equal_nocase(k, name)) return v;
    return {};
}

bool THttpHead::has_header(QByteArrayView name) const {
    for (const auto& h : headers)
        if (equal_nocase(h.first, name)) return true;
    return false;
}

// The target up to the first '?'. query() returns what follows it, or empty when there is no '?'.
QByteArray THttpHead::path() const {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray THttpHead::query() const {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

// HTTP/1.0 stays open only when Connection lists keep-alive; HTTP/1.1 stays open unless it lists
// close.
bool THttpHead::keep_alive() const {
    const QByteArray c = header("Connection");
    if (version == "HTTP/1.0") return list_has(c, "keep-alive");
    return !list_has(c, "close");
}

// Needs GET, an Upgrade of exactly 'websocket' in any case, and 'upgrade' among the Connection
// tokens.
bool THttpHead::websocket_upgrade() const {
    return method == "GET" && equal_nocase(trim_ows(header("Upgrade")), "websocket") && list_has(header("Connection"), "upgrade");
}

THttpHead parse_http_head(QByteArrayView data, const THttpHeadLimits& limits) {
    THttpHead h;
    const QByteArrayView window = data.first(std::min(data.size(), limits.head_cap));
    qsizetype pos = 0;
    // Blank lines before the request line are skipped.
    while (pos < window.size() && (window[pos] == '\r' || window[pos] == '\n')) ++pos;
    bool request_line = true;
    for (;;) {
        const qsizetype nl = window.indexOf('\n', pos);
        if (nl < 0) {
            // No line end in the window. Once head_cap bytes have arrived the head can never fit,
            // so the answer is 431; otherwise more bytes are needed.
            if (data.size() >= limits.head_cap) return bad(std::move(h), 431, "request head too large");
            return h;  // incomplete
        }
        QByteArrayView line = window.sliced(pos, nl - pos);
        if (line.endsWith('\r')) line.chop(1);
        pos = nl + 1;
        if (request_line) {
            request_line = false;
            const qsizetype sp1 = line.indexOf(' ');
            const qsizetype sp2 = sp1 < 0 ? -1 : line.indexOf(' ', sp1 + 1);
            // Exactly two blanks: 'GET /a HTTP/1.1' splits into method, target and version. A
            // third blank, or a missing one, is refused.
            if (sp1 < 0 || sp2 < 0 || line.indexOf(' ', sp2 + 1) >= 0) return bad(std::move(h), 400, "bad request line");
            const QByteArrayView method = line.first(sp1), target = line.sliced(sp1 + 1, sp2 - sp1 - 1),
                                 version = line.sliced(sp2 + 1);
            if (!is_token(method)) return bad(std::move(h), 400, "bad method");
            // Only targets starting with '/' are taken, so '*' and absolute URLs are refused.
            if (target.isEmpty() || target.front() != '/') return bad(std::move(h), 400, "the target must be a path");
            for (char c : target)
                if (uint8_t(c) <= 0x20 || uint8_t(c) >= 0x7f) return bad(std::move(h), 400, "bad character in the target");
            if (!version.startsWith("HTTP/")) return bad(std::move(h), 400, "bad version");
            if (version != "HTTP/1.1" && version != "HTTP/1.0") return bad(std::move(h), 505, "HTTP/1.0 or 1.1 only");
            h.method = method.toByteArray();
            h.target = target.toByteArray();
            h.version = version.toByteArray();
            continue;
        }
        // The blank line ends the head; pos then points at the first body byte and becomes
        // head_size.
        if (line.isEmpty()) break;
        if (line.front() == ' ' || line.front() == '\t') return bad(std::move(h), 400, "folded header lines are not taken");
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !is_token(line.first(colon))) return bad(std::move(h), 400, "bad header line");
        const QByteArrayView value = trim_ows(line.sliced(colon + 1));
        for (char c : value)
            if ((uint8_t(c) < 0x20 && c != '\t') || uint8_t(c) == 0x7f) return bad(std::move(h), 400, "control character in a header");
        // Checked before adding, so max_headers headers pass and one more is refused.
        if (qsizetype(h.headers.size()) >= limits.max_headers) return bad(std::move(h), 431, "too many headers");
        h.headers.emplace_back(line.first(colon).toByteArray(), value.toByteArray());
    }
    h.head_size = pos;

    // Any Transfer-Encoding is refused, so a body's length comes only from Content-Length.
    if (h.has_header("Transfer-Encoding")) return bad(std::move(h), 501, "transfer codings are not taken");
    bool seen = false;
    for (const auto& [k, v] : h.headers) {
        if (!equal_nocase(k, "Content-Length")) continue;
        // At most 18 digits, so n stays below 10^18 and cannot overflow qint64. A sign or any
        // other non-digit is refused.
        if (v.isEmpty() || v.size() > 18) return bad(std::move(h), 400, "bad Content-Length");
        qint64 n = 0;
        for (char c : v) {
            if (c < '0' || c > '9') return bad(std::move(h), 400, "bad Content-Length");
            n = n * 10 + (c - '0');
        }
        // Repeated Content-Length headers must agree as numbers, so '10' and '010' agree.
        if (seen && n != h.content_length) return bad(std::move(h), 400, "conflicting Content-Length");
        seen = true;
        h.content_length = n;
    }
    if (h.content_length > limits.body_cap) return bad(std::move(h), 413, "request body too large");
    h.parse = THttpHead::Parse::complete;
    return h;
}

// Lenient: '+' becomes a blank, a well-formed %XX is decoded and a stray '%' stays as it is. For
// example, 'a+b%2' gives 'a b%2'.
QString form_decode(QByteArrayView raw) {
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
            out += char(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return QString::fromUtf8(out);
}

QString TRawField::name() const { return form_decode(raw_name); }
QString TRawField::value() const { return form_decode(raw_value); }

// Splits on '&' and then on the first '='. Empty parts are dropped, and a part without '=' gets an
// empty value: 'a=1&&b' gives a=1 and b.
std::vector<TRawField> split_form(QByteArrayView body) {
    std::vector<TRawField> out;
    qsizetype start = 0;
    while (start <= body.size()) {
        qsizetype amp = body.indexOf('&', start);
        if (amp < 0) amp = body.size();
        const QByteArrayView part = body.sliced(start, amp - start);
        if (!part.isEmpty()) {
            const qsizetype eq = part.indexOf('=');
            TRawField f;
            f.raw_name = (eq < 0 ? part : part.first(eq)).toByteArray();
            if (eq >= 0) f.raw_value = part.sliced(eq + 1).toByteArray();
            out.push_back(std::move(f));
        }
        start = amp + 1;
    }
    return out;
}

// Writes the raw bytes back unchanged, always with '=', so a field read from 'b' comes back as
// 'b='.
QByteArray join_form(const std::vector<TRawField>& fields) {
    QByteArray out;
    for (const TRawField& f : fields) {
        if (!out.isEmpty()) out += '&';
        out += f.raw_name;
        out += '=';
        out += f.raw_value;
    }
    return out;
}

// On success, returns the decoded path, the raw query and, for an absolute URL, the lower-cased
// origin. A refusal sets ok false and a reason.
TApiTarget check_api_target(const QString& text, const std::function<bool(const QString&)>& allowed_origin) {
    TApiTarget t;
    auto refuse = [&t](QString why) {
        t.ok = false;
        t.error = std::move(why);
        return t;
    };
    if (text.isEmpty()) return refuse(QStringLiteral("no path"));
    if (text.size() > 2048) return refuse(QStringLiteral("path too long"));
    for (QChar c : text)
        if (control_char(c) || c == QLatin1Char('\\') || c == QLatin1Char('#'))
            return refuse(QStringLiteral("a character a path may not hold"));

    QString rest = text;
    // A scheme: letters, digits, '+', '-', '.' before the first ':', ahead of any '/' or '?'.
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    const qsizetype slash = rest.indexOf(QLatin1Char('/')), quest = rest.indexOf(QLatin1Char('?'));
    // A ':' makes a scheme only when it comes ahead of any '/' or '?', so 'a/b:c' is a path. A
    // leading ':' goes to URL parsing and is refused there.
    const bool has_scheme = colon > 0 && (slash < 0 || colon < slash) && (quest < 0 || colon < quest);
    if (has_scheme || colon == 0) {
        const QUrl u(text, QUrl::StrictMode);
        const QString scheme = u.scheme().toLower();
        if (!u.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || u.host().isEmpty() ||
            !u.userInfo().isEmpty() || !allowed_origin)
            return refuse(QStringLiteral("absolute URLs are not taken"));
        const int port = u.port(scheme == QLatin1String("https") ? 443 : 80);
        const QString origin = QStringLiteral("%1://%2:%3").arg(scheme, u.host().toLower()).arg(port);
        if (!allowed_origin(origin)) return refuse(QStringLiteral("absolute URLs are not taken"));
        // Its path and query as sent, checked as a relative path would be.
        const QString after = text.mid(text.indexOf(QLatin1String("//")) + 2);
        const qsizetype p = after.indexOf(QLatin1Char('/')), q = after.indexOf(QLatin1Char('?'));
        if (p < 0 || (q >= 0 && q < p)) return refuse(QStringLiteral("empty path"));
        rest = after.mid(p);
        t.origin = origin;
    }
    const qsizetype q = rest.indexOf(QLatin1Char('?'));
    const QString path_part = q < 0 ? rest : rest.left(q);
    if (q >= 0) {
        t.query = rest.mid(q + 1);
        if (!query_ok(t.query)) return refuse(QStringLiteral("a character a query may not hold"));
    }
    QString why;
    t.path = checked_path(path_part, why);
    // checked_path gives an empty result only on refusal, since an empty path is itself refused.
    if (t.path.isEmpty()) {
        t.query.clear();
        t.origin.clear();
        return refuse(why);
    }
    t.ok = true;
    return t;
}

}  // namespace sd
