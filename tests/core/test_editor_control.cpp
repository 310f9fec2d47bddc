/*
 * Exercises the editor controller over a single program in a 64x32 group. Each test builds an
 * Editor fixture that owns the group, the program, a recording dialog and the controller. It tunes
 * the editor settings, then drives the controller through adds, property edits, validation,
 * closing, undo, redo, restore and file loading. Results are checked against the program's dumped
 * JSON document and against the warning texts the dialog recorded, with expected texts built from
 * the same message table. Refused operations are expected to leave the document unchanged and to
 * record no undo step. The recovery-file reader and the program-kind helpers are tested alongside.
 */
#include "core/editor_run/editor_control.h"

#include "core/editor_run/editor_recovery.h"
#include "core/editor_run/program_kind.h"
#include "core/language/language.h"
#include "program/model/items_graphic.h"
#include "program/model/items_rich.h"
#include "program/model/items_text.h"
#include "program/model/led_group.h"
#include "program/model/led_program.h"
#include "program/model/led_region.h"
#include "program/model/text_attr.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace sd;

namespace {

// Takes v by value and returns the modified copy, so the caller's object stays untouched; used to
// derive one wrong variant of a valid period object per entry.
json with_key(json v, const char* key, json value) {
    v[key] = std::move(value);
    return v;
}

// Expected warnings are looked up in the editor's own message table and formatted with the same
// arguments, so tests compare against whatever the table holds rather than literal wording.
QString msg(const char* key, std::initializer_list<TFmtArg> args = {}) {
    return format_text(TEditorTexts().message(QLatin1String(key)), args);
}

// A program under edit with the recording dialog and default settings.
struct Editor {
    // Members are initialized in declaration order: group must come before program, which is taken
    // from it, and program and dialog must both come before ctl, which binds to them.
    TLEDGroup group;
    TLEDProgram* program = group.AddNewProgram();
    TRecordingDialog dialog;
    TEditorControl ctl{*program, dialog};
    // The group size is set before loadSet, and tune runs on the settings before they are loaded,
    // so a case can change limits or the device type. The program node is selected last, so adds
    // start from the program node as a user would.
    explicit Editor(std::function<void(TEditorSet&)> tune = {}) {
        group.SetWidth(64);
        group.SetHeight(32);
        TEditorSet set;
        set.type = 2;
        if (tune) tune(set);
        ctl.loadSet(set);
        ctl.select(TEditorNode::program());
    }
    // A region at a rectangle holding items of the given kinds (text items get a text).
    int region(QRect rect, std::initializer_list<int> kinds = {}) {
        // Returns the index of the new region in FListRegion. Text items are given the text "abc"
        // so that validation does not report them as empty; other kinds are added exactly as
        // build_element made them.
        TLEDRegion* r = program->AddNewRegion();
        r->set_rect_raw(rect.x(), rect.y(), rect.width(), rect.height());
        for (int k : kinds) {
            auto e = r->build_element(k);
            if (auto* t = dynamic_cast<TLEDTextBase*>(e.get())) {
                t->FjsText = json::object();
                set_simple_text(t->FjsText, "abc");
            }
            r->addElement(std::move(e));
        }
        // The region was just appended, so its index is the last position.
        return int(program->FListRegion.size()) - 1;
    }
    // Counts items across every region, so a test can see whether an add went into an existing
    // region or a new one.
    size_t items() const {
        size_t n = 0;
        for (const auto& r : program->FListRegion) n += r->FListElement.size();
        return n;
    }
    // The dumped document serves as the fingerprint for every before/after comparison: equal
    // strings mean the program was left as it was.
    std::string doc() { return js_dump(program->get_data_json(false)); }
    // A small picture file, made once per editor.
    QString picture_file() {
        // The file lives in the editor's temporary directory and is written only on first use.
        // Later calls reuse it, and it goes away with the Editor.
        const QString path = files.filePath(QStringLiteral("pic.png"));
        if (!QFile::exists(path)) {
            QImage img(24, 12, QImage::Format_RGB32);
            img.fill(Qt::red);
            img.save(path);
        }
        return path;
    }
    QTemporaryDir files;
    // Only texts the dialog recorded under "warning" are returned; questions are recorded
    // separately under "ask".
    QStringList warnings() const { return dialog.texts("warning"); }
};

}  // namespace

