// The rich document editor on a rich item (the document read back exactly as
// stored, edits rendered into the item, a foreign document refused), the font
// panel, and the text editor of text items: runs split as stored, the
// document keys it edits, the delayed change event, automatic size asked
// first, "richedit.ini" and what it switches.

#include "base/blob.h"
#include "base/textfile.h"
#include "editor/frm_rich_edit.h"
#include "editor/my_rich_edit.h"
#include "program/model/items_graphic.h"
#include "program/model/items_text.h"
#include "program/render/rich_document.h"
#include "tests/editor/editor_test_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTextTable>
#include <QToolButton>

using namespace sd;
using namespace sd::test;

namespace {

// Produces stored bytes from HTML by loading it into a TRichDocument and passing it to
// save_rich_document. Tests can then compare an editor's SaveToStream output byte for byte with
// what an item holds.
TBytes stored(const char* html) {
    TRichDocument doc;
    doc.setHtml(QString::fromUtf8(html));
    return save_rich_document(doc);
}

// Unpacks a blob string taken from item JSON and loads it as a rich document to get its plain
// text. Each failure step returns its own marker string instead of stopping, so a QCOMPARE against
// the expected text fails with a readable value.
QString stored_text(const std::string& packed) {
    const auto bytes = unpack_blob(packed);
    if (!bytes) return QStringLiteral("<unpack failed>");
    TRichDocument doc;
    if (!load_rich_document(*bytes, doc)) return QStringLiteral("<not a document>");
    return doc.toPlainText();
}

// JSON is compared as dumped text so that a failing QCOMPARE prints both sides.
QString dump(const json& j) { return QString::fromStdString(js_dump(j)); }

// Builds one run object with all five keys that list_text runs carry, so an expected run array can
// be written as one call per run.
json run(const char* text, const char* font, uint32_t color, int bold, int mark) {
    return {{"text", text}, {"font", font}, {"color", color}, {"bold", bold}, {"mark", mark}};
}

}  // namespace

// Each private slot is one Qt Test case; a slot with a _data companion runs once for every row
// that companion adds.
class TestRichEdit : public QObject {
    Q_OBJECT
private slots:
    void richItemReadBackUnchangedAndEditsRendered() {
        TOneItem<TLEDRich> f(64, 16);
        const TBytes src = stored("<p><span style='font-family:黑体;font-size:14px;color:#00ff00'>Hi</span></p>");
        // The item holds the exact bytes made from the HTML, so the read-back check below can
        // compare bytes rather than text.
        f.item->FStream_src.set(src);
        f.item->FAngle = 90;
        f.item->FBackColor = 0xFF0000;
        TMyRichEdit ed;
        int changes = 0;
        ed.FOnChange = [&] { ++changes; };
        std::string err;
        QVERIFY(load_rich_item(ed, *f.item, &err));
        QCOMPARE(changes, 1);  // loading a document is one change
        // An item opened and left untouched must give back the very bytes it stored, or every open
        // would rewrite the item's document.
        QCOMPARE(ed.SaveToStream(), src);
        QCOMPARE(ed.GetRotate(), 90);
        QCOMPARE(ed.BackColor(), 0xFF0000u);

        // Typing, a new angle and the horizontal-to-vertical switch reach the item.
        ed.edit().moveCursor(QTextCursor::End);
        QTest::keyClicks(&ed.edit(), QStringLiteral("ab"));
        // The load counted as one change and two typed keys follow; the check uses >= because one
        // key press may raise more than one change.
        QVERIFY(changes >= 3);
        // The angle -90 is expected back from the item as 270 (-90 + 360), so the stored angle
        // lies in 0..359 whichever sign the editor was given.
        ed.SetRotate(-90);
        ed.cbHorizontalToVertical->setChecked(true);
        save_rich_item(ed, *f.item);
        const json j = f.item_json();
        QCOMPARE(int(js_int(j, "info_rich.angle")), 270);
        QCOMPARE(int(js_int(j, "info_rich.color_bg")), 0xFF0000);
        QCOMPARE(stored_text(js_str(j, "zip_src")), QStringLiteral("Hiab"));
        QVERIFY(f.item->FbHorizontalToVertial);
        // Saving renders the document into the item: at least one page must result, with no render
        // warning.
        QVERIFY(f.item->GetpageCount() > 0);
        QVERIFY(f.item->render_warning().empty());
    }

