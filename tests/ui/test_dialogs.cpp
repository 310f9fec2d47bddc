// The tree's edit dialogs (their checks are tables in tests/core): each one opened,
// filled and closed with Enter or Esc on a relay-mode tree (OK changes the
// tree and its file, Cancel or a refused input changes nothing); the context
// actions per mode; the unit and group chooser with its search; the
// marked-unit view.

#include "base/dialog.h"
#include "base/md5.h"
#include "base/node_doc.h"
#include "base/textfile.h"
#include "core/dm/dm.h"
#include "core/language/language.h"
#include "core/tree/org_tree.h"
#include "core/tree/tree_edit.h"
#include "core/tree/unit_mark.h"
#include "ui/dialogs/fm_select_group.h"
#include "ui/dialogs/frm_edit_dev.h"
#include "ui/dialogs/frm_edit_unit.h"
#include "ui/dialogs/frm_edit_user.h"
#include "ui/dialogs/frm_unit_mark.h"
#include "ui/dialogs/tree_actions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

using namespace sd;

namespace {

// The expected texts are UTF-8 literals. Converting them with fromUtf8 makes the comparisons with
// the dialogs' QStrings exact.
QString zh(const char* s) { return QString::fromUtf8(s); }

// Runs fn on the modal dialog of type D once it shows (the caller then execs).
template <typename D, typename Fn>
void when_modal(Fn fn, int tries = 200) {
    // The dialog only appears once the caller's exec starts its event loop, so the check runs from
    // a 10 ms timer inside that loop. If no visible modal D is found yet, it schedules itself
    // again, up to tries more times (about 2 s for 200). After that, fn is skipped without a
    // message.
    QTimer::singleShot(10, [fn, tries] {
        auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
        if (d && d->isVisible()) fn(*d);
        else if (tries > 0) when_modal<D>(fn, tries - 1);
    });
}

void press(QWidget& w, Qt::Key key) { QTest::keyClick(&w, key); }

// A relay-mode core object whose tree is: unit "head" (top) > unit "north" >
// unit "pier"; north holds groups "gate" (devices D1, D2) and "yard" (empty);
// head holds group "main" (device D3).
struct RelayCore {
    QTemporaryDir dir;
    // Records every message and question instead of showing them, and answers questions from its
    // answers list in order. Tests read the recorded texts by kind with texts().
    TRecordingDialog dlg;
    std::unique_ptr<TDM> dm;
    // These nodes are owned by the tree. Each pointer is valid only while its node stays in it,
    // which is why tests look devices up again after deleting.
    TNode *head, *north, *pier, *gate, *yard, *main_group;

    // Node type 0 is a unit, 1 a group, 2 a device and 3 a user. pid links a unit to its parent
    // unit; id_unit and id_group link groups and devices to their owners. The tree is cleared
    // first so only these nodes exist.
    RelayCore() {
        TDMOptions o;
        o.data_dir = dir.path();
        o.dialog = &dlg;
        dm = std::make_unique<TDM>(o);
        dm->set_mode(kTransRelay, 1);
        TOrgTree& t = dm->tree();
        t.clear();
        head = t.add_node(&t.root(), {{"type", 0}, {"id", "U0"}, {"name", "head"}, {"bChild", 0}});
        north = t.add_node(head, {{"type", 0}, {"id", "U1"}, {"pid", "U0"}, {"name", "north"}});
        pier = t.add_node(north, {{"type", 0}, {"id", "U2"}, {"pid", "U1"}, {"name", "pier"}});
        gate = t.add_node(north, {{"type", 1}, {"id", "G1"}, {"name", "gate"}, {"id_unit", "U1"}});
        yard = t.add_node(north, {{"type", 1}, {"id", "G2"}, {"name", "yard"}, {"id_unit", "U1"}});
        main_group = t.add_node(head, {{"type", 1}, {"id", "G0"}, {"name", "main"}, {"id_unit", "U0"}});
        for (const char* id : {"D1", "D2"})
            t.add_node(gate, {{"type", 2}, {"id", id}, {"no_dev", id}, {"name", id}, {"id_group", "G1"}, {"id_unit", "U1"}});
        t.add_node(main_group, {{"type", 2}, {"id", "D3"}, {"no_dev", "D3"}, {"name", "D3"}, {"id_group", "G0"}, {"id_unit", "U0"}});
    }
    TOrgTree& tree() { return dm->tree(); }
    // Reads the file where the core saves the tree. An unreadable file gives an empty string, so
    // checks that look for a name simply fail.
    std::string file_text() const {
        auto t = read_text_file(dm->FFile_local);
        return t ? t->toStdString() : std::string();
    }
};

}  // namespace

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the mode, the node kind (0 unit, 1 group, 2 device, 3 user) and whether the
    // node is top level. items lists the expected action names in order, separated by single
    // spaces.
    void menuPerModeAndKind_data();
    void menuPerModeAndKind();

    void unitDialogAddsEditsAndCancels();
    void refusedUnitNameKeepsTheDialogOpen();
    void batchAddThroughTheDialog();
    void refusedBatchLeavesTheTree();
    void deviceInformationAndGeneration();
    void moveDeviceThroughTheChooser();
    void deleteNeedsConfirmation();
    void groupAndUnitEdits();
    void serverOnlyActionsSaySo();
    void lanRenamesAnyRow();
    void chooserSearchAndKeys();
    void userDialogAddAndEdit();
    void unitMarkDialog();
};

