// The main window's menus: which items each mode, protocol, user rank and
// configuration shows (a table); the input box; every command of the local
// modes with nothing checked (a message, nothing sent) and with two simulated
// signs checked (a task of the command's kind to both); the access codes;
// the language menu changing every visible text at once; the device list's
// columns, filter and status line; the command history.

#include "tests/support/devsim_process.h"

#include "base/dialog.h"
#include "base/settings.h"
#include "base/textfile.h"
#include "core/config/config.h"
#include "core/dm/dm.h"
#include "core/language/language.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "device/protocol/tlv.h"
#include "ui/frm_input.h"
#include "ui/frm_list_dev.h"
#include "ui/frm_list_task.h"
#include "ui/frm_login.h"
#include "ui/frm_main.h"
#include "ui/menu_visibility.h"
#include "ui/task_list_view.h"
#include "ui/vst_json.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace sd;

namespace {

// Base address given to the simulator as --base-ip; sdtest::sign_ip(kBase, i) derives from it the
// addresses that the last test scans for.
const std::string kBase = "127.0.21.1";

// Each test builds a fresh core in its own temporary data directory, wired to a recording dialog
// so that messages can be asserted through dlg.texts(kind) and dlg.calls. Members are built in
// declaration order, so dir.path() and &dlg exist before the TDM is made from them. They are
// destroyed in reverse order, so the TDM goes first, before the dialog it points to.
struct Core {
    QTemporaryDir dir;
    TRecordingDialog dlg;
    std::unique_ptr<TDM> dm;
    // The TDM options take the temporary path and the recording dialog; the language files are
    // then made available under FPath_language from the source tree, because later tests load and
    // switch languages.
    Core() {
        TDMOptions o;
        o.data_dir = dir.path();
        o.dialog = &dlg;
        dm = std::make_unique<TDM>(o);
        ensure_language_files(dm->FPath_language, {QStringLiteral(SIGNDESK_SOURCE_DIR "/share/language")});
    }
    // Devices found by discovery in LAN mode (model_ex 5 = TLV cards).
    void add_devs(const std::vector<std::pair<std::string, int>>& devs) {
        // The device tree is built before any device is added. Every device gets the same ip_dev
        // parameter and the model_ex given in its pair; the tests use 5 and, for the
        // mixed-generation case, 4.
        dm->tree().build_tree_all_device();
        for (const auto& [id, model] : devs)
            dm->tree().update_dev_info({{"id_dev", id}, {"param", "{\"ip_dev\":\"10.1.1.1\"}"}, {"model_ex", model}});
    }
};

// An input box that answers from a list and counts the questions.
struct ScriptedInput {
    // Answers are used front first; once the list is empty, every further question gets nullopt,
    // which the menus treat like a cancelled box.
    std::vector<std::optional<QString>> answers;
    // Every prompt is recorded, even one that gets no answer, so tests can count how often the
    // window asked.
    QStringList prompts;
    // The returned callable captures this, so it reads and shrinks this object's lists on each
    // call.
    TfrmMain::TInputBox fn() {
        return [this](const QString& prompt, const QString&, bool) -> std::optional<QString> {
            prompts << prompt;
            if (answers.empty()) return std::nullopt;
            auto a = answers.front();
            answers.erase(answers.begin());
            return a;
        };
    }
};

// Splits on single spaces and drops empty parts, so "" gives an empty list and an empty shown or
// hidden field in the table checks nothing.
QStringList words(const char* s) { return QString::fromLatin1(s).split(u' ', Qt::SkipEmptyParts); }

// Every text a user sees in the window and its menus (menus opened or not).
QStringList visible_texts(TfrmMain& w) {
    QStringList out{w.windowTitle()};
    for (QAction* top : w.menuBar()->actions()) {
        // A hidden top-level menu contributes neither its title nor any of its items; submenus
        // below the first level are not walked.
        if (!top->isVisible()) continue;
        out << top->text();
        if (QMenu* m = top->menu())
            for (QAction* a : m->actions())
                if (a->isVisible() && !a->isSeparator() && a->parent() != w.language_menu()) out << a->text();
    }
    // Header texts come from the model's headerData for each section, in the header's own
    // orientation.
    for (QHeaderView* h : w.findChildren<QHeaderView*>()) {
        if (!h->isVisible()) continue;
        for (int i = 0; i < h->count(); ++i) out << h->model()->headerData(i, h->orientation()).toString();
    }
    // The status pane reports the switch itself; it is checked on its own.
    for (QLabel* l : w.findChildren<QLabel*>())
        if (l->isVisible() && !qobject_cast<QStatusBar*>(l->parentWidget())) out << l->text();
    // Buttons with empty text are skipped, which keeps icon-only buttons out of the list.
    for (QAbstractButton* b : w.findChildren<QAbstractButton*>())
        if (b->isVisible() && !b->text().isEmpty()) out << b->text();
    for (QComboBox* c : w.findChildren<QComboBox*>())
        if (c->isVisible())
            for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    for (QLineEdit* e : w.findChildren<QLineEdit*>())
        if (e->isVisible()) out << e->placeholderText();
    // Line edits without a placeholder and unlabelled widgets add empty strings; removing them
    // keeps the Chinese and English lists of equal length.
    out.removeAll(QString());
    return out;
}

// Matches any character in the CJK Unified Ideographs block U+4E00 to U+9FFF; a text containing
// one must change when the language switches.
const QRegularExpression kChinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));

}  // namespace

