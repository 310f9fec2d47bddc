// signdesk: the operator's program. A login dialog chooses how the signs are
// reached; the main window then shows the devices and sends to them.
//
//   signdesk [--data-dir DIR] [--lang zh|en] [--demo SHOTS_DIR --demo-signs N]
//
// --demo runs the walk-through of `make run` without a person at the keyboard
// (log in with the saved settings, find N signs, send them the first stored
// program) and exits 0 only when every sign got it.

#include "app/demo/demo_flow.h"
#include "core/dm/dm.h"
#include "core/language/language.h"
#include "editor/message_box.h"
#include "ui/app_icon.h"
#include "ui/frm_login.h"
#include "ui/frm_main.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("signdesk"));
    QApplication::setDesktopFileName(QStringLiteral("signdesk"));
    QApplication::setWindowIcon(sd::app_icon());
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Sends programs and commands to LED display signs."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("data-dir"), QStringLiteral("the data folder"), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("lang"), QStringLiteral("the language: zh or en"), QStringLiteral("LANG")});
    parser.addOption({QStringLiteral("demo"), QStringLiteral("run the walk-through, screenshots to DIR"), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("demo-signs"), QStringLiteral("signs the walk-through must find (default 1)"), QStringLiteral("N"),
                      QStringLiteral("1")});
    parser.process(app);
    const QString lang = parser.value(QStringLiteral("lang"));
    if (!lang.isEmpty() && lang != QLatin1String("zh") && lang != QLatin1String("en")) {
        std::fprintf(stderr, "signdesk: --lang: zh or en, not '%s'\n", lang.toUtf8().constData());
        return 1;
    }

    sd::TMessageBoxDialog dialog;
    sd::TDMOptions opt;
    opt.data_dir = parser.value(QStringLiteral("data-dir"));
    opt.dialog = &dialog;
    sd::TDM dm(std::move(opt));
    // Run from the build tree, the shipped language files are found by the source path.
    QStringList sources = sd::default_language_source_dirs();
    sources << QStringLiteral(SIGNDESK_SHARE_DIR "/language");
    sd::ensure_language_files(dm.FPath_language, sources);
    if (!lang.isEmpty())
        dm.language().load_language(lang == QLatin1String("en") ? sd::kLanguageEnglish : sd::kLanguageChinese);
    dialog.set_captions(dm.language().text(QStringLiteral("message/captions_dialog")));

    if (parser.isSet(QStringLiteral("demo"))) {
        sd::TDemoOptions demo;
        demo.shots_dir = parser.value(QStringLiteral("demo"));
        bool ok = false;
        demo.signs = parser.value(QStringLiteral("demo-signs")).toInt(&ok);
        if (!ok || demo.signs < 1) {
            std::fprintf(stderr, "signdesk: --demo-signs: a number of at least 1\n");
            return 1;
        }
        return sd::run_demo_flow(dm, demo);
    }

    sd::TfrmLogin login(dm);
    if (login.exec() != QDialog::Accepted) return 0;
    sd::TfrmMain main_window(dm);
    main_window.showMaximized();
    return app.exec();
}
