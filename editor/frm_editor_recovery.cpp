// The editor window's recovery file: while a program is being edited its
// editing form is written to the file a moment after each change; closing
// the window (saved or not) removes it. A file left by a run that ended
// without closing, for the same program, is offered back when the window opens.

#include "editor/frm_editor.h"

#include "core/editor_run/editor_recovery.h"
#include "program/model/led_program.h"

#include <QTimer>

namespace sd {

void TfrmEditor::set_recovery_file(const QString& path) {
    FRecovery = path.isEmpty() ? nullptr : std::make_unique<TEditorRecovery>(path);
}

void TfrmEditor::recovery_due() {
    if (!FRecovery || !FAble_edit || FIsLoading.active() || FRecoveryTimer->isActive()) return;
    FRecoveryTimer->start();
}

void TfrmEditor::write_recovery() {
    if (!FRecovery || !FProgram) return;
    const json doc = FProgram->get_data_json(false);
    // Nothing changed since the window opened: nothing to keep.
    if (js_dump(doc) == FData_old) {
        FRecovery->remove();
        return;
    }
    FRecovery->write(windowTitle(), doc);
}

void TfrmEditor::offer_recovery() {
    if (!FRecovery || !FAble_edit || !FControl) return;
    const std::optional<TEditorRecovery::TFound> found = FRecovery->read();
    if (!found) return;
    if (found->caption != windowTitle() || js_dump(found->program) == FData_old) {
        FRecovery->remove();
        return;
    }
    if (!FDialog->ask(FTexts.message(QStringLiteral("AskRecover"), QStringLiteral("AskRecover")))) {
        FRecovery->remove();
        return;
    }
    if (!FControl->restore(found->program))
        FDialog->show_warning(FTexts.message(QStringLiteral("RecoverFailed"), QStringLiteral("RecoverFailed")));
    fill_colour_lists();
    rebuild_tree();
    show_selected();
    changed(false);
}

}  // namespace sd
