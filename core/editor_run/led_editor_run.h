#pragma once
// The one object through which the application uses the program editor:
// runs the editor window on a new or a given program, hands the program back
// in its editing form, its sending form or as XML, keeps the device type the
// editor works for, and owns editor.ini. Every operation returns a status
// and never lets an exception out.

#include "base/json.h"
#include "core/editor_run/editor_ini.h"
#include "core/editor_run/editor_status.h"
#include "core/editor_run/editor_window.h"
#include "core/language/editor_texts.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>

namespace sd {

class TLEDGroup;
class TLEDProgram;

class TLED_editor_run {
public:
    // program_dir: the folder of editor.ini and of the default language
    // file "Language/chinese.xml".
    TLED_editor_run(QString program_dir, TEditorWindowFactory make_window);
    ~TLED_editor_run();
    TLED_editor_run(const TLED_editor_run&) = delete;
    TLED_editor_run& operator=(const TLED_editor_run&) = delete;

    // --- fields ---------------------------------------------------------------
    TLEDProgram* FLEDMessage = nullptr;  // owned through FGroup
    QString FCaption = QStringLiteral("New Program");
    QString FLanguage;
    bool FAble_edit = true;
    std::unique_ptr<IEditorWindow> Feditor;
    int FType_svr_local = 0;
    uint8_t FType_dev_show = kEditorTypeTLV;
    // Read by show_type.
    int FType_show_text = 2;
    QString FExec_resize_gif;
    // Names the program of the next run for its recovery file (a file's
    // full path, a store id); the caption when empty.
    QString FRecoveryKey;

    // --- runs -----------------------------------------------------------------
    // New-program run; the value is whether the operator saved.
    TEditorResult<bool> NewProgramExecute();
    // Editing (or viewing) run on a program document; an empty name keeps
    // the document's.
    TEditorResult<bool> execute_json(const std::string& data, const QString& name);

    // --- the program of the last run ------------------------------------------
    TEditorResult<std::string> data_json();
    TEditorResult<std::string> data_json_send();
    // "" when there is no program.
    TEditorResult<QString> ProgramXML() const;

    // --- settings -------------------------------------------------------------
    // Caption of the window of the next run.
    TEditorStatus Caption(const QString& caption);
    // false makes the next run view-only.
    TEditorStatus SaveAble(bool able);
    // Device type 0..4 (others are refused and the type stays).
    TEditorStatus show_type(uint16_t type);
    TEditorStatus LoadLanguage(const QString& path);
    QString get_key_config() const;
    bool get_text_simple() const;
    // Default screen of new programs; the colour type and grey only when the
    // colour type is not 0.
    static TEditorStatus save_wh(const QString& ini_path, uint16_t width, uint16_t height, uint16_t color_type,
                                 uint16_t gray);

    // --- program transforms for devices (no instance needed) ------------------
    // All regions composed into one picture; "" when refused, the input when
    // there is at most one region.
    static std::string merge_rect(const std::string& data, const QString& name);
    // All regions composed into full-screen pages; "" when refused.
    static std::string subtitle_pgm(uint8_t type_pro, const std::string& data, const QString& name, bool merge_items);
    // Joins the items of each region into one, in place.
    static bool merge_item(json& doc);

    QString ini_path() const;
    // The program of an editable run while it is open (see IEditorWindow).
    QString recovery_path() const;
    TEditorIni ini() const { return TEditorIni(ini_path()); }
    const TEditorTexts& texts() const { return FTexts; }
    // The last-number key of the current mode.
    QString pro_id_key() const;

private:
    bool load_texts(QString* err);
    // Runs the window on FLEDMessage; throws on failure.
    bool show_editor();
    void new_program();

    QString FDir;
    TEditorWindowFactory FMakeWindow;
    std::unique_ptr<TLEDGroup> FGroup;
    TEditorTexts FTexts;
};

}  // namespace sd