void TestDialogs::menuPerModeAndKind_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("top");
    QTest::addColumn<QString>("items");  // name, '-' marks "not available"
    QTest::newRow("lan unit") << int(kTransLan) << 0 << true << "rename import_dev";
    QTest::newRow("serial device") << int(kTransSerial) << 2 << false << "rename";
    QTest::newRow("relay top unit") << int(kTransRelay) << 0 << true
                                    << "edit_unit add_unit add_group -load_unit -mark_unit import_dev";
    QTest::newRow("relay unit") << int(kTransRelay) << 0 << false
                                << "edit_unit add_unit move_unit add_group del_unit -load_unit -mark_unit import_dev";
    QTest::newRow("relay group") << int(kTransRelay) << 1 << false
                                 << "edit_group move_group del_group batch_add_dev -load_dev";
    QTest::newRow("relay device") << int(kTransRelay) << 2 << false
                                  << "edit_dev move_dev move_dev_batch del_dev -dev_version";
    QTest::newRow("server device") << int(kTransServer) << 2 << false
                                   << "-edit_dev -move_dev -move_dev_batch -del_dev -dev_version";
    QTest::newRow("relay user row") << int(kTransRelay) << 3 << false << "";
}

void TestDialogs::menuPerModeAndKind() {
    QFETCH(int, mode);
    QFETCH(int, kind);
    QFETCH(bool, top);
    QFETCH(QString, items);
    QStringList got;
    for (const TTreeActItem& i : tree_actions_for(mode, kind, top))
        got << (i.available ? QString() : QStringLiteral("-")) + QString::fromLatin1(tree_act_text(i.act)).section(u'/', 1);
    QCOMPARE(got.join(u' '), items);
}

// --- dialogs on a relay tree --------------------------------------------------------------

void TestDialogs::unitDialogAddsEditsAndCancels() {
    RelayCore c;
    TTreeActions act(*c.dm, nullptr, {});
    // Add below north: fill, Enter.
    when_modal<TfrmEdit_unit>([](TfrmEdit_unit& d) {
        QVERIFY(d.findChild<QLineEdit*>("edParent")->isVisible());
        QCOMPARE(d.findChild<QLineEdit*>("edParent")->text(), QStringLiteral("north"));
        QTest::keyClicks(d.findChild<QLineEdit*>("edName"), " east ");
        // Letters are filtered out as they are typed, so the phone is stored as "1234". The name
        // is stored trimmed, as "east".
        QTest::keyClicks(d.findChild<QLineEdit*>("edTel"), "12ab34");  // letters cannot be typed
        press(*d.findChild<QLineEdit*>("edName"), Qt::Key_Return);
    });
    QVERIFY(act.run(TTreeAct::add_unit, c.north));
    // The new unit is appended as north's last child. find by its key returning the same node
    // shows it was also indexed; the file check shows it was saved.
    const TNode* east = c.north->childs.back().get();
    QCOMPARE(js_str(east->attrs, "name"), std::string("east"));
    QCOMPARE(js_str(east->attrs, "tel"), std::string("1234"));
    QCOMPARE(js_str(east->attrs, "pid"), std::string("U1"));
    QVERIFY(c.tree().find(tree_key(*east)) == east);
    QVERIFY(c.file_text().find("east") != std::string::npos);

    // Edit: fields from the node, parent row hidden; Esc leaves the tree alone.
    const std::string before = c.tree().to_text();
    when_modal<TfrmEdit_unit>([](TfrmEdit_unit& d) {
        QVERIFY(!d.findChild<QLineEdit*>("edParent")->isVisible());
        QCOMPARE(d.findChild<QLineEdit*>("edName")->text(), QStringLiteral("north"));
        d.findChild<QLineEdit*>("edName")->setText("changed");
        press(d, Qt::Key_Escape);
    });
    // Esc rejects the dialog, so run returns false and the name typed in the field is discarded.
    QVERIFY(!act.run(TTreeAct::edit_unit, c.north));
    QCOMPARE(c.tree().to_text(), before);
    when_modal<TfrmEdit_unit>([](TfrmEdit_unit& d) {
        d.findChild<QLineEdit*>("edName")->setText("northwest");
        d.findChild<QLineEdit*>("edAddr")->setText(" 1 quay ");
        d.ok_button()->click();
    });
    QVERIFY(act.run(TTreeAct::edit_unit, c.north));
    QCOMPARE(js_str(c.north->attrs, "name"), std::string("northwest"));
    QCOMPARE(js_str(c.north->attrs, "addr"), std::string("1 quay"));
}

