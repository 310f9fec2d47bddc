#pragma once
// The editor window as the editor object sees it. The window program
// implements it with the real window; tests and headless tools use a fake.

#include "core/language/editor_texts.h"

#include <QString>
#include <functional>
#include <memory>
#include <string>

namespace sd {

class TLEDGroup;

class IEditorWindow {
public:
    virtual ~IEditorWindow() = default;
    virtual void setCaption(const QString& caption) = 0;
    virtual void loadLanguage(const TEditorTexts& texts) = 0;
    // Applies editor.ini for a device type.
    virtual void loadSet(const QString& ini_file, int type) = 0;
    virtual void set_able_edit(bool able_edit) = 0;
    // Builds the tree from the group's first program, which the window edits
    // in place.
    virtual void addNode_group(TLEDGroup& group) = 0;
    // The editing-form JSON of the program as it was when the window opened.
    virtual void set_data_old(const std::string& data) = 0;
    // Where the window keeps the program while it is being edited, so a
    // crash loses little ("" = none); an earlier run's file there is offered
    // back when the window opens.
    virtual void set_recovery_file(const QString& path) { (void)path; }
    // Shows the window modally; true when the operator saved.
    virtual bool show_modal() = 0;
};

// Makes the window of one editor run.
using TEditorWindowFactory = std::function<std::unique_ptr<IEditorWindow>()>;

}  // namespace sd
