// The animated-word editor on an item: typing rebuilds after the delay (at
// once on a mode change), the GIF of the mode at the item's size, the
// player's controls and frame counter, and mode, document and GIF kept in
// the item and shown again from it.

#include "base/blob.h"
#include "editor/frm_animate_word.h"
#include "program/model/items_graphic.h"
#include "program/render/rich_document.h"
#include "program/wordfx/word_effects.h"
#include "tests/editor/editor_test_util.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

using namespace sd;
using namespace sd::test;

namespace {

QToolButton* button(TfrmAnimateWord& ed, const char* name) { return ed.findChild<QToolButton*>(QLatin1String(name)); }

}  // namespace

class TestAnimateWord : public QObject {
    Q_OBJECT
private slots:
    void editedWordsGoIntoTheItem() {
        TOneItem<TLEDAnimateWord> f(96, 40);
        TfrmAnimateWord ed;
        QCOMPARE(ed.ShowWidth(), 64);
        QCOMPARE(ed.ShowHeight(), 32);
        QVERIFY(load_animate_word(ed, *f.item));
        QCOMPARE(ed.ShowWidth(), 96);
        QCOMPARE(ed.ShowHeight(), 40);
        QCOMPARE(ed.frame_count(), 1);  // an empty text: one blank frame
        QCOMPARE(ed.frame_text(), QStringLiteral(" 001/001"));

        int changes = 0;
        ed.FOnChange = [&](int, const TBytes&, const TBytes&) { ++changes; };
        QTest::keyClicks(&ed.edit(), QStringLiteral("AB C"));
        QCOMPARE(changes, 0);  // waits for the typing to stop
        ed.commit();
        QCOMPARE(changes, 1);
        QCOMPARE(ed.frame_count(), word_frame_count(0, 3));
        // A new mode rebuilds at once.
        ed.findChild<QComboBox*>(QStringLiteral("cboMode"))->setCurrentIndex(17);
        QCOMPARE(changes, 2);
        QCOMPARE(ed.mode(), 17);
        QCOMPARE(ed.frame_count(), word_frame_count(17, 3));
        const auto frames = read_gif_frames(ed.gif());
        QVERIFY(frames);
        QCOMPARE(frames->frames.front().image.width(), 96);
        QCOMPARE(frames->frames.front().image.height(), 40);  // character modes: at least the preview height

        save_animate_word(ed, *f.item);
        const json j = f.item_json();
        QCOMPARE(int(js_int(j, "mode_word")), 17);
        const auto doc = unpack_blob(js_str(j, "zip_doc"));
        QVERIFY(doc);
        TRichDocument back;
        QVERIFY(load_rich_document(*doc, back));
        QCOMPARE(back.toPlainText(), QStringLiteral("AB C"));
        QCOMPARE(*unpack_blob(js_str(j, "zip_src")), ed.gif());
        QVERIFY(f.item->GetpageCount() > 0);

        // Shown again from the item: the same mode and document, the same GIF.
        TfrmAnimateWord again;
        QVERIFY(load_animate_word(again, *f.item));
        QCOMPARE(again.mode(), 17);
        QCOMPARE(again.document_stream(), *doc);
        QCOMPARE(again.gif(), ed.gif());
    }

    void playerSteps() {
        TfrmAnimateWord ed;
        QTest::keyClicks(&ed.edit(), QStringLiteral("Hi"));
        ed.setMode(3);  // 31 frames
        QCOMPARE(ed.frame_count(), 31);
        QVERIFY(ed.playing());
        button(ed, "btnPause")->click();
        QVERIFY(!ed.playing());
        button(ed, "btnFirst")->click();
        QCOMPARE(ed.frame_text(), QStringLiteral(" 001/031"));
        button(ed, "btnNext")->click();
        button(ed, "btnNext")->click();
        QCOMPARE(ed.frame_index(), 2);
        QCOMPARE(ed.findChild<QLabel*>(QStringLiteral("lbFrame"))->text(), QStringLiteral(" 003/031"));
        button(ed, "btnPrev")->click();
        QCOMPARE(ed.frame_index(), 1);
        button(ed, "btnLast")->click();
        QCOMPARE(ed.frame_text(), QStringLiteral(" 031/031"));
        button(ed, "btnNext")->click();  // wraps round
        QCOMPARE(ed.frame_index(), 0);
        button(ed, "btnPrev")->click();
        QCOMPARE(ed.frame_index(), 30);
        button(ed, "btnPlay")->click();
        QVERIFY(ed.playing());
        // Zooming keeps the frame and shows it larger.
        auto* img = ed.findChild<QLabel*>(QStringLiteral("imgShow"));
        button(ed, "btnPause")->click();
        button(ed, "btnView")->click();
        const QSize one = img->pixmap().size();
        button(ed, "btnZoomIn")->click();
        QCOMPARE(img->pixmap().size(), one * 2);
        button(ed, "btnZoomOut")->click();
        QCOMPARE(img->pixmap().size(), one);
    }

    void foreignDocumentGivesAnEmptyText() {
        TOneItem<TLEDAnimateWord> f;
        f.item->FDoc.set(TBytes{'x', 'y'});
        f.item->FWordMode = 5;
        TfrmAnimateWord ed;
        std::string err;
        QVERIFY(!load_animate_word(ed, *f.item, &err));
        QVERIFY(!err.empty());
        QVERIFY(ed.edit().toPlainText().isEmpty());
        QCOMPARE(ed.mode(), 5);
        QCOMPARE(ed.frame_count(), 1);
    }

    void modeListInOrder() {
        TfrmAnimateWord ed;
        auto* modes = ed.findChild<QComboBox*>(QStringLiteral("cboMode"));
        QCOMPARE(modes->count(), kWordModes);
        for (int m = 0; m < kWordModes; ++m) {
            QCOMPARE(modes->itemText(m), word_effect_name(m));
            QCOMPARE(modes->itemData(m).toInt(), m);
        }
        ed.loadLanguage(language_texts("english.xml"));
        QCOMPARE(modes->itemText(0), QStringLiteral("Swing"));
        QCOMPARE(ed.findChild<QLabel*>(QStringLiteral("lbMode"))->text(), QStringLiteral("Effect:"));
    }
};

QTEST_MAIN(TestAnimateWord)
#include "test_animate_word.moc"
