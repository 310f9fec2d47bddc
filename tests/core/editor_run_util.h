/*
 * Provides test support for the editor runner. TLED_editor_run is given a factory that makes
 * TFakeEditorWindow objects, and each window appends one TWindowRun record to the vector it shares
 * with the folder. The window fills that record as the runner calls it. TEditorFolder owns the
 * temporary program folder, the records, and the on_show callback that plays the operator. A test
 * sets on_show, writes editor.ini, drives run and then inspects runs.
 */
#pragma once
// A fake editor window and a program folder for the editor object's tests.

#include "core/editor_run/editor_window.h"
#include "core/editor_run/led_editor_run.h"
#include "program/model/led_group.h"
#include "program/model/led_program.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sd::test {

// What the editor object told the windows it made, one record per run.
struct TWindowRun {
    QString caption;
    QString ini;
    int type = -1;
    bool able_edit = false;
    bool texts_from_file = false;
    QString program_name;
    std::string data_old;
    bool shown = false;
};

class TFakeEditorWindow : public IEditorWindow {
public:
    TFakeEditorWindow(std::vector<TWindowRun>& runs, std::function<bool(TLEDProgram&)> on_show)
        : runs_(runs), on_show_(std::move(on_show)) {
        // The record is appended in the constructor, so run() always has a back element and each
        // window maps to exactly one record.
        runs_.emplace_back();
    }
    void setCaption(const QString& c) override { run().caption = c; }
    // texts_from_file records only whether the texts carried a node.
    void loadLanguage(const TEditorTexts& t) override { run().texts_from_file = t.has_node(); }
    void loadSet(const QString& ini, int type) override {
        run().ini = ini;
        run().type = type;
    }
    void set_able_edit(bool able) override { run().able_edit = able; }
    // Only the group's first program is kept, or null when the group has none.
    void addNode_group(TLEDGroup& g) override { program_ = g.FListProgram.empty() ? nullptr : g.FListProgram.front().get(); }
    void set_data_old(const std::string& d) override { run().data_old = d; }
    bool show_modal() override {
        run().shown = true;
        // Calling show_modal before a group with a program was added throws, which makes the test
        // fail with a message.
        if (!program_) throw std::runtime_error("no program in the group");
        run().program_name = program_->FName;
        // With no on_show set, the dialog counts as cancelled.
        return on_show_ ? on_show_(*program_) : false;
    }

private:
    TWindowRun& run() { return runs_.back(); }
    std::vector<TWindowRun>& runs_;
    std::function<bool(TLEDProgram&)> on_show_;
    TLEDProgram* program_ = nullptr;
};

// A program folder with editor.ini and a language file whose editor node
// names programs "Program".
struct TEditorFolder {
    QTemporaryDir dir;
    std::vector<TWindowRun> runs;
    std::function<bool(TLEDProgram&)> on_show;  // the operator; cancels when empty
    // This member is initialised after runs and on_show because members are built in declaration
    // order. The factory reaches both through this, and only when a window is made.
    TLED_editor_run run{dir.path(), [this] { return std::make_unique<TFakeEditorWindow>(runs, on_show); }};

    TEditorFolder() {
        QDir(dir.path()).mkpath("Language");
        write_file("Language/chinese.xml",
                   "<?xml version=\"1.0\"?><root Name=\"t\"><MarqueePad><Public><Program>Program</Program></Public>"
                   "</MarqueePad></root>");
    }
    QString path(const QString& rel) const { return dir.filePath(rel); }
    void write_file(const QString& rel, const QByteArray& text) const {
        QFile f(path(rel));
        if (f.open(QIODevice::WriteOnly)) f.write(text);
    }
    void write_ini(const QByteArray& text) const { write_file("editor.ini", text); }
};

}  // namespace sd::test
