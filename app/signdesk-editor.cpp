// signdesk-editor: the program editor on its own. Opens a program document
// (.json, editing or sending form) or a program XML file (.xml), or a new
// program, and writes it back when the operator saves.
//
//   signdesk-editor [--lang zh|en] [--device-type N] [--screen WxH] [--data-dir DIR] [FILE]

#include "base/json.h"
#include "base/textfile.h"
#include "core/config/config.h"
#include "core/editor_run/editor_ini.h"
#include "core/editor_run/led_editor_run.h"
#include "core/language/language.h"
#include "editor/frm_editor.h"
#include "editor/message_box.h"
#include "program/model/led_group.h"
#include "program/model/led_program.h"
#include "program/model/program_settings.h"
#include "program/render/raster_render.h"
#include "program/xml/program_xml.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

namespace {

using namespace sd;

// The exit codes the description below promises: saved, bad arguments, read or write failure,
// closed without saving.
enum : int { kExitSaved = 0, kExitUsage = 1, kExitFailed = 2, kExitNotSaved = 3 };
// 256 << 20 bytes, or 256 MiB, is the most that read_program reads from a JSON file.
constexpr qint64 kProgramFileCap = 256LL << 20;

// Prints the message with the tool's name on stderr and returns the exit code, which is 2 unless
// one is given.
int fail(const QString& message, int code = kExitFailed) {
    std::fprintf(stderr, "signdesk-editor: %s\n", message.toUtf8().constData());
    return code;
}

// The form program documents are kept in: one-space indentation, a final
// line break.
QByteArray stored_form(const json& doc) {
    return QByteArray::fromStdString(doc.dump(1, ' ', false, json::error_handler_t::replace) + "\n");
}

// A first editor.ini shows the usual buttons; without one every button of
// the toolbar would be hidden.
void ensure_editor_ini(const QString& path) {
    // An editor.ini that already exists is never touched, so the operator's own button choices
    // stay.
    if (QFileInfo::exists(path)) return;
    TEditorIni ini(path);
    const char* const keys[] = {"Region",          "Text",       "Subtitle",    "Text_pic",        "Pic",
                                "Gif",             "Clock_text", "Timing_text", "Temp_Humid_text", "Clock_rich",
                                "Timing_rich",     "Temp_Humid_rich", "AnimateWord", "Dial",       "Weather",
                                "Search",          "Del",        "Save"};
    // Types start at 2, so the sections of types 0 and 1 get none of these keys from here.
    for (int type = 2; type < kEditorTypeCount; ++type)
        for (const char* k : keys) ini.write_bool(editor_section(type), QLatin1String(k), true);
}

// The program document of a file: a .xml program file read into the model,
// anything else taken as JSON (UTF-8, or UTF-16 with its mark).
std::optional<std::string> read_program(const QString& path, QString* err) {
    if (path.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive)) {
        TLEDGroup group;
        // A throwaway group holds the program while the XML is loaded and turned into its JSON
        // document.
        TLEDProgram* p = group.AddNewProgram();
        if (!load_program_xml(*p, path, err)) return std::nullopt;
        return js_dump(p->get_data_json(false));
    }
    const std::optional<QByteArray> raw = read_file_bytes(path, kProgramFileCap);
    if (!raw) {
        *err = QStringLiteral("cannot read the file");
        return std::nullopt;
    }
    QByteArray bytes = *raw;
    // FF FE is the mark of UTF-16 little-endian: such bytes are decoded and turned into UTF-8
    // before parsing.
    if (bytes.startsWith("\xFF\xFE")) bytes = decode_text_bytes(bytes).toUtf8();
    // A UTF-8 mark is removed, so only the JSON text reaches js_parse.
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    std::optional<json> doc = js_parse(bytes.toStdString());
    // The wrapper the sending commands take is accepted too.
    if (doc && doc->is_object() && doc->contains("pkts_program")) doc = json((*doc)["pkts_program"]);
    // Only an object counts: an array, a plain value or text that does not parse is rejected here.
    if (!doc || !doc->is_object()) {
        *err = QStringLiteral("not a program document");
        return std::nullopt;
    }
    return js_dump(*doc);
}

