// The program editor window run by the editor object, as the application
// runs it: a sample program opened, a text item added, typed and resized,
// the resizing undone, the program saved; and every editing sample opened,
// walked through and saved unchanged.

#include "base/dialog.h"
#include "core/editor_run/editor_ini.h"
#include "core/editor_run/led_editor_run.h"
#include "core/language/language.h"
#include "editor/frm_animate_word.h"
#include "editor/frm_editor.h"
#include "editor/frm_rich_edit.h"
#include "editor/led_show.h"
#include "editor/program_show.h"
#include "program/model/items_graphic.h"
#include "program/model/items_text.h"
#include "program/model/led_program.h"
#include "program/model/text_attr.h"
#include "program/render/raster_render.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

using namespace sd;

namespace {

// The folder of editing samples; samplesSaveUnchanged makes one test row per *.json file in it.
const QString kSamples = QStringLiteral(SIGNDESK_SOURCE_DIR "/share/samples/programs/editing");

// Returns an empty array when the file cannot be opened, and callers turn that into a failed
// check.
QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The form the sample programs are stored in: one-space indentation and a
// final line break.
QByteArray stored_form(const std::string& data) {
    // A document that fails to parse gives an empty array, which then fails the comparison it
    // feeds.
    const std::optional<json> doc = js_parse(data);
    if (!doc) return {};
    // nlohmann dump with indent 1 and ensure_ascii off, so non-ASCII text stays UTF-8 and invalid
    // UTF-8 is replaced instead of throwing. The added newline matches the stored files' final
    // line break.
    return QByteArray::fromStdString(doc->dump(1, ' ', false, json::error_handler_t::replace) + "\n");
}

// A program folder: the language files and an editor.ini that shows the
// buttons the tests press.
struct TEditorFolder {
    QTemporaryDir dir;
    TEditorFolder() {
        // The folder is filled in the constructor, before TRun's run member, which takes this
        // path, is constructed.
        QDir().mkpath(dir.filePath(QStringLiteral("Language")));
        for (const char* f : {"chinese.xml", "english.xml"})
            QFile::copy(QStringLiteral(SIGNDESK_SOURCE_DIR "/share/language/") + QLatin1String(f),
                        dir.filePath(QStringLiteral("Language/")) + QLatin1String(f));
        // Each key under [EditorTLV] switches on a button. pictureColourBoost appends to this
        // file, so its first appended line still falls in this section.
        QFile ini(dir.filePath(QStringLiteral("editor.ini")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[EditorTLV]\nRegion=1\nText=1\nSubtitle=1\nPic=1\nClock_text=1\nDel=1\nSave=1\n");
    }
};

// Holds the recording dialog, the program folder and the editor run. folder is declared before
// run, whose constructor takes folder's path, and dialog before the window factory that hands it
// to each window.
class TRun {
public:
    TRecordingDialog dialog;
    TEditorFolder folder;
    TfrmEditor* window = nullptr;
    // The factory gives ownership of each new window to run and keeps a raw pointer so edit can
    // drive that window.
    TLED_editor_run run{folder.dir.path(), [this] {
                            auto w = std::make_unique<TfrmEditor>(&dialog);
                            window = w.get();
                            return w;
                        }};

    // Runs the editor on a document; `drive` acts inside the window's loop.
    // A window still open afterwards is closed unsaved, so a refusal fails
    // the test instead of hanging it.
    bool edit(const QByteArray& data, std::function<void(TfrmEditor&)> drive) {
        // Queued with zero delay, the callback runs only once execute_json has entered the
        // window's loop and window points at the open window.
        QTimer::singleShot(0, [this, drive] {
            drive(*window);
            if (window->isVisible()) {
                // Answering no to the save question lets a leftover window close without saving.
                dialog.default_answer = false;
                window->close();
            }
        });
        // Returns when the window closes. Success together with a true value counts as saved, and
        // a failure's message is logged for the test output.
        const auto r = run.execute_json(data.toStdString(), QString());
        if (!r) qWarning("execute_json failed: %s", qPrintable(r.message));
        return r && r.value;
    }
};

// The text item's editor is the window's TFrmRichEdit child.
TFrmRichEdit& text_editor(TfrmEditor& w) { return *w.findChild<TFrmRichEdit*>(); }

// All warning texts joined together, used as the failure message when a save did not happen.
QString warnings(const TRecordingDialog& d) { return d.texts(QStringLiteral("warning")).join(QStringLiteral(" | ")); }

}  // namespace

class TestEditorWindow : public QObject {
    Q_OBJECT
private slots:
    // Installed once before any test, so items in the windows can render their pages.
    void initTestCase() { install_raster_render(); }

