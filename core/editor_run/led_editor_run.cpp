/*
 * Runs one editing session of a program. It loads the language texts and builds a group holding
 * one program, either new or filled from JSON; a new one takes its screen size, colour and number
 * from editor.ini. It then opens the window made by the factory, and when the operator saves, the
 * screen settings and program number go back to editor.ini. FGroup owns the program FLEDMessage
 * points to and Feditor edits it in place, so the window is dropped before the program is
 * replaced. The public calls catch exceptions and return them as a status or result carrying the
 * message.
 */
#include "core/editor_run/led_editor_run.h"

#include "base/md5.h"

#include "base/log.h"
#include "core/language/language.h"
#include "program/model/led_group.h"
#include "program/model/led_program.h"
#include "program/model/program_settings.h"
#include "program/xml/program_xml.h"

#include <exception>

namespace sd {

namespace {

QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

struct TRunError : std::exception {
    // The UTF-8 bytes are kept as a member so the pointer what() returns stays valid as long as
    // the exception lives.
    explicit TRunError(QString m) : message(std::move(m)), bytes(message.toUtf8()) {}
    const char* what() const noexcept override { return bytes.constData(); }
    QString message;
    QByteArray bytes;
};

}  // namespace

TLED_editor_run::TLED_editor_run(QString program_dir, TEditorWindowFactory make_window)
    : FDir(std::move(program_dir)), FMakeWindow(std::move(make_window)) {
    // Reads the device settings from the ini file at construction, so they are in place before any
    // other call.
    show_type(kEditorTypeTLV);
}

TLED_editor_run::~TLED_editor_run() {
    // The window goes before the program it edits.
    Feditor.reset();
    FLEDMessage = nullptr;
    FGroup.reset();
}

QString TLED_editor_run::ini_path() const { return FDir + QStringLiteral("/editor.ini"); }

QString TLED_editor_run::recovery_path() const {
    // One file per program, so editing another program never overwrites
    // what an interrupted run left.
    const QString key = FRecoveryKey.isEmpty() ? FCaption : FRecoveryKey;
    // The key is hashed to hex, so any caption, whatever its characters, gives a plain file name.
    // FRecoveryKey, when set, is used instead of the caption.
    return FDir + QStringLiteral("/recovery/") + QString::fromStdString(md5_hex(key.toStdString())) +
           QStringLiteral(".json");
}

QString TLED_editor_run::pro_id_key() const {
    // Any non-zero FType_svr_local selects the local counter; 0 selects the server one.
    return FType_svr_local != 0 ? QStringLiteral("pro_id_local") : QStringLiteral("pro_id_svr");
}

bool TLED_editor_run::load_texts(QString* err) {
    // With no language chosen yet, the kLanguageChinese file under the program folder's Language
    // directory is used.
    if (FLanguage.isEmpty()) FLanguage = FDir + QStringLiteral("/Language/") + kLanguageChinese;
    FreeNode doc = load_xml_document(FLanguage, err);
    if (!doc) return false;
    FTexts = TEditorTexts(doc);
    return true;
}

void TLED_editor_run::new_program() {
    // The old window and the pointer into the old group are cleared before the group that owns
    // that program is replaced.
    Feditor.reset();
    FLEDMessage = nullptr;
    FGroup = std::make_unique<TLEDGroup>();
    FLEDMessage = FGroup->addProgram(std::make_unique<TLEDProgram>(FGroup.get()));
}

bool TLED_editor_run::show_editor() {
    if (!FMakeWindow) throw TRunError(QStringLiteral("no editor window"));
    // Any earlier window is destroyed before the factory builds the next one.
    Feditor.reset();
    Feditor = FMakeWindow();
    if (!Feditor) throw TRunError(QStringLiteral("no editor window"));
    Feditor->setCaption(FCaption);
    Feditor->loadLanguage(FTexts);
    Feditor->loadSet(ini_path(), FType_dev_show);
    Feditor->set_able_edit(FAble_edit);
    Feditor->addNode_group(*FGroup);
    Feditor->set_data_old(js_dump(FLEDMessage->get_data_json(false)));
    // Only an editable run keeps a recovery file; an empty path turns it off.
    Feditor->set_recovery_file(FAble_edit ? recovery_path() : QString());
    const bool saved = Feditor->show_modal();
    if (saved) {
        TEditorIni e = ini();
        // The colour type is stored one higher than the program's value, and NewProgramExecute
        // subtracts one on reading. ColorType 0 is written as 1 and read back as 0.
        e.write_int(kEditorSetting, QStringLiteral("ScreenType"), FLEDMessage->ColorType() + 1);
        e.write_int(kEditorSetting, QStringLiteral("ScreenGray"), FLEDMessage->Gray());
        e.write_int(kEditorSetting, QStringLiteral("ScreenWidth"), FLEDMessage->Width());
        e.write_int(kEditorSetting, QStringLiteral("ScreenHeight"), FLEDMessage->Height());
        const QString key = pro_id_key();
        // A missing key counts as 0 here, so the first saved number is written.
        const int last = e.has_key(kEditorSetting, key) ? e.read_int(kEditorSetting, key) : 0;
        // The number is written only when it differs from what the file holds.
        if (last != FLEDMessage->FNO) e.write_int(kEditorSetting, key, FLEDMessage->FNO);
    }
    return saved;
}

TEditorResult<bool> TLED_editor_run::NewProgramExecute() {
    try {
        new_program();
        QString err;
        // new_program has already run, so a language failure still leaves an empty program in
        // place.
        if (!load_texts(&err)) return TEditorResult<bool>::fail(QStringLiteral("MarqueePad Error: 1. load Language error"));
        TEditorIni e = ini();
        const QString set = kEditorSetting;
        FLEDMessage->SetColorType(e.read_int(set, QStringLiteral("ScreenType")) - 1);
        FLEDMessage->SetGray(e.read_int(set, QStringLiteral("ScreenGray")));
        FLEDMessage->SetWidth(e.read_int(set, QStringLiteral("ScreenWidth")));
        FLEDMessage->SetHeight(e.read_int(set, QStringLiteral("ScreenHeight")));

        int no = e.read_int(set, pro_id_key());
        // With AutoIncrease the new program takes the number after the last saved one.
        if (e.read_bool(set, QStringLiteral("AutoIncrease"))) ++no;

        // The name counter advances whether or not the run is saved.
        const int n = e.read_int(set, QStringLiteral("NO_name_pro"));
        e.write_int(set, QStringLiteral("NO_name_pro"), n + 1);
        // The name is the localized word for a program followed by the counter in three digits; a
        // counter of 7 gives that word followed by _007.
        FLEDMessage->FName = format_text(QStringLiteral("%s_%.3d"), {FTexts.text(QStringLiteral("Public/Program"), QStringLiteral("节目")), n});

        // A number past Max_ProNO wraps to 1. With Max_ProNO 99 and a last number of 99,
        // AutoIncrease gives 100, so the program gets 1.
        if (e.read_int(get_key_config(), QStringLiteral("Max_ProNO")) < no) no = 1;
        FLEDMessage->FNO = no;

        // A failed XML gives an empty value in the log.
        if (e.read_bool(set, QStringLiteral("ShowData"))) log_write("new:", ProgramXML().value);
        return TEditorResult<bool>::of(show_editor());
    } catch (const std::exception& ex) {
        return TEditorResult<bool>::fail(error_text(ex));
    } catch (...) {
        return TEditorResult<bool>::fail(QStringLiteral("unknown error"));
    }
}

TEditorResult<bool> TLED_editor_run::execute_json(const std::string& data, const QString& name) {
    try {
        const bool show_data = ini().read_bool(kEditorSetting, QStringLiteral("ShowData"));
        if (show_data) log_write("before edit", data);
        if (!load_texts(nullptr)) return TEditorResult<bool>::fail(QStringLiteral("MarqueePad Error: 1. load Language error"));
        // The inner try gives load errors the "2." message prefix; errors from the window below
        // reach the outer handlers instead.
        try {
            if (FLEDMessage) {
                Feditor.reset();
                // An existing program is reset in place, in the same group, after its window is
                // dropped; only a first run builds a new one.
                FLEDMessage->reset();
            } else {
                new_program();
            }
            const std::optional<json> doc = js_parse(data);
            // Text that does not parse, or a document the program refuses, is reported as a load
            // failure.
            if (!doc || !FLEDMessage->load_data_json(*doc)) throw TRunError(QStringLiteral("load_data_failed!"));
            // An empty name keeps the name from the JSON.
            if (!name.isEmpty()) FLEDMessage->FName = name;
        } catch (const std::exception& ex) {
            return TEditorResult<bool>::fail(QStringLiteral("MarqueePad Error: 2. set Editor BaseInfo error, ") + error_text(ex));
        }
        const bool saved = show_editor();
        if (show_data) log_write("after edit:", ProgramXML().value);
        return TEditorResult<bool>::of(saved);
    } catch (const std::exception& ex) {
        return TEditorResult<bool>::fail(error_text(ex));
    } catch (...) {
        return TEditorResult<bool>::fail(QStringLiteral("unknown error"));
    }
}

TEditorResult<std::string> TLED_editor_run::data_json() {
    try {
        if (!FLEDMessage) return TEditorResult<std::string>::fail(QStringLiteral("no program"));
        // Differs from data_json_send only in the flag passed to get_data_json.
        return TEditorResult<std::string>::of(js_dump(FLEDMessage->get_data_json(false)));
    } catch (const std::exception& ex) {
        return TEditorResult<std::string>::fail(error_text(ex));
    }
}

TEditorResult<std::string> TLED_editor_run::data_json_send() {
    try {
        if (!FLEDMessage) return TEditorResult<std::string>::fail(QStringLiteral("no program"));
        return TEditorResult<std::string>::of(js_dump(FLEDMessage->get_data_json(true)));
    } catch (const std::exception& ex) {
        return TEditorResult<std::string>::fail(error_text(ex));
    }
}

TEditorResult<QString> TLED_editor_run::ProgramXML() const {
    try {
        // With no program, an empty text is returned as success rather than failure.
        if (!FLEDMessage) return TEditorResult<QString>::of(QString());
        // SaveToXML works on a const program: pictures are fitted for the file only.
        FreeNode doc = SaveToXML(*FLEDMessage);
        if (!doc) return TEditorResult<QString>::fail(QStringLiteral("program XML failed"));
        return TEditorResult<QString>::of(doc->FormatXML());
    } catch (const std::exception& ex) {
        return TEditorResult<QString>::fail(error_text(ex));
    }
}

TEditorStatus TLED_editor_run::Caption(const QString& caption) {
    FCaption = caption;
    return {};
}

TEditorStatus TLED_editor_run::SaveAble(bool able) {
    FAble_edit = able;
    return {};
}

TEditorStatus TLED_editor_run::show_type(uint16_t type) {
    try {
        // Any type from kEditorTypeCount up is refused before any state changes.
        if (type >= kEditorTypeCount)
            return TEditorStatus::fail(QStringLiteral("device type %1 is not one of 0..4").arg(type));
        FType_dev_show = uint8_t(type);
        const TEditorIni e = ini();
        FType_show_text = e.read_int(get_key_config(), QStringLiteral("type_show_text"));
        FExec_resize_gif = e.read_string(kEditorSetting, QStringLiteral("exec_resize_gif"));
        TProgramSettings s = program_settings();
        s.type_show_txt = FType_show_text;
        // The text-display type is copied into the shared program settings as well as kept here.
        set_program_settings(s);
        return {};
    } catch (const std::exception& ex) {
        return TEditorStatus::fail(error_text(ex));
    }
}

TEditorStatus TLED_editor_run::LoadLanguage(const QString& path) {
    try {
        FLanguage = path;
        QString err;
        if (!load_texts(&err)) return TEditorStatus::fail(QStringLiteral("MarqueePad Error: 1. load Language error"));
        return {};
    } catch (const std::exception& ex) {
        return TEditorStatus::fail(error_text(ex));
    }
}

QString TLED_editor_run::get_key_config() const { return editor_section(FType_dev_show); }

bool TLED_editor_run::get_text_simple() const {
    return ini().read_bool(get_key_config(), QStringLiteral("text_simple"));
}

TEditorStatus TLED_editor_run::save_wh(const QString& ini_path, uint16_t width, uint16_t height, uint16_t color_type,
                                       uint16_t gray) {
    // Works on the given ini file, not on this run's own.
    TEditorIni e(ini_path);
    bool ok = e.write_int(kEditorSetting, QStringLiteral("ScreenWidth"), width) &&
              e.write_int(kEditorSetting, QStringLiteral("ScreenHeight"), height);
    // A colour type of 0 writes only the size. The && chain stops at the first write that fails.
    if (ok && color_type != 0)
        ok = e.write_int(kEditorSetting, QStringLiteral("ScreenType"), color_type) &&
             e.write_int(kEditorSetting, QStringLiteral("ScreenGray"), gray);
    return ok ? TEditorStatus{} : TEditorStatus::fail(QStringLiteral("editor.ini could not be written: ") + ini_path);
}

}  // namespace sd
