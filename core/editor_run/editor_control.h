#pragma once
// The editor's rules without its widgets: what may be added where, the
// region box and screen size fields, the play periods, the checks before a
// save, closing, and undo/redo of every model change. The editor window
// forwards its controls here; messages go through IDialog with texts from
// the language file's editor node.

#include "base/dialog.h"
#include "base/json.h"
#include "core/editor_run/editor_ini.h"
#include "core/editor_run/editor_undo.h"
#include "core/language/editor_texts.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace sd {

class TLEDProgram;
class TLEDRegion;
class TLEDElement;

enum class TNodeKind { none, program, region, item };

// A node of the program tree, by position.
struct TEditorNode {
    TNodeKind kind = TNodeKind::none;
    int region = -1;
    int item = -1;
    bool operator==(const TEditorNode&) const = default;
    static TEditorNode program() { return {TNodeKind::program}; }
    static TEditorNode of_region(int r) { return {TNodeKind::region, r}; }
    static TEditorNode of_item(int r, int i) { return {TNodeKind::item, r, i}; }
};

enum class TRegionField { left, top, width, height };
enum class TCloseResult { saved, unsaved, stays_open };

// Most play periods of a program.
constexpr int kMaxPeriods = 12;

class TEditorControl {
public:
    TEditorControl(TLEDProgram& program, IDialog& dialog, TEditorTexts texts = {});

    // Applies the settings of a device type (limits, increment, text length).
    void loadSet(const TEditorSet& set);
    const TEditorSet& settings() const { return FSet; }

    TLEDProgram& program() const { return FProgram; }
    void select(TEditorNode node);
    TEditorNode selected() const { return FSelected; }
    TLEDRegion* region_at(int r) const;
    TLEDElement* item_at(int r, int i) const;

    // --- adding -------------------------------------------------------------
    // A region under the program; needs a selected node. nullptr when refused.
    TLEDRegion* add_region(const QString& name = {});
    // An item of kind k (0..18) in the region the selection points to.
    TLEDElement* add_item(int kind, const QString& name = {});

    // --- deleting and moving ------------------------------------------------
    bool delete_selected();
    // Swaps the selected region or item with its neighbour (-1 up, +1 down).
    bool move_selected(int delta);

    // --- fields -------------------------------------------------------------
    int round_to_increment(int value) const;
    // Region box: rounded down to the increment, negative positions become 0;
    // the model may adjust the value further. The region's rectangle after.
    bool set_region_field(TRegionField field, int value);
    // A region the operator moved or resized on the preview: records the
    // step from its rectangle before; false when nothing changed.
    bool region_moved(int region, const QRect& before);
    // Background type 0, 1 (foreground) or 4 (background) of the selected region.
    bool set_region_background(int type);
    // Screen width or height (8..8192, rounded down to the increment); the
    // regions are fitted again.
    bool set_screen_size(int width, int height);

    // Automatic size: only for a program of at most one region holding at
    // most one item; the regions then take the whole screen.
    bool set_auto_adapt(bool on);

    // One property of the selected node, by name, undoable. Program: "name",
    // "no", "play_model", "loop", "fix_time", "kind", "time_sync_ex", "ram",
    // "color_type", "gray", "use_period", "weeks", "date_begin", "date_end",
    // "periods". Region:
    // "name", "ram". Item: "name", "stay_time", "speed", "animate", "insert",
    // "ram", "play_cmd", "text" (the text object of text items, laid out
    // again); timing items "target" ("yyyy-MM-dd hh:mm:ss") and "reserve";
    // weather items "city" and "interval" (days, 1..7); rich counters
    // "counter" ({"line","front","behind","font":{"name","size","color",
    // "bold"}}); the border of program and items "border" and the whole
    // play period "period" (editor_props.h), and the keys of single kinds
    // listed in editor_props.h. False when the node
    // has no such property or the value is refused.
    bool set_property(const std::string& key, const json& value);
    std::optional<json> property(const std::string& key) const;

    // Opens a picture file into the selected picture or GIF item as one
    // step; pic_color (the "pic_color" value) is taken into a picture first
    // when given. False, with the item as it was, when the file cannot be read.
    bool open_picture(const QString& file, const json& pic_color = nullptr);

    // --- play periods -------------------------------------------------------
    // "hh:mm-hh:mm"; the list stays sorted; at most kMaxPeriods.
    bool add_period(const QString& period);
    bool edit_period(int index, const QString& period);
    bool delete_period(int index);
    // Weekday 0 (Monday) .. 6 (Sunday) on or off; bit 7 stays set.
    bool set_weekday(int day, bool on);
    static bool valid_period_text(const QString& period);

    // --- checks, save, close ------------------------------------------------
    // The first failing check is shown as a warning; true when all pass.
    bool validate();
    // Validation, then the program is saved (and, with "SaveAs", written as
    // XML to the chosen file when one was chosen).
    bool save(const QString& xml_file = {});
    // Loads a program XML file into the program being edited.
    bool search(const QString& xml_file);
    // Replaces the program by an editing-form document (a recovered one);
    // when it cannot be read the program is left as it was opened.
    bool restore(const json& doc);
    void set_data_old(std::string data) { FData_old = std::move(data); }
    // save_visible: the window has a Save button.
    TCloseResult close(bool save_visible);
    bool FIsSave = false;

    // --- undo ---------------------------------------------------------------
    bool undo();
    bool redo();
    bool can_undo() const { return FUndo.can_undo(); }
    bool can_redo() const { return FUndo.can_redo(); }

private:
    void warn(const QString& key, const QStringList& args = {});
    bool region_limit_reached();
    // Keeps the selection where it is, or on the program when its node went.
    void reselect();
    bool set_periods(QStringList periods);

    TLEDProgram& FProgram;
    IDialog& FDialog;
    TEditorTexts FTexts;
    TEditorSet FSet;
    TEditorNode FSelected;
    std::string FData_old;
    TUndoStack FUndo;
};

}  // namespace sd