// Each private slot is run by QtTest as its own case; every case builds its own Core, so no state
// carries over between them.
class TestMainMenu : public QObject {
    Q_OBJECT
private slots:
    void visibilityTable();
    void inputBoxRefusesEmptyText();
    void nothingCheckedSendsNothing();
    void accessCodesAndGenerations();
    void clearTasksIsTheServers();
    void languageSwitchChangesEveryText();
    void deviceListColumnsFilterAndStatus();
    void importedNumbersBecomeTheCheckedDevices();
    void commandHistoryFromSavedLists();
    void broadcastAndSplitterLock();
    void localCommandsReachCheckedSigns();
};

// Trace of a.txt: three lines, the nine-digit 123456789 is counted as skipped, and the two
// ten-digit numbers are checked. ids_dev_checked lists them in tree order,
// "1000000001,1000000002", not in file order. The info message joins the counts {2} and {1}, and
// the list's counter label reads ":2".
void TestMainMenu::importedNumbersBecomeTheCheckedDevices() {
    Core c;
    c.add_devs({{"1000000001", 5}, {"1000000002", 5}, {"2000000003", 5}});
    c.dm->FType_trans = kTransLan;
    TfrmList_dev list(*c.dm);
    const TLanguage& l = c.dm->language();
    QTemporaryDir dir;
    auto file = [&](const char* name, const char* text) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        write_text_file(path, QString::fromUtf8(text));
        return path;
    };
    // value(size-1) returns an empty QString when no message of that kind exists yet, so calling
    // this early fails a comparison and does not index out of range.
    auto last = [&](const char* kind) { return c.dlg.texts(QString::fromLatin1(kind)).value(c.dlg.texts(QString::fromLatin1(kind)).size() - 1); };
    // All three devices are checked first, so the import is seen to replace the choice: after
    // a.txt, 2000000003 is no longer checked.
    list.model().set_all_checked(true);

    // The file's devices replace the choice; the short line is counted as skipped.
    QVERIFY(list.import_numbers_file(file("a.txt", "1000000002\n123456789\n1000000001\n")));
    QCOMPARE(c.dm->tree().ids_dev_checked(), std::string("1000000001,1000000002"));
    QCOMPARE(last("info"), format_text(l.get_message("import_dev_checked", ""), {2}) + " " +
                               format_text(l.get_message("import_dev_skipped", ""), {1}));
    QCOMPARE(list.findChild<QLabel*>("lbChecked")->text(), l.get_public("count_checked", "") + ":2");

    // Numbers the tree lacks are named.
    QVERIFY(list.import_numbers_file(file("b.txt", "XX2000000003\n9900000001\n")));
    QCOMPARE(c.dm->tree().ids_dev_checked(), std::string("2000000003"));
    QVERIFY(last("warning").contains(format_text(l.get_message("import_dev_unknown", ""), {1}) + "9900000001"));

    // Nothing usable, or no file: told, and the choice stays.
    const int warnings = int(c.dlg.texts("warning").size());
    QVERIFY(!list.import_numbers_file(file("c.txt", "9900000001\n")));
    QVERIFY(!list.import_numbers_file(file("d.txt", "short\n")));
    QCOMPARE(last("warning"), l.get_message("no_dev_in_file", ""));
    QVERIFY(!list.import_numbers_file(dir.filePath("missing.txt")));
    QVERIFY(last("warning").startsWith(l.get_message("failed_import_dev", "")));
    QCOMPARE(int(c.dlg.texts("warning").size()), warnings + 3);
    // A failed import leaves the previous choice, 2000000003, untouched.
    QCOMPARE(c.dm->tree().ids_dev_checked(), std::string("2000000003"));
}

