/*
 * Builds and runs weather-service requests. Settings come from the [weather] section, and each
 * request address carries a percent-encoded city and one access key. The key is masked before the
 * address is logged. TQtWeatherHttp adapts THttp to IWeatherHttp with a size cap. TWeatherFetcher
 * tries the keys in order, one request at a time, and drops a reply unless the generation counter
 * still matches the one captured for it. A single-shot deadline ends the whole fetch, and finish()
 * emits the result once per fetch.
 */
#include "server/weather_fetch.h"

#include "base/json.h"
#include "base/log.h"
#include "base/settings.h"
#include "program/model/weather.h"

#include "server/http/http_client.h"

#include <QUrlQuery>

namespace sd {

namespace {

// Number of bytes of a rejected answer that go into the log line.
constexpr int kLoggedAnswer = 300;

}  // namespace

TWeatherSettings load_weather_settings(const TSettings& ini) {
    TWeatherSettings s;
    const QString section = QStringLiteral("weather");
    s.url = ini.read_string(section, QStringLiteral("url"), QString()).trimmed();
    // The keys are read in the order ak1, then ak2, and empty values are skipped. So keys holds
    // zero, one or two entries, in the order they are tried.
    for (const char* key : {"ak1", "ak2"}) {
        const QString v = ini.read_string(section, QString::fromLatin1(key), QString()).trimmed();
        if (!v.isEmpty()) s.keys << v;
    }
    s.update_url = ini.read_string(section, QStringLiteral("update_url"), QString()).trimmed();
    return s;
}

QUrl weather_url(const TWeatherSettings& s, const QString& city, const QString& key) {
    QString base = s.url;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    QUrl url(base + QStringLiteral("/telematics/v3/weather"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("location"), QString::fromLatin1(QUrl::toPercentEncoding(city)));
    q.addQueryItem(QStringLiteral("output"), QStringLiteral("json"));
    q.addQueryItem(QStringLiteral("ak"), QString::fromLatin1(QUrl::toPercentEncoding(key)));
    url.setQuery(q);
    return url;
}

// Only the "ak" items are replaced, by a single "***". An address without "ak" comes back with its
// query unchanged.
QString weather_url_for_log(const QUrl& url) {
    QUrl copy(url);
    QUrlQuery q(copy);
    if (q.hasQueryItem(QStringLiteral("ak"))) {
        q.removeAllQueryItems(QStringLiteral("ak"));
        q.addQueryItem(QStringLiteral("ak"), QStringLiteral("***"));
    }
    copy.setQuery(q);
    return copy.toString();
}

// --- QtNetwork client ---------------------------------------------------------

TQtWeatherHttp::TQtWeatherHttp(qint64 cap) : cap_(cap), http_(std::make_unique<THttp>()) {}

TQtWeatherHttp::~TQtWeatherHttp() = default;

void TQtWeatherHttp::get(const QUrl& url, int timeout_ms,
                         std::function<void(bool ok, const QByteArray& body)> done) {
    THttpRequest req;
    req.url = url;
    req.timeout_ms = timeout_ms;
    // A peer that sends without end is cut off at the cap.
    req.cap = cap_;
    // The reply is reduced to its ok flag and body; the error text and the rest of the reply are
    // not passed on.
    http_->send(req, [done = std::move(done)](THttpReply r) { done(r.ok, r.body); });
}

// --- fetcher ------------------------------------------------------------------

TWeatherFetcher::TWeatherFetcher(TWeatherSettings settings, IWeatherHttp* http, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), http_(http) {
    // Without an injected client the fetcher makes its own and owns it. http_ points at whichever
    // one is in use.
    if (!http_) {
        own_http_ = std::make_unique<TQtWeatherHttp>();
        http_ = own_http_.get();
    }
    deadline_.setSingleShot(true);
    // When the deadline fires, the fetch fails as a whole even if a key is still being tried.
    // finish() ignores it when no fetch is running.
    connect(&deadline_, &QTimer::timeout, this, [this] { finish(QString::fromLatin1(kWeatherFailed)); });
}

// Bumping generation_ makes any reply that lands during destruction drop out. The client is reset
// here so it goes while every other member is still alive.
TWeatherFetcher::~TWeatherFetcher() {
    ++generation_;
    own_http_.reset();
}

// The generation bump discards replies from an earlier fetch. The deadline starts before the first
// request so it covers every key.
bool TWeatherFetcher::fetch(const QString& city) {
    if (!enabled() || busy_) return false;
    busy_ = true;
    city_ = city;
    ++generation_;
    deadline_.start(settings_.deadline_ms);
    attempt(0);
    return true;
}

// With keys ["a","b"]: attempt(0) uses a, a failure calls attempt(1) with b, and a second failure
// calls attempt(2), which finishes as failed.
void TWeatherFetcher::attempt(int index) {
    if (!busy_) return;
    if (index >= settings_.keys.size()) {
        finish(QString::fromLatin1(kWeatherFailed));
        return;
    }
    const QUrl url = weather_url(settings_, city_, settings_.keys[index]);
    // The callback checks both that the fetcher still exists and that no finish or new fetch has
    // bumped the generation since this request.
    QPointer<TWeatherFetcher> self(this);
    const quint64 gen = generation_;
    http_->get(url, settings_.timeout_ms, [self, gen, index, url](bool ok, const QByteArray& body) {
        if (!self || self->generation_ != gen) return;
        self->on_reply(index, url, ok, body);
    });
}

// A reply counts only when the request succeeded, the body parses as JSON and its "status" is
// "success". The whole body is then emitted as text.
void TWeatherFetcher::on_reply(int index, const QUrl& url, bool ok, const QByteArray& body) {
    if (ok) {
        auto doc = js_parse(std::string_view(body.constData(), size_t(body.size())));
        if (doc && js_str(*doc, "status") == "success") {
            finish(QString::fromUtf8(body));
            return;
        }
    }
    // At most the first 300 bytes are logged, with every configured key masked. index + 1 logs the
    // key's number starting from 1.
    QString answer = QString::fromUtf8(body.left(kLoggedAnswer));
    for (const QString& key : settings_.keys) answer.replace(key, QStringLiteral("***"));
    log_write("get_url:", index + 1, weather_url_for_log(url), answer);
    attempt(index + 1);
}

// The busy check makes finish run once per fetch, whether it comes from success, the last key or
// the deadline. The generation bump then drops any reply still in flight.
void TWeatherFetcher::finish(const QString& data) {
    if (!busy_) return;
    deadline_.stop();
    busy_ = false;
    ++generation_;
    emit weather_ready(city_, data);
}

}  // namespace sd
