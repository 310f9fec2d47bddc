// Updating the weather lists from a configuration server: version order,
// the file list kept inside the Weather folder, and whole updates over
// real HTTP on loopback (newer, same version, a file missing, a list that
// names a file outside the folder).

#include "base/settings.h"
#include "base/textfile.h"
#include "server/weather_update.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>

namespace sd::test {
namespace {

// Dotted parts compare as numbers (1.10 beats 1.9), an extra part wins on an equal prefix, any
// non-empty remote beats an empty local, an empty remote never wins, surrounding spaces are
// ignored, and v2 beating v10 shows that parts that are not plain numbers compare as text.
TEST(WeatherUpdate, VersionOrder) {
    const struct {
        const char* remote;
        const char* local;
        bool newer;
    } cases[] = {
        {"2", "1", true},       {"1", "1", false},       {"1.10", "1.9", true},  {"1.9", "1.10", false},
        {"1.0.1", "1.0", true}, {"1.0", "1.0.1", false}, {"20240102", "", true}, {"", "1", false},
        {"", "", false},        {" 3 ", "2", true},      {"1.b", "1.a", true},   {"v2", "v10", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(weather_version_newer(QString::fromUtf8(c.remote), QString::fromUtf8(c.local)), c.newer)
            << c.remote << " vs " << c.local;
}

// Writes the text to list.ini in the temporary folder and opens it; each call replaces the same
// file.
TSettings ini_of(const QTemporaryDir& tmp, const QByteArray& text) {
    const QString path = tmp.filePath("list.ini");
    EXPECT_TRUE(write_file_atomic(path, text));
    return TSettings(path);
}

TEST(WeatherUpdate, FileListStaysInTheFolder) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("Weather");
    TWeatherIniInfo info;
    QString err;
    // Files keep their listed order, and a path into a subfolder is accepted.
    ASSERT_TRUE(read_weather_ini(ini_of(tmp, "[weather]\nversion=3\n[files]\n1=weather.txt\n2=nmc/area.xml\n"), dir,
                                 info, &err));
    EXPECT_EQ(info.version, "3");
    EXPECT_EQ(info.files, QStringList({"weather.txt", "nmc/area.xml"}));
    // Parent steps, absolute paths, backslashes, a drive-style colon and the list's own name must
    // each make the whole list fail with an error message, even though the other entry is valid.
    for (const char* bad : {"../evil.txt", "/etc/passwd", "nmc/../../x", "a\\b", "c:x", "weather.ini"}) {
        err.clear();
        EXPECT_FALSE(read_weather_ini(
            ini_of(tmp, QByteArray("[weather]\nversion=4\n[files]\n1=ok.txt\n2=") + bad + "\n"), dir, info, &err))
            << bad;
        EXPECT_FALSE(err.isEmpty());
    }
    QByteArray many = "[files]\n";
    // i runs from 0 through kWeatherFilesMax, one entry more than the maximum.
    for (int i = 0; i <= kWeatherFilesMax; ++i) many += QByteArray::number(i) + "=f" + QByteArray::number(i) + "\n";
    EXPECT_FALSE(read_weather_ini(ini_of(tmp, many), dir, info, &err));
}

// Serves GET requests from a table of paths; other paths get 404.
class LoopbackFiles {
public:
    // Bodies keyed by exact request path; the loopback tests add entries between updates.
    std::map<QByteArray, QByteArray> files;
    QStringList asked;

    LoopbackFiles() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* sock = server_.nextPendingConnection()) {
                QObject::connect(sock, &QTcpSocket::readyRead, sock, [this, sock] {
                    request_ += sock->readAll();
                    // Waits for the end of the headers; the path is the second space-separated
                    // word of the request line.
                    if (!request_.contains("\r\n\r\n")) return;
                    const QByteArray path = request_.split(' ').value(1);
                    request_.clear();
                    asked << QString::fromLatin1(path);
                    const auto it = files.find(path);
                    // An unknown path gets a 404 with the body "missing".
                    const QByteArray body = it == files.end() ? QByteArray("missing") : it->second;
                    sock->write((it == files.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
                                QByteArray("\r\nConnection: close\r\nContent-Length: ") +
                                QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    sock->disconnectFromHost();
                });
                QObject::connect(sock, &QTcpSocket::disconnected, sock, &QObject::deleteLater);
            }
        });
    }
    // Base address ending in /cfg; the updater is expected to request each file under it.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/cfg").arg(server_.serverPort()); }

private:
    QTcpServer server_;
    QByteArray request_;
};

// Returns {-1, ""} if only the guard fires; finished is connected before start, so a result
// reported during start is caught and the loop is skipped.
std::pair<int, QString> run(TWeatherUpdate& u) {
    std::pair<int, QString> r{-1, {}};
    QEventLoop loop;
    QObject::connect(&u, &TWeatherUpdate::finished, &loop, [&](int result, const QString& detail) {
        r = {result, detail};
        loop.quit();
    });
    EXPECT_TRUE(u.start());
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);  // a guard, never the expected path
    if (r.first < 0) loop.exec();
    return r;
}

