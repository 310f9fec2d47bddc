// The time-period dialog (its preset and its defaults, Enter and Escape),
// the period control on a program (weekday byte, dates, sorted periods,
// the limit of twelve, cancelling), and the border editor (pattern
// previews, fixed and user patterns into the item's border).

#include "base/dialog.h"
#include "editor/fm_time_edit.h"
#include "editor/frm_border.h"
#include "program/model/items_text.h"
#include "tests/editor/editor_test_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <functional>

using namespace sd;
using namespace sd::test;

namespace {

// Compares JSON through its dumped text, so QCOMPARE prints both sides readably when they differ.
QString dump(const json& j) { return QString::fromStdString(js_dump(j)); }

// Runs `act` on the dialog once it is shown modally, then leaves with `key`.
void when_shown(TfmTimeEdit& d, std::function<void()> act, Qt::Key key) {
    // A zero-delay single shot runs only once exec() has started its own event loop, so this must
    // be queued before exec(), which blocks until the key closes the dialog; `d` is captured by
    // reference and must outlive the shot.
    QTimer::singleShot(0, &d, [&d, act = std::move(act), key] {
        // QTRY_VERIFY polls, processing events, until the dialog is on screen, because the queued
        // call can run before the show completes.
        QTRY_VERIFY(d.isVisible());
        if (act) act();
        // The key goes to whichever widget has focus, falling back to the dialog; Return or Enter
        // accepts and Escape rejects, which ends exec().
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &d, key);
    });
}

// Sets both fields the way a user would, found by object name, so begin() and end() read these
// values back afterwards.
void set_times(TfmTimeEdit& d, QTime begin, QTime end) {
    d.findChild<QTimeEdit*>(QStringLiteral("teBegin"))->setTime(begin);
    d.findChild<QTimeEdit*>(QStringLiteral("teEnd"))->setTime(end);
}

}  // namespace

// QTest runs each private slot below as a separate test, in declaration order.
class TestItemDialogs : public QObject {
    Q_OBJECT
private slots:
    void timeDialogPresetDefaultsAndKeys() {
        TfmTimeEdit d;
        // The title check shows that loadLanguage replaces the window title with the loaded text.
        d.loadLanguage(language_texts("chinese.xml"));
        QCOMPARE(d.windowTitle(), QStringLiteral("选择时间段"));
        // Without a preset: the whole day. Enter accepts.
        when_shown(d, nullptr, Qt::Key_Return);
        QCOMPARE(d.exec(), int(QDialog::Accepted));
        QCOMPARE(d.begin(), QTime(0, 0, 0));
        QCOMPARE(d.end(), QTime(23, 59, 59));
        // The text keeps hours and minutes only, so an end of 23:59:59 shows as 23:59.
        QCOMPARE(d.period_text(), QStringLiteral("00:00-23:59"));
        // A preset is shown once; Tab goes from the begin to the end field.
        d.settime(QTime(18, 30), QTime(8, 15));
        QTime seen_begin, seen_end;
        bool tab_to_end = false;
        when_shown(d, [&] {
            seen_begin = d.begin();
            seen_end = d.end();
            // Tab walks the hour and minute sections, then goes on to the end field.
            for (int i = 0; i < 3 && !tab_to_end; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                tab_to_end = QApplication::focusWidget() == d.findChild<QTimeEdit*>(QStringLiteral("teEnd"));
            }
        }, Qt::Key_Escape);
        QCOMPARE(d.exec(), int(QDialog::Rejected));
        QCOMPARE(seen_begin, QTime(8, 15));
        QCOMPARE(seen_end, QTime(18, 30));
        QVERIFY(tab_to_end);
        // This run has no preset, yet it shows the whole day again, so a preset applies to one
        // showing only.
        when_shown(d, nullptr, Qt::Key_Enter);
        QCOMPARE(d.exec(), int(QDialog::Accepted));
        QCOMPARE(d.period_text(), QStringLiteral("00:00-23:59"));
    }

    void periodTexts() {
        QTime b, e;
        // On success parse_period fills both times and returns true.
        QVERIFY(parse_period(QStringLiteral("08:05-17:30"), b, e));
        QCOMPARE(b, QTime(8, 5));
        QCOMPARE(e, QTime(17, 30));
        QCOMPARE(format_period(b, e), QStringLiteral("08:05-17:30"));
        // Refused: empty, a single time, hours without minutes, hour 25, letters, and three times.
        for (const char* bad : {"", "08:05", "8-9", "08:05-25:00", "a-b", "08:05-09:00-10:00"})
            QVERIFY2(!parse_period(QLatin1String(bad), b, e), bad);
    }

