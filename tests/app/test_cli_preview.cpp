// signdesk-cli preview: every sample program played for a few seconds, one
// frame per change named by its time; frames looked at a fixed number of
// times a second; wider names for long runs; bad input.

#include "tests/support/cli_run.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using sdtest::cli;
using sdtest::CliResult;

const QString kSamples = QStringLiteral(SIGNDESK_SOURCE_DIR "/share/samples/programs");

// Samples whose screen changes in the first seconds (an entry effect, a
// moving text); the others may stand still.
const QStringList kMoving = {"text.json",         "inserted.json",         "speech.json",
                             "weather.json",      "editing/text.json",     "editing/inserted.json",
                             "editing/speech.json", "editing/weather.json", "editing/picture.json",
                             "editing/text_pic.json", "editing/scroll.json"};

std::string show(const QStringList& args, const CliResult& r) {
    return args.join(' ').toStdString() + "\n exit " + std::to_string(r.code) + "\n stdout: " + r.out +
           "\n stderr: " + r.err;
}

// The frames a run wrote, checked for what every run must keep: names of
// `digits` digits in time order from 0 and below the end, every frame of
// the printed size and different from the one before. Returns the names.
QStringList checked_frames(const QString& dir, const CliResult& r, int digits, int end_ms, const std::string& where) {
    const QStringList names = QDir(dir).entryList({"*.png"}, QDir::Files, QDir::Name);
    EXPECT_FALSE(names.isEmpty()) << where;
    if (names.isEmpty()) return names;
    // The first frame is time 0, so its name is all zeros at the expected width.
    EXPECT_EQ(names.front(), QString(digits, '0') + ".png") << where;
    const QRegularExpression form(QStringLiteral("^(\\d{%1})\\.png$").arg(digits));
    // The summary must be the whole of stdout, and its frame count must equal the number of PNG
    // files written.
    const QRegularExpression summary(QStringLiteral("^frames (\\d+) size (\\d+)x(\\d+)\n$"));
    const auto s = summary.match(QString::fromStdString(r.out));
    EXPECT_TRUE(s.hasMatch()) << where;
    EXPECT_EQ(s.captured(1).toInt(), names.size()) << where;
    const QSize size(s.captured(2).toInt(), s.captured(3).toInt());
    QImage before;
    for (const QString& name : names) {
        const auto m = form.match(name);
        EXPECT_TRUE(m.hasMatch()) << where << " " << name.toStdString();
        // Each frame's time must fall before the run's end, e.g. below 6000 for a six-second run.
        EXPECT_LT(m.captured(1).toInt(), end_ms) << where;
        const QImage frame(QDir(dir).filePath(name));
        EXPECT_EQ(frame.size(), size) << where << " " << name.toStdString();
        // The first frame is compared with a null QImage; after that, each frame must differ from
        // the one before, since a frame is only written when the screen changes.
        EXPECT_NE(frame, before) << where << " " << name.toStdString() << " repeats the frame before it";
        before = frame;
    }
    return names;
}

}  // namespace

TEST(CliPreview, EverySampleWritesItsFramesAndMovingOnesChange) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Walks subfolders too, so the editing samples are previewed as well.
    QDirIterator it(kSamples, {"*.json"}, QDir::Files, QDirIterator::Subdirectories);
    QStringList moved;
    int count = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        const QString rel = QDir(kSamples).relativeFilePath(file);
        // Each sample gets its own output folder; '/' becomes '_', so "editing/text.json" writes
        // into "editing_text.json".
        const QString out = tmp.filePath(QString(rel).replace('/', '_'));
        const QStringList args{"preview", "@" + file, "--seconds", "6", "--out", out};
        const CliResult r = cli(args);
        ASSERT_EQ(r.code, 0) << show(args, r);
        // A six-second run names frames with 6 digits of milliseconds, each below 6000.
        const QStringList frames = checked_frames(out, r, 6, 6000, show(args, r));
        if (kMoving.contains(rel)) {
            EXPECT_GE(frames.size(), 2) << show(args, r);
            moved << rel;
        }
        ++count;
    }
    EXPECT_GE(count, 20);
    // Every name in kMoving must have been found, so renaming or removing a moving sample fails
    // here.
    EXPECT_EQ(moved.size(), kMoving.size()) << "a moving sample is missing: " << moved.join(' ').toStdString();
}

TEST(CliPreview, FramesAtAFixedRateAreNamedByTheirTime) {
    QTemporaryDir tmp;
    const QString out = tmp.filePath("frames");
    const QStringList args{"preview", "@" + kSamples + "/editing/scroll.json", "--fps", "10", "--seconds", "2",
                           "--out", out};
    const CliResult r = cli(args);
    ASSERT_EQ(r.code, 0) << show(args, r);
    // 10 looks a second for 2 seconds gives 20 frames, named 000000.png, 000100.png … 001900.png.
    EXPECT_EQ(r.out, "frames 20 size 64x16\n");
    // The text moves on between every two looks, so every look is a frame.
    QStringList expected;
    for (int t = 0; t < 2000; t += 100) expected << QStringLiteral("%1.png").arg(t, 6, 10, QLatin1Char('0'));
    EXPECT_EQ(checked_frames(out, r, 6, 2000, show(args, r)), expected);
}

TEST(CliPreview, LongRunsGetWiderNames) {
    QTemporaryDir tmp;
    const QString out = tmp.filePath("frames");
    // 1001 seconds is 1001000 ms, which needs 7 digits, so the names get one digit more than in
    // the six-second runs.
    const QStringList args{"preview", "@" + kSamples + "/sensor.json", "--seconds", "1001", "--out", out};
    const CliResult r = cli(args);
    ASSERT_EQ(r.code, 0) << show(args, r);
    checked_frames(out, r, 7, 1001000, show(args, r));
}

TEST(CliPreview, BadArgumentsAndDocuments) {
    QTemporaryDir tmp;
    const QString out = tmp.filePath("x");
    const QString doc = "@" + kSamples + "/text.json";
    // Each case gives the exit code (1 for arguments, 2 for the document) and a phrase its stderr
    // must contain.
    struct Case {
        QStringList args;
        int code;
        const char* says;
    } cases[] = {
        {{"preview", doc}, 1, "--out is missing"},
        {{"preview", "--out", out}, 1, "document is missing"},
        {{"preview", doc, "--out", out, "--seconds", "0"}, 1, "--seconds"},
        {{"preview", doc, "--out", out, "--seconds", "3601"}, 1, "--seconds"},
        {{"preview", doc, "--out", out, "--fps", "0"}, 1, "--fps"},
        {{"preview", doc, "--out", out, "--fps", "x"}, 1, "--fps"},
        {{"preview", doc, doc, "--out", out}, 1, "unexpected argument"},
        {{"preview", "not json", "--out", out}, 2, "not valid JSON"},
        {{"preview", "[]", "--out", out}, 2, "cannot read the program"},
        {{"preview", "@/no/such/file.json", "--out", out}, 2, "cannot read /no/such/file.json"},
    };
    // Every failure begins stderr with "signdesk-cli preview: " and prints nothing on stdout.
    for (const Case& c : cases) {
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.code, c.code) << show(c.args, r);
        EXPECT_EQ(r.err.rfind("signdesk-cli preview: ", 0), 0u) << show(c.args, r);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << show(c.args, r);
        EXPECT_EQ(r.out, "") << show(c.args, r);
    }
    // No failing case may create the --out folder.
    EXPECT_FALSE(QDir(out).exists());
    EXPECT_EQ(cli({"preview", "--help"}).code, 0);
}