// An eleven-character name is refused when OK is pressed. The error is recorded once, the dialog
// stays visible, and only the Esc that follows closes it, so run returns false.
void TestDialogs::refusedUnitNameKeepsTheDialogOpen() {
    RelayCore c;
    TTreeActions act(*c.dm, nullptr, {});
    const std::string before = c.tree().to_text();
    bool stayed_open = false;
    when_modal<TfrmEdit_unit>([&](TfrmEdit_unit& d) {
        d.findChild<QLineEdit*>("edName")->setText(zh("一二三四五六七八九十百"));
        d.ok_button()->click();
        stayed_open = d.isVisible();
        press(d, Qt::Key_Escape);
    });
    QVERIFY(!act.run(TTreeAct::add_unit, c.north));
    QVERIFY(stayed_open);
    QCOMPARE(c.dlg.texts("error"), QStringList{zh("单位名长度过长")});
    QCOMPARE(c.tree().to_text(), before);
}

void TestDialogs::batchAddThroughTheDialog() {
    RelayCore c;
    TTreeActions act(*c.dm, nullptr, {});
    // The default prefix is built from today's date. Fixing the date makes the expected prefix
    // "126C15" repeatable.
    act.dev_dialog().today = QDate(2026, 12, 15);
    when_modal<TfrmEdit_dev>([](TfrmEdit_dev& d) {
        QCOMPARE(d.findChild<QLineEdit*>("edUnit")->text(), QStringLiteral("north"));
        QCOMPARE(d.findChild<QLineEdit*>("edGroup")->text(), QStringLiteral("gate"));
        QCOMPARE(d.findChild<QLineEdit*>("edPrefix")->text(), QStringLiteral("126C15"));
        QCOMPARE(d.findChild<QComboBox*>("cbTz")->currentData().toString(), QStringLiteral("8"));
        d.findChild<QLineEdit*>("edPrefix")->setText("ab");
        d.findChild<QSpinBox*>("seTo")->setValue(3);
        // Without a generation the dialog stays open.
        d.ok_button()->click();
        QVERIFY(d.isVisible());
        d.findChild<QComboBox*>("cbVer")->setCurrentIndex(2);
        press(*d.findChild<QLineEdit*>("edPrefix"), Qt::Key_Return);
    });
    QVERIFY(act.run(TTreeAct::batch_add_dev, c.gate));
    QCOMPARE(c.dlg.texts("warning"), QStringList{zh("版本不能为空!")});
    // The lower-case prefix "ab" is stored upper-case, and numbers 1 to 3 are zero-padded to eight
    // digits. The version index chosen gives model_ex 5, and the default time zone "8" is kept.
    for (const char* no : {"AB00000001", "AB00000002", "AB00000003"}) {
        const TNode* d = c.tree().get_dev_by_id(no);
        QVERIFY2(d && d->parent == c.gate, no);
        QCOMPARE(js_int(d->attrs, "model_ex"), 5);
        QCOMPARE(js_str(d->attrs, "tz"), std::string("8"));
    }
    QVERIFY(c.file_text().find("AB00000003") != std::string::npos);
}

void TestDialogs::refusedBatchLeavesTheTree() {
    RelayCore c;
    TTreeActions act(*c.dm, nullptr, {});
    const std::string before = c.tree().to_text();
    when_modal<TfrmEdit_dev>([](TfrmEdit_dev& d) {
        d.findChild<QLineEdit*>("edPrefix")->setText("AB12");
        d.findChild<QSpinBox*>("seTo")->setValue(1000000);
        d.findChild<QComboBox*>("cbVer")->setCurrentIndex(2);
        d.ok_button()->click();
        press(d, Qt::Key_Escape);
    });
    QVERIFY(!act.run(TTreeAct::batch_add_dev, c.gate));
    // An end number of 1000000 is above the limit that the warning states, so nothing is added.
    QCOMPARE(c.dlg.texts("warning"), QStringList{zh("结束编号最大为: 999999")});
    QCOMPARE(c.tree().to_text(), before);
    // Numbers already in the tree: the core refuses, the tree stays.
    c.tree().add_node(c.yard, {{"type", 2}, {"id", "AB00000002"}, {"name", "x"}});
    const std::string with_dev = c.tree().to_text();
    when_modal<TfrmEdit_dev>([](TfrmEdit_dev& d) {
        d.findChild<QLineEdit*>("edPrefix")->setText("AB");
        d.findChild<QSpinBox*>("seTo")->setValue(3);
        d.findChild<QComboBox*>("cbVer")->setCurrentIndex(2);
        d.ok_button()->click();
    });
    QVERIFY(!act.run(TTreeAct::batch_add_dev, c.gate));
    QCOMPARE(c.tree().to_text(), with_dev);
    QVERIFY(c.dlg.texts("error").join("").contains("AB00000002"));
}