    void addTextTypeResizeUndoSave() {
        TRun t;
        const bool saved = t.edit(file_bytes(kSamples + QStringLiteral("/text.json")), [](TfrmEditor& w) {
            // The tree, the model and the preview start on the program.
            QCOMPARE(w.findChild<QTreeWidget*>(QStringLiteral("treePrograms"))->topLevelItemCount(), 1);
            QVERIFY(w.preview().isVisible());
            // Region 0 is selected so the new text item goes into it. The sample already holds
            // item 0, so the new one is item 1.
            w.select_node(TEditorNode::of_region(0));
            QCOMPARE(w.getCurProgram()->FCurIndex, 0);
            w.action("rztbText")->trigger();
            QCOMPARE(w.control()->selected(), TEditorNode::of_item(0, 1));
            auto* item = dynamic_cast<TLEDTextBase*>(w.getCurElement());
            QVERIFY(item);

            QTextEdit& ed = text_editor(w).edit();
            // Key clicks only reach the editor when it has focus.
            ed.setFocus();
            QTest::keyClicks(&ed, QStringLiteral("Sign 42"));
            // Applies the typing now instead of waiting for the editor's delay.
            w.commit_edits();
            QCOMPARE(simple_text(item->FjsText), QStringLiteral("Sign 42"));
            QVERIFY(item->GetpageCount() > 0);

            // Choosing 12 becomes the font size on commit. The undo below shows the sample's size
            // was 16.
            auto* size = text_editor(w).findChild<QComboBox*>(QStringLiteral("cboSize"));
            size->setCurrentText(QStringLiteral("12"));
            w.commit_edits();
            QCOMPARE(js_int(item->FjsText, "size"), 12);

            // Ctrl+Z from the tree undoes the resizing, not the typing.
            auto* tree = w.findChild<QTreeWidget*>(QStringLiteral("treePrograms"));
            // Key clicks reach the window's shortcuts only while it is the active window, so the
            // test waits for that first.
            QVERIFY(QTest::qWaitForWindowActive(&w));
            tree->setFocus();
            QTest::keyClick(tree, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(js_int(item->FjsText, "size"), 16);
            QCOMPARE(simple_text(item->FjsText), QStringLiteral("Sign 42"));
            QCOMPARE(size->currentText(), QStringLiteral("16"));
            QVERIFY(w.action("rztbRedo")->isEnabled());

            // Ctrl+S saves from the tree, and edit then closes the window.
            QTest::keyClick(tree, Qt::Key_S, Qt::ControlModifier);
        });
        QVERIFY2(saved, qPrintable(warnings(t.dialog)));
        // The saved program, compared in stored form with the expected file byte for byte.
        const auto data = t.run.data_json();
        QVERIFY(data);
        const QByteArray expected = file_bytes(QStringLiteral(SIGNDESK_SOURCE_DIR "/tests/data/editor/text_added.json"));
        QCOMPARE(stored_form(data.value), expected);
    }

    // Clock, timing, temperature-humidity and weather texts explain their
    // fields above the text editor; other texts show no explanation.
    void textKindsShowTheirDescription() {
        TRun t;
        t.edit(file_bytes(kSamples + QStringLiteral("/text.json")), [](TfrmEditor& w) {
            struct Case {
                int kind;
                const char* key;
            };
            // nullptr marks a kind that should show no description.
            const Case cases[] = {
                {ik_text_clock, "TimingDescription"}, {ik_text_timing, "CountDownDescription"},
                {ik_text_temp_humid, "THDescription"}, {ik_text_weather, "WeatherDescription"}, {ik_text, nullptr},
            };
            auto* label = w.findChild<QLabel*>(QStringLiteral("lbDescription"));
            QVERIFY(label);
            for (const Case& c : cases) {
                // Region 0 is selected again each time, since adding an item moves the selection
                // to the new item.
                w.select_node(TEditorNode::of_region(0));
                w.add_item(c.kind);
                QVERIFY(w.getCurElement() && w.getCurElement()->FItemType == c.kind);
                // isVisibleTo checks the label's own visibility within the window, not whether the
                // window is on screen.
                QCOMPARE(label->isVisibleTo(&w), c.key != nullptr);
                if (c.key) {
                    // The expected text is the catalogue default under MarqueePad/Setting/<key>.
                    // The non-empty check keeps an empty default from passing vacuously.
                    const QString want = catalogue_default(QStringLiteral("MarqueePad/Setting/") + QLatin1String(c.key));
                    QVERIFY(!want.isEmpty());
                    QCOMPARE(label->text(), want);
                }
            }
        });
    }

    void closingUnchangedAsksNothing() {
        TRun t;
        const bool saved = t.edit(file_bytes(kSamples + QStringLiteral("/scroll.json")), [](TfrmEditor& w) {
            // Selecting an item changes nothing, so closing asks no question and nothing is saved.
            w.select_node(TEditorNode::of_item(0, 0));
            QVERIFY(w.close());
        });
        QVERIFY(!saved);
        QVERIFY(t.dialog.calls.empty());
    }

    void viewOnlyRunOffersNoEditing() {
        TRun t;
        // Called before the run opens the window, so the window starts in view-only mode.
        t.run.SaveAble(false);
        const bool saved = t.edit(file_bytes(kSamples + QStringLiteral("/text.json")), [](TfrmEditor& w) {
            QVERIFY(!w.action("rztbSave")->isVisible());
            QVERIFY(!w.findChild<QToolBar*>(QStringLiteral("tbItems"))->isVisible());
            QVERIFY(!w.findChild<QStackedWidget*>(QStringLiteral("pcProperty"))->isEnabled());
            w.add_item(ik_text);  // refused: nothing to ask about on closing
            // Region 0 still holds only the sample's item.
            QCOMPARE(w.getCurProgram()->FListRegion[0]->FListElement.size(), size_t(1));
            // Preview stays available in view-only mode.
            QVERIFY(w.action("rztbPreview")->isEnabled());
            QVERIFY(w.close());
        });
        QVERIFY(!saved);
        QVERIFY(t.dialog.calls.empty());
    }

    void closingChangedAsksAndInvalidStaysOpen() {
        TRun t;
        // The single queued answer, yes, goes to the save question on the first close.
        t.dialog.answers = {true};
        const bool saved = t.edit(file_bytes(kSamples + QStringLiteral("/text.json")), [&t](TfrmEditor& w) {
            w.select_node(TEditorNode::of_region(0));
            w.action("rztbRegion")->trigger();  // an empty region: the program is not valid
            // The invalid program cannot be saved: a warning is shown, close returns false and the
            // window stays open.
            QVERIFY(!w.close());
            QVERIFY(w.isVisible());
            QCOMPARE(t.dialog.texts(QStringLiteral("ask")).size(), 1);
            QCOMPARE(t.dialog.texts(QStringLiteral("warning")).size(), 1);
            // Delete on the tree removes the region again; closing asks no more.
            auto* tree = w.findChild<QTreeWidget*>(QStringLiteral("treePrograms"));
            QVERIFY(QTest::qWaitForWindowActive(&w));
            tree->setFocus();
            // Delete acts on the tree's current node, which is the region just added.
            QTest::keyClick(tree, Qt::Key_Delete);
            QCOMPARE(w.getCurProgram()->FListRegion.size(), size_t(1));
            // The program is back as it was loaded, so the second close asks nothing and the count
            // of questions stays at one.
            QVERIFY(w.close());
            QCOMPARE(t.dialog.texts(QStringLiteral("ask")).size(), 1);
        });
        QVERIFY(!saved);
    }

    void previewPickSelectsInTree() {
        // The text sample split into two regions side by side.
        json doc = *js_parse(file_bytes(kSamples + QStringLiteral("/text.json")).toStdString());
        json second = doc["list_region"][0];
        doc["list_region"][0]["info_pos"]["w"] = 32;
        second["info_pos"]["x"] = 32;
        second["info_pos"]["w"] = 32;
        doc["list_region"].push_back(second);
        TRun t;
        t.edit(QByteArray::fromStdString(js_dump(doc)), [](TfrmEditor& w) {
            auto* tree = w.findChild<QTreeWidget*>(QStringLiteral("treePrograms"));
            w.select_node(TEditorNode::program());
            // getShowRect maps program coordinates to preview pixels. The centre of x 40..48 lies
            // inside the second region, which spans 32..64.
            const QPoint at = w.preview().getShowRect(QRect(40, 4, 8, 8)).center();
            QTest::mouseClick(&w.preview(), Qt::LeftButton, {}, at);
            const TEditorNode picked = w.control()->selected();
            QCOMPARE(picked.region, 1);
            // A pick may select the region or the item in it; either way the tree's current row
            // must name the picked node.
            QCOMPARE(tree->currentItem()->parent() ? tree->currentItem()->text(0) : QString(),
                     picked.kind == TNodeKind::item ? QStringLiteral("text") : QStringLiteral("region"));
            QCOMPARE(w.getCurProgram()->FCurIndex, 1);
            // Dragging the picked region one step left is one undoable step.
            TLEDShow& show = w.preview();
            // The pixel width of eight program columns, taken from the same mapping so the drag
            // follows the current zoom.
            const int step = show.getShowRect(QRect(8, 0, 1, 1)).x() - show.getShowRect(QRect(0, 0, 1, 1)).x();
            QTest::mousePress(&show, Qt::LeftButton, {}, at);
            // The press is held past kPressHoldOffMs, with 30 ms to spare, before the mouse moves.
            QTest::qWait(int(kPressHoldOffMs) + 30);
            QTest::mouseMove(&show, at - QPoint(step, 0));
            QTest::mouseRelease(&show, Qt::LeftButton, {}, at - QPoint(step, 0));
            // Eight columns to the left: 32 becomes 24.
            QCOMPARE(w.getCurProgram()->FListRegion[1]->Left(), 24);
            // One undo restores 32, so the whole drag was a single step.
            w.undo();
            QCOMPARE(w.getCurProgram()->FListRegion[1]->Left(), 32);
            // And back: the tree's choice is the preview's current region.
            w.select_node(TEditorNode::of_item(0, 0));
            QCOMPARE(w.getCurProgram()->FCurIndex, 0);
        });
        QVERIFY(t.dialog.calls.empty());
    }

    void kindsShowTheirPages() {
        TRun t;
        t.edit(file_bytes(kSamples + QStringLiteral("/text.json")), [](TfrmEditor& w) {
            auto* pages = w.findChild<QStackedWidget*>(QStringLiteral("pcKind"));
            w.select_node(TEditorNode::of_region(0));
            w.action("rztbPic")->trigger();
            // A picture item's page is recognised by its Open button.
            QVERIFY(pages->currentWidget()->findChild<QPushButton*>(QStringLiteral("btnOpen")));
            // Undo removes the picture, leaving the sample's one item.
            w.undo();
            QCOMPARE(w.getCurProgram()->FListRegion[0]->FListElement.size(), size_t(1));
            w.select_node(TEditorNode::of_region(0));
            w.action("rztbClock_rich")->trigger();
            QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("tsCount"));
            auto* front = pages->currentWidget()->findChild<QLineEdit*>(QStringLiteral("edtFront"));
            front->setText(QStringLiteral("Now "));
            // setText does not emit editingFinished, so the test emits it to commit the field.
            emit front->editingFinished();
            QCOMPARE(w.control()->property("counter")->value("front", ""), "Now ");
            // One undo clears both the stored value and the field shown on the page.
            w.undo();
            QCOMPARE(w.control()->property("counter")->value("front", ""), "");
            QCOMPARE(front->text(), QString());
            w.select_node(TEditorNode::of_region(0));
            w.action("rztbAnimateWord")->trigger();
            auto* word = w.findChild<TfrmAnimateWord*>();
            QCOMPARE(pages->currentWidget(), word);
            word->edit().setFocus();
            QTest::keyClicks(&word->edit(), QStringLiteral("Hi"));
            // Committing builds the animated word's frames, which gives more than one page.
            w.commit_edits();
            QVERIFY(w.getCurElement()->GetpageCount() > 1);
        });
    }

