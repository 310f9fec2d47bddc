// signdesk-cli render: reads a program document, renders every item as the
// sign will get it and writes the pages as PNG files, so an operator (or a
// reviewer) can see what a sign shows without a sign.

#include "app/cli/commands.h"

#include "base/json.h"
#include "program/model/led_group.h"
#include "program/raster/raster_glyphs.h"
#include "program/render/raster_render.h"

#include <QBuffer>
#include <QDir>
#include <QSaveFile>
#include <cstdio>
#include <iostream>

namespace sd::cli {

namespace {

const char* const kUsage =
    "usage: signdesk-cli render (JSON | @FILE) --out DIR\n"
    "  Renders every item of a program document and writes its pages as\n"
    "  DIR/r<region>_i<item>_p<page>.png (all counted from 0). Prints one line\n"
    "  per item: region, item, page count, page size and the empty length of\n"
    "  the last page.\n"
    "  exit 0 done, 1 bad arguments, 2 the document cannot be read or a page\n"
    "  cannot be written.\n";

bool write_png(const QString& path, const QImage& page) {
    QByteArray png;
    QBuffer buf(&png);
    if (!buf.open(QIODevice::WriteOnly) || !page.save(&buf, "PNG")) return false;
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(png) == png.size() && f.commit();
}

}  // namespace

int cmd_render(const Args& args) {
    std::string doc_arg, out_dir;
    bool have_doc = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--out") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                std::cerr << "render: --out needs a folder\n" << kUsage;
                return 1;
            }
            out_dir = args[++i];
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            std::cerr << "render: unknown option " << a << "\n" << kUsage;
            return 1;
        } else if (have_doc) {
            std::cerr << "render: only one document can be given\n" << kUsage;
            return 1;
        } else {
            doc_arg = a;
            have_doc = true;
        }
    }
    if (!have_doc || out_dir.empty()) {
        std::cerr << kUsage;
        return 1;
    }
    if (!TQtGlyphSource::usable()) {
        std::cerr << "render: fonts are not available (no GUI application object)\n";
        return 2;
    }

    json doc;
    if (!read_json_arg(doc_arg, "render", doc)) return 2;
    install_raster_render();
    TLEDGroup group;
    TLEDProgram* program = group.AddNewProgram();
    if (!program->load_data_json(doc)) {
        std::cerr << "render: cannot read the program: " << program->FLastError << "\n";
        return 2;
    }
    const QDir dir(QString::fromStdString(out_dir));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::cerr << "render: cannot create " << out_dir << "\n";
        return 2;
    }
    for (size_t r = 0; r < program->FListRegion.size(); ++r) {
        const TLEDRegion& region = *program->FListRegion[r];
        for (size_t i = 0; i < region.FListElement.size(); ++i) {
            const TLEDElement& item = *region.FListElement[i];
            const std::vector<QImage>& pages = item.pages();
            for (size_t p = 0; p < pages.size(); ++p) {
                const QString name = QStringLiteral("r%1_i%2_p%3.png").arg(r).arg(i).arg(p);
                if (!write_png(dir.filePath(name), pages[p])) {
                    std::cerr << "render: cannot write " << dir.filePath(name).toStdString() << "\n";
                    return 2;
                }
            }
            const QSize size = pages.empty() ? QSize(0, 0) : pages.front().size();
            std::printf("region %zu item %zu pages %zu size %dx%d empty %d\n", r, i, pages.size(), size.width(),
                        size.height(), item.FiLenOff);
        }
    }
    std::fflush(stdout);
    return std::ferror(stdout) ? 2 : 0;
}

}  // namespace sd::cli
