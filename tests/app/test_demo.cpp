// `make run` without a display: scripts/demo starts simulated signs and runs
// signdesk's walk-through against them; it must exit 0 only after every sign
// got the program, and leave the screenshots it names.

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Runs scripts/demo under bash with the build folder as argument, headless, with three signs and a
// private screenshot folder.
TEST(Demo, EverySignGetsTheProgramAndTheScreenshotsAreWritten) {
    QTemporaryDir shots;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SIGNDESK_DEMO_HEADLESS"), QStringLiteral("1"));
    env.insert(QStringLiteral("SIGNS"), QStringLiteral("3"));
    env.insert(QStringLiteral("SHOTS"), shots.path());
    p.setProcessEnvironment(env);
    // Merged channels let one readAll see everything the script printed.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), {QStringLiteral(SIGNDESK_SOURCE_DIR "/scripts/demo"), QStringLiteral(SIGNDESK_BINARY_DIR)});
    // Waits at most 180000 ms, that is 3 minutes.
    ASSERT_TRUE(p.waitForFinished(180000)) << "the demonstration did not end";
    const QString out = QString::fromUtf8(p.readAll());
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("signs that got the program: 3 of 3"))) << out.toStdString();

    // Each "screenshot: <path>" line must name a loadable image inside the shots folder, and
    // exactly three such lines must appear.
    const auto shot_lines = QRegularExpression(QStringLiteral("^screenshot: (.+)$"), QRegularExpression::MultilineOption).globalMatch(out);
    int shots_seen = 0;
    for (auto it = shot_lines; it.hasNext();) {
        const QString path = it.next().captured(1).trimmed();
        EXPECT_TRUE(path.startsWith(shots.path())) << path.toStdString();
        const QImage img(path);
        EXPECT_FALSE(img.isNull()) << path.toStdString();
        ++shots_seen;
    }
    EXPECT_EQ(shots_seen, 3) << out.toStdString();
}
