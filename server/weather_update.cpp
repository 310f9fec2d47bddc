/*
 * Updates the local weather files from a server. It compares dotted version strings and reads a
 * weather.ini file list, rejecting any name outside the weather folder. TWeatherUpdate first
 * fetches the remote weather.ini and compares its version with the local one. It then fetches the
 * listed files one by one in list order and holds them in memory. Only after all have arrived does
 * it write them, then weather.ini. Each callback checks a generation counter, and finish() emits
 * once per run.
 */
#include "server/weather_update.h"

#include "base/log.h"
#include "base/safe_path.h"
#include "base/settings.h"
#include "base/textfile.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>

namespace sd {

namespace {

// Timeout for each single request, both weather.ini and every listed file.
constexpr int kRequestTimeoutMs = 15000;

// -1, 0 or 1 as a is older, the same or newer than b.
int compare_part(const QString& a, const QString& b) {
    // When both parts are numbers they compare numerically, so "10" against "9" gives 1. Otherwise
    // they compare as text ignoring case, so "1a" against "1" gives 1 and "b" against "A" gives 1.
    bool na = false, nb = false;
    const qulonglong ia = a.toULongLong(&na), ib = b.toULongLong(&nb);
    if (na && nb) return ia < ib ? -1 : ia > ib ? 1 : 0;
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

bool weather_version_newer(const QString& remote, const QString& local) {
    // Example: "1.10" against "1.9" has equal first parts, then 10 > 9, so true. "1.2" against
    // "1.2.0" runs out of remote parts first, so false. The empty checks come first: an empty
    // remote is never newer, and an empty local loses to any remote.
    const QStringList r = remote.trimmed().split(u'.'), l = local.trimmed().split(u'.');
    if (remote.trimmed().isEmpty()) return false;
    if (local.trimmed().isEmpty()) return true;
    for (qsizetype i = 0; i < std::max(r.size(), l.size()); ++i) {
        if (i >= r.size()) return false;
        if (i >= l.size()) return true;
        const int c = compare_part(r[i].trimmed(), l[i].trimmed());
        if (c != 0) return c > 0;
    }
    // Every part was equal, so the versions are the same and the remote is not newer.
    return false;
}

bool read_weather_ini(const TSettings& ini, const QString& weather_dir, TWeatherIniInfo& out, QString* err) {
    const QString files = QStringLiteral("files");
    TWeatherIniInfo info;
    info.version = ini.read_string(QStringLiteral("weather"), QStringLiteral("version"), QString()).trimmed();
    // Empty values are skipped and do not count toward the cap. The 257th non-empty name fails the
    // whole read.
    for (const QString& key : ini.keys(files)) {
        const QString name = ini.read_string(files, key, QString()).trimmed();
        if (name.isEmpty()) continue;
        if (info.files.size() >= kWeatherFilesMax) {
            if (err) *err = QStringLiteral("weather.ini lists more than %1 files").arg(kWeatherFilesMax);
            return false;
        }
        // weather.ini itself is written by the update, never as a listed file.
        if (!path_inside(weather_dir, name) || name.compare(kWeatherIni, Qt::CaseInsensitive) == 0) {
            if (err) *err = QStringLiteral("weather.ini lists a file outside the weather folder: %1").arg(name);
            return false;
        }
        info.files << name;
    }
    // out is only assigned on success; on any failure the caller's value stays untouched.
    out = std::move(info);
    return true;
}

// The server address is trimmed and loses trailing slashes. The client it makes itself is capped
// at the per-file limit, which also bounds the weather.ini request.
TWeatherUpdate::TWeatherUpdate(QString server, QString weather_dir, IWeatherHttp* http, QObject* parent)
    : QObject(parent), server_(std::move(server).trimmed()), dir_(std::move(weather_dir)), http_(http) {
    while (server_.endsWith(u'/')) server_.chop(1);
    if (!http_) {
        own_http_ = std::make_unique<TQtWeatherHttp>(kWeatherFileCap);
        http_ = own_http_.get();
    }
}

// Same teardown order as the fetcher: stale replies are dropped, and the owned client goes before
// the other members.
TWeatherUpdate::~TWeatherUpdate() {
    ++generation_;
    own_http_.reset();
}

// Each step of the name is encoded on its own, so the slashes stay separators. For example, "a
// b/c.txt" becomes server + "/a%20b/c.txt".
QUrl TWeatherUpdate::file_url(const QString& name) const {
    QStringList steps;
    for (const QString& s : name.split(u'/')) steps << QString::fromLatin1(QUrl::toPercentEncoding(s));
    return QUrl(server_ + u'/' + steps.join(u'/'));
}

// State from an earlier run is cleared, and the generation bump drops its replies. weather.ini is
// always fetched first.
bool TWeatherUpdate::start() {
    if (!enabled() || busy_) return false;
    busy_ = true;
    ++generation_;
    ini_.clear();
    files_.clear();
    fetched_.clear();
    total_ = 0;
    QPointer<TWeatherUpdate> self(this);
    const quint64 gen = generation_;
    http_->get(file_url(kWeatherIni), kRequestTimeoutMs, [self, gen](bool ok, const QByteArray& body) {
        if (self && self->generation_ == gen) self->on_ini(ok, body);
    });
    return true;
}

void TWeatherUpdate::on_ini(bool ok, const QByteArray& body) {
    // A failed request or an answer over 64 KiB ends the run as failed.
    if (!ok || body.size() > kWeatherIniCap) return finish(failed, QStringLiteral("weather.ini could not be fetched"));
    // The settings reader takes a file: the answer goes into a private one.
    QTemporaryDir tmp;
    const QString path = tmp.filePath(kWeatherIni);
    TSettings remote;
    if (!tmp.isValid() || !write_file_atomic(path, body) || !remote.load(path))
        return finish(failed, QStringLiteral("weather.ini could not be read"));
    TWeatherIniInfo info;
    QString err;
    if (!read_weather_ini(remote, dir_, info, &err)) return finish(failed, err);
    // A missing local weather.ini reads as an empty version, so any non-empty remote version
    // counts as newer.
    const TSettings local(QDir(dir_).filePath(kWeatherIni));
    const QString have = local.read_string(QStringLiteral("weather"), QStringLiteral("version"), QString());
    // Not newer means up_to_date, and nothing is fetched or written.
    if (!weather_version_newer(info.version, have)) return finish(up_to_date, {});
    // The raw answer is kept so it can be written last, after every listed file.
    ini_ = body;
    files_ = info.files;
    fetch_next();
}

void TWeatherUpdate::fetch_next() {
    // The count of fetched files is the index of the next name. When it reaches the list length,
    // everything has arrived and writing starts.
    if (fetched_.size() == size_t(files_.size())) return write_all();
    const QString name = files_[qsizetype(fetched_.size())];
    QPointer<TWeatherUpdate> self(this);
    const quint64 gen = generation_;
    http_->get(file_url(name), kRequestTimeoutMs, [self, gen, name](bool ok, const QByteArray& body) {
        if (!self || self->generation_ != gen) return;
        // The size is added before the checks, so a failed answer still counts. The run fails if
        // one file is over 16 MiB or the running total is over 64 MiB.
        self->total_ += body.size();
        if (!ok || body.size() > kWeatherFileCap || self->total_ > kWeatherUpdateCap)
            return self->finish(failed, QStringLiteral("%1 could not be fetched").arg(name));
        self->fetched_.push_back({name, body});
        self->fetch_next();
    });
}

// Files are written in list order. A failure midway leaves earlier files written, but the old
// weather.ini stays in place, so the next run repeats the whole update.
void TWeatherUpdate::write_all() {
    for (const auto& [name, bytes] : fetched_) {
        // Checked again: a link may have appeared in the folder meanwhile.
        const std::optional<QString> path = path_inside(dir_, name);
        if (!path || !QDir().mkpath(QFileInfo(*path).path()) || !write_file_atomic(*path, bytes))
            return finish(failed, QStringLiteral("%1 could not be written").arg(name));
    }
    // weather.ini is written only after every listed file, so its new version marks a completed
    // update.
    if (!QDir().mkpath(dir_) || !write_file_atomic(QDir(dir_).filePath(kWeatherIni), ini_))
        return finish(failed, QStringLiteral("weather.ini could not be written"));
    finish(updated, {});
}

// The busy check makes the result go out once. The buffers are released, and only failures are
// logged, with their detail.
void TWeatherUpdate::finish(Result r, const QString& detail) {
    if (!busy_) return;
    busy_ = false;
    ++generation_;
    fetched_.clear();
    ini_.clear();
    if (r == failed) log_write("weather update:", detail);
    emit finished(int(r), detail);
}

}  // namespace sd