void TestDialogs::deviceInformationAndGeneration() {
    RelayCore c;
    TTreeActions act(*c.dm, nullptr, {});
    TNode* d1 = c.tree().get_dev_by_id("D1");
    d1->attrs["tel"] = "555";
    when_modal<TfrmEdit_dev>([](TfrmEdit_dev& d) {
        QCOMPARE(d.FType, int(TfrmEdit_dev::info));
        QCOMPARE(d.findChild<QLineEdit*>("edPhone")->text(), QStringLiteral("555"));
        d.findChild<QLineEdit*>("edName")->setText(" lobby ");
        d.findChild<QLineEdit*>("edMan")->setText("kim");
        // Key_Enter accepts the dialog just as Key_Return does. The name is trimmed, and tel keeps
        // the value the dialog displayed.
        press(*d.findChild<QLineEdit*>("edName"), Qt::Key_Enter);
    });
    QVERIFY(act.run(TTreeAct::edit_dev, d1));
    QCOMPARE(js_str(d1->attrs, "name"), std::string("lobby"));
    QCOMPARE(js_str(d1->attrs, "man"), std::string("kim"));
    QCOMPARE(js_str(d1->attrs, "tel"), std::string("555"));

    // The device leaves the tree while its dialog is open: OK changes nothing.
    TNode* d2 = c.tree().get_dev_by_id("D2");
    when_modal<TfrmEdit_dev>([&c](TfrmEdit_dev& d) {
        // The device is deleted from inside the open dialog, before OK. run must notice its node
        // is gone and report false instead of writing to it.
        QVERIFY(c.tree().del_dev(c.tree().get_dev_by_id("D2")));
        d.findChild<QLineEdit*>("edName")->setText("gone");
        d.ok_button()->click();
    });
    QVERIFY(!act.run(TTreeAct::edit_dev, d2));
    QVERIFY(!c.tree().get_dev_by_id("D2"));

    // Generation mode: one row, the current value chosen.
    TfrmEdit_dev& dlg = act.dev_dialog();
    dlg.update_dev(TfrmEdit_dev::generation, 4);
    // In generation mode the data holds only model_ex, as the string "4", and the batch prefix row
    // is hidden.
    QVERIFY(dlg.get_data_dev() == json({{"model_ex", "4"}}));
    QVERIFY(dlg.check().ok());
    QVERIFY(!dlg.findChild<QLineEdit*>("edPrefix")->isVisibleTo(&dlg));
}

void TestDialogs::moveDeviceThroughTheChooser() {
    RelayCore c;
    TTreeActions act(*c.dm, nullptr, {});
    TNode* d1 = c.tree().get_dev_by_id("D1");
    // The chooser opens on the device's unit U1. Row 1 of its two groups is yard.
    auto choose_yard = [](TfmSelectGroup& fm) {
        QCOMPARE(fm.FUnitID, std::string("U1"));  // the device's unit first
        QCOMPARE(fm.group_tree().topLevelItemCount(), 2);
        fm.group_tree().setCurrentItem(fm.group_tree().topLevelItem(1));
        press(fm.group_tree(), Qt::Key_Return);
    };
    c.dlg.answers = {false};
    when_modal<TfmSelectGroup>(choose_yard);
    // The answer No leaves the device in gate, but the question itself is still recorded.
    QVERIFY(!act.run(TTreeAct::move_dev, d1));  // answered No
    QCOMPARE(d1->parent, c.gate);
    QCOMPARE(c.dlg.texts("ask"), QStringList{zh("是否将设备[D1]移动至单位[north]分组[yard]?")});

    c.dlg.answers = {true};
    when_modal<TfmSelectGroup>(choose_yard);
    QVERIFY(act.run(TTreeAct::move_dev, d1));
    QCOMPARE(d1->parent, c.yard);
    QCOMPARE(js_str(d1->attrs, "id_group"), std::string("G2"));

    // Into the group it is in: refused before any question.
    c.dlg.calls.clear();
    when_modal<TfmSelectGroup>(choose_yard);
    QVERIFY(!act.run(TTreeAct::move_dev, d1));
    QCOMPARE(c.dlg.texts("info"), QStringList{zh("设备已在该分组下")});
    QVERIFY(c.dlg.texts("ask").isEmpty());

    // The checked devices together, to the head unit's group.
    c.tree().set_ids_dev_checked_text("D1,D2");
    c.dlg.answers = {true};
    when_modal<TfmSelectGroup>([](TfmSelectGroup& fm) {
        fm.unit_box().setCurrentIndex(0);  // head
        QCOMPARE(fm.group_tree().topLevelItemCount(), 1);
        fm.group_tree().setCurrentItem(fm.group_tree().topLevelItem(0));
        fm.ok_button()->click();
    });
    // Both checked devices move, D2 included, though only D1 is passed. Unit box index 0 is head,
    // whose only group is main.
    QVERIFY(act.run(TTreeAct::move_dev_batch, d1));
    QCOMPARE(c.tree().get_dev_by_id("D2")->parent, c.main_group);
    QCOMPARE(d1->parent, c.main_group);
}