// LAN mode shows the broadcast item. The recording dialog answers the two questions in order No,
// then Yes. Turning broadcast off asks nothing, so exactly two questions are recorded over three
// triggers.
void TestMainMenu::broadcastAndSplitterLock() {
    Core c;
    c.dm->FType_trans = kTransLan;
    TfrmMain w(*c.dm);
    QAction* item = w.menu_item("miBroadcast");
    QVERIFY(item->isVisible());
    const QString off = item->text();
    const QString title = w.windowTitle();
    c.dlg.answers = {false, true};
    item->trigger();  // the question answered No: nothing changes
    QVERIFY(!c.dm->FBroadcast);
    item->trigger();
    QVERIFY(c.dm->FBroadcast);
    QVERIFY(item->text() != off);
    // When on, the window title gains the model_broadcast text, and the setting config/broadcast
    // is written as true.
    QVERIFY(w.windowTitle().contains(c.dm->language().get_message("model_broadcast", "")));
    QVERIFY(w.windowTitle() != title);
    QVERIFY(c.dm->config().settings().read_bool("config", "broadcast"));
    item->trigger();  // turning it off asks nothing
    QVERIFY(!c.dm->FBroadcast);
    QCOMPARE(item->text(), off);
    QCOMPARE(c.dlg.texts("ask").size(), 2);
    // Clearing the screen of twelve signs names ten of them; No sends nothing.
    std::vector<std::pair<std::string, int>> devs;
    for (int i = 0; i < 12; ++i) devs.push_back({std::to_string(1000000010 + i), 5});
    c.add_devs(devs);
    // The list is told the tree was reloaded before checking, so the twelve new devices are
    // present in the model that set_all_checked walks.
    w.list_dev().tree_reloaded();
    w.tree_model().set_all_checked(true);
    // Earlier calls are cleared so that only the question asked by miDel_all is counted.
    c.dlg.calls.clear();
    // The default answer to a question is No here, so run_item returns false and no task is
    // created.
    QVERIFY(!w.run_item("miDel_all"));
    const QStringList asked = c.dlg.texts("ask");
    QCOMPARE(asked.size(), 1);
    // The question opens with the device count 12, holds ten line breaks, ends its device part
    // with "\n...]", and closes with the first "delete" setting text followed by "?".
    QVERIFY(asked[0].startsWith(QStringLiteral("是否对12个设备[")));
    QCOMPARE(asked[0].count(u'\n'), 10);
    QVERIFY(asked[0].contains(QStringLiteral("\n...]")));
    QVERIFY(asked[0].endsWith(c.dm->language().get_setting_by_index("delete", "", 0) + "?"));
    QCOMPARE(c.dm->tasks().task_list().root().childs.size(), size_t(0));
    // The splitter bars start locked.
    for (QSplitter* s : w.findChildren<QSplitter*>()) QVERIFY(!s->handle(1)->isEnabled());
}