    void periodControlEditsTheProgram() {
        TOneItem<TLEDText> f;
        TRecordingDialog msgs;
        TfmTimeEdit times;
        TPeriodPanel panel;
        // The panel gets its message sink and time dialog from here; TRecordingDialog records
        // messages instead of showing them.
        panel.set_services(&msgs, &times);
        // The end date set below is 2031-06-01, but the JSON carries 2030-12-31, so this value
        // caps the range.
        panel.set_date_end(QDate(2030, 12, 31));
        panel.show_program(f.program);
        auto* use = panel.findChild<QCheckBox*>(QStringLiteral("cbUsePeriod"));
        auto* list = panel.findChild<QListWidget*>(QStringLiteral("lstPeriod"));
        // The list stays disabled until the period box is ticked, which also sets FbPeriod.
        QVERIFY(!list->isEnabled());
        use->click();
        QVERIFY(f.program->FbPeriod);
        QVERIFY(list->isEnabled());
        panel.findChild<QCheckBox*>(QStringLiteral("cbWeek7"))->click();  // Sunday off
        panel.findChild<QDateEdit*>(QStringLiteral("dtBegin"))->setDate(QDate(2026, 1, 2));
        panel.findChild<QDateEdit*>(QStringLiteral("dtEnd"))->setDate(QDate(2031, 6, 1));  // beyond the last date
        when_shown(times, [&] { set_times(times, QTime(18, 0), QTime(20, 0)); }, Qt::Key_Return);
        // add_period runs the dialog modally, so a when_shown must be queued before each call.
        panel.add_period();
        when_shown(times, [&] { set_times(times, QTime(7, 30), QTime(9, 0)); }, Qt::Key_Return);
        panel.add_period();
        // Cancelling the dialog adds nothing.
        when_shown(times, [&] { set_times(times, QTime(1, 0), QTime(2, 0)); }, Qt::Key_Escape);
        panel.add_period();
        // 18:00 was added before 07:30 but is listed second, so periods are kept sorted by begin
        // time.
        QCOMPARE(dump(f.program->get_data_json_period()),
                 dump(*js_parse(R"({"week":[1,2,3,4,5,6],"date_play":"2026-01-02 2030-12-31","period":["07:30-09:00","18:00-20:00"]})")));
        // 0xBF is 1011 1111: bits 0 to 5 for days 1 to 6, bit 6 cleared for cbWeek7, and bit 7
        // set.
        QCOMPARE(f.program->FWeeks, uint8_t(0xBF));
        // Double-click edits in the same dialog, shown with the period.
        QTime shown_begin;
        when_shown(times, [&] {
            shown_begin = times.begin();
            set_times(times, QTime(21, 0), QTime(22, 0));
        }, Qt::Key_Return);
        // Row 0 is 07:30-09:00; it is replaced by 21:00-22:00, which then sorts after 18:00-20:00.
        panel.edit_period(0);
        QCOMPARE(shown_begin, QTime(7, 30));
        QCOMPARE(f.program->FListPeriod, QStringList({"18:00-20:00", "21:00-22:00"}));
        // The delete button removes the current row, so a row must be selected first.
        list->setCurrentRow(0);
        panel.findChild<QPushButton*>(QStringLiteral("btnDelPeriod"))->click();
        QCOMPARE(f.program->FListPeriod, QStringList({"21:00-22:00"}));
        // Every weekday off leaves only bit 7, which validation refuses.
        for (int d = 1; d <= 6; ++d) panel.findChild<QCheckBox*>(QStringLiteral("cbWeek%1").arg(d))->click();
        // With days 1 to 6 also cleared, bit 7 is all that remains: 0x80.
        QCOMPARE(f.program->FWeeks, uint8_t(0x80));
        QVERIFY(f.program->invalid_period());
        // None of the steps above produced a message.
        QVERIFY(msgs.calls.empty());
    }

    void thirteenthPeriodIsRefused() {
        TOneItem<TLEDText> f;
        f.program->FbPeriod = true;
        // Fills the list to kMaxPeriods, one half-hour period per hour starting at 00:00.
        for (int h = 0; h < kMaxPeriods; ++h) f.program->FListPeriod << format_period(QTime(h, 0), QTime(h, 30));
        TRecordingDialog msgs;
        TfmTimeEdit times;
        TPeriodPanel panel;
        panel.loadLanguage(language_texts("english.xml"));
        panel.set_services(&msgs, &times);
        panel.show_program(f.program);
        const QStringList before = f.program->FListPeriod;
        // No when_shown is queued here, so if the dialog opened, exec() would wait for a key that
        // never comes.
        panel.add_period();  // refused before the dialog shows
        QCOMPARE(msgs.texts("warning"), QStringList({"At most 12 periods!"}));
        QCOMPARE(f.program->FListPeriod, before);
    }