bool write_program(TLED_editor_run& run, const QString& path, QString* err) {
    if (path.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive))
        return run.FLEDMessage && save_program_xml(*run.FLEDMessage, path, err);
    const auto data = run.data_json();
    // The editor's JSON text is parsed again so it can be written out in the stored form.
    const std::optional<json> doc = data ? js_parse(data.value) : std::nullopt;
    if (!doc) {
        *err = data.message;
        return false;
    }
    if (!write_file_atomic(path, stored_form(*doc))) {
        *err = QStringLiteral("cannot write the file");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("signdesk-editor"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Edits a program: FILE is a program document (.json) or a program XML file (.xml). A FILE that does not "
        "exist yet is a new program written there on saving; without FILE a new program is printed on stdout. "
        "Exit 0 saved, 1 bad arguments, 2 the file cannot be read or written, 3 closed without saving."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("lang"), QStringLiteral("language of the window: zh (default) or en"),
                      QStringLiteral("zh|en"), QStringLiteral("zh")});
    parser.addOption({QStringLiteral("device-type"),
                      QStringLiteral("device type 0..4 whose editor.ini section applies (default 3)"),
                      QStringLiteral("N"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("screen"), QStringLiteral("screen size of a new program, for example 192x32"),
                      QStringLiteral("WxH")});
    parser.addOption({QStringLiteral("data-dir"),
                      QStringLiteral("folder of editor.ini and the language files (default: beside the program, "
                                     "else the user's data folder)"),
                      QStringLiteral("DIR")});
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("the program file"), QStringLiteral("[FILE]"));
    // process() prints the help and ends the program for --help, and ends it with an error for
    // unknown options.
    parser.process(app);

    const QString lang = parser.value(QStringLiteral("lang"));
    if (lang != QLatin1String("zh") && lang != QLatin1String("en"))
        return fail(QStringLiteral("--lang takes zh or en"), kExitUsage);
    bool ok = false;
    const int type = parser.value(QStringLiteral("device-type")).toInt(&ok);
    if (!ok || type < 0 || type >= kEditorTypeCount) return fail(QStringLiteral("--device-type takes 0..4"), kExitUsage);
    int width = 0, height = 0;
    if (parser.isSet(QStringLiteral("screen"))) {
        // One to four digits on each side of an x: "192x32" gives 192 and 32. "wide" leaves both
        // at 0, and it fails the range check below, as "4x4" does.
        const auto m = QRegularExpression(QStringLiteral("^(\\d{1,4})x(\\d{1,4})$")).match(parser.value(QStringLiteral("screen")));
        if (m.hasMatch()) {
            width = m.captured(1).toInt();
            height = m.captured(2).toInt();
        }
        if (width < 8 || height < 8 || width > kScreenSideMax || height > kScreenSideMax)
            return fail(QStringLiteral("--screen takes WxH, each side 8..8192"), kExitUsage);
    }
    const QStringList args = parser.positionalArguments();
    if (args.size() > 1) return fail(QStringLiteral("one FILE at most"), kExitUsage);
    // Empty when no FILE was given, which later means a new program printed on stdout.
    const QString file = args.value(0);

    const QString dir = resolve_data_dir(parser.value(QStringLiteral("data-dir")));
    const QString lang_dir = QDir(dir).filePath(QStringLiteral("Language"));
    QStringList sources = default_language_source_dirs();
    sources << QStringLiteral(SIGNDESK_SHARE_DIR "/language");
    QString err;
    // The language files must be in place before the window opens; if they are not, the exit code
    // is 2.
    if (!ensure_language_files(lang_dir, sources, &err)) return fail(QStringLiteral("language files: ") + err);
    // Both ini files are in place before the editor is built below.
    ensure_editor_ini(QDir(dir).filePath(QStringLiteral("editor.ini")));
    load_speed_ini(QDir(dir).filePath(QStringLiteral("speed.ini")));
    install_raster_render();

    TMessageBoxDialog dialog;
    // The dialog is declared before run, so it outlives run and every editor window the factory
    // makes.
    TLED_editor_run run(dir, [&dialog] { return std::make_unique<TfrmEditor>(&dialog); });
    // Outside server mode, as the local tool always is.
    run.FType_svr_local = 1;
    // An unsupported device type is a usage error (exit 1); a language file that fails to load
    // gives exit 2.
    if (auto s = run.show_type(uint16_t(type)); !s) return fail(s.message, kExitUsage);
    if (auto s = run.LoadLanguage(QDir(lang_dir).filePath(lang == QLatin1String("en") ? kLanguageEnglish : kLanguageChinese)); !s)
        return fail(s.message);

    TEditorResult<bool> result;
    // The recovery key is the absolute path, set even for a file not yet created; without FILE it
    // stays unset.
    if (!file.isEmpty()) run.FRecoveryKey = QFileInfo(file).absoluteFilePath();
    if (!file.isEmpty() && QFileInfo::exists(file)) {
        const std::optional<std::string> data = read_program(file, &err);
        if (!data) return fail(file + QStringLiteral(": ") + err);
        run.Caption(QFileInfo(file).fileName());
        result = run.execute_json(*data, QString());
    } else {
        // --screen applies only to a new program, whose size it writes into editor.ini; an
        // existing FILE ignores it.
        if (width > 0 && !run.save_wh(run.ini_path(), uint16_t(width), uint16_t(height), 0, 0))
            return fail(QStringLiteral("editor.ini cannot be written"));
        run.Caption(file.isEmpty() ? run.texts().text(QStringLiteral("frmEditor/caption")) : QFileInfo(file).fileName());
        result = run.NewProgramExecute();
    }
    if (!result) return fail(result.message);
    // A false value means the operator closed the editor without saving, which is exit 3.
    if (!result.value) return kExitNotSaved;
    if (file.isEmpty()) {
        const auto data = run.data_json();
        const std::optional<json> doc = data ? js_parse(data.value) : std::nullopt;
        if (!doc) return fail(data.message);
        const QByteArray out = stored_form(*doc);
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        // A failed flush means the program may not have fully reached stdout, so the exit code is
        // 2.
        return std::fflush(stdout) == 0 ? kExitSaved : kExitFailed;
    }
    // With FILE, the program is written in the form its extension names: XML for .xml, otherwise
    // the stored JSON form.
    if (!write_program(run, file, &err)) return fail(file + QStringLiteral(": ") + err);
    return kExitSaved;
}