    void typedDocumentSavesAgainUnchanged() {
        // Typed text, centre alignment and a character spacing of 3 are saved, loaded into a
        // second editor and saved again. The second save must equal the first byte for byte, so
        // repeated open and save cycles cannot drift.
        TMyRichEdit ed;
        QTest::keyClicks(&ed.edit(), QStringLiteral("ab"));
        ed.findChild<QToolButton*>(QStringLiteral("btnCenter"))->click();
        ed.findChild<QSpinBox*>(QStringLiteral("seCharSpace"))->setValue(3);
        QTest::keyClicks(&ed.edit(), QStringLiteral("cd"));
        const TBytes first = ed.SaveToStream();
        TMyRichEdit again;
        QVERIFY(again.LoadFromStream(first));
        QCOMPARE(again.SaveToStream(), first);
        QCOMPARE(again.document().toPlainText(), QStringLiteral("abcd"));
    }

    void foreignDocumentLeavesItemAlone() {
        TOneItem<TLEDRich> f;
        // These bytes open the way an RTF file does, which is not a stored rich document, so
        // load_rich_item must refuse them.
        f.item->FStream_src.set(TBytes{'{', '\\', 'r', 't', 'f', '1'});
        const json before = f.item_json();
        TMyRichEdit ed;
        // Text is typed first so the test can show that a failed load still clears the editor
        // instead of keeping the old contents.
        QTest::keyClicks(&ed.edit(), QStringLiteral("old"));
        std::string err;
        QVERIFY(!load_rich_item(ed, *f.item, &err));
        QVERIFY(!err.empty());
        QVERIFY(ed.document().toPlainText().isEmpty());
        // Every key of the item's JSON must match the dump taken before the failed load; a refused
        // document must not alter the item.
        QCOMPARE(dump(f.item_json()), dump(before));
    }

    void toolbarMakesTablesAndRightToLeftAndHonoursTheSettings() {
        TMyRichEdit ed;
        // With these flags the table and right-to-left buttons are expected visible, while the
        // line button, background colour box and horizontal-to-vertical box are expected hidden.
        ed.setShow(true, true, false, false, false);
        // isVisible is false for every widget whose window was never shown, so the editor must be
        // shown before the visibility checks.
        ed.show();
        auto* table = ed.findChild<QToolButton*>(QStringLiteral("btnTable"));
        auto* rtl = ed.findChild<QToolButton*>(QStringLiteral("btnRTL"));
        QVERIFY(table && rtl);
        QVERIFY(table->isVisible() && rtl->isVisible());
        QVERIFY(!ed.findChild<QToolButton*>(QStringLiteral("btnLine"))->isVisible());
        QVERIFY(!ed.cboBackColor->isVisible());
        QVERIFY(!ed.cbHorizontalToVertical->isVisible());
        // The index picks from the table menu's fixed list of actions; if that list changes, this
        // index must change with it.
        table->menu()->actions().at(5)->trigger();  // 2 x 2
        QTest::keyClicks(&ed.edit(), QStringLiteral("abc"));
        rtl->click();
        QVERIFY(rich_has_objects(ed.document()));
        QVERIFY(rich_is_rtl(ed.document()));
        // The stored form keeps both.
        TRichDocument back;
        // The saved bytes are loaded into a fresh document, so the check covers the stored form
        // and not only the live editor.
        QVERIFY(load_rich_document(ed.SaveToStream(), back));
        QVERIFY(rich_has_objects(back) && rich_is_rtl(back));
        // showSimpleLED hides the table button again even after setShow had turned it on.
        ed.showSimpleLED();
        QVERIFY(!table->isVisible());
    }

