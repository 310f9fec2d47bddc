// signdesk-cli preview: plays a program on the preview's own clock, faster
// than real time, and writes each picture the sign shows during the first
// seconds as a PNG file named by its time, so that effects, page times and
// borders can be looked at (and compared) without a sign or a window.

#include "app/cli/commands.h"

#include "program/effects/program_player.h"
#include "program/model/led_group.h"

#include <QDir>
#include <algorithm>
#include <cstdio>

namespace sd::cli {

int cmd_preview(const Args& args) {
    TCommandLine cl("preview", "--out DIR [--seconds S] [--fps N] (JSON | @FILE)",
                    "Plays a program document (editing or sending form, bare or wrapped as\n"
                    "{\"pkts_program\":{...}}) with its effects, page times and borders, on the\n"
                    "preview's own clock (faster than real time), and writes the screen at time 0\n"
                    "and after every change during the first S seconds as DIR/<ms>.png, the time\n"
                    "in milliseconds with at least six digits (000000.png, 000150.png, ...).\n"
                    "Without --fps every change is written; with --fps the screen is looked at N\n"
                    "times a second and written when it changed. Prints the frame count and the\n"
                    "screen size. Exit 0 done, 1 bad arguments, 2 the document cannot be read or\n"
                    "a frame cannot be written.");
    cl.add({QStringLiteral("out"), QStringLiteral("the folder for the frames (made when missing)"), QStringLiteral("DIR")});
    cl.add({QStringLiteral("seconds"), QStringLiteral("play time, 1 to 3600 seconds (default 10)"), QStringLiteral("S")});
    cl.add({QStringLiteral("fps"), QStringLiteral("look at the screen N times a second, 1 to 1000 (default: at every change)"),
            QStringLiteral("N")});
    cl.add_argument("document", "the document as JSON text, or @FILE to read it from FILE");
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    if (cl.value("out").isEmpty()) return cl.usage_error(QStringLiteral("--out is missing"));
    int64_t seconds = 0, fps = 0;
    if (!cl.number("seconds", 1, 3600, 10, seconds) || !cl.number("fps", 1, 1000, 0, fps)) return kExitUsage;
    TLEDGroup group;
    TLEDProgram* program = group.AddNewProgram();
    QDir dir;
    if (!cl.read_program_for_pictures(*program, dir)) return kExitFailed;

    const int64_t end = seconds * 1000;
    // Names sort by time: as many digits as the last possible time needs.
    const int digits = std::max(6, int(QString::number(end - 1).size()));
    TProgramPlayer player;
    player.load(program);
    QImage last;
    int frames = 0;
    // Writes the screen at play time t unless it is what was written last.
    auto take = [&](int64_t t) {
        const QImage& screen = player.frame();
        if (frames > 0 && screen == last) return true;
        const QString name = QStringLiteral("%1.png").arg(t, digits, 10, QLatin1Char('0'));
        if (!write_png(dir.filePath(name), screen)) return false;
        last = screen;
        ++frames;
        return true;
    };
    bool ok = take(0);
    if (fps > 0) {
        for (int64_t k = 1; ok; ++k) {
            const int64_t t = k * 1000 / fps;
            if (t >= end) break;
            player.tick(t - player.now());
            ok = take(t);
        }
    } else {
        while (ok) {
            const int64_t wait = player.next_due_in();
            if (wait < 0 || player.now() + wait >= end) break;
            player.tick(wait);
            ok = take(player.now());
        }
    }
    const QSize size = last.size();
    player.unload();
    if (!ok) return cl.fail(QStringLiteral("cannot write the frames into %1").arg(dir.path()));
    std::printf("frames %d size %dx%d\n", frames, size.width(), size.height());
    std::fflush(stdout);
    return std::ferror(stdout) ? kExitFailed : kExitOk;
}

}  // namespace sd::cli
