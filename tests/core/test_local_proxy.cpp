// The local web proxy launcher: the port it picks, and that it starts,
// restarts and stops only the proxy it started itself.

#include "core/dm/local_proxy.h"

#include "base/settings.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>
#include <vector>

using namespace sd;

namespace {

// True when something accepts a TCP connection on the loopback port within one second, so a proxy
// that started but does not listen fails the check.
bool listening(int port) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    return s.waitForConnected(1000);
}

}  // namespace

// Each case drives choose_lpc_port with a fake free-port test and a fake random source. Traced:
// with 18037 taken, draw 1234 gives 10000 + 1234 = 11234 and draw 29999 gives 19999, so draws land
// in 10000..19999. The unusable 70000 falls through to a draw, 10042.
TEST(LocalProxy, PortChoice) {
    const struct {
        const char* what;
        int first;
        std::set<int> taken;
        std::vector<int> randoms;
        int want;
    } cases[] = {
        {"the configured port when free", 18037, {}, {1234}, 18037},
        {"a random port above 10000 when taken", 18037, {18037}, {1234}, 11234},
        {"random ports stay below 20000", 18037, {18037}, {29999}, 19999},
        {"taken random ports are skipped", 18037, {18037, 11234}, {1234, 5678}, 15678},
        {"an impossible configured port", 70000, {}, {42}, 10042},
        {"every port taken: none", 18037, {18037, 10001}, {1}, 0},
    };
    for (const auto& c : cases) {
        size_t next = 0;
        // Hands out the scripted draws in order and then repeats the last one, so in the final
        // case every draw lands on the taken 10001 and the chooser gives up with 0.
        auto random = [&] { return c.randoms[std::min(next++, c.randoms.size() - 1)]; };
        auto is_free = [&](int p) { return !c.taken.count(p); };
        EXPECT_EQ(choose_lpc_port(c.first, is_free, random, 8), c.want) << c.what;
    }
}

TEST(LocalProxy, StartsOnAFreePortRestartsAndStopsOnlyItsOwnProcess) {
    QTemporaryDir dir;
    TSettings settings(dir.filePath("signdesk.ini"));
    // The configured port is taken by another program.
    QTcpServer other;
    // Port 0 lets the system pick any free port, which then serves as a configured port that is
    // surely in use.
    ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
    const int taken = other.serverPort();

    TLocalProxy proxy(QString::fromUtf8(sdtest::tunnelhost_program()), &settings);
    const QString base = QStringLiteral("http://127.0.0.1:9/");
    const QString ws = QStringLiteral("ws://127.0.0.1:9/kxwebsocket");
    // true asks for a restart; the taken port forces a random port, and the port in use is written
    // to the settings under lpc/port_ws.
    const int port = proxy.start_lpc(true, taken, ws, base, base);
    ASSERT_NE(port, 0) << proxy.error().toStdString();
    EXPECT_NE(port, taken);
    EXPECT_GE(port, 10000);
    EXPECT_LT(port, 20000);
    EXPECT_EQ(settings.read_int("lpc", "port_ws"), port);
    EXPECT_TRUE(listening(port));
    const qint64 first_pid = proxy.pid();

    // A proxy of the same name that this object did not start.
    QProcess stranger;
    // arguments() builds the same command line the proxy is started with, so the stranger runs the
    // same program with the same arguments.
    stranger.start(QString::fromUtf8(sdtest::tunnelhost_program()), TLocalProxy::arguments(0, ws, base, base));
    ASSERT_TRUE(stranger.waitForStarted(5000));

    // Without a restart the running proxy is kept; with one it is replaced.
    EXPECT_EQ(proxy.start_lpc(false, taken, ws, base, base), port);
    EXPECT_EQ(proxy.pid(), first_pid);
    const int port2 = proxy.start_lpc(true, taken, ws, base, base);
    ASSERT_NE(port2, 0) << proxy.error().toStdString();
    EXPECT_NE(proxy.pid(), first_pid);
    EXPECT_TRUE(listening(port2));
    EXPECT_EQ(stranger.state(), QProcess::Running);

    proxy.stop();
    EXPECT_FALSE(proxy.running());
    EXPECT_EQ(stranger.state(), QProcess::Running);
    stranger.kill();
    stranger.waitForFinished(3000);
}

// A program path that does not exist gives port 0, no running process and an error text naming the
// cause; no settings object is passed.
TEST(LocalProxy, AMissingProgramFailsWithAReason) {
    TLocalProxy proxy(QStringLiteral("/nonexistent/tunnelhost"), nullptr);
    EXPECT_EQ(proxy.start_lpc(true, 18037, "a", "b", "c"), 0);
    EXPECT_TRUE(proxy.error().contains(QStringLiteral("missing")));
    EXPECT_FALSE(proxy.running());
}
