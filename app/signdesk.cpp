// signdesk: the operator's program. A login dialog chooses how the signs are
// reached; the main window then shows the devices and sends to them.
//
//   signdesk [--data-dir DIR] [--lang zh|en]

#include "core/dm/dm.h"
#include "core/language/language.h"
#include "editor/message_box.h"
#include "ui/frm_login.h"
#include "ui/frm_main.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("signdesk"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Sends programs and commands to LED display signs."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("data-dir"), QStringLiteral("the data folder"), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("lang"), QStringLiteral("the language: zh or en"), QStringLiteral("LANG")});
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

    sd::TfrmLogin login(dm);
    if (login.exec() != QDialog::Accepted) return 0;
    sd::TfrmMain main_window(dm);
    main_window.show();
    return app.exec();
}