void TestDialogs::deleteNeedsConfirmation() {
    RelayCore c;
    TTreeActions act(*c.dm, nullptr, {});
    // A group holding devices is refused without a question.
    QVERIFY(!act.run(TTreeAct::del_group, c.gate));
    QCOMPARE(c.dlg.texts("warning"), QStringList{zh("请先移走设备!")});
    QVERIFY(c.dlg.texts("ask").isEmpty());
    // The answers are used in order: No refuses the first deletion of yard, and Yes accepts the
    // second.
    c.dlg.answers = {false, true};
    QVERIFY(!act.run(TTreeAct::del_group, c.yard));
    QVERIFY(c.tree().get_group_dev_by_id("G2"));
    QVERIFY(act.run(TTreeAct::del_group, c.yard));
    QVERIFY(!c.tree().get_group_dev_by_id("G2"));
    QVERIFY(c.file_text().find("yard") == std::string::npos);

    c.dlg.answers = {true, true};
    QVERIFY(act.run(TTreeAct::del_dev, c.tree().get_dev_by_id("D3")));
    QVERIFY(!c.tree().get_dev_by_id("D3"));
    QVERIFY(act.run(TTreeAct::del_unit, c.pier));
    QVERIFY(!c.tree().get_unit_by_id("U2"));
    // Four questions in all: two for yard, one for D3 and one for pier. The refused deletion of
    // gate asked none.
    QCOMPARE(c.dlg.texts("ask").size(), 4);
    // The top unit is never deleted.
    QVERIFY(!act.run(TTreeAct::del_unit, c.head));
}

void TestDialogs::groupAndUnitEdits() {
    RelayCore c;
    TTreeActions act(*c.dm, nullptr, {});
    QStringList asked;
    QString answer;
    // Replaces the text prompt. The prompt records "label|initial text" and returns the current
    // answer, so each call can be checked without showing a window.
    act.set_input_box([&](const QString&, const QString& label, QString& text) {
        asked << label + "|" + text;
        text = answer;
        return true;
    });
    answer = " dock ";
    QVERIFY(act.run(TTreeAct::add_group, c.pier));
    QCOMPARE(js_str(c.pier->childs.back()->attrs, "name"), std::string("dock"));
    QCOMPARE(js_str(c.pier->childs.back()->attrs, "id_unit"), std::string("U2"));
    answer = "   ";
    // An answer of only blanks is refused, so no group is added and no success message is
    // recorded.
    QVERIFY(!act.run(TTreeAct::add_group, c.pier));
    answer = "gate 2";
    QVERIFY(act.run(TTreeAct::edit_group, c.gate));
    QCOMPARE(js_str(c.gate->attrs, "name"), std::string("gate 2"));
    // The three prompts are the successful add, the blank add and the edit. Only the edit starts
    // from the group's current name.
    QCOMPARE(asked, (QStringList{zh("请输入分组名|"), zh("请输入分组名|"), zh("请输入分组名|gate")}));
    QCOMPARE(c.dlg.texts("info"), QStringList{zh("添加分组成功!")});

    // A group and a unit move; devices follow their group's unit.
    c.dlg.answers = {true, true};
    when_modal<TfmSelectGroup>([](TfmSelectGroup& fm) {
        fm.unit_box().setCurrentIndex(fm.unit_box().findData("U2"));
        fm.ok_button()->click();
    });
    // Moving gate into pier also sets its devices' id_unit to U2.
    QVERIFY(act.run(TTreeAct::move_group, c.gate));
    QCOMPARE(c.gate->parent, c.pier);
    QCOMPARE(js_str(c.tree().get_dev_by_id("D1")->attrs, "id_unit"), std::string("U2"));
    when_modal<TfmSelectGroup>([](TfmSelectGroup& fm) {
        fm.unit_box().setCurrentIndex(fm.unit_box().findData("U0"));
        fm.ok_button()->click();
    });
    QVERIFY(act.run(TTreeAct::move_unit, c.pier));
    QCOMPARE(c.pier->parent, c.head);
    QCOMPARE(js_str(c.pier->attrs, "pid"), std::string("U0"));
    QCOMPARE(c.dlg.texts("ask").last(), zh("是否将单位[pier]移至单位[head]?"));
    // Below itself: refused, nothing asked.
    c.tree().add_node(c.north, {{"type", 0}, {"id", "U5"}, {"pid", "U1"}, {"name", "inner"}});
    const int asks = int(c.dlg.texts("ask").size());
    when_modal<TfmSelectGroup>([](TfmSelectGroup& fm) {
        fm.unit_box().setCurrentIndex(fm.unit_box().findData("U5"));
        fm.ok_button()->click();
    });
    QVERIFY(!act.run(TTreeAct::move_unit, c.north));
    QCOMPARE(int(c.dlg.texts("ask").size()), asks);
    QCOMPARE(c.north->parent, c.head);
}