    void colourListsComeFromTheHooks() {
        TMyRichEdit ed;
        // With no hook set, the foreground colour box holds seven entries.
        QCOMPARE(ed.cboForeColor->count(), 7);
        // Setting the hook refills the box at once; this fill leaves a single entry.
        ed.SetOnInitForeColorList([](QComboBox& box) { fill_colour_box(box, editor_colours(0, TEditorTexts()), 0xFF); });
        QCOMPARE(ed.cboForeColor->count(), 1);
        ed.cboForeColor->setCurrentIndex(0);
        QTest::keyClicks(&ed.edit(), QStringLiteral("x"));
        // Text typed after picking the one entry takes that colour, so the colour box drives the
        // character format of new text.
        QCOMPARE(ed.edit().currentCharFormat().foreground().color(), QColor(255, 0, 0));
    }

    void fontPanelEditsACounterFont() {
        TFontPanel panel;
        // The panel offers the colours of kind 1; setFont later checks its colour against this
        // list.
        panel.setColours(editor_colours(1, TEditorTexts()));
        TRichFont font;
        font.name = QStringLiteral("黑体");
        font.size = 24;
        font.color = 0x00FF00;
        panel.setFont(font);
        int changes = 0;
        // The handler is attached after setFont, so only the two edits below are counted: the size
        // typed and the bold click each raise exactly one change.
        panel.FOnChange = [&] { ++changes; };
        auto* size = panel.findChild<QComboBox*>(QStringLiteral("cboSize"));
        size->setCurrentText(QStringLiteral("32"));
        panel.findChild<QToolButton*>(QStringLiteral("btnBold"))->click();
        QCOMPARE(changes, 2);
        const TRichFont got = panel.font();
        QCOMPARE(got.name, QStringLiteral("黑体"));
        QCOMPARE(got.size, 32);
        QCOMPARE(got.color, 0x00FF00u);
        QVERIFY(got.bold);
        // A colour the colour type cannot show falls back to the first one offered.
        font.color = 0xFF0000;
        panel.setFont(font);
        // 0xFF0000 is not in the colours offered for this kind, so setFont replaces it with the
        // first colour offered, 0x0000FF. The font's name and size are still applied.
        QCOMPARE(panel.font().color, 0x0000FFu);
    }

    // --- the text editor of text items --------------------------------------

