#pragma once
// Updating the weather sources and place lists from a configuration server.
// The server's "weather.ini" holds a version ([weather] version) and the
// files of the lists ([files], one relative name per key); when its version
// is newer than the one of the local weather.ini, every listed file is
// fetched into the Weather folder and the new weather.ini is written last,
// so an update cut short is tried again in full. Nothing is written before
// every file has arrived. Off while no server is set.

#include "server/weather_fetch.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

namespace sd {

class TSettings;

inline const QString kWeatherIni = QStringLiteral("weather.ini");

// Caps of an update: the list, one file, all files together, their number.
constexpr qint64 kWeatherIniCap = 64 * 1024;
constexpr qint64 kWeatherFileCap = 16 * 1024 * 1024;
constexpr qint64 kWeatherUpdateCap = 64 * 1024 * 1024;
constexpr int kWeatherFilesMax = 256;

// Versions compare part by part at the dots, numbers as numbers ("1.10" is
// newer than "1.9"), other parts as text; a missing part is older than any
// present one. An empty remote version is never newer.
bool weather_version_newer(const QString& remote, const QString& local);

struct TWeatherIniInfo {
    QString version;
    QStringList files;  // relative names below the Weather folder
};
// The version and file list of a weather.ini. False with the reason when a
// listed name would leave weather_dir, or the list is longer than the cap.
bool read_weather_ini(const TSettings& ini, const QString& weather_dir, TWeatherIniInfo& out, QString* err = nullptr);

class TWeatherUpdate : public QObject {
    Q_OBJECT
public:
    enum Result { up_to_date = 0, updated = 1, failed = 2 };

    // server: the address the files are below ("http://host:port/path");
    // http is not owned; without one the update uses its own QtNetwork client.
    TWeatherUpdate(QString server, QString weather_dir, IWeatherHttp* http = nullptr, QObject* parent = nullptr);
    ~TWeatherUpdate() override;

    bool enabled() const { return !server_.isEmpty(); }
    bool busy() const { return busy_; }
    // Starts an update on the caller's event loop; false when off or running.
    bool start();

signals:
    // result: up_to_date, updated or failed; detail says why it failed.
    void finished(int result, const QString& detail);

private:
    QUrl file_url(const QString& name) const;
    void on_ini(bool ok, const QByteArray& body);
    void fetch_next();
    void write_all();
    void finish(Result r, const QString& detail);

    QString server_;
    QString dir_;
    std::unique_ptr<IWeatherHttp> own_http_;
    IWeatherHttp* http_ = nullptr;
    bool busy_ = false;
    quint64 generation_ = 0;
    QByteArray ini_;
    QStringList files_;
    std::vector<std::pair<QString, QByteArray>> fetched_;  // path, content
    qint64 total_ = 0;
};

}  // namespace sd
