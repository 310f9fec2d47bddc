#pragma once
// Fetching the current weather for a city from the weather web service. The
// request runs asynchronously on the caller's event loop with a deadline; the
// answer (or "failed_weather") arrives as a signal. Access keys come from the
// settings and are empty by default, which turns fetching off.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

namespace sd {

class TSettings;
class THttp;

struct TWeatherSettings {
    QString url;        // service address, e.g. "http://host:port"
    QStringList keys;   // access keys, tried in turn, one per attempt
    QString update_url;       // where the place lists are updated from; empty: no updates
    int timeout_ms = 15000;   // per request
    int deadline_ms = 10000;  // for the whole fetch
    bool enabled() const { return !url.isEmpty() && !keys.isEmpty(); }
};

// Section [weather]: "url", "ak1", "ak2", "update_url" (all empty by default).
TWeatherSettings load_weather_settings(const TSettings& ini);
// ".../telematics/v3/weather?location=city&output=json&ak=key", encoded.
QUrl weather_url(const TWeatherSettings& s, const QString& city, const QString& key);
// The same address without its access key, for log lines.
QString weather_url_for_log(const QUrl& url);

// One HTTP GET. `done` runs once, on the thread of the object, with ok false
// on any failure or time-out, or when the answer grows past the client's cap.
class IWeatherHttp {
public:
    virtual ~IWeatherHttp() = default;
    virtual void get(const QUrl& url, int timeout_ms, std::function<void(bool ok, const QByteArray& body)> done) = 0;
};

constexpr qint64 kWeatherAnswerCap = 1024 * 1024;

class TQtWeatherHttp : public IWeatherHttp {
public:
    explicit TQtWeatherHttp(qint64 cap = kWeatherAnswerCap);
    ~TQtWeatherHttp() override;
    void get(const QUrl& url, int timeout_ms, std::function<void(bool ok, const QByteArray& body)> done) override;

private:
    qint64 cap_;
    std::unique_ptr<THttp> http_;
};

class TWeatherFetcher : public QObject {
    Q_OBJECT
public:
    // http is not owned; without one the fetcher uses its own QtNetwork client.
    explicit TWeatherFetcher(TWeatherSettings settings, IWeatherHttp* http = nullptr, QObject* parent = nullptr);
    ~TWeatherFetcher() override;

    bool enabled() const { return settings_.enabled(); }
    bool busy() const { return busy_; }
    // Starts fetching; false when fetching is off or a fetch is running.
    bool fetch(const QString& city);

signals:
    // The service's answer, or "failed_weather".
    void weather_ready(const QString& city, const QString& data);

private:
    void attempt(int index);
    void on_reply(int index, const QUrl& url, bool ok, const QByteArray& body);
    void finish(const QString& data);

    TWeatherSettings settings_;
    std::unique_ptr<IWeatherHttp> own_http_;
    IWeatherHttp* http_ = nullptr;
    QTimer deadline_;
    QString city_;
    quint64 generation_ = 0;
    bool busy_ = false;
};

}  // namespace sd