void TestDialogs::serverOnlyActionsSaySo() {
    RelayCore c;
    TTreeActions act(*c.dm, nullptr, {});
    const std::string before = c.tree().to_text();
    // mark_unit and dev_version are shown as unavailable in relay mode, and rename is not a relay
    // action. All three give the same info message and leave the tree unchanged.
    QVERIFY(!act.run(TTreeAct::mark_unit, c.north));
    QVERIFY(!act.run(TTreeAct::dev_version, c.tree().get_dev_by_id("D1")));
    QVERIFY(!act.run(TTreeAct::rename, c.north));  // not a relay action
    QCOMPARE(c.dlg.texts("info"), QStringList(3, zh("该模式下不可用")));
    QCOMPARE(c.tree().to_text(), before);
}

void TestDialogs::lanRenamesAnyRow() {
    RelayCore c;
    c.dm->set_mode(kTransLan, 1);
    c.dm->tree().build_tree_all_device();
    // In LAN mode the device comes from update_dev_info rather than from the relay tree built by
    // RelayCore.
    c.dm->tree().update_dev_info({{"id_dev", "9000000001"}, {"param", "{}"}});
    TTreeActions act(*c.dm, nullptr, {});
    act.set_input_box([](const QString&, const QString&, QString& text) {
        text = "porch";
        return true;
    });
    TNode* dev = c.tree().get_dev_by_id("9000000001");
    QVERIFY(act.run(TTreeAct::rename, dev));
    QCOMPARE(js_str(dev->attrs, "name"), std::string("porch"));
    QVERIFY(!act.run(TTreeAct::batch_add_dev, dev));
    QCOMPARE(c.dlg.texts("info"), QStringList{zh("该模式下不可用")});
    // The tree view's hook: its own context menu, the actions owned by the view.
    QTreeView view;
    // install_tree_actions gives the view a custom context menu and makes the view the parent of
    // the actions it creates.
    TTreeActions* hooked = install_tree_actions(view, *c.dm, [](const QModelIndex&) { return nullptr; });
    QCOMPARE(view.contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(hooked->parent(), &view);
    // The context menu of a row holds the same actions.
    QMenu menu;
    act.fill_menu(menu, dev);
    // In LAN mode a device row's menu holds a single action, rename.
    QCOMPARE(menu.actions().size(), 1);
    QCOMPARE(menu.actions()[0]->objectName(), QStringLiteral("rename"));
}

void TestDialogs::chooserSearchAndKeys() {
    RelayCore c;
    TfmSelectGroup fm(c.tree(), c.dm->language(), c.dlg);
    fm.set_type(1);
    // Start unit "nowhere" is unknown, so the first unit, head, is chosen, and its name fills the
    // search field.
    fm.show_units("nowhere", true);
    fm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fm));
    // Depth first, four blanks a level; an unknown start unit picks the first.
    QCOMPARE(fm.unit_box().count(), 3);
    QCOMPARE(fm.unit_box().itemText(1), QStringLiteral("    north"));
    QCOMPARE(fm.unit_box().itemText(2), QStringLiteral("        pier"));
    QCOMPARE(fm.FUnitID, std::string("U0"));
    QCOMPARE(fm.search_field().text(), QStringLiteral("head"));
    // OK needs a group.
    QVERIFY(!fm.ok_clicked());
    QCOMPARE(c.dlg.texts("info"), QStringList{zh("请选择设备分组!")});
    // Enter lists the units that begin with the text (case matters); Down and Enter pick one.
    fm.search_field().setFocus();
    fm.search_field().setText("p");
    press(fm.search_field(), Qt::Key_Return);
    QVERIFY(fm.isVisible());
    QVERIFY(fm.hit_list().isVisible());
    QCOMPARE(fm.hit_list().count(), 1);
    // One matching unit gives a list exactly one 16-pixel row high, plus its frame at top and
    // bottom.
    QCOMPARE(fm.hit_list().height(), 16 + 2 * fm.hit_list().frameWidth());
    // search returns the number of matches. "P" finds none because case matters; "n" finds north
    // and leaves it in the list. That is why Down and Enter below choose U1, not pier.
    QCOMPARE(fm.search(QStringLiteral("P")), 0);
    QCOMPARE(fm.search(QStringLiteral("n")), 1);
    press(fm.search_field(), Qt::Key_Down);
    press(fm.hit_list(), Qt::Key_Return);
    QVERIFY(!fm.hit_list().isVisible());
    QCOMPARE(fm.FUnitID, std::string("U1"));
    QCOMPARE(fm.group_tree().topLevelItemCount(), 2);
    // Esc cancels.
    press(fm, Qt::Key_Escape);
    QCOMPARE(fm.result(), int(QDialog::Rejected));

    json result = json::object();
    when_modal<TfmSelectGroup>([](TfmSelectGroup& f) {
        f.group_tree().setCurrentItem(f.group_tree().topLevelItem(0));
        f.ok_button()->click();
    });
    // choose_unit_group opens the chooser on U1. Picking its first group, gate, fills result with
    // the unit's and group's ids and names.
    QVERIFY(choose_unit_group(c.tree(), c.dm->language(), c.dlg, nullptr, "U1", result, true, 1));
    QVERIFY(result == json({{"id_unit", "U1"}, {"name_unit", "north"}, {"id_group", "G1"}, {"name_group", "gate"}}));
}