    // Each kind's own fields: the control changes the item through the
    // controller, and one undo puts the item back as it was.
    void kindFieldsChangeAndUndo_data() {
        QTest::addColumn<QString>("sample");
        // A non-negative kind is added to region 0, and -1 selects the sample's first item
        // instead.
        QTest::addColumn<int>("kind");  // added to the sample's region; -1: the sample's first item
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("control");
        const auto row = [](const char* name, const char* sample, int kind, const char* key, const char* page, const char* control) {
            QTest::newRow(name) << QString::fromLatin1(sample) << kind << QString::fromLatin1(key) << QString::fromLatin1(page)
                                << QString::fromLatin1(control);
        };
        row("text clock format", "clock.json", -1, "clock_format", "tsText", "cbbFormat");
        row("audio volume", "speech.json", -1, "volume", "tsText", "seVolume");
        row("audio speaker", "speech.json", -1, "speaker", "tsText", "cbbSpeaker");
        row("audio play count", "speech.json", -1, "play_count", "tsText", "sePlayCount");
        row("sensor field shown", "sensor.json", -1, "text", "tsText", "cgSensor");
        row("dial colour", "text.json", ik_dial, "dial_color", "tsDial", "cbbColor_dial");
        row("rich clock date", "text.json", ik_rich_clock, "rich_clock", "tsCount", "cbDate");
        row("rich timing digits", "text.json", ik_rich_timing, "rich_timing", "tsCount", "seLen_unitMax");
        row("rich timing largest unit", "text.json", ik_rich_timing, "rich_timing", "tsCount", "cbbUnitMax");
        row("humidity format", "text.json", ik_rich_temp_humid, "rich_temp_humid", "tsCount", "cbbFormat_humid");
        row("template title", "text.json", ik_text_sensor_templet, "title", "tsModel", "edtTitle");
        row("template title line", "text.json", ik_text_sensor_templet, "text", "tsModel", "cbTitle");
        // An empty page skips the page check. The border style box is looked up inside the item's
        // border group box.
        row("item border", "text.json", -1, "border", "", "gbBorder_item/rzcbStyle");
    }

