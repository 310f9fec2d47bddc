// signdesk-cli render: reads a program document, renders every item as the
// sign will get it and writes the pages as PNG files, so an operator (or a
// reviewer) can see what a sign shows without a sign.

#include "app/cli/commands.h"

#include "base/json.h"
#include "program/model/led_group.h"

#include <QDir>
#include <cstdio>

namespace sd::cli {

// Writes every page of every item of a program document as a PNG file and prints one summary line
// per item. After parsing, --out is required, and read_program_for_pictures fills a program in a
// local group and gives dir, the folder for the files. The loops go through regions, then items,
// then pages, and each file name is built from the three zero-based indexes. The first PNG that
// cannot be written ends the command with a failure. The page size in the summary line comes from
// the first page only, or is 0x0 when the item has no pages; FiLenOff is printed as "empty".
int cmd_render(const Args& args) {
    TCommandLine cl("render", "--out DIR (JSON | @FILE)",
                    "Renders every item of a program document (editing or sending form, bare or\n"
                    "wrapped as {\"pkts_program\":{...}}) as the sign will get it and writes its\n"
                    "pages as DIR/r<region>_i<item>_p<page>.png (all counted from 0). Prints one\n"
                    "line per item: region, item, page count, page size and the empty length of\n"
                    "the last page. Exit 0 done, 1 bad arguments, 2 the document cannot be read\n"
                    "or a page cannot be written.");
    cl.add({QStringLiteral("out"), QStringLiteral("the folder for the pages (made when missing)"), QStringLiteral("DIR")});
    cl.add_argument("document", "the document as JSON text, or @FILE to read it from FILE");
    // parse returns a negative value when the command should go on; any other value (help or an
    // argument error) is the exit code.
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    if (cl.value("out").isEmpty()) return cl.usage_error(QStringLiteral("--out is missing"));
    TLEDGroup group;
    TLEDProgram* program = group.AddNewProgram();
    QDir dir;
    if (!cl.read_program_for_pictures(*program, dir)) return kExitFailed;
    for (size_t r = 0; r < program->FListRegion.size(); ++r) {
        const TLEDRegion& region = *program->FListRegion[r];
        for (size_t i = 0; i < region.FListElement.size(); ++i) {
            const TLEDElement& item = *region.FListElement[i];
            const std::vector<QImage>& pages = item.pages();
            for (size_t p = 0; p < pages.size(); ++p) {
                // For example, the third page of the first item of region 1 is named r1_i0_p2.png.
                const QString name = QStringLiteral("r%1_i%2_p%3.png").arg(r).arg(i).arg(p);
                if (!write_png(dir.filePath(name), pages[p]))
                    return cl.fail(QStringLiteral("cannot write %1").arg(dir.filePath(name)));
            }
            const QSize size = pages.empty() ? QSize(0, 0) : pages.front().size();
            std::printf("region %zu item %zu pages %zu size %dx%d empty %d\n", r, i, pages.size(), size.width(),
                        size.height(), item.FiLenOff);
        }
    }
    std::fflush(stdout);
    // Checking ferror after the flush turns a failed write of the summary lines into an exit 2.
    return std::ferror(stdout) ? kExitFailed : kExitOk;
}

}  // namespace sd::cli