void TestDialogs::userDialogAddAndEdit() {
    RelayCore c;
    TfrmEdit_user dlg(c.dm->language(), c.dlg);
    // The login has type 1 and unit U0. The new user goes into the same unit, head, which is the
    // case the combo-box comment below describes.
    dlg.set_login({1, "boss", "U0"});
    std::vector<std::pair<int, json>> sent;
    bool server_says = true;
    TAddorsetUser addorset = [&](int ntype, const json& u) {
        sent.emplace_back(ntype, u);
        return server_says;
    };
    when_modal<TfrmEdit_user>([](TfrmEdit_user& d) {
        QVERIFY(!d.findChild<QCheckBox*>("cbReset")->isVisible());
        // A group administrator in his own unit gives types 2 and 3.
        QCOMPARE(d.findChild<QComboBox*>("cbType")->count(), 2);
        // The typed '_' is dropped, so the name is stored as "ann1".
        QTest::keyClicks(d.findChild<QLineEdit*>("edName"), "ann_1");  // '_' cannot be typed
        d.ok_button()->click();
        QVERIFY(d.isVisible());  // no password yet
        QTest::keyClicks(d.findChild<QLineEdit*>("edPwd"), "secret");
        d.findChild<QComboBox*>("cbType")->setCurrentIndex(1);
        press(*d.findChild<QLineEdit*>("edPwd"), Qt::Key_Return);
    });
    // Two attempts were made: the first OK, without a password, recorded the warning and kept the
    // dialog open. Only the second went to addorset, so one call is sent. Combo index 1 gives type
    // 3, and the password goes out as its MD5 hex digest.
    const json added = dialog_add_user(dlg, *c.head, addorset);
    QCOMPARE(c.dlg.texts("warning"), QStringList{zh("密码不能为空")});
    QCOMPARE(js_str(added, "name"), std::string("ann1"));
    QCOMPARE(js_str(added, "pwd_md5"), md5_hex(std::string("secret")));
    QCOMPARE(js_str(added, "id_unit"), std::string("U0"));
    QCOMPARE(js_int(added, "type_user"), 3);
    QCOMPARE(js_int(added, "type"), 3);
    QCOMPARE(sent.size(), size_t(1));

    // Editing without "reset password" sends no password; the node takes the fields.
    TNode* user = c.tree().add_node(c.north, {{"type", 3}, {"id", "ann1"}, {"name", "ann1"}, {"pwd_user", "digest"},
                                               {"type_user", 3}, {"id_unit", "U1"}});
    when_modal<TfrmEdit_user>([](TfrmEdit_user& d) {
        QCOMPARE(d.findChild<QLineEdit*>("edPwd")->text(), QStringLiteral("digest"));
        QVERIFY(!d.findChild<QLineEdit*>("edPwd")->isEnabled());
        // Another unit: types 1 to 3, the user's own chosen.
        QCOMPARE(d.findChild<QComboBox*>("cbType")->count(), 3);
        QCOMPARE(d.findChild<QComboBox*>("cbType")->currentData().toInt(), 3);
        d.findChild<QLineEdit*>("edMan")->setText("ann");
        d.ok_button()->click();
    });
    QVERIFY(dialog_edit_user(dlg, *user, addorset));
    QVERIFY(!sent.back().second.contains("pwd_md5"));
    // Editing calls addorset with ntype 1 and sends no pwd_md5 while reset is unticked.
    QCOMPARE(sent.back().first, 1);
    QCOMPARE(js_str(user->attrs, "man"), std::string("ann"));
    // Reset ticked: the edit empties, and the new password goes as its digest.
    server_says = false;
    when_modal<TfrmEdit_user>([](TfrmEdit_user& d) {
        d.findChild<QCheckBox*>("cbReset")->setChecked(true);
        QVERIFY(d.findChild<QLineEdit*>("edPwd")->text().isEmpty());
        d.findChild<QLineEdit*>("edPwd")->setText("n3w");
        d.findChild<QLineEdit*>("edMan")->setText("changed");
        d.ok_button()->click();
    });
    // The server's refusal makes the edit return false and keeps the node's old man value. The new
    // password digest was still sent.
    QVERIFY(!dialog_edit_user(dlg, *user, addorset));  // the server refused: the node stays
    QCOMPARE(js_str(sent.back().second, "pwd_md5"), md5_hex(std::string("n3w")));
    QCOMPARE(js_str(user->attrs, "man"), std::string("ann"));
    // A user editing himself sees only his own type.
    dlg.set_login({2, "ann1", "U1"});
    dlg.show_user(*user, "ann1");
    QCOMPARE(dlg.findChild<QComboBox*>("cbType")->count(), 1);
    QVERIFY(!dlg.findChild<QComboBox*>("cbType")->isEnabled());
}