    void runsSplitAtFormatChangesAndLineBreaks_data() {
        // Each row pairs a text JSON with the runs get_text_json must return. Row one: "\r\n"
        // becomes "\n" and ends a run, so "ab\r\ncd" gives the runs "ab\n" and "cd", with a
        // missing bold and mark coming out as 0. Row two: a lone final "\r" also becomes "\n". Row
        // three: runs that differ in font, colour or mark stay apart, the top-level font does not
        // override their own, and "粗\n\n" splits into "粗\n" and "\n" because each line break
        // closes its run.
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<QByteArray>("runs");
        QTest::newRow("two lines, one format") << QByteArray(R"({"text":"ab\r\ncd","font":"黑体","color":255})")
            << QByteArray(R"([{"text":"ab\n","font":"黑体","color":255,"bold":0,"mark":0},{"text":"cd","font":"黑体","color":255,"bold":0,"mark":0}])");
        QTest::newRow("final carriage return") << QByteArray(R"({"text":"ab\r","font":"宋体","color":65280,"bold":1})")
            << QByteArray(R"([{"text":"ab\n","font":"宋体","color":65280,"bold":1,"mark":0}])");
        QTest::newRow("runs kept") << QByteArray(R"({"font":"宋体","list_text":[
                {"text":"红","font":"黑体","color":255,"bold":0,"mark":0},
                {"text":"绿","font":"黑体","color":65280,"bold":0,"mark":1},
                {"text":"粗\n\n","font":"楷体","color":65280,"bold":1,"mark":0},
                {"text":"x","font":"楷体","color":65280,"bold":1,"mark":0}]})")
            << QByteArray(R"([{"text":"红","font":"黑体","color":255,"bold":0,"mark":0},
                {"text":"绿","font":"黑体","color":65280,"bold":0,"mark":1},
                {"text":"粗\n","font":"楷体","color":65280,"bold":1,"mark":0},
                {"text":"\n","font":"楷体","color":65280,"bold":1,"mark":0},
                {"text":"x","font":"楷体","color":65280,"bold":1,"mark":0}])");
    }
    void runsSplitAtFormatChangesAndLineBreaks() {
        QFETCH(QByteArray, doc);
        QFETCH(QByteArray, runs);
        TFrmRichEdit ed;
        // A row's input is fed through set_text_json and read back at once; there is no typing, so
        // only the split rules are tested.
        ed.set_text_json(*js_parse(doc.toStdString()));
        QCOMPARE(dump(ed.get_text_json()), dump(*js_parse(runs.toStdString())));
    }

    void textItemDocumentEditedAndSaved() {
        TOneItem<TLEDText> f;
        // A key the editor does not know is planted to show that save_data keeps it, while the
        // plain "text" key is replaced by list_text.
        f.item->FjsText["unknown_key"] = "kept";
        f.item->FjsText["text"] = "ab";
        TFrmRichEdit ed;
        // Kind 1 decides which rotate choices the editor offers; index 1 of cboRotate below is
        // read against this kind.
        ed.show_edit(1);
        ed.load_data(f.item->FjsText);
        int changes = 0;
        // The handler is attached after load_data so that loading is not counted.
        ed.FOnChange = [&] { ++changes; };
        ed.edit().selectAll();
        ed.findChild<QToolButton*>(QStringLiteral("btnBold"))->click();
        auto* colour = ed.findChild<QComboBox*>(QStringLiteral("cboColor"));
        // Bold was applied to the whole selection. Moving to the end before picking green means
        // only the "c" typed next turns green, and it also inherits bold, which is why both
        // expected runs have bold 1.
        ed.edit().moveCursor(QTextCursor::End);
        colour->setCurrentIndex(1);  // green
        QTest::keyClicks(&ed.edit(), QStringLiteral("c"));
        ed.findChild<QComboBox*>(QStringLiteral("cboAlignH"))->setCurrentIndex(1);
        ed.findChild<QComboBox*>(QStringLiteral("cboSize"))->setCurrentText(QStringLiteral("24"));
        ed.findChild<QComboBox*>(QStringLiteral("cboRotate"))->setCurrentIndex(1);
        // Edits are held back and raised as one change after a delay. commit raises the pending
        // change at once, and a second commit with nothing pending raises none.
        QCOMPARE(changes, 0);  // raised once, after the delay
        ed.commit();
        QCOMPARE(changes, 1);
        ed.commit();
        QCOMPARE(changes, 1);
        f.item->FjsText = ed.save_data();
        const json& t = f.item->FjsText;
        QCOMPARE(js_str(t, "unknown_key"), std::string("kept"));
        QVERIFY(!t.contains("text"));
        QCOMPARE(int(js_int(t, "size")), 24);
        QCOMPARE(js_str(t, "align_horizontal"), std::string("center"));
        QCOMPARE(int(js_int(t, "rotate")), 270);  // the second choice of kind 1: the couplet
        QCOMPARE(int(js_int(t, "bold")), 1);
        // "ab" keeps its loaded colour 0x0000FF and the font 宋体, which fills in where the item
        // stored none; only "c" has the green picked above.
        const json want = json::array({run("ab", "宋体", 0x0000FF, 1, 0), run("c", "宋体", 0x00FF00, 1, 0)});
        QCOMPARE(dump(t["list_text"]), dump(want));
        // simple_text joins the text of the runs in order: "ab" + "c".
        QCOMPARE(f.item->simple_text(), QStringLiteral("abc"));
        // Shown again, the saved document gives the same document back.
        TFrmRichEdit again;
        again.show_edit(1);
        // Loading the saved JSON into a fresh editor of the same kind and saving again must give
        // identical JSON, including the kept unknown key.
        again.load_data(t);
        QCOMPARE(dump(again.save_data()), dump(t));
    }

    void automaticSizeIsAskedFirst() {
        TFrmRichEdit ed;
        bool allow = false;
        int asked = 0;
        // The handler is asked before the box changes state. Here it refuses only turning
        // automatic size on while allow is false; turning it off is always allowed.
        ed.FOn_auto_size = [&](bool on, bool& ok) {
            ++asked;
            ok = allow || !on;
        };
        auto* box = ed.findChild<QCheckBox*>(QStringLiteral("cbAutoSize"));
        box->click();
        QCOMPARE(asked, 1);
        // A refused request leaves the box unchecked and save_data reports auto_size 0, so the
        // refusal reaches the saved data and not only the widget.
        QVERIFY(!box->isChecked());
        QCOMPARE(int(js_int(ed.save_data(), "auto_size")), 0);
        allow = true;
        box->click();
        // Once the handler allows it, the same click checks the box and auto_size becomes 1.
        QVERIFY(box->isChecked());
        QCOMPARE(int(js_int(ed.save_data(), "auto_size")), 1);
    }

    void countShowsUsedAndMaximum() {
        TFrmRichEdit ed;
        // Both numbers are shown as given, "used/maximum", even when used is above the maximum;
        // the label does no clamping.
        ed.show_count_text(987, 986);
        QCOMPARE(ed.findChild<QLabel*>(QStringLiteral("lbCount"))->text(), QStringLiteral("987/986"));
    }

    void tabLeavesTheText() {
        TFrmRichEdit ed;
        ed.show();
        ed.edit().setFocus();
        // Tab moves focus out of the text instead of inserting a tab character, so the text stays
        // empty.
        QTest::keyClick(&ed.edit(), Qt::Key_Tab);
        QVERIFY(!ed.edit().hasFocus());
        QVERIFY(ed.edit().toPlainText().isEmpty());
    }

    void missingRichEditIniIsWrittenAndBadOneIgnored() {
        QTemporaryDir dir;
        const QString path = dir.filePath(kRichEditIni);
        // A missing file gives the defaults and also writes them to the path; the next lines read
        // them back from disk.
        QCOMPARE(dump(load_richedit_config(path)), dump(default_richedit_config()));
        const auto written = read_text_file(path);
        QVERIFY(written);
        QCOMPARE(dump(*js_parse(written->toStdString())), dump(default_richedit_config()));
        // The file is made malformed on purpose. Loading it falls back to the defaults but must
        // not overwrite the file, so the user's text remains to be corrected.
        QVERIFY(write_text_file(path, QStringLiteral("{\"font\":")));
        QCOMPARE(dump(load_richedit_config(path)), dump(default_richedit_config()));
        QCOMPARE(*read_text_file(path), QStringLiteral("{\"font\":"));
    }

    void richEditIniSwitches_data() {
        // In the rows below, the first array entry applies to every kind and the entry at index
        // kind overrides it. With an explicit config, a switch that is not named counts as on.
        // Turning rotate off also hides align_rotate, space_line, space_font and type_space, even
        // when type_space is asked for. Turning space_line off hides space_font and type_space. A
        // config that is not an array is ignored, and everything is shown.
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");  // align_h align_v rotate align_rotate space_line space_font type_space color_bg
        QTest::newRow("default kind 1") << QByteArray() << 1 << QStringLiteral("11111100");
        QTest::newRow("default kind 2") << QByteArray() << 2 << QStringLiteral("00111100");
        QTest::newRow("no rotation hides what nests in it")
            << QByteArray(R"([{"show_rotate":0,"show_type_space":1},{}])") << 1 << QStringLiteral("11000001");
        QTest::newRow("no line spacing") << QByteArray(R"([{"show_space_line":0},{"show_color_bg":0}])") << 1
                                         << QStringLiteral("11110000");
        QTest::newRow("kind entry wins") << QByteArray(R"([{"show_color_bg":0},{"show_color_bg":1}])") << 1
                                         << QStringLiteral("11111111");
        QTest::newRow("not an array") << QByteArray(R"({"show_rotate":0})") << 3 << QStringLiteral("11111111");
    }
    void richEditIniSwitches() {
        QFETCH(QByteArray, config);
        QFETCH(int, kind);
        QFETCH(QString, shown);
        // An empty config column stands for default_richedit_config; the others parse the row's
        // text.
        const json c = config.isEmpty() ? default_richedit_config() : *js_parse(config.toStdString());
        const TRichEditShow s = richedit_show(c, kind, TEditorTexts());
        // The flags are read in the same order as the column comment, so each character of "shown"
        // lines up with one switch.
        const bool got[] = {s.align_h, s.align_v, s.rotate, s.align_rotate, s.space_line, s.space_font, s.type_space, s.color_bg};
        QString flags;
        for (bool b : got) flags += b ? u'1' : u'0';
        QCOMPARE(flags, shown);
    }

    void richEditIniLists() {
        // For kind 1, sizes come from entry 1: 0 and 2000 are dropped and the string "16" counts
        // as 16, giving {12, 16}. Rotations come from entry 0: the value 400 is dropped, the value
        // 270 is renamed from the language texts whatever name the file gives, and "斜" keeps its
        // own name. Fonts fall back to default_editor_fonts.
        const json c = *js_parse(R"([{"rotate":[{"name":"x","value":270},{"name":"斜","value":45},{"name":"bad","value":400}]},
                                    {"size":[0,12,"16",2000]},{"font":[]}])");
        const TRichEditShow one = richedit_show(c, 1, language_texts("english.xml"));
        QCOMPARE(one.sizes, (std::vector<int>{12, 16}));
        QCOMPARE(one.rotates.size(), size_t(2));
        QCOMPARE(one.rotates[0].name, QStringLiteral("Couplet (anticlockwise 90)"));
        QCOMPARE(one.rotates[1].name, QStringLiteral("斜"));
        QCOMPARE(one.fonts, default_editor_fonts());
        // With an empty config, kind 2 gets every size from 8 to 128, which is 128 − 8 + 1 = 121
        // sizes, and three rotations named from the default texts.
        const TRichEditShow two = richedit_show(json::array(), 2, TEditorTexts());
        QCOMPARE(two.sizes.size(), size_t(121));  // 8 .. 128
        QCOMPARE(two.rotates.size(), size_t(3));
        QCOMPARE(two.rotates[2].name, QStringLiteral("对联(逆时针90)"));
        // The editor shows the kind's sizes and hides what the kind switches off.
        TFrmRichEdit ed(default_richedit_config());
        ed.show();
        // Kind 3 in the default config offers four sizes starting at 12 and shows horizontal
        // alignment; kind 2 below hides that control, its label and the background colour box, as
        // the "00111100" row says.
        ed.show_edit(3);
        auto* size = ed.findChild<QComboBox*>(QStringLiteral("cboSize"));
        QCOMPARE(size->count(), 4);
        QCOMPARE(size->itemText(0), QStringLiteral("12"));
        QVERIFY(ed.findChild<QComboBox*>(QStringLiteral("cboAlignH"))->isVisible());
        ed.show_edit(2);
        QVERIFY(!ed.findChild<QComboBox*>(QStringLiteral("cboAlignH"))->isVisible());
        QVERIFY(!ed.findChild<QLabel*>(QStringLiteral("lbAlignH"))->isVisible());
        QVERIFY(!ed.findChild<QComboBox*>(QStringLiteral("cboColorBg"))->isVisible());
    }
};

// QTEST_MAIN creates the application and runs every slot. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestRichEdit)
#include "test_rich_edit.moc"
