// signdesk-screens: a PNG of every window in each language, for reviewing how
// the windows look without a display (offscreen platform, the packaged fonts
// of share/fonts). scripts/screens builds and runs it.
//
//   signdesk-screens --out DIR [WINDOW...]
//
// writes DIR/<language>/<window>.png for every window of the table below (or
// only the named ones). A window joins by adding one function to kWindows.

#include "editor/led_show.h"
#include "editor/program_show.h"
#include "program/model/led_group.h"
#include "program/render/raster_render.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QSaveFile>
#include <cstdio>
#include <memory>

namespace {

// What a window function gets: the language to show ("zh" or "en").
struct TScreenContext {
    QString language;
};

using TWindowMaker = std::unique_ptr<QWidget> (*)(const TScreenContext&);

struct TWindowShot {
    const char* name;
    TWindowMaker make;
};

QString source_path(const QString& rel) { return QStringLiteral(SIGNDESK_SOURCE_DIR "/") + rel; }

// --- the windows ---------------------------------------------------------------

sd::json read_sample(const QString& name) {
    QFile f(source_path(QStringLiteral("share/samples/programs/editing/") + name));
    const auto doc = f.open(QIODevice::ReadOnly) ? sd::js_parse(f.readAll().toStdString()) : std::nullopt;
    return doc ? *doc : sd::json::object();
}

// The first region of a sample program, added to program at rect.
void add_sample_region(sd::TLEDProgram& program, const QString& sample, const QRect& rect) {
    const sd::json doc = read_sample(sample);
    const auto regions = doc.find("list_region");
    if (regions == doc.end() || !regions->is_array() || regions->empty()) return;
    sd::TLEDRegion* r = program.AddNewRegion();
    r->load_data_json(regions->front());
    r->set_rect_raw(rect.x(), rect.y(), rect.width(), rect.height());
    r->OnSizeChange();
}

// The preview surface at zoom step 2 with a 128 x 32 program made of sample
// regions (a moving text in a running border, a text, a picture), the first
// region picked: its outline and handles, the others' dotted outlines.
class PreviewShot : public QWidget {
public:
    explicit PreviewShot(const TScreenContext&) {
        show_ = new sd::TLEDShow(this);
        show_->SetZoomStep(2);
        program_->load_data_json(read_sample(QStringLiteral("scroll.json")));
        program_->SetWidth(128);
        program_->SetHeight(32);
        program_->FListRegion.clear();
        add_sample_region(*program_, QStringLiteral("scroll.json"), QRect(1, 1, 126, 14));
        add_sample_region(*program_, QStringLiteral("text.json"), QRect(1, 15, 63, 16));
        add_sample_region(*program_, QStringLiteral("picture.json"), QRect(64, 15, 63, 16));
        program_->setCurRegion(0);
        sd::SetLEDShow(*program_, *show_);
        setFixedSize(show_->size());
    }
    ~PreviewShot() override { show_->showNone(); }

private:
    sd::TLEDGroup group_;
    sd::TLEDProgram* program_ = group_.AddNewProgram();
    sd::TLEDShow* show_ = nullptr;
};

std::unique_ptr<QWidget> preview_window(const TScreenContext& ctx) { return std::make_unique<PreviewShot>(ctx); }

const TWindowShot kWindows[] = {
    {"preview", preview_window},
};

const char* const kLanguages[] = {"zh", "en"};

// --------------------------------------------------------------------------------

bool write_png(const QString& path, const QImage& img) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QImageWriter w(&f, "png");
    return w.write(img) && f.commit();
}

}  // namespace

int main(int argc, char** argv) {
    // The same display-less platform and pinned fonts the tests use, unless
    // the caller names others.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE"))
        qputenv("FONTCONFIG_FILE", source_path(QStringLiteral("share/fonts/fonts.conf")).toLocal8Bit());
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a PNG of every window in each language."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("out"), QStringLiteral("the folder for <language>/<window>.png"), QStringLiteral("DIR")});
    parser.addPositionalArgument(QStringLiteral("window"), QStringLiteral("only these windows"), QStringLiteral("[WINDOW...]"));
    parser.process(app);
    if (parser.value(QStringLiteral("out")).isEmpty()) {
        std::fprintf(stderr, "signdesk-screens: --out is missing\n");
        return 1;
    }
    const QStringList only = parser.positionalArguments();
    for (const QString& name : only) {
        bool known = false;
        for (const TWindowShot& w : kWindows) known = known || name == QLatin1String(w.name);
        if (!known) {
            std::fprintf(stderr, "signdesk-screens: no window '%s'\n", name.toUtf8().constData());
            return 1;
        }
    }
    sd::install_raster_render();
    int written = 0;
    for (const char* language : kLanguages) {
        const QDir dir(QDir(parser.value(QStringLiteral("out"))).filePath(QLatin1String(language)));
        if (!dir.mkpath(QStringLiteral("."))) {
            std::fprintf(stderr, "signdesk-screens: cannot create %s\n", dir.path().toUtf8().constData());
            return 2;
        }
        for (const TWindowShot& w : kWindows) {
            if (!only.isEmpty() && !only.contains(QLatin1String(w.name))) continue;
            std::unique_ptr<QWidget> window = w.make({QLatin1String(language)});
            window->show();
            QApplication::processEvents();
            const QString path = dir.filePath(QLatin1String(w.name) + QStringLiteral(".png"));
            if (!write_png(path, window->grab().toImage())) {
                std::fprintf(stderr, "signdesk-screens: cannot write %s\n", path.toUtf8().constData());
                return 2;
            }
            std::printf("%s\n", path.toUtf8().constData());
            ++written;
        }
    }
    return written > 0 ? 0 : 2;
}