void TestDialogs::unitMarkDialog() {
    RelayCore c;
    QString searched;
    // The search function receives the trimmed key. It returns an error text, or an empty string
    // after filling the search tree with north and its child pier.
    TfrmUnit_mark dlg(c.dm->language(), c.dlg, [&](const QString& key, TOrgTree& search) {
        searched = key;
        if (key == "none") return zh("未找到目标!");
        search.build_data_unit(json::array({{{"id", "U1"}, {"pid", "U0"}, {"unitname", "north"}},
                                            {{"id", "U2"}, {"pid", "U1"}, {"unitname", "pier"}}}));
        return QString();
    });
    dlg.init_data({{"childs", json::array()}, {"id", "U0"}, {"type", 0}});
    QVERIFY(!dlg.search_units("  "));
    QCOMPARE(c.dlg.texts("info"), QStringList{zh("请输入查找单位")});
    QVERIFY(!dlg.search_units("none"));
    // The dialog adds its own request to change the query after the text the search function
    // returned.
    QCOMPARE(c.dlg.texts("warning"), QStringList{zh("未找到目标! 请重新设置查询条件!")});
    QVERIFY(dlg.search_units(" pi "));
    QCOMPARE(searched, QStringLiteral("pi"));
    QCOMPARE(dlg.search_tree().topLevelItemCount(), 1);
    // ">" on the deep row marks it with its parent.
    QTreeWidgetItem* pier = dlg.search_tree().topLevelItem(0)->child(0);
    dlg.search_tree().setCurrentItem(pier);
    // Adding the deep row pier also brings its parent north, so the mark tree has one top row with
    // pier below it. Adding it again only reports that it is already marked.
    dlg.findChild<QPushButton*>("btnAdd")->click();
    QCOMPARE(dlg.mark_tree().topLevelItemCount(), 1);
    QCOMPARE(dlg.mark_tree().topLevelItem(0)->child(0)->text(0), QStringLiteral("pier"));
    dlg.findChild<QPushButton*>("btnAdd")->click();
    QCOMPARE(c.dlg.texts("info").last(), zh("单位已标记"));
    // "<" on north takes pier too.
    dlg.mark_tree().setCurrentItem(dlg.mark_tree().topLevelItem(0));
    dlg.findChild<QPushButton*>("btnRemove")->click();
    QCOMPARE(dlg.mark_tree().topLevelItemCount(), 0);
    // After the removal the mark tree is empty. Marking north again gives a result with north
    // alone under the root, and no children.
    QVERIFY(dlg.mark_unit("u_U1", true));
    const json result = dlg.result();
    QCOMPARE(js_str(result, "id"), std::string("U0"));
    QCOMPARE(result["childs"].size(), size_t(1));
    QCOMPARE(js_str(result["childs"][0], "name"), std::string("north"));
    QVERIFY(result["childs"][0]["childs"].empty());
}

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