    void kindFieldsChangeAndUndo() {
        QFETCH(QString, sample);
        QFETCH(int, kind);
        QFETCH(QString, key);
        QFETCH(QString, page);
        QFETCH(QString, control);
        TRun t;
        t.edit(file_bytes(kSamples + u'/' + sample), [&](TfrmEditor& w) {
            w.getCurProgram()->SetColorType(2);  // every colour offered
            if (kind >= 0) {
                w.select_node(TEditorNode::of_region(0));
                w.add_item(kind);
            } else {
                w.select_node(TEditorNode::of_item(0, 0));
            }
            QVERIFY(w.getCurElement());
            auto* pages = w.findChild<QStackedWidget*>(QStringLiteral("pcKind"));
            if (!page.isEmpty()) QCOMPARE(pages->currentWidget()->objectName(), page);
            if (kind == ik_rich_temp_humid)  // the page shows the item's own formats
                QCOMPARE(w.findChild<QComboBox*>(QStringLiteral("cbbFormat_temp"))->currentText(), QStringLiteral("TT℃"));
            const std::string k = key.toStdString();
            // Rendering notes the last page's length in the text object.
            const auto value = [&w, &k] {
                // A missing property becomes null, which the check below rejects.
                json v = w.control()->property(k).value_or(json());
                if (v.is_object()) v.erase("len_last_page");
                return v;
            };
            const json before = value();
            QVERIFY(!before.is_null());
            // "box/control": a control inside the named box.
            QWidget* c = control.contains(u'/') ? w.findChild<QWidget*>(control.section(u'/', 0, 0))
                                                      ->findChild<QWidget*>(control.section(u'/', 1))
                                                : w.findChild<QWidget*>(control);
            QVERIFY(c);
            QVERIFY2(c->isVisibleTo(&w), qPrintable(control));
            // Each branch moves the control to a value that must differ from its current one: a
            // spin box between minimum and minimum+1, a combo between indices 1 and 2, a check box
            // or list item toggled, a line edit set to fixed text.
            if (auto* spin = qobject_cast<QSpinBox*>(c)) {
                spin->setValue(spin->value() == spin->minimum() ? spin->minimum() + 1 : spin->minimum());
                // setValue does not emit editingFinished, the signal that commits the change, so
                // the test emits it.
                emit spin->editingFinished();
            } else if (auto* box = qobject_cast<QComboBox*>(c)) {
                // A border style needs the border switched on (no change by itself).
                if (auto* on = c->parentWidget()->findChild<QCheckBox*>(QStringLiteral("cbBorder"))) on->setChecked(true);
                box->setCurrentIndex(box->currentIndex() == 1 ? 2 : 1);
            } else if (auto* check = qobject_cast<QCheckBox*>(c)) {
                check->toggle();
            } else if (auto* line = qobject_cast<QLineEdit*>(c)) {
                line->setText(QStringLiteral("Air quality"));
                emit line->editingFinished();
            } else if (auto* list = qobject_cast<QListWidget*>(c)) {
                QVERIFY(list->count() > 0);
                QListWidgetItem* it = list->item(0);
                it->setCheckState(it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            }
            const json after = value();
            QVERIFY2(after != before, after.dump().c_str());
            // One undo must restore the property exactly, compared as dumped text.
            w.undo();
            QCOMPARE(value().dump(), before.dump());
            // For a sample item this change was the only step, so nothing is left to undo. An
            // added item still has its addition on the stack.
            QVERIFY(!w.control()->can_undo() || kind >= 0);
            w.redo();
            // Redo gives back the changed value.
            QCOMPARE(value().dump(), after.dump());
        });
    }

    // The program's border and play period: each edit one undo step.
    void programBorderAndPeriodUndo() {
        TRun t;
        t.edit(file_bytes(kSamples + QStringLiteral("/text.json")), [](TfrmEditor& w) {
            w.select_node(TEditorNode::program());
            auto* period = w.findChild<QCheckBox*>(QStringLiteral("cbUsePeriod"));
            const bool was = w.getCurProgram()->FbPeriod;
            // Toggling the period checkbox flips FbPeriod.
            period->toggle();
            QCOMPARE(w.getCurProgram()->FbPeriod, !was);
            auto* monday = w.findChild<QCheckBox*>(QStringLiteral("cbWeek1"));
            // The period is switched on again if toggling left it off, before Monday is toggled.
            if (!w.getCurProgram()->FbPeriod) period->toggle();
            const uint8_t weeks = w.getCurProgram()->FWeeks;
            monday->toggle();
            // Monday is bit 0 of FWeeks, so toggling it flips that bit; for example, 0 becomes 1.
            QCOMPARE(w.getCurProgram()->FWeeks, uint8_t(weeks ^ 1));
            w.undo();
            QCOMPARE(w.getCurProgram()->FWeeks, weeks);
            // Undo also sets the checkbox from the restored bit.
            QCOMPARE(monday->isChecked(), bool(weeks & 1));
            auto* border = w.findChild<QWidget*>(QStringLiteral("gbBorder_pro"))->findChild<QComboBox*>(QStringLiteral("rzcbStyle"));
            // The style box needs the border switched on first, and this and the style change are
            // two separate steps.
            w.findChild<QWidget*>(QStringLiteral("gbBorder_pro"))->findChild<QCheckBox*>(QStringLiteral("cbBorder"))->setChecked(true);
            border->setCurrentIndex(2);
            QCOMPARE(int(w.getCurProgram()->FLEDBorder.style()), int(TLEDBorderStyle::lbsFixed));
            const int x = w.getCurProgram()->FListRegion[0]->Left();
            w.undo();
            // Two undos take back both steps and leave no border.
            w.undo();
            QCOMPARE(int(w.getCurProgram()->FLEDBorder.style()), int(TLEDBorderStyle::lbsNone));
            // After the undos, the region's left edge must not be to the right of where it stood
            // with the border on.
            QVERIFY(w.getCurProgram()->FListRegion[0]->Left() <= x);
        });
    }

    // A sensor item saved as a template shows in the template page's list;
    // choosing it there gives a template item its fields, undone in one step.
    void sensorTemplateSavedAndLoaded() {
        TRun t;
        t.edit(file_bytes(kSamples + QStringLiteral("/sensor.json")), [&t](TfrmEditor& w) {
            w.select_node(TEditorNode::of_item(0, 0));
            // The sample's sensor fields, which must be a non-empty array to compare against
            // later.
            const json fields = w.control()->property("sensor_info").value_or(json());
            QVERIFY(fields.is_array() && !fields.empty());
            // Saving writes w64_h16_s16.json under templet_sensor in the program folder and shows
            // one info message.
            w.findChild<QPushButton*>(QStringLiteral("btnSave_templet_sensor"))->click();
            QCOMPARE(t.dialog.texts(QStringLiteral("info")).size(), 1);
            QVERIFY(QFile::exists(t.folder.dir.filePath(QStringLiteral("templet_sensor/w64_h16_s16.json"))));
            w.select_node(TEditorNode::of_region(0));
            w.add_item(ik_text_sensor_templet);
            auto* list = w.findChild<QComboBox*>(QStringLiteral("cboTemplet"));
            QVERIFY(list->isVisibleTo(&w));
            const int at = list->findText(QStringLiteral("w64_h16_s16.json"));
            QVERIFY(at >= 0);
            list->setCurrentIndex(at);
            // activated is only emitted when a user picks an entry, so the test emits it itself.
            emit list->activated(at);
            QCOMPARE(w.control()->property("sensor_info")->dump(), fields.dump());
            QCOMPARE(w.findChild<QListWidget*>(QStringLiteral("cgSensor_templet"))->count(), 1);
            // Undo takes the template item back to no fields.
            w.undo();
            QCOMPARE(w.control()->property("sensor_info")->dump(), json::array().dump());
            // A file that is not a template is refused with the message.
            QFile bad(t.folder.dir.filePath(QStringLiteral("templet_sensor/broken.json")));
            QVERIFY(bad.open(QIODevice::WriteOnly));
            bad.write("{not json");
            bad.close();
            // The template item is item 1, and the new file is found in the list after the item is
            // selected again.
            w.select_node(TEditorNode::of_item(0, 1));
            const int broken = list->findText(QStringLiteral("broken.json"));
            QVERIFY(broken >= 0);
            list->setCurrentIndex(broken);
            emit list->activated(broken);
            // The warning carries the abnormal_templet message, and the item's fields stay empty.
            QVERIFY(warnings(t.dialog).contains(TEditorTexts().message(QStringLiteral("abnormal_templet"))));
            QCOMPARE(w.control()->property("sensor_info")->dump(), json::array().dump());
        });
    }

    // Pictures show the colour boost only with "show_up_color"; its factors go
    // into a picture opened while it is on, and back into editor.ini on closing.
    void pictureColourBoost() {
        TRun t;
        {
            // show_up_color lands in [EditorTLV], the section the file ends with, and scale_g
            // starts a [Setting] section. The block closes the file before the run reads it.
            QFile ini(t.folder.dir.filePath(QStringLiteral("editor.ini")));
            QVERIFY(ini.open(QIODevice::Append));
            ini.write("show_up_color=1\n[Setting]\nscale_g=0.5\n");
        }
        t.edit(file_bytes(kSamples + QStringLiteral("/picture.json")), [](TfrmEditor& w) {
            w.select_node(TEditorNode::of_item(0, 0));
            auto* boost = w.findChild<QCheckBox*>(QStringLiteral("cbUp_color"));
            auto* factors = w.findChild<QDoubleSpinBox*>(QStringLiteral("seScale_r"));
            QVERIFY(boost->isVisibleTo(&w));
            // The factor boxes stay hidden until the boost is switched on.
            QVERIFY(!factors->isVisibleTo(&w));
            boost->setChecked(true);
            QVERIFY(factors->isVisibleTo(&w));
            // The scale_g value from editor.ini is shown in its box.
            QCOMPARE(w.findChild<QDoubleSpinBox*>(QStringLiteral("seScale_g"))->value(), 0.5);
            factors->setValue(1.5);
            w.findChild<QCheckBox*>(QStringLiteral("cbGamma"))->setChecked(true);
            w.findChild<QDoubleSpinBox*>(QStringLiteral("seGamma"))->setValue(2.2);
            // The red factor before the picture is opened, compared with the value after undo.
            const double r_before = dynamic_cast<TLEDPic*>(w.getCurElement())->FScale_r;
            // Opening a picture while the boost is on copies the current factors and gamma into
            // the new picture.
            QVERIFY(w.open_picture_file(QStringLiteral(SIGNDESK_SOURCE_DIR "/tests/data/effects/effect_20.png")));
            auto* pic = dynamic_cast<TLEDPic*>(w.getCurElement());
            QVERIFY(pic);
            QCOMPARE(pic->FScale_r, 1.5);
            QCOMPARE(pic->FScale_g, 0.5);
            QCOMPARE(pic->FGamma, 2.2);
            // The picture and its colour values are one step back.
            w.undo();
            QCOMPARE(dynamic_cast<TLEDPic*>(w.getCurElement())->FScale_r, r_before);
            w.redo();
            QCOMPARE(dynamic_cast<TLEDPic*>(w.getCurElement())->FScale_r, 1.5);
        });
        // Closing the window wrote the current values back to editor.ini under kEditorSetting.
        const TEditorIni ini(t.folder.dir.filePath(QStringLiteral("editor.ini")));
        QCOMPARE(ini.read_float(kEditorSetting, QStringLiteral("scale_r")), 1.5);
        QVERIFY(ini.read_bool(kEditorSetting, QStringLiteral("up_color")));
        QVERIFY(ini.read_bool(kEditorSetting, QStringLiteral("gamma_checked")));
        QCOMPARE(ini.read_float(kEditorSetting, QStringLiteral("gamma")), 2.2);
        // Without the setting a picture shows none of it.
        TRun plain;
        plain.edit(file_bytes(kSamples + QStringLiteral("/picture.json")), [](TfrmEditor& w) {
            w.select_node(TEditorNode::of_item(0, 0));
            QVERIFY(!w.findChild<QCheckBox*>(QStringLiteral("cbUp_color"))->isVisibleTo(&w));
            QVERIFY(!w.findChild<QCheckBox*>(QStringLiteral("cbGamma"))->isVisibleTo(&w));
        });
    }

    // A run that ends without closing (a crash) leaves its recovery file; the
    // next run on the program offers it: Yes brings the changes back, No
    // keeps the program as stored. Closing normally leaves no file behind.
    void recoveryFileBringsBackAnInterruptedEdit() {
        TRun t;
        const QByteArray src = file_bytes(kSamples + QStringLiteral("/text.json"));
        const QString file = t.run.recovery_path();
        QString kept;
        t.edit(src, [&](TfrmEditor& w) {
            w.select_node(TEditorNode::of_region(0));
            w.action("rztbText")->trigger();
            // The recovery file appears some time after the change, so the test polls for up to
            // five seconds.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 5000);
            // What a crash would leave: the file as it stands now.
            kept = file + QStringLiteral(".kept");
            QVERIFY(QFile::copy(file, kept));
        });
        // A normal close removes the recovery file.
        QVERIFY(!QFile::exists(file));
        const auto items = [](TfrmEditor& w) { return w.getCurProgram()->FListRegion[0]->FListElement.size(); };

        size_t with_answer_no = 0, with_answer_yes = 0;
        for (const bool answer : {false, true}) {
            // The kept copy is put back before each run, with No tried first.
            QVERIFY(QFile::copy(kept, file));
            t.dialog.calls.clear();
            // The single answer goes to the recovery question.
            t.dialog.answers = {answer};
            // The conditional expression chooses which counter receives the item count.
            t.edit(src, [&](TfrmEditor& w) {
                (answer ? with_answer_yes : with_answer_no) = items(w);
                // No: the file is gone at once; Yes: it stays until the window closes.
                QCOMPARE(QFile::exists(file), answer);
            });
            // The first question asked is the recovery question.
            QCOMPARE(t.dialog.texts(QStringLiteral("ask")).value(0),
                     t.run.texts().message(QStringLiteral("AskRecover")));
            QVERIFY(!QFile::exists(file));
        }
        // Yes brings back the added text item, giving one item more than No.
        QCOMPARE(with_answer_no + 1, with_answer_yes);

        // A damaged file is dropped without a question.
        QFile bad(file);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // A truncated JSON object, which counts as a damaged recovery file.
        bad.write("{\"caption\":");
        bad.close();
        t.dialog.calls.clear();
        // An empty drive lets edit close the window at once.
        t.edit(src, [&](TfrmEditor&) {});
        QVERIFY(t.dialog.texts(QStringLiteral("ask")).isEmpty());
    }

    // Counters have no editor that lays them out when it opens: a new one
    // shows pages (and so a preview) at once.
    void newCountersHavePages() {
        // Each kind gets a fresh run, so one kind's item cannot affect the next.
        for (const int kind : {int(ik_rich_clock), int(ik_rich_timing), int(ik_rich_temp_humid)}) {
            TRun t;
            // The value stays -1 if the item was not added, and the failure message then shows it.
            int pages = -1;
            t.edit(file_bytes(kSamples + QStringLiteral("/text.json")), [&](TfrmEditor& w) {
                w.select_node(TEditorNode::of_region(0));
                w.add_item(kind);
                if (TLEDElement* e = w.getCurElement(); e && e->FItemType == kind) pages = e->GetpageCount();
            });
            QVERIFY2(pages > 0, qPrintable(QStringLiteral("kind %1: %2 pages").arg(kind).arg(pages)));
        }
    }

    void samplesSaveUnchanged_data() {
        QTest::addColumn<QString>("file");
        // One row per sample file, in name order.
        for (const QString& f : QDir(kSamples).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
            QTest::newRow(qPrintable(f)) << f;
    }
    void samplesSaveUnchanged() {
        QFETCH(QString, file);
        TRun t;
        const QByteArray src = file_bytes(kSamples + u'/' + file);
        // An empty read means the file could not be opened.
        QVERIFY(!src.isEmpty());
        const bool saved = t.edit(src, [](TfrmEditor& w) {
            // Every page shown once: showing changes nothing.
            const TLEDProgram& p = *w.getCurProgram();
            // Visiting each region and then each of its items shows every property page once.
            for (int r = 0; r < int(p.FListRegion.size()); ++r) {
                w.select_node(TEditorNode::of_region(r));
                for (int i = 0; i < int(p.FListRegion[size_t(r)]->FListElement.size()); ++i)
                    w.select_node(TEditorNode::of_item(r, i));
            }
            w.select_node(TEditorNode::program());
            w.zoom(1);
            w.set_preview(true);
            // The preview runs for 60 ms before it is turned off again.
            QTest::qWait(60);
            w.set_preview(false);
            // A disabled undo action means no visit or preview recorded an edit.
            QVERIFY(!w.action("rztbUndo")->isEnabled());
            // Saves from the window, and edit then closes it.
            w.save();
        });
        QVERIFY2(saved, qPrintable(warnings(t.dialog)));
        const auto data = t.run.data_json();
        QVERIFY(data);
        // The saved data in stored form must equal the sample's bytes, so each sample is kept in
        // exactly that form.
        QCOMPARE(stored_form(data.value), src);
    }
};

QTEST_MAIN(TestEditorWindow)
#include "test_editor_window.moc"