// Each row sets up selection and settings, adds one item of a kind and states the expected region
// and item counts. An empty warning means success.
TEST(EditorControl, AddRules) {
    struct Case {
        const char* what;
        std::function<void(TEditorSet&)> tune;
        std::function<void(Editor&)> setup;
        int kind;
        QString warning;  // empty: the item is added
        size_t regions_after, items_after;
    };
    // The two halves of the 64x32 screen, side by side without overlap, so overlap checks never
    // interfere with the add rules.
    const QRect left(0, 0, 32, 32), right(32, 0, 32, 32);
    // Read across the rows: with the program node selected the controller creates a region when
    // there is none, uses the only one, and asks when there are two. A real-time text next to
    // another one goes into a region of its own. Mixing real-time text with other text is refused.
    // At the region limit a real-time text stops without leaving an empty region behind.
    // Background regions take pictures unless bg_only_graphic is off.
    const Case cases[] = {
        {"program node, no region: a region first", {}, [](Editor&) {}, ik_text, "", 1, 1},
        {"program node, one region", {}, [&](Editor& e) { e.region(left); }, ik_text, "", 1, 1},
        {"program node, two regions", {}, [&](Editor& e) { e.region(left); e.region(right); }, ik_text, msg("AskSelectRegion"), 2, 0},
        {"nothing selected", {}, [](Editor& e) { e.ctl.select({}); }, ik_text, "", 0, 0},
        {"real-time text beside real-time text: a region of its own", {},
         [&](Editor& e) { e.ctl.select(TEditorNode::of_region(e.region(left, {ik_text_rt}))); }, ik_text_rt, "", 2, 2},
        {"real-time text into an empty region", {},
         [&](Editor& e) { e.ctl.select(TEditorNode::of_region(e.region(left))); }, ik_text_rt, "", 1, 1},
        {"text beside real-time text", {},
         [&](Editor& e) { e.ctl.select(TEditorNode::of_item(e.region(left, {ik_text_rt}), 0)); }, ik_text, msg("RTCannotExistWithOther"), 1, 1},
        {"real-time text beside text: no region is left behind", {},
         [&](Editor& e) { e.ctl.select(TEditorNode::of_region(e.region(left, {ik_text}))); }, ik_text_rt, msg("RTCannotExistWithOther"), 1, 1},
        {"real-time text at the region limit stops there", [](TEditorSet& s) { s.max_count_region = 1; },
         [&](Editor& e) { e.ctl.select(TEditorNode::of_region(e.region(left, {ik_text_rt}))); }, ik_text_rt, msg("OverMaxRegionCount"), 1, 1},
        {"second weather", {}, [&](Editor& e) { e.ctl.select(TEditorNode::of_region(e.region(left, {ik_text_weather}))); },
         ik_text_weather, msg("HasOnlyOnePart"), 1, 1},
        {"weather beside part text", {}, [&](Editor& e) { e.region(right, {ik_text_part}); e.ctl.select(TEditorNode::of_region(e.region(left))); },
         ik_text_weather, msg("HasOnlyOnePart"), 2, 1},
        {"part text beside weather is allowed", {}, [&](Editor& e) { e.ctl.select(TEditorNode::of_region(e.region(left, {ik_text_weather}))); },
         ik_text_part, "", 1, 2},
        {"item limit", [](TEditorSet& s) { s.max_count_item = 2; },
         [&](Editor& e) { e.ctl.select(TEditorNode::of_region(e.region(left, {ik_text, ik_text}))); }, ik_text,
         msg("OverOfRegionContentCount_ex", {2}), 1, 2},
        {"a region at the limit, by the program node", [](TEditorSet& s) { s.max_count_region = 0; }, [](Editor&) {}, ik_text,
         msg("OverMaxRegionCount"), 0, 0},
        {"text into a background region", {}, [&](Editor& e) { int r = e.region(left, {ik_graphic_pic}); e.program->FListRegion[r]->set_background(4); e.ctl.select(TEditorNode::of_region(r)); },
         ik_text, msg("BG_only_graphic"), 1, 1},
        {"picture into a background region", {}, [&](Editor& e) { int r = e.region(left); e.program->FListRegion[r]->set_background(1); e.ctl.select(TEditorNode::of_region(r)); },
         ik_graphic_gif, "", 1, 1},
        {"text into a background region when allowed", [](TEditorSet& s) { s.bg_only_graphic = false; },
         [&](Editor& e) { int r = e.region(left); e.program->FListRegion[r]->set_background(4); e.ctl.select(TEditorNode::of_region(r)); }, ik_text, "", 1, 1},
    };
    // Each case gets a fresh editor. Dialog calls are cleared after setup so that only warnings
    // from add_item are counted, and the document is captured just before the add to prove
    // refusals change nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Editor e(c.tune);
        c.setup(e);
        e.dialog.calls.clear();
        const std::string before = e.doc();
        TLEDElement* added = e.ctl.add_item(c.kind, "named");
        EXPECT_EQ(e.program->FListRegion.size(), c.regions_after);
        EXPECT_EQ(e.items(), c.items_after);
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(e.warnings().isEmpty()) << e.warnings().join("|").toStdString();
            // With no items expected there is nothing to check on the pointer; this covers the
            // "nothing selected" row, where the add silently does nothing.
            if (c.items_after > 0) {
                ASSERT_NE(added, nullptr);
                EXPECT_EQ(added->FName, "named");
                // A successful add leaves the new item selected.
                EXPECT_EQ(e.ctl.selected().kind, TNodeKind::item);
            }
        } else {
            EXPECT_EQ(added, nullptr);
            EXPECT_EQ(e.warnings(), QStringList{c.warning});
            EXPECT_EQ(e.doc(), before);  // a refusal changes nothing
        }
    }
}

// Automatic size is allowed only for an empty program or for one region holding exactly one item.
// A refusal leaves FbAuto_adapt false and raises auto_size_warning.
TEST(EditorControl, AutomaticSizeOnlyForOneRegionOfOneItem) {
    struct Case {
        std::vector<std::vector<int>> regions;
        bool allowed;
    };
    // Rows: no regions; one region with one item; one region with two items; two regions with one
    // item each.
    const Case cases[] = {{{}, true}, {{{ik_text}}, true}, {{{ik_text, ik_text}}, false}, {{{ik_text}, {ik_text}}, false}};
    for (const Case& c : cases) {
        Editor e;
        int x = 0;
        for (const auto& kinds : c.regions) {
            // Regions are laid out 16 pixels apart, so they never overlap.
            const int r = e.region(QRect(x, 0, 16, 16));
            x += 16;
            // Items are added straight through the model, bypassing the controller, so no undo
            // step exists before set_auto_adapt.
            for (int k : kinds) e.program->FListRegion[size_t(r)]->addElement(e.program->FListRegion[size_t(r)]->build_element(k));
        }
        const std::string before = e.doc();
        EXPECT_EQ(e.ctl.set_auto_adapt(true), c.allowed);
        EXPECT_EQ(e.program->FbAuto_adapt, c.allowed);
        EXPECT_EQ(e.warnings(), c.allowed ? QStringList{} : QStringList{msg("auto_size_warning")});
        // Only an accepted change records a step, and undoing it brings back the document captured
        // before.
        if (c.allowed) {
            EXPECT_TRUE(e.ctl.undo());
            EXPECT_EQ(e.doc(), before);
        }
    }
}