// Each case gives the transfer mode, protocol, user rank and ini text, plus the item names that
// must be shown and those that must be hidden; items listed in neither field are not checked for
// that case.
void TestMainMenu::visibilityTable() {
    struct Case {
        int mode, protocol, user;
        const char* ini;
        const char* shown;
        const char* hidden;
    };
    // Worked cases: a [menu_local] override can hide an item (gprs=0) but cannot show one that the
    // protocol hides (protocol 0 keeps miGprs hidden even with gprs=1). [menu_svr] timing=0 hides
    // miTiming in mode 0 but leaves it shown in mode 2.
    const Case cases[] = {
        // server mode, a normal user
        {0, 1, 3, "", "miUser miClear_user miHistory_cmd miHistory_pgm miOn_off_line miParam_svr miRate_star sepComm",
         "miM_user miM_diy miBroadcast miGprs miWifi miNet_dev mibaudrate miDel_alarm miDel_insert miSend_data_bin "
         "miComm miModel_svr miModel_local miParam_svr_v4 sepMode miUpgrade_dev"},
        {0, 1, 2, "", "miM_user miM_diy", ""},
        {0, 1, 1, "", "miM_user", "miM_diy"},
        {0, 0, 3, "[setting]\nupgrade_dev=1\n", "miParam_svr miRate_star", "miUpgrade_dev miParam_svr_v4 sepMode"},
        {0, 0, 2, "[setting]\nupgrade_dev=1\n", "miUpgrade_dev sepMode", ""},
        // relay mode
        {1, 1, 3, "", "miGprs miNet_dev miWifi mibaudrate miDel_alarm miParam_svr",
         "miModel_svr miModel_local miSend_data_bin miDel_insert miUser miBroadcast miComm sepMode"},
        // LAN
        {2, 1, 3, "", "miBroadcast miGprs miModel_svr miModel_local miSend_data_bin sepMode sepComm miRate_star",
         "miComm miDel_insert miParam_svr_v4 miHistory_cmd miM_user"},
        {2, 1, 3, "[menu_local]\ngprs=0\nwifi=false\n", "miNet_dev sepComm", "miGprs miWifi"},
        {2, 1, 3, "[menu_svr]\ntiming=0\n[menu_local]\nmodel_svr=0\n", "miTiming miModel_local", "miModel_svr"},
        {2, 0, 3, "", "miParam_svr_v4 miDel_insert sepComm", "miParam_svr miRate_star miGprs mibaudrate"},
        {2, 0, 3, "[menu_local]\ngprs=1\n", "", "miGprs"},  // an override never shows a hidden item
        {2, 1, 3, "[local]\nmodel_svr=0\nParam_svr=0\n", "sepComm miGprs", "miModel_svr miModel_local miParam_svr sepMode"},
        {2, 0, 3, "[local]\nParam_svr=0\n", "", "miParam_svr_v4 sepComm"},
        {2, 1, 3, "[setting]\nexpend=1\nsetid=1\ntest=1\n", "miExpend miId_dev miTest", ""},
        {0, 1, 0, "[setting]\nexpend=1\nsetid=1\ntest=1\n[menu_svr]\ntiming=0\n", "miTest", "miExpend miId_dev miTiming"},
        // serial
        {3, 1, 3, "", "miComm miSend_data_bin miModel_svr", "miBroadcast"},
    };
    // Each case writes its own ini into a fresh temporary directory, so settings never leak from
    // one case into the next.
    for (const Case& c : cases) {
        QTemporaryDir dir;
        QFile f(dir.filePath("c.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // An empty ini string writes a zero-byte file, so TSettings then gives only its defaults.
        f.write(c.ini);
        f.close();
        TSettings s(f.fileName());
        // The result is the set of visible item names; count() serves as a membership test.
        const std::set<QString> on = menu_visibility(c.mode, c.protocol, c.user, s);
        // Names the failing case in the message, because the loop otherwise gives no hint which
        // row broke.
        const QString where = QStringLiteral("mode %1 protocol %2 user %3 ini %4").arg(c.mode).arg(c.protocol).arg(c.user).arg(c.ini);
        for (const QString& item : words(c.shown)) QVERIFY2(on.count(item), qPrintable(item + " hidden: " + where));
        // After the table's own checks, five items must be shown in every case. miTiming is
        // excused where the ini text contains timing=0, since the mode-0 case with that text hides
        // it.
        for (const QString& item : words(c.hidden)) QVERIFY2(!on.count(item), qPrintable(item + " shown: " + where));
        // Whatever the case: these always and never.
        for (const QString& item : words("miAbout miUpgrade miQuit miTiming miDel_all"))
            if (!QString::fromLatin1(c.ini).contains("timing=0") || item != "miTiming") QVERIFY2(on.count(item), qPrintable(item));
        // These three items are never visible, in any mode, protocol, rank or configuration.
        for (const QString& item : words("miLog miLog_upgrade miSync")) QVERIFY(!on.count(item));
    }
}

// The box is built with only a recording dialog and a default language object, without a TDM.
void TestMainMenu::inputBoxRefusesEmptyText() {
    TRecordingDialog dlg;
    TLanguage lang;
    TfrmInput box(dlg, lang);
    // The third argument true puts the edit into password echo mode, as the next check confirms.
    box.prepare(QStringLiteral("code?"), QString(), true);
    box.show();
    auto* edit = box.findChild<QLineEdit*>(QStringLiteral("edtInput"));
    auto* ok = box.findChild<QPushButton*>(QStringLiteral("btnOk"));
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QCOMPARE(box.windowTitle(), QStringLiteral("code?"));
    // Both the empty and the all-space text are refused, so the input is trimmed before the check.
    // The box stays open, and each refusal adds one empty_input warning, two in all.
    for (const char* empty : {"", "   "}) {
        edit->setText(QString::fromLatin1(empty));
        ok->click();
        QVERIFY(box.isVisible());
    }
    QCOMPARE(dlg.texts("warning"), QStringList(2, lang.text("message/empty_input")));
    edit->setText(QStringLiteral("692"));
    // Pressing Return with valid text closes the box as Accepted, and text() returns the entered
    // value unchanged.
    QTest::keyClick(edit, Qt::Key_Return);  // Enter acts as OK
    QVERIFY(!box.isVisible());
    QCOMPARE(box.result(), int(QDialog::Accepted));
    QCOMPARE(box.text(), QStringLiteral("692"));
}

// One LAN device, nothing checked. Questions default to Yes and the file chooser returns a path
// that does not exist, so any item that asked or read a file before checking the choice would add
// a call. Each item must yield exactly one call: the select_dev_first warning.
void TestMainMenu::nothingCheckedSendsNothing() {
    Core c;
    c.add_devs({{"1000000001", 5}});
    c.dm->FType_trans = kTransLan;
    TfrmMain w(*c.dm);
    ScriptedInput input;
    w.set_input_box(input.fn());
    w.set_file_chooser([] { return QStringLiteral("/nonexistent"); });
    c.dlg.default_answer = true;
    const QString select = c.dm->language().get_message("select_dev_first", "");
    for (const QString& item : words("miTiming miDel_all miOpen_screen miClose_screen miDel_insert miDel_alarm miRead_imsi "
                                     "miModel_svr miModel_local mibaudrate miSend_data_bin acSend_pgm")) {
        c.dlg.calls.clear();
        // menu_item returns a null pointer for an unknown name; the check fails first, so the
        // trigger below never dereferences null.
        QVERIFY2(w.menu_item(item), qPrintable(item));
        w.menu_item(item)->trigger();
        QVERIFY2(c.dlg.texts("warning") == QStringList{select}, qPrintable(item));
        QVERIFY2(c.dlg.calls.size() == 1, qPrintable(item));  // no question, no other message
    }
    // The input box was never asked, no task is current, and the task list stays empty.
    QVERIFY(input.prompts.isEmpty());
    QVERIFY(c.dm->tasks().task_cur() == nullptr);
    QCOMPARE(c.dm->tasks().task_list().root().childs.size(), size_t(0));
}

// The mode is left at the TDM default. The item returns true, yet the only dialog call is the
// unavailable notice.
void TestMainMenu::clearTasksIsTheServers() {
    // Outside server mode there are no waiting tasks to drop: a notice, no request.
    Core c;
    c.add_devs({{"1000000001", 5}});
    TfrmMain w(*c.dm);
    w.tree_model().set_all_checked(true);
    QVERIFY(w.run_item("miClear_task"));
    QCOMPARE(c.dlg.texts("info"), QStringList{c.dm->language().text("frmMain/unavailable")});
    QCOMPARE(c.dlg.calls.size(), size_t(1));
}

// Device 1000000001 has model_ex 5 and 1000000002 has model_ex 4, so checking the whole unit mixes
// two generations.
void TestMainMenu::accessCodesAndGenerations() {
    Core c;
    c.add_devs({{"1000000001", 5}, {"1000000002", 4}});
    TfrmMain w(*c.dm);
    ScriptedInput input;
    w.set_input_box(input.fn());
    const QString err = c.dm->language().get_message("err_pwd", "");
    const QString later = c.dm->language().text("frmMain/unavailable");

    // A wrong code and a cancelled box open nothing; the right code opens, once asked.
    input.answers = {QStringLiteral("000"), std::nullopt, QStringLiteral("692")};
    // Three runs with answers "000", nullopt and "692" give one err_pwd error for the wrong code,
    // nothing for the cancel, and one unavailable notice once opened. The fourth run asks no
    // question (prompts stay at 3) and opens again, so an accepted code is kept for later runs.
    for (int i = 0; i < 3; ++i) w.run_item("miParam_dev");
    QCOMPARE(c.dlg.texts("error"), QStringList{err});
    QCOMPARE(c.dlg.texts("info"), QStringList{later});
    w.run_item("miParam_dev");
    QCOMPARE(input.prompts.size(), 3);
    QCOMPARE(c.dlg.texts("info").size(), 2);

    // The code is a setting; the two server items share theirs.
    c.dm->config().settings().write_string("setting", "pwd_param_svr", "4711");
    // With pwd_param_svr set to 4711: "730519" gets one error, then "4711" opens. miParam_svr_v4
    // then opens without a prompt, taking prompts from 3 to 5 and the notices to 2. prompts is
    // never cleared, so its counts add up across the test.
    input.answers = {QStringLiteral("730519"), QStringLiteral("4711")};
    c.dlg.calls.clear();
    w.run_item("miParam_svr");
    w.run_item("miParam_svr");
    w.run_item("miParam_svr_v4");
    QCOMPARE(c.dlg.texts("error"), QStringList{err});
    QCOMPARE(c.dlg.texts("info").size(), 2);
    QCOMPARE(input.prompts.size(), 5);

    // Both generations checked: the screen parameters refuse before asking anything.
    TVST_json& m = w.tree_model();
    // Row 0 is the unit; checking it checks both devices beneath it.
    const QModelIndex unit = m.index(0, 0);
    m.set_checked(unit, true);
    c.dlg.calls.clear();
    // With both generations checked, each of the four screen and server items fails with one
    // unsupport_v4_v5 error, four in all, and prompts stays at 5, so the refusal comes before any
    // code is asked.
    QVERIFY(!w.run_item("miParam_dev"));
    QCOMPARE(c.dlg.texts("error"), QStringList{c.dm->language().get_message("unsupport_v4_v5", "")});
    QVERIFY(!w.run_item("miRate_star"));
    QVERIFY(!w.run_item("miUpgrade_dev"));
    QVERIFY(!w.run_item("miParam_svr_v4"));
    QCOMPARE(c.dlg.texts("error").size(), 4);
    QCOMPARE(input.prompts.size(), 5);
    // The device number is set one device at a time.
    QVERIFY(!w.run_item("miId_dev"));
    QCOMPARE(c.dlg.texts("info"), QStringList{c.dm->language().get_message("dev_should_selected", "")});
    // A baud rate needs TLV cards and a number.
    m.set_checked(unit, false);
    // The unit is unchecked, then only its first child is checked, leaving a single device.
    m.set_checked(m.index(0, 0, unit), true);  // the TLV card only
    // Both "fast" and "0" are rejected with input_boadrate_right, so a rate must be a non-zero
    // number, and no task is built.
    input.answers = {QStringLiteral("fast"), QStringLiteral("0")};
    c.dlg.calls.clear();
    w.run_item("mibaudrate");
    w.run_item("mibaudrate");
    QCOMPARE(c.dlg.texts("error"), QStringList(2, c.dm->language().get_message("input_boadrate_right", "")));
    QCOMPARE(c.dm->tasks().task_list().root().childs.size(), size_t(0));
}

void TestMainMenu::languageSwitchChangesEveryText() {
    Core c;
    c.add_devs({{"1000000001", 5}, {"1000000002", 5}});
    c.dm->FType_trans = kTransLan;
    // Chinese is loaded before the window is built, so every starting text is Chinese.
    c.dm->language().load_language(kLanguageChinese);
    TfrmMain w(*c.dm);
    w.show();
    int signals_seen = 0;
    connect(&w, &TfrmMain::language_changed, [&] { ++signals_seen; });
    // The command history window is opened so that its button and title are checked across the
    // switch as well.
    w.run_item("miHistory_cmd");
    TfrmList_task* history = w.history(false);
    QVERIFY(history && history->isVisible());

    auto entry = [&](const char* name) { return w.language_menu()->findChild<QAction*>(QString::fromLatin1(name)); };
    QVERIFY(entry("michinese") && entry("mienglish"));
    QVERIFY(entry("michinese")->isChecked());
    QCOMPARE(entry("michinese")->text(), c.dm->language().language_name());

    const QStringList zh = visible_texts(w);
    const QString zh_history = history->findChild<QPushButton*>("btnRefresh")->text() + history->windowTitle();
    // More than forty texts ensures the comparison covers a real share of the window, not a
    // near-empty list.
    QVERIFY(zh.size() > 40);
    entry("mienglish")->trigger();
    QVERIFY(entry("mienglish")->isChecked());
    QVERIFY(!entry("michinese")->isChecked());
    const QStringList en = visible_texts(w);
    // Equal sizes mean index i names the same widget in both lists, given the fixed walk order of
    // visible_texts.
    QCOMPARE(en.size(), zh.size());
    for (int i = 0; i < zh.size(); ++i) {
        // Texts without Chinese (numbers, "test") may stay; every other one changes.
        if (!zh[i].contains(kChinese)) continue;
        QVERIFY2(en[i] != zh[i] && !en[i].contains(kChinese), qPrintable(zh[i] + " -> " + en[i]));
    }
    QVERIFY(history->findChild<QPushButton*>("btnRefresh")->text() + history->windowTitle() != zh_history);
    // The chosen language is saved under config/language, and the status bar's label shows
    // link_svr_ok in the new language.
    QCOMPARE(c.dm->config().settings().read_string("config", "language"), kLanguageEnglish);
    QCOMPARE(w.statusBar()->findChild<QLabel*>()->text(), c.dm->language().get_message("link_svr_ok", ""));
    entry("michinese")->trigger();
    // Switching back gives exactly the original list, and each of the two successful switches
    // emitted language_changed once.
    QCOMPARE(visible_texts(w), zh);
    QCOMPARE(signals_seen, 2);

    // A file that is not a language file: a warning, the texts stay.
    QFile bad(c.dm->FPath_language + "broken.xml");
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("<Language Name='x'");
    bad.close();
    c.dlg.calls.clear();
    // on_language_click returns false and gives one abnormal_language warning, and all texts stay
    // Chinese.
    QVERIFY(!w.on_language_click("broken.xml"));
    QCOMPARE(c.dlg.texts("warning"), QStringList{c.dm->language().get_message("abnormal_language", "")});
    QCOMPARE(visible_texts(w), zh);
    history->close();
}

// Device 2000000003 is marked offline; it is used first by the filter, then by the sorting.
void TestMainMenu::deviceListColumnsFilterAndStatus() {
    Core c;
    c.add_devs({{"1000000001", 5}, {"1000000002", 5}, {"2000000003", 5}});
    c.dm->tree().get_dev_by_id("2000000003")->attrs["bOnline"] = 0;
    // Per mode, the expected column keys in order, and whether the rbOnline switch is visible: yes
    // for server and relay, no for LAN and serial.
    struct ModeCase {
        int mode;
        std::vector<std::string> keys;
        bool switches;
    } modes[] = {
        {kTransServer, {"name", "no_dev", "count_pgm", "show_color", "w", "h", "show_ver", "ts_on", "ts_off"}, true},
        {kTransRelay, {"name", "no_dev", "show_color", "w", "h", "show_ver"}, true},
        {kTransLan, {"name", "no_dev", "show_param", "show_color", "w", "h", "show_ver", "show_decode", "show_ts_last"}, false},
        {kTransSerial, {"name", "no_dev", "show_param", "show_color", "w", "h", "show_ver", "show_decode", "show_ts_last"}, false},
    };
    for (const ModeCase& mc : modes) {
        c.dm->FType_trans = mc.mode;
        // A new list is built and destroyed for each mode, so columns are read fresh from the
        // current FType_trans.
        TfrmList_dev list(*c.dm);
        list.show();
        std::vector<std::string> keys;
        for (const auto& col : list.model().columns()) keys.push_back(col.key);
        QVERIFY(keys == mc.keys);
        QCOMPARE(list.findChild<QWidget*>("rbOnline")->isVisible(), mc.switches);
    }
    // LAN: the online devices only; the status line counts them all.
    c.dm->FType_trans = kTransLan;
    TfrmList_dev list(*c.dm);
    // A 50 ms filter delay keeps the QTRY waits below short.
    list.set_filter_delay(50);
    list.show();
    // LAN starts filtered to online devices: two of the three are shown. The status line is
    // formatted with {3, 2}.
    QCOMPARE(list.GetFilter(), QStringLiteral("bOnline=1"));
    auto shown = [&] {
        const QAbstractItemModel* m = list.tree_view().model();
        return m->rowCount(m->index(0, 0));
    };
    QCOMPARE(shown(), 2);
    QCOMPARE(list.findChild<QLabel*>("lbStatus")->text(), format_text(c.dm->language().get_message("status_simple", ""), {3, 2}));
    // Device number kind: the filter follows a moment after the last key.
    auto* kind = list.findChild<QComboBox*>("cboKey_filter");
    // Index 1 selects filtering by device number. Typing only schedules the filter, so right after
    // typing two rows remain, and after the delay one remains. The filter string then reads
    // "no_dev=0002,bOnline=1".
    kind->setCurrentIndex(1);
    list.findChild<QLineEdit*>("edtSearch")->setText("0002");
    QVERIFY(list.filter_pending());
    QCOMPARE(shown(), 2);
    QTRY_COMPARE(shown(), 1);
    QCOMPARE(list.GetFilter(), QStringLiteral("no_dev=0002,bOnline=1"));
    // The checked counter.
    list.model().set_checked(list.model().index(0, 0), true);
    QCOMPARE(list.findChild<QLabel*>("lbChecked")->text(),
             c.dm->language().get_public("count_checked", "") + ":3");
    QCOMPARE(list.nodes_checked()["childs"].size(), size_t(3));

    // Only the name column sorts: ascending, then flipped; another column restores the tree's order.
    list.findChild<QLineEdit*>("edtSearch")->clear();
    // The search is cleared and applied at once, skipping the delay, before all three devices are
    // made online and 1000000001 is renamed.
    list.refresh_immediately();
    c.dm->tree().get_dev_by_id("2000000003")->attrs["bOnline"] = 1;
    c.dm->tree().get_dev_by_id("1000000001")->attrs["name"] = "zeta";
    list.tree_reloaded();
    auto names = [&] {
        QStringList out;
        const QAbstractItemModel* m = list.tree_view().model();
        const QModelIndex u = m->index(0, 0);
        for (int r = 0; r < m->rowCount(u); ++r) out << m->index(r, 0, u).data().toString();
        return out;
    };
    // Unnamed devices display their number. In tree order: zeta, 1000000002, 2000000003. Ascending
    // text order puts digits before letters: 1000000002, 2000000003, zeta. A second click reverses
    // it, and clicking column 1 brings back tree order.
    QCOMPARE(names(), QStringList({"zeta", "1000000002", "2000000003"}));
    QHeaderView* header = list.tree_view().header();
    emit header->sectionClicked(0);
    QCOMPARE(names(), QStringList({"1000000002", "2000000003", "zeta"}));
    emit header->sectionClicked(0);
    QCOMPARE(names(), QStringList({"zeta", "2000000003", "1000000002"}));
    emit header->sectionClicked(1);
    QCOMPARE(names(), QStringList({"zeta", "1000000002", "2000000003"}));
}

void TestMainMenu::commandHistoryFromSavedLists() {
    Core c;
    TTasks& tasks = c.dm->tasks();
    // An earlier day's list with one command and one program; today's run one command.
    const json timing = {{"cmd", {{"timing", 1}}}};
    c.add_devs({{"1000000001", 5}});
    // The device is checked again before each task is built.
    c.dm->tree().set_ids_dev_checked_text("1000000001");
    tasks.build_task_send("timing", timing.dump(), 0, "", tasks.next_task_id());
    tasks.build_task_pgm({{"childs", json::array({{{"type", 1}, {"id", "p1"}, {"name", "welcome"}}})}});
    // The task list with one timing command and one program is saved to the local logs under an
    // earlier date, then cleared from memory, leaving only the power command built afterwards.
    QVERIFY(tasks.save_task_list(c.dm->Fpath_logs_local, QDate(2026, 1, 2)));
    tasks.task_list().clear();
    tasks.build_task_send("power", json{{"cmd", {{"power", {{"type", 1}}}}}}.dump(), 1, "", tasks.next_task_id());

    TfrmMain w(*c.dm);
    w.run_item("miHistory_cmd");
    TfrmList_task* h = w.history(false);
    QVERIFY(h);
    // Command history merges today's in-memory list with the saved one: power first, then timing.
    // Program history finds the single saved program.
    QCOMPARE(h->list().topLevelItemCount(), 2);  // today's power, then the old timing
    w.run_item("miHistory_pgm");
    QCOMPARE(w.history(true)->list().topLevelItemCount(), 1);
    // Refresh reads the lists again.
    c.dm->tree().set_ids_dev_checked_text("1000000001");
    tasks.build_task_send("timing", timing.dump(), 0, "", tasks.next_task_id());
    h->findChild<QPushButton*>("btnRefresh")->click();
    // A new timing task is added after the window opened; Refresh re-reads both sources, giving
    // three rows.
    QCOMPARE(h->list().topLevelItemCount(), 3);
    // Device number search: a moment after the last key, the tasks of that device only.
    h->set_filter_delay(50);
    // Index 1 searches by device number. All three tasks belong to 1000000001, so "0001" leaves
    // three visible rows, and "0009" hides the first row once the delay passes.
    h->findChild<QComboBox*>("cboType_search")->setCurrentIndex(1);
    h->findChild<QLineEdit*>("edtSearch")->setText("0001");
    QVERIFY(h->filter_pending());
    QTRY_VERIFY(!h->filter_pending());
    int shown = 0;
    for (int i = 0; i < h->list().topLevelItemCount(); ++i) shown += !h->list().topLevelItem(i)->isHidden();
    QCOMPARE(shown, 3);
    h->findChild<QLineEdit*>("edtSearch")->setText("0009");
    QTRY_VERIFY(h->list().topLevelItem(0)->isHidden());
    h->close();
    w.history(true)->close();
}

void TestMainMenu::localCommandsReachCheckedSigns() {
    // The simulator runs three signs at addresses derived from kBase; port 0 lets it choose its
    // port, which must be non-zero once it has started.
    sdtest::DevSim sim({"--port", "0", "--count", "3", "--base-ip", kBase, "--duration", "120"});
    QVERIFY(sim.port() != 0);
    Core c;
    TDM& dm = *c.dm;
    TSettings& s = dm.config().settings();
    // The local port is left to the system, and the device port points at the simulator, before
    // the login dialog reads these settings.
    s.write_string("local", "ip_local", "127.0.0.1");
    s.write_int("local", "port_local", 0);
    s.write_int("local", "port_dev", sim.port());
    TfrmLogin login(dm);
    auto* mode = login.findChild<QComboBox*>("cbMode");
    // LAN mode and protocol 1 are chosen by item data, not by position; the login must be accepted
    // within ten seconds.
    mode->setCurrentIndex(mode->findData(int(kTransLan)));
    auto* protocol = login.findChild<QComboBox*>("cbProtocol");
    protocol->setCurrentIndex(protocol->findData(1));
    login.findChild<QPushButton*>("btnLogin")->click();
    QTRY_COMPARE_WITH_TIMEOUT(login.result(), int(QDialog::Accepted), 10000);

    TfrmMain w(dm);
    w.show();
    ScriptedInput input;
    w.set_input_box(input.fn());
    QStringList targets;
    for (int i = 0; i < 3; ++i) targets << QString::fromStdString(sdtest::sign_ip(kBase, i));
    QElapsedTimer t;
    t.start();
    // Scans repeat every 300 ms until all three signs are listed, giving up after fifteen seconds.
    while (w.list_dev().counts().first < 3 && t.elapsed() < 15000) {
        w.scan(targets);
        QTest::qWait(300);
    }
    QCOMPARE(w.list_dev().counts().first, 3);
    TVST_json& m = w.tree_model();
    const QModelIndex unit = m.index(0, 0);
    // The first and third signs are checked, so each task built below has two children, one per
    // sign.
    QVERIFY(m.set_checked(m.index(0, 0, unit), true));
    QVERIFY(m.set_checked(m.index(2, 0, unit), true));

    c.dlg.default_answer = true;  // clearing the screen asks first
    struct Item {
        const char* item;
        const char* key;
        // The key is the command name given to command_code; a read adds 128 to the expected task
        // type.
        int read;  // 128 for a read
        const char* input;
    } items[] = {{"miTiming", "timing", 0, nullptr},         {"miDel_all", "delete", 0, nullptr},
                 {"miOpen_screen", "power", 0, nullptr},     {"miClose_screen", "power", 0, nullptr},
                 {"miDel_alarm", "cancel", 0, nullptr},
                 {"miRead_imsi", "imsi", 128, nullptr},      {"mibaudrate", "baudrate", 0, "57600"},
                 {"miModel_local", "param_svr", 0, nullptr}};
    // Each item must add exactly one task, placed at the front of the list. The checks then wait
    // up to fifteen seconds for it to finish, require every child state to be kTaskOk, and require
    // no warnings or errors.
    for (const Item& it : items) {
        // Only the baud rate asks for input; "57600" is accepted where "fast" and "0" were
        // refused.
        if (it.input) input.answers = {QString::fromLatin1(it.input)};
        const size_t before = dm.tasks().task_list().root().childs.size();
        c.dlg.calls.clear();
        w.menu_item(it.item)->trigger();
        QVERIFY2(dm.tasks().task_list().root().childs.size() == before + 1, it.item);
        const TNode& task = *dm.tasks().task_list().root().childs.front();
        const int code = TData_deal_led_tlv::command_code(it.key);
        // A command_code of 255 is expected as type 0 plus read. For miRead_imsi, the expected
        // type is command_code("imsi") + 128.
        QVERIFY2(js_int(task.attrs, "type_task") == (code == 255 ? 0 : code) + it.read, it.item);
        QCOMPARE(task.childs.size(), size_t(2));
        QTRY_VERIFY2_WITH_TIMEOUT(TTasks::task_finish(*dm.tasks().task_list().root().childs.front()), it.item, 15000);
        for (const auto& e : dm.tasks().task_list().root().childs.front()->childs)
            QVERIFY2(js_int(e->attrs, "state") == kTaskOk, qPrintable(QString::fromLatin1(it.item) + " " + QString::fromStdString(js_dump(e->attrs))));
        QVERIFY2(c.dlg.texts("warning").isEmpty() && c.dlg.texts("error").isEmpty(), it.item);
    }
}

// QTEST_MAIN supplies main() and the application object. The moc include is needed because
// Q_OBJECT appears in this .cpp.
QTEST_MAIN(TestMainMenu)
#include "test_main_menu.moc"