QByteArray file_text(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

TEST(WeatherUpdate, OverHttpOnLoopback) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("Weather");
    ASSERT_TRUE(QDir().mkpath(dir));
    // The local list is at version 1, so the served version 2 counts as newer.
    ASSERT_TRUE(write_file_atomic(dir + "/weather.ini", "[weather]\nversion=1\n"));
    ASSERT_TRUE(write_file_atomic(dir + "/weather.txt", "old"));

    LoopbackFiles peer;
    const QByteArray list = "[weather]\nversion=2\n[files]\n1=weather.txt\n2=nmc/area.xml\n";
    peer.files["/cfg/weather.ini"] = list;
    peer.files["/cfg/weather.txt"] = "new sources";
    // One file missing on the server: nothing is written, the version stays.
    {
        TWeatherUpdate u(peer.url(), dir);
        // With one listed file missing on the server the update fails, and neither the old data
        // nor the old list is touched.
        EXPECT_EQ(run(u).first, int(TWeatherUpdate::failed));
        EXPECT_EQ(file_text(dir + "/weather.txt"), "old");
        EXPECT_EQ(file_text(dir + "/weather.ini"), "[weather]\nversion=1\n");
    }
    peer.files["/cfg/nmc/area.xml"] = "<area/>";
    {
        // A trailing slash in the base must still give single-slash paths, since the table holds
        // only those.
        TWeatherUpdate u(peer.url() + "/", dir);
        EXPECT_EQ(run(u).first, int(TWeatherUpdate::updated));
        EXPECT_EQ(file_text(dir + "/weather.txt"), "new sources");
        EXPECT_EQ(file_text(dir + "/nmc/area.xml"), "<area/>");
        // The local list is replaced byte for byte by the fetched one.
        EXPECT_EQ(file_text(dir + "/weather.ini"), list);
    }
    // Same version again: only the list is asked for.
    peer.asked.clear();
    {
        TWeatherUpdate u(peer.url(), dir);
        EXPECT_EQ(run(u).first, int(TWeatherUpdate::up_to_date));
        EXPECT_EQ(peer.asked, QStringList({"/cfg/weather.ini"}));
    }
    // A list naming a file outside the folder is refused before any fetch.
    peer.files["/cfg/weather.ini"] = "[weather]\nversion=3\n[files]\n1=../escaped.txt\n";
    peer.asked.clear();
    {
        TWeatherUpdate u(peer.url(), dir);
        EXPECT_EQ(run(u).first, int(TWeatherUpdate::failed));
        // The list naming a parent-folder path is refused after only the list was fetched, and
        // nothing appears beside the Weather folder.
        EXPECT_EQ(peer.asked, QStringList({"/cfg/weather.ini"}));
        EXPECT_FALSE(QFile::exists(tmp.filePath("escaped.txt")));
    }
    // No server set: the update is off.
    TWeatherUpdate off(QString(), dir);
    // An empty server address turns the update off, and start refuses to run.
    EXPECT_FALSE(off.enabled());
    EXPECT_FALSE(off.start());
}

}  // namespace
}  // namespace sd::test