// With default settings eight regions are accepted silently. The ninth returns null, warns once
// and leaves the count at eight.
TEST(EditorControl, NinthRegionIsRefused) {
    Editor e;
    for (int i = 0; i < 8; ++i) ASSERT_NE(e.ctl.add_region(), nullptr);
    EXPECT_TRUE(e.warnings().isEmpty());
    EXPECT_EQ(e.ctl.add_region(), nullptr);
    EXPECT_EQ(e.warnings(), QStringList{msg("OverMaxRegionCount")});
    EXPECT_EQ(e.program->FListRegion.size(), 8u);
}

// A region holding text cannot take background type 4: the call warns and FbBackground stays
// false, while type 0 is accepted. A region holding a picture takes type 4, which also becomes the
// program's FType_bk.
TEST(EditorControl, BackgroundTypeOfARegionWithText) {
    Editor e;
    e.ctl.select(TEditorNode::of_region(e.region(QRect(0, 0, 32, 32), {ik_text})));
    EXPECT_FALSE(e.ctl.set_region_background(4));
    EXPECT_EQ(e.warnings(), QStringList{msg("BG_only_graphic")});
    EXPECT_FALSE(e.program->FListRegion[0]->FbBackground);
    EXPECT_TRUE(e.ctl.set_region_background(0));
    e.ctl.select(TEditorNode::of_region(e.region(QRect(32, 0, 32, 32), {ik_graphic_pic})));
    EXPECT_TRUE(e.ctl.set_region_background(4));
    EXPECT_TRUE(e.program->FListRegion[1]->FbBackground);
    EXPECT_EQ(e.program->FType_bk, 4);
}