    void borderPatternsHaveTheirOwnPreviews() {
        std::vector<QImage> previews;
        for (int p : fixed_border_patterns()) {
            TLEDBorder b;
            b.set_style(TLEDBorderStyle::lbsFixed);
            b.set_fixed_type(p);
            const QImage img = border_preview(b, 40, 10);
            bool lit = false;
            // Only the top row is scanned; alpha is masked off, so any non-black pixel counts as
            // lit.
            for (int x = 0; x < img.width(); ++x) lit = lit || (img.pixel(x, 0) & 0xFFFFFF) != 0;
            QVERIFY2(lit, qPrintable(QString::number(p)));
            previews.push_back(img);
        }
        // Red, green and yellow patterns of one shape, and shapes of one colour, differ.
        QVERIFY(previews[0] != previews[1] && previews[1] != previews[2] && previews[0] != previews[3]);
        TLEDBorder none;
        // A default-constructed border draws nothing: every pixel is black.
        const QImage blank = border_preview(none, 40, 10);
        for (int y = 0; y < blank.height(); ++y)
            for (int x = 0; x < blank.width(); ++x) QCOMPARE(blank.pixel(x, y) & 0xFFFFFF, 0u);
    }

    void borderEditorSetsTheItemBorder() {
        TOneItem<TLEDText> f;
        TfrmBorder ed;
        ed.loadLanguage(language_texts("english.xml"));
        auto* style = ed.findChild<QComboBox*>(QStringLiteral("rzcbStyle"));
        auto* direct = ed.findChild<QComboBox*>(QStringLiteral("rzcbDirect"));
        auto* on = ed.findChild<QCheckBox*>(QStringLiteral("cbBorder"));
        QCOMPARE(style->itemText(0), QStringLiteral("No Border"));
        // "No Border" plus sixteen patterns, each of which must carry a preview icon.
        QCOMPARE(style->count(), 17);
        for (int i = 1; i < style->count(); ++i) QVERIFY(!style->itemIcon(i).isNull());
        // The fixture's item starts without a border, so the box is unticked and the style list is
        // disabled.
        ed.show_border(f.item->FLEDBorder);
        QVERIFY(!on->isChecked() && !style->isEnabled());
        std::vector<int> styles;
        std::vector<bool> switches;
        // The callbacks are set after show_border, so loading the border records no events.
        ed.FOnStyleChange = [&](int s) { styles.push_back(s); };
        ed.FOnBorderSwitch = [&](bool b) { switches.push_back(b); };
        on->click();
        style->setCurrentIndex(5);
        direct->setCurrentIndex(int(TLEDBorderDirect::lbdFlash));
        // Only the style change is reported; changing the direction does not fire FOnStyleChange.
        QCOMPARE(styles, std::vector<int>({5}));
        QCOMPARE(switches, std::vector<bool>({true}));
        ed.apply_to(f.item->FLEDBorder);
        // The combo index becomes fixed_value directly: index 5 gives 5.
        QCOMPARE(dump(f.item_json()["info_border"]), dump(*js_parse(R"({"type":"fixed","fixed_value":5})")));
        QCOMPARE(f.item->FLEDBorder.direct(), TLEDBorderDirect::lbdFlash);
        // Shown again from the item, then switched off: no border.
        TfrmBorder again;
        again.show_border(f.item->FLEDBorder);
        // A second editor reads the same style and switch state back from the item.
        QCOMPARE(again.Style(), 5);
        QVERIFY(again.BorderOn());
        again.findChild<QCheckBox*>(QStringLiteral("cbBorder"))->click();
        again.apply_to(f.item->FLEDBorder);
        // Switched off, the item writes no info_border key and its border has size 0.
        QVERIFY(!f.item_json().contains("info_border"));
        QCOMPARE(f.item->FLEDBorder.size(), 0);
    }

    void userPatternsGiveAUserBorder() {
        TOneItem<TLEDText> f;
        TfrmBorder ed;
        ed.setUserPatterns({{QStringLiteral("line"), QStringLiteral("02 08 00 01 00 FF 00 00")},
                            {QStringLiteral("double"), QStringLiteral("02 08 00 02 00 FF FF 00 00 00 00")}});
        // In DIY mode the list holds entry 0 followed by the user pattern names, three entries
        // here.
        ed.setDIYShow(true);
        auto* style = ed.findChild<QComboBox*>(QStringLiteral("rzcbStyle"));
        QCOMPARE(style->count(), 3);
        QCOMPARE(style->itemText(2), QStringLiteral("double"));
        ed.findChild<QCheckBox*>(QStringLiteral("cbBorder"))->click();
        style->setCurrentIndex(2);
        ed.apply_to(f.item->FLEDBorder);
        QCOMPARE(f.item->FLEDBorder.style(), TLEDBorderStyle::lbsUserCustom);
        // Choosing a user pattern gives the item a user-custom border; with this pattern its size
        // reads 2.
        QCOMPARE(f.item->FLEDBorder.size(), 2);
        ed.setDIYShow(false);
        // Leaving DIY mode restores all seventeen entries and resets the selection to 0.
        QCOMPARE(style->count(), 17);
        QCOMPARE(ed.Style(), 0);
    }
};

// QTEST_MAIN provides a main that builds the QApplication the widgets need; the moc include is
// needed because Q_OBJECT is declared in this .cpp.
QTEST_MAIN(TestItemDialogs)
#include "test_item_dialogs.moc"