// validate reports only the first failing check as a single warning. save agrees with validate and
// sets FIsSave only when the program passes.
TEST(EditorControl, ValidationOrderFirstFailureWins) {
    struct Case {
        const char* what;
        std::function<void(TEditorSet&)> tune;
        std::function<void(Editor&)> setup;
        const char* key;  // nullptr: passes
    };
    // The rows fix the order of the checks. The period check comes before overlap, even with an
    // overlap and an empty region present. Overlap comes before the empty-region check. With
    // check_region off, the overlapping but empty region yields ProgramIsInvalid. A 1000-character
    // text fails under device type 2 but passes under type 3. A region item built without text
    // yields empty_item.
    const Case cases[] = {
        {"valid", {}, [](Editor& e) { e.region(QRect(0, 0, 32, 32), {ik_text}); }, nullptr},
        {"weekdays all off, with overlap and an empty region", {},
         [](Editor& e) {
             // FbPeriod turns the period check on, and clearing all seven weekdays makes the
             // period invalid.
             e.program->FbPeriod = true;
             for (int d = 0; d < 7; ++d) e.ctl.set_weekday(d, false);
             e.region(QRect(0, 0, 32, 32), {ik_text});
             e.region(QRect(16, 0, 32, 32));
         },
         "Invalid_period"},
        {"begin after end", {},
         [](Editor& e) {
             e.program->FbPeriod = true;
             e.program->FdtBegin = QDate(2030, 1, 2);
             e.program->FdtEnd = QDate(2030, 1, 1);
             e.region(QRect(0, 0, 32, 32), {ik_text});
         },
         "Invalid_period"},
        {"weekdays off but no period control", {},
         [](Editor& e) {
             // All weekdays are off here, but FbPeriod is left false, so the period is never
             // checked and the program passes.
             e.program->FWeeks = 0x80;
             e.region(QRect(0, 0, 32, 32), {ik_text});
         },
         nullptr},
        {"overlap before an empty region", {},
         [](Editor& e) {
             e.region(QRect(0, 0, 32, 32), {ik_text});
             e.region(QRect(16, 0, 32, 32));
         },
         "RegionOverloapp"},
        {"overlap allowed", [](TEditorSet& s) { s.check_region = false; },
         [](Editor& e) {
             e.region(QRect(0, 0, 32, 32), {ik_text});
             e.region(QRect(16, 0, 32, 32));
         },
         "ProgramIsInvalid"},
        {"no region", {}, [](Editor&) {}, "ProgramIsInvalid"},
        {"text too long", {},
         [](Editor& e) {
             e.region(QRect(0, 0, 32, 32), {ik_text});
             auto* t = dynamic_cast<TLEDTextBase*>(e.program->FListRegion[0]->FListElement[0].get());
             set_simple_text(t->FjsText, QString(1000, u'a'));
         },
         "text_out_max"},
        {"long text on a newer device", [](TEditorSet& s) { s.type = 3; },
         [](Editor& e) {
             e.region(QRect(0, 0, 32, 32), {ik_text});
             auto* t = dynamic_cast<TLEDTextBase*>(e.program->FListRegion[0]->FListElement[0].get());
             set_simple_text(t->FjsText, QString(1000, u'a'));
         },
         nullptr},
        {"empty item", {},
         [](Editor& e) {
             const int r = e.region(QRect(0, 0, 32, 32), {ik_text});
             e.program->FListRegion[size_t(r)]->addElement(e.program->FListRegion[size_t(r)]->build_element(ik_text));
         },
         "empty_item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Editor e(c.tune);
        c.setup(e);
        e.dialog.calls.clear();
        // The warnings are compared before save runs, so they come from validate alone.
        EXPECT_EQ(e.ctl.validate(), c.key == nullptr);
        EXPECT_EQ(e.warnings(), c.key ? QStringList{msg(c.key)} : QStringList{});
        EXPECT_EQ(e.ctl.save(), c.key == nullptr);
        EXPECT_EQ(e.ctl.FIsSave, c.key == nullptr);
    }
}

// Region coordinates and sizes round down to a multiple of 8, and a negative left becomes 0. For
// example, left 13 becomes 8, width 21 becomes 16, and width 64 stays 64.
TEST(EditorControl, FieldsRoundDownToTheIncrement) {
    struct Case {
        TRegionField field;
        int value;
        int expect;
    };
    const Case cases[] = {
        {TRegionField::left, 13, 8}, {TRegionField::left, -5, 0}, {TRegionField::top, 9, 8},
        {TRegionField::width, 21, 16}, {TRegionField::height, 17, 16}, {TRegionField::width, 64, 64},
    };
    for (const Case& c : cases) {
        Editor e;
        // The region starts at 0,0 32x24, so each row changes only the one field it names.
        e.ctl.select(TEditorNode::of_region(e.region(QRect(0, 0, 32, 24), {ik_text})));
        ASSERT_TRUE(e.ctl.set_region_field(c.field, c.value));
        const TLEDRegion& r = *e.program->FListRegion[0];
        // Reads back whichever field the row set, so one table covers all four accessors.
        const int got = c.field == TRegionField::left ? r.Left() : c.field == TRegionField::top ? r.Top()
                      : c.field == TRegionField::width ? r.Width() : r.Height();
        EXPECT_EQ(got, c.expect) << c.value;
    }
    const struct {
        int w, h, ew, eh;
    } screens[] = {{13, 32, 8, 32}, {100, 9, 96, 8}, {9000, 1, 8192, 8}};
    for (const auto& s : screens) {
        Editor e;
        e.ctl.set_screen_size(s.w, s.h);
        EXPECT_EQ(e.program->Width(), s.ew);
        EXPECT_EQ(e.program->Height(), s.eh);
    }
}

// The period list is kept sorted whatever order entries arrive in. Only the exact HH:MM-HH:MM form
// with valid hours is accepted, so unpadded hours, a single time, hour 25, three times and the
// empty string are all refused.
TEST(EditorControl, PeriodsAndWeekdays) {
    Editor e;
    const char* periods[] = {"20:00-21:00", "08:00-09:00", "12:30-13:00"};
    for (const char* p : periods) EXPECT_TRUE(e.ctl.add_period(p));
    EXPECT_EQ(e.program->FListPeriod, QStringList({"08:00-09:00", "12:30-13:00", "20:00-21:00"}));
    for (const char* bad : {"8:00-9:00", "08:00", "25:00-26:00", "08:00-09:00-10:00", ""}) EXPECT_FALSE(e.ctl.add_period(bad)) << bad;
    // Editing index 0 replaces the earliest entry, and re-sorting moves the new late entry to the
    // end of the list.
    EXPECT_TRUE(e.ctl.edit_period(0, "23:00-23:30"));
    EXPECT_EQ(e.program->FListPeriod.last(), "23:00-23:30");
    EXPECT_TRUE(e.ctl.delete_period(0));
    EXPECT_EQ(e.program->FListPeriod.size(), 2);
    // Fills up to kMaxPeriods with entries like 00:00-00:30 and 01:00-01:30. None of these match
    // the entries already present, so every add succeeds.
    for (int i = 0; e.program->FListPeriod.size() < kMaxPeriods; ++i)
        ASSERT_TRUE(e.ctl.add_period(QStringLiteral("%1:00-%1:30").arg(i, 2, 10, QLatin1Char('0'))));
    e.dialog.calls.clear();
    // One entry past the limit is refused, with out_of_period formatted with 12, and the list
    // stays sorted.
    EXPECT_FALSE(e.ctl.add_period("22:00-22:30"));
    EXPECT_EQ(e.warnings(), QStringList{msg("out_of_period", {12})});
    EXPECT_TRUE(std::is_sorted(e.program->FListPeriod.begin(), e.program->FListPeriod.end()));

    // Weekdays: bit 0 Monday .. bit 6 Sunday; bit 7 always set and never counted.
    for (int d = 0; d < 7; ++d) e.ctl.set_weekday(d, false);
    // Clearing all seven days leaves only bit 7, so 0x80. Once FbPeriod is on, that counts as an
    // invalid period. Setting day 6 adds bit 6, giving 0x80 | 0x40 = 0xC0.
    EXPECT_EQ(e.program->FWeeks, 0x80);
    e.program->FbPeriod = true;
    EXPECT_TRUE(e.program->invalid_period());
    e.ctl.set_weekday(6, true);
    EXPECT_EQ(e.program->FWeeks, 0xC0);
    EXPECT_FALSE(e.program->invalid_period());
    // An end date past the configured last day is set back to it.
    e.ctl.select(TEditorNode::program());
    EXPECT_TRUE(e.ctl.set_property("date_end", "2040-05-05"));
    EXPECT_EQ(e.program->FdtEnd, QDate(2037, 12, 31));
}

// close asks AskToSave only when saving is visible, the document differs from the stored baseline,
// and no save has happened yet. Yes saves if the program is valid and otherwise keeps the editor
// open. No closes without saving.
TEST(EditorControl, CloseAsksOnlyWhenChanged) {
    struct Case {
        const char* what;
        bool save_visible, change, valid, answer, saved_before;
        TCloseResult expect;
        bool asked;
    };
    const Case cases[] = {
        {"unchanged", true, false, true, true, false, TCloseResult::unsaved, false},
        {"changed, No", true, true, true, false, false, TCloseResult::unsaved, true},
        {"changed, Yes, valid", true, true, true, true, false, TCloseResult::saved, true},
        {"changed, Yes, invalid", true, true, false, true, false, TCloseResult::stays_open, true},
        {"view only", false, true, true, true, false, TCloseResult::unsaved, false},
        {"saved already", true, true, true, true, true, TCloseResult::saved, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Editor e;
        // A valid program is one plain text region. The invalid one is a real-time text region
        // plus an overlapping empty region, which fails validation.
        e.region(QRect(0, 0, 32, 32), {c.valid ? ik_text : ik_text_rt});
        if (!c.valid) e.region(QRect(16, 0, 32, 32));  // overlapping and empty
        // The baseline is stored before the change, so renaming the program afterwards is what
        // close sees as a change.
        e.ctl.set_data_old(e.doc());
        // The recording dialog answers the next question from this list.
        e.dialog.answers = {c.answer};
        // With a save already made, close returns saved without asking even though the name
        // changed.
        e.ctl.FIsSave = c.saved_before;
        if (c.change) e.program->FName = "changed";
        EXPECT_EQ(e.ctl.close(c.save_visible), c.expect);
        EXPECT_EQ(e.dialog.texts("ask"), c.asked ? QStringList{msg("AskToSave")} : QStringList{});
        // FIsSave ends up true exactly when close reports saved.
        EXPECT_EQ(e.ctl.FIsSave, c.expect == TCloseResult::saved);
    }
}

// Selecting kKindFollowsDuration forces the play model to kPlayModelFollowsDuration and sets the
// fixed time to the synced duration. The play model can no longer be chosen under that kind.
// Leaving the kind restores a choosable model, and each kind change is its own undo step.
TEST(EditorControl, ProgramKindFiveFollowsTheDuration) {
    Editor e;
    e.region(QRect(0, 0, 32, 32), {ik_text});
    e.ctl.select(TEditorNode::program());
    EXPECT_TRUE(e.ctl.set_property("play_model", 0));
    EXPECT_TRUE(e.ctl.set_property("kind", kKindFollowsDuration));
    EXPECT_EQ(e.program->FPlayModel, kPlayModelFollowsDuration);
    EXPECT_EQ(e.program->FPlayValue_fixTime, e.program->update_time_syn(false));
    EXPECT_FALSE(e.ctl.set_property("play_model", 0));  // no choice under kind 5
    EXPECT_TRUE(e.ctl.set_property("kind", 1));
    EXPECT_EQ(e.program->FPlayModel, 1);
    EXPECT_TRUE(e.ctl.undo());
    EXPECT_EQ(e.program->FPlayModel, kPlayModelFollowsDuration);
    EXPECT_TRUE(e.ctl.undo());
    // Undoing the switch to kind 5 brings back model 0, which was set before it, not just some
    // default.
    EXPECT_EQ(e.program->FPlayModel, 0);  // the model before kind 5 comes back
    EXPECT_FALSE(kind_has_number(1));
    EXPECT_FALSE(kind_has_number(2));
    EXPECT_TRUE(kind_has_number(5));

    // A stored program of kind 5 reads back as fixed time; the editor shows model 5.
    TLEDGroup g;
    TLEDProgram* p = g.AddNewProgram();
    json doc = e.program->get_data_json(false);
    doc["property_pro"]["type_pro"] = 5;
    // play_loop is removed and play_fixed_time is given, so the loaded document carries a fixed
    // time rather than a loop count.
    doc["property_pro"].erase("play_loop");
    doc["property_pro"]["play_fixed_time"] = 10;
    ASSERT_TRUE(p->load_data_json(doc));
    EXPECT_EQ(p->FPlayModel, 1);
    TRecordingDialog d;
    TEditorControl again(*p, d);
    EXPECT_EQ(p->FPlayModel, kPlayModelFollowsDuration);
}

// Every kind of change undoes to the document before it and redoes to the one after.
TEST(EditorControl, UndoRedoRestoresEachStep) {
    struct Case {
        const char* what;
        std::function<bool(Editor&)> change;
        // When true, the regions are cleared before the baseline so the add must create its own
        // region.
        bool empty_program = false;
    };
    // Items in region 0 are, by index, text, clock, timing, weather and rich clock; region 1 holds
    // one picture. Each row selects its target by these indices.
    const Case cases[] = {
        {"add item", [](Editor& e) { e.ctl.select(TEditorNode::of_region(0)); return e.ctl.add_item(ik_text) != nullptr; }},
        {"add item with a new region", [](Editor& e) { return e.ctl.add_item(ik_text) != nullptr; }, true},
        {"add region", [](Editor& e) { return e.ctl.add_region("r") != nullptr; }},
        {"delete item", [](Editor& e) { e.ctl.select(TEditorNode::of_item(0, 0)); return e.ctl.delete_selected(); }},
        {"delete region", [](Editor& e) { e.ctl.select(TEditorNode::of_region(0)); return e.ctl.delete_selected(); }},
        {"move region", [](Editor& e) { e.ctl.select(TEditorNode::of_region(0)); return e.ctl.move_selected(1); }},
        {"move item", [](Editor& e) { e.ctl.select(TEditorNode::of_item(0, 1)); return e.ctl.move_selected(-1); }},
        {"resize region", [](Editor& e) { e.ctl.select(TEditorNode::of_region(0)); return e.ctl.set_region_field(TRegionField::width, 16); }},
        {"move region box", [](Editor& e) { e.ctl.select(TEditorNode::of_region(0)); return e.ctl.set_region_field(TRegionField::top, 8); }},
        {"screen size", [](Editor& e) { return e.ctl.set_screen_size(48, 16); }},
        {"item stay time", [](Editor& e) { e.ctl.select(TEditorNode::of_item(0, 1)); return e.ctl.set_property("stay_time", 9); }},
        {"item effect", [](Editor& e) { e.ctl.select(TEditorNode::of_item(0, 0)); return e.ctl.set_property("animate", 3); }},
        {"region name", [](Editor& e) { e.ctl.select(TEditorNode::of_region(1)); return e.ctl.set_property("name", "R2"); }},
        {"program loop", [](Editor& e) { return e.ctl.set_property("loop", 7); }},
        {"colour type", [](Editor& e) { return e.ctl.set_property("color_type", 2); }},
        {"timing target", [](Editor& e) { e.ctl.select(TEditorNode::of_item(0, 2)); return e.ctl.set_property("target", "2030-01-02 03:04:05"); }},
        {"counter texts", [](Editor& e) {
             e.ctl.select(TEditorNode::of_item(0, 4));
             json c = *e.ctl.property("counter");
             c["front"] = "Now ";
             c["font"]["size"] = 14;
             return e.ctl.set_property("counter", c);
         }},
        {"weather city", [](Editor& e) { e.ctl.select(TEditorNode::of_item(0, 3)); return e.ctl.set_property("city", "Paris"); }},
        {"item text", [](Editor& e) {
             e.ctl.select(TEditorNode::of_item(0, 0));
             json t = *e.ctl.property("text");
             t["text"] = "typed";
             t["size"] = 12;
             return e.ctl.set_property("text", t);
         }},
        {"period", [](Editor& e) { return e.ctl.add_period("10:00-11:00"); }},
        {"background", [](Editor& e) { e.ctl.select(TEditorNode::of_region(1)); return e.ctl.set_region_background(4); }},
        {"whole period control", [](Editor& e) {
             json p = *e.ctl.property("period");
             p["weeks"] = 0x83;
             p["periods"] = {"12:00-13:00", "08:00-09:00"};
             return e.ctl.set_property("period", p);
         }},
        {"program border", [](Editor& e) {
             return e.ctl.set_property("border", json{{"style", 1}, {"fixed", 3}, {"matrix", ""}, {"direct", 0}});
         }},
        {"item border", [](Editor& e) {
             e.ctl.select(TEditorNode::of_item(0, 0));
             return e.ctl.set_property("border", json{{"style", 1}, {"fixed", 20}, {"matrix", ""}, {"direct", 1}});
         }},
        {"crop mode", [](Editor& e) { e.ctl.select(TEditorNode::of_item(1, 0)); return e.ctl.set_property("type_crop", 2); }},
        {"open picture", [](Editor& e) {
             e.ctl.select(TEditorNode::of_item(1, 0));
             return e.ctl.open_picture(e.picture_file());
         }},
        {"open picture with colour boost", [](Editor& e) {
             e.ctl.select(TEditorNode::of_item(1, 0));
             return e.ctl.open_picture(e.picture_file(), {{"scale_r", 2.0}, {"scale_g", 1.0}, {"scale_b", 0.5}, {"gamma", 1.5}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Editor e;
        e.region(QRect(0, 0, 32, 32), {ik_text, ik_text_clock, ik_text_timing, ik_text_weather, ik_rich_clock});
        e.region(QRect(32, 0, 32, 32), {ik_graphic_pic});
        // Clearing the regions before capturing the baseline means that adding the item and its
        // region must undo together as one step.
        if (c.empty_program) e.program->FListRegion.clear();
        e.program->FbPeriod = true;  // so the periods are in the document
        // Rows that do not select anything act on the program node.
        e.ctl.select(TEditorNode::program());
        const std::string before = e.doc();
        ASSERT_TRUE(c.change(e));
        const std::string after = e.doc();
        ASSERT_NE(after, before);
        // Exactly one step per change: after a single undo nothing is left to undo, and after a
        // single redo nothing is left to redo.
        ASSERT_TRUE(e.ctl.can_undo());
        EXPECT_TRUE(e.ctl.undo());
        EXPECT_EQ(e.doc(), before);
        EXPECT_FALSE(e.ctl.can_undo());
        EXPECT_TRUE(e.ctl.redo());
        EXPECT_EQ(e.doc(), after);
        EXPECT_FALSE(e.ctl.redo());
    }
}

// Opening a picture that cannot be read, into an item that takes none, or
// with colour values out of range leaves the program as it was, no step.
TEST(EditorControl, RefusedPictureOpenRecordsNothing) {
    Editor e;
    e.region(QRect(0, 0, 32, 32), {ik_graphic_pic, ik_text, ik_graphic_gif});
    // A file with text in place of image data, used for the unreadable-picture row.
    const QString bad = e.files.filePath(QStringLiteral("bad.png"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    struct Case {
        const char* what;
        int item;
        QString file;
        json colour;
    };
    const Case cases[] = {
        {"unreadable picture", 0, bad, nullptr},
        {"missing file", 0, e.files.filePath(QStringLiteral("none.png")), nullptr},
        {"text item", 1, e.picture_file(), nullptr},
        {"a picture for a GIF", 2, e.picture_file(), nullptr},
        {"colour out of range", 0, e.picture_file(), {{"scale_r", 11.0}, {"scale_g", 1.0}, {"scale_b", 1.0}, {"gamma", 1.0}}},
    };
    // One snapshot serves every row, because each refusal must leave the document exactly as it
    // started.
    const std::string before = e.doc();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e.ctl.select(TEditorNode::of_item(0, c.item));
        EXPECT_FALSE(e.ctl.open_picture(c.file, c.colour));
        EXPECT_EQ(e.doc(), before);
        EXPECT_FALSE(e.ctl.can_undo());
    }
    e.ctl.select(TEditorNode::of_item(0, 0));
    // Crop mode 4 is refused on the picture item, while mode 2 is accepted in the undo test, and
    // neither this refusal nor the failed opens leave an undo step.
    EXPECT_FALSE(e.ctl.set_property("type_crop", 4));
    EXPECT_FALSE(e.ctl.can_undo());
}

// The first add from the program node creates a region and an item. The new item is then selected,
// so the second add goes into the same region. The delete is the third step.
TEST(EditorControl, UndoChainAndRefusedEditsRecordNothing) {
    Editor e;
    e.ctl.add_item(ik_text);
    e.ctl.add_item(ik_text);
    const std::string two = e.doc();
    e.ctl.select(TEditorNode::of_item(0, 1));
    // Out-of-range values, a blank name and an unknown key are refused without changing the
    // document.
    EXPECT_FALSE(e.ctl.set_property("stay_time", 0));  // below min_time_stay
    EXPECT_FALSE(e.ctl.set_property("speed", 16));
    EXPECT_FALSE(e.ctl.set_property("name", "  "));
    EXPECT_FALSE(e.ctl.set_property("no_such", 1));
    EXPECT_EQ(e.doc(), two);
    e.ctl.delete_selected();
    EXPECT_TRUE(e.ctl.undo());
    EXPECT_EQ(e.doc(), two);
    EXPECT_TRUE(e.ctl.undo());
    // The third undo removes the first item and the region made for it together, leaving no
    // regions and nothing more to undo.
    EXPECT_TRUE(e.ctl.undo());  // the first item and the region made for it
    EXPECT_TRUE(e.program->FListRegion.empty());
    EXPECT_FALSE(e.ctl.undo());
    EXPECT_TRUE(e.ctl.redo());
    EXPECT_TRUE(e.ctl.redo());
    EXPECT_EQ(e.doc(), two);
    // A new change drops what could be redone.
    e.ctl.undo();
    e.ctl.select(TEditorNode::program());
    e.ctl.set_property("loop", 3);
    EXPECT_FALSE(e.ctl.can_redo());
}

TEST(EditorControl, SearchLoadsXmlAndSaveAsWritesIt) {
    QTemporaryDir dir;
    // With save_as enabled, save with a path writes the program to that file.
    Editor e([](TEditorSet& s) { s.save_as = true; });
    e.region(QRect(0, 0, 32, 32), {ik_text});
    const QString file = dir.filePath("p.xml");
    ASSERT_TRUE(e.ctl.save(file));
    EXPECT_TRUE(QFile::exists(file));
    Editor other;
    // A missing file fails with exactly one warning. Loading the saved file replaces the program
    // and leaves no undo step.
    EXPECT_FALSE(other.ctl.search(dir.filePath("missing.xml")));
    EXPECT_EQ(other.warnings().size(), 1);
    EXPECT_TRUE(other.ctl.search(file));
    EXPECT_EQ(other.program->FListRegion.size(), 1u);
    EXPECT_FALSE(other.ctl.can_undo());
}

namespace {

// A malformed document is refused and the program is left as its own document reads back, with the
// undo history kept. A valid one replaces the program, clears the history and selects the program
// node.
TEST(EditorControl, RestoreReplacesTheProgramOrLeavesItAsItWas) {
    Editor source;
    source.region(QRect(0, 0, 32, 16), {0});
    source.region(QRect(32, 0, 32, 16), {0});
    const json other = source.program->get_data_json(false);
    // The document as the model writes it back after reading it.
    const auto read_back = [](const json& doc) {
        Editor n;
        EXPECT_TRUE(n.ctl.restore(doc));
        return n.doc();
    };

    Editor e;
    e.region(QRect(0, 0, 64, 32), {0});
    // A recorded change before the restores, so the test can tell whether a restore keeps or
    // clears the history.
    ASSERT_TRUE(e.ctl.set_property("name", "kept"));
    const json before = e.program->get_data_json(false);

    EXPECT_FALSE(e.ctl.restore(json::parse(R"({"property_pro":5})")));
    EXPECT_EQ(e.doc(), read_back(before));
    EXPECT_TRUE(e.ctl.can_undo());

    ASSERT_TRUE(e.ctl.restore(other));
    EXPECT_EQ(e.doc(), read_back(other));
    EXPECT_FALSE(e.ctl.can_undo());
    EXPECT_EQ(e.ctl.selected(), TEditorNode::program());
}

// read returns nothing until write has stored a caption with a program. It also returns nothing
// when the file is empty, cut off, not an object, lacking program, or has a program that is not an
// object. remove deletes the file.
TEST(EditorRecovery, ReadsBackOnlyItsOwnFiles) {
    QTemporaryDir dir;
    const TEditorRecovery rec(dir.filePath("recovery/p.json"));
    EXPECT_FALSE(rec.read());
    const json program = json::parse(R"({"name":"新节目","childs":[]})");
    ASSERT_TRUE(rec.write(QStringLiteral("New Program"), program));
    const auto found = rec.read();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->caption, QStringLiteral("New Program"));
    EXPECT_EQ(found->program, program);

    for (const char* text : {"", "{\"caption\":", "[1,2]", "{\"caption\":\"x\"}", "{\"caption\":\"x\",\"program\":3}"}) {
        // Each malformed text overwrites the recovery file in place before the read.
        QFile f(rec.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        EXPECT_FALSE(rec.read()) << text;
    }
    rec.remove();
    EXPECT_FALSE(QFile::exists(rec.path()));
}

}  // namespace

// The properties of single kinds of items: a value in range is taken and
// undone as one step, one out of range is refused and records nothing.
TEST(EditorControl, KindPropertiesTakeUndoAndRefuse) {
    // Each row names an item kind, a property key, a value that must be accepted and values that
    // must be refused.
    struct Case {
        int kind;
        const char* key;
        json good;
        std::vector<json> bad;
    };
    const json clock = {{"enable_date", false}, {"format_date", "yyyy/MM/dd"}, {"enable_week", true},
                        {"format_week", "日,一,二,三,四,五,六"}, {"enable_time", true}, {"format_time", "hh:mm"}};
    const json timing = {{"unit_max", 1}, {"unit_min", 2}, {"len_unit_max", 3}, {"reserve", false},
                         {"format", "00时00分"}, {"target", "2031-05-06 07:08:09"}};
    const json th = {{"enable_temp", true}, {"format_temp", "TT度"}, {"enable_humid", false}, {"format_humid", "HH%"}};
    // Same as with_key, kept local; builds one wrong variant of a valid object per entry.
    auto with = [](json v, const char* key, json value) {
        v[key] = std::move(value);
        return v;
    };
    // The bad lists probe the edges: below and above each allowed range, wrong JSON types, empty
    // format strings, an impossible month in the timing target, and objects missing a required
    // part.
    const Case cases[] = {
        {ik_text_audio, "speaker", 3, {6, -1, "x"}},
        {ik_text_audio, "speak_speed", 9, {0, 10}},
        {ik_text_audio, "volume", 1, {0, 10}},
        {ik_text_audio, "tone", 2, {0, 10}},
        {ik_text_audio, "play_count", 255, {0, 256}},
        {ik_text_audio, "hint_voice", 4, {-1, 100}},
        {ik_text_audio, "synchronous", true, {}},
        {ik_dial, "dial_color", 0x00FF00, {-1, 0x1000000, "green"}},
        {ik_text_clock, "clock_format", "{hh}:{mm}", {"", 5}},
        {ik_rich_clock, "rich_clock", clock, {with(clock, "format_time", ""), 3, json::object()}},
        {ik_rich_timing, "rich_timing", timing,
         {with(timing, "unit_max", 4), with(timing, "unit_min", 0), with(timing, "len_unit_max", 5),
          with(timing, "len_unit_max", 0), with(timing, "target", "2031-13-01 00:00:00"), with(timing, "format", "")}},
        {ik_rich_temp_humid, "rich_temp_humid", th, {with(th, "format_humid", ""), json::array()}},
        {ik_text_sensor, "sensor_info", json::array({{{"key", "PM25"}, {"data", json::object()}}}), {"x", json::object()}},
        {ik_text_sensor_templet, "templet", {{"format", json::array()}, {"data", {{"text", "T"}, {"size", 12}}}},
         {{{"format", json::object()}, {"data", json::object()}}, {{"format", json::array()}}}},
        {ik_text_sensor_templet, "title", "Air", {"  ", 1}},
        {ik_graphic_pic, "pic_color", {{"scale_r", 1.5}, {"scale_g", 0.5}, {"scale_b", 1.0}, {"gamma", 2.2}},
         {{{"scale_r", 11.0}, {"scale_g", 1.0}, {"scale_b", 1.0}, {"gamma", 1.0}},
          {{"scale_r", 1.0}, {"scale_g", 1.0}, {"scale_b", 1.0}, {"gamma", 0.0}},
          {{"scale_r", "1"}, {"scale_g", 1.0}, {"scale_b", 1.0}, {"gamma", 1.0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " of kind " + std::to_string(c.kind));
        Editor e;
        // The region is selected first, then its only item, so property reads and writes go to
        // that item.
        e.ctl.select(TEditorNode::of_region(e.region(QRect(0, 0, 64, 32), {c.kind})));
        e.ctl.select(TEditorNode::of_item(0, 0));
        // Every row's key must exist on its kind, so before always has a value to compare refusals
        // against.
        const std::optional<json> before = e.ctl.property(c.key);
        ASSERT_TRUE(before.has_value());
        // Each refused value leaves the property exactly as before, and all the refusals together
        // record no undo step.
        for (const json& v : c.bad) {
            EXPECT_FALSE(e.ctl.set_property(c.key, v)) << v.dump();
            EXPECT_EQ(*e.ctl.property(c.key), *before);
        }
        EXPECT_FALSE(e.ctl.can_undo());
        // The accepted value reads back unchanged, and one undo or redo moves between before and
        // the new value.
        ASSERT_TRUE(e.ctl.set_property(c.key, c.good));
        EXPECT_EQ(*e.ctl.property(c.key), c.good);
        EXPECT_TRUE(e.ctl.undo());
        EXPECT_EQ(*e.ctl.property(c.key), *before);
        EXPECT_TRUE(e.ctl.redo());
        EXPECT_EQ(*e.ctl.property(c.key), c.good);
    }
    // A key of another kind is not the item's.
    Editor e;
    e.region(QRect(0, 0, 64, 32), {ik_text});
    e.ctl.select(TEditorNode::of_item(0, 0));
    for (const char* key : {"speaker", "dial_color", "rich_clock", "sensor_info", "pic_color", "clock_format", "title"})
        EXPECT_FALSE(e.ctl.property(key).has_value()) << key;
}

// The period control as one step: refused as a whole when any part is
// wrong; the end date is held to the last allowed one.
TEST(EditorControl, PeriodControlIsOneStep) {
    // date_end caps the end date, so an end past it is stored as the configured last day.
    Editor e([](TEditorSet& s) { s.date_end = "2030-12-31"; });
    const json before = *e.ctl.property("period");
    json p = before;
    p["use"] = true;
    p["begin"] = "2026-01-01";
    p["end"] = "2040-01-01";
    // Bit 7 plus Monday (bit 0) and Wednesday (bit 2) gives 0x85.
    p["weeks"] = 0x80 | 0x05;
    p["periods"] = {"18:00-19:00", "06:00-07:00"};
    ASSERT_TRUE(e.ctl.set_property("period", p));
    EXPECT_TRUE(e.program->FbPeriod);
    EXPECT_EQ(e.program->FdtEnd, QDate(2030, 12, 31));
    EXPECT_EQ(e.program->FListPeriod, QStringList({"06:00-07:00", "18:00-19:00"}));
    EXPECT_EQ(e.program->FWeeks, 0x85);
    json thirteen = p;
    thirteen["periods"] = json::array();
    // Thirteen periods, one more than the twelve the limit allows.
    for (int h = 0; h < 13; ++h) thirteen["periods"].push_back(QString::asprintf("%02d:00-%02d:30", h, h).toStdString());
    // Each entry breaks one part: an impossible date, weeks outside eight bits, an unpadded hour,
    // too many periods, and an array in place of the object.
    const std::vector<json> bad = {with_key(p, "begin", "2026-02-30"), with_key(p, "weeks", 256),
                                   with_key(p, "periods", json::array({"6:00-7:00"})), thirteen, json::array()};
    for (const json& v : bad) EXPECT_FALSE(e.ctl.set_property("period", v)) << v.dump();
    // The refusals left the two accepted periods in place.
    EXPECT_EQ(e.program->FListPeriod.size(), 2);
    // The whole accepted change undoes in one step, and no further step remains.
    EXPECT_TRUE(e.ctl.undo());
    EXPECT_EQ(*e.ctl.property("period"), before);
    EXPECT_FALSE(e.ctl.can_undo());
}
