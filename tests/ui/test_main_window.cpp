// The operator's windows: the device tree model under Qt's model checker with
// its check boxes; the login dialog and the main window against simulated
// signs on loopback addresses (log in, the scan fills the tree, a command and
// a program go to the checked signs, the task lists show the results); and a
// sending with nothing checked, which must send nothing.

#include "tests/support/devsim_process.h"

#include "base/dialog.h"
#include "base/settings.h"
#include "base/textfile.h"
#include "core/config/config.h"
#include "core/dm/dm.h"
#include "core/language/language.h"
#include "core/store/program_store.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "ui/frm_login.h"
#include "ui/frm_main.h"
#include "ui/task_list_view.h"
#include "ui/tree_icons.h"
#include "ui/vst_json.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QIcon>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace sd;

namespace {

// Passed to the simulator as --base-ip, and sdtest::sign_ip(kBase, i) gives the address the login
// test scans for sign i.
const std::string kBase = "127.0.20.1";
// The simulator's --count, the length of the scan target list, and the number of device rows the
// scan must produce.
constexpr int kSigns = 3;


// Builds the path from the source tree's test data folder at compile time. A file that cannot be
// read gives an empty string, not an error, so the caller has to check what the store makes of it.
std::string sample(const char* name) {
    auto t = read_text_file(QStringLiteral(SIGNDESK_SOURCE_DIR "/tests/data/program/") + QLatin1String(name));
    return t ? t->toStdString() : std::string();
}

// Two units, the first with a group of two devices and a device of its own.
void fill(TOrgTree& tree) {
    // The resulting rows are north (gate (left, right), hall) and south (yard), which is four
    // devices in all. A1 is online with a plain address as its param, and A2 is offline.
    TNode* u1 = tree.add_node(&tree.root(), {{"type", int(kNodeUnit)}, {"id", "1"}, {"name", "north"}});
    TNode* g = tree.add_node(u1, {{"type", int(kNodeGroup)}, {"id", "7"}, {"name", "gate"}});
    tree.add_node(g, {{"type", int(kNodeDev)}, {"id", "A1"}, {"no_dev", "A1"}, {"name", "left"}, {"bOnline", 1}, {"param", "10.0.0.1"}, {"w", 64}, {"h", 32}});
    // This param is JSON text, not an address. The model test expects the show_param column to
    // show the ip_dev inside it, 10.0.0.2.
    tree.add_node(g, {{"type", int(kNodeDev)}, {"id", "A2"}, {"no_dev", "A2"}, {"name", "right"}, {"bOnline", 0}, {"param", R"({"ip_dev":"10.0.0.2"})"}});
    tree.add_node(u1, {{"type", int(kNodeDev)}, {"id", "A3"}, {"no_dev", "A3"}, {"name", "hall"}, {"bOnline", 1}});
    TNode* u2 = tree.add_node(&tree.root(), {{"type", int(kNodeUnit)}, {"id", "2"}, {"name", "south"}});
    // B1 has no bOnline and no size. It is south's only device, so checking it alone makes south
    // fully checked.
    tree.add_node(u2, {{"type", int(kNodeDev)}, {"id", "B1"}, {"no_dev", "B1"}, {"name", "yard"}});
}

// An index with no check data gives an invalid QVariant, which toInt turns into 0, i.e.
// Qt::Unchecked.
Qt::CheckState state(const QModelIndex& i) { return Qt::CheckState(i.data(Qt::CheckStateRole).toInt()); }

// Pumps events (and calls step every half second) until done or the time is up.
template <typename Done, typename Step>
bool pump_until(Done done, Step step, int timeout_ms) {
    // next starts at 0, so step runs on the first pass, then at 500, 1000, … ms. With a 15000 ms
    // timeout it runs about 30 times. qWait(20) lets queued events and socket traffic be handled
    // between checks.
    QElapsedTimer t;
    t.start();
    qint64 next = 0;
    while (!done()) {
        if (t.elapsed() > timeout_ms) return false;
        if (t.elapsed() >= next) {
            step();
            next += 500;
        }
        QTest::qWait(20);
    }
    return true;
}

// Rows with a device number (the second column of every mode).
int dev_count(const QAbstractItemModel& m, const QModelIndex& parent = {}) {
    // Counts the leaves (rows without children) whose column 1 is not empty, recursing into every
    // row. Units and empty groups have no number, so they are not counted. For fill's tree the
    // result is 4: A1, A2, A3 and B1.
    int n = 0;
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        n += m.rowCount(i) == 0 && !m.index(r, 1, parent).data().toString().isEmpty();
        n += dev_count(m, i);
    }
    return n;
}

// Compares icons by cacheKey, so the model must hand back the same QIcon that tree_icon returns,
// not merely one that looks the same.
qint64 icon_key(const QModelIndex& i) { return i.data(Qt::DecorationRole).value<QIcon>().cacheKey(); }

}  // namespace

// QtTest runs the private slots in the order declared. Each slot builds its own tree, model or
// TDM, so no state passes from one to the next.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void treeModelChecksPropagateAndAreWrittenToTheTree();
    void filterKeepsTheParentsOfMatches();
    void checksSurviveRefreshAndFilter();
    void taskListRepaintsOnceForABurst();
    void taskListProgressChangesTextsInPlace();
    void nothingCheckedSendsNothing();
    void relayLoginNeedsUserAndPassword();
    void failedLoginKeepsTheDialogOpen();
    void lanLoginScanSendCommandAndProgram();
};

void TestMainWindow::treeModelChecksPropagateAndAreWrittenToTheTree() {
    TLanguage lang;
    // Records each message by its kind instead of showing it. The tests read them back with
    // texts("warning") or texts("error").
    TRecordingDialog dlg;
    TOrgTree tree(&lang, &dlg, TTreeMode::lan);
    fill(tree);
    TVST_json model(tree, lang);
    // Checks the model's consistency on every signal it emits for as long as the tester lives, and
    // fails the current test on any violation.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Columns take the order given, so column_of maps name to 0, no_dev to 1, show_param to 2 and
    // w to 3. The header text comes from the language file, not from the key.
    model.set_columns_ex({{"name", 200}, {"no_dev", 80}, {"show_param", 160}, {"w", 40}});
    const int colParam = model.column_of("show_param"), colW = model.column_of("w");
    QCOMPARE(colParam, 2);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), lang.text(QStringLiteral("frmList_dev/tree/no_dev")));

    const QModelIndex north = model.index(0, 0);
    const QModelIndex gate = model.index(0, 0, north);
    const QModelIndex left = model.index(0, 0, gate);
    // Two units at the top. north holds gate and hall.
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.rowCount(north), 2);
    QCOMPARE(model.parent(left), gate);
    QCOMPARE(model.index(0, colParam, gate).data().toString(), QStringLiteral("10.0.0.1"));
    QCOMPARE(model.index(0, colW, gate).data().toString(), QStringLiteral("64"));
    QCOMPARE(icon_key(left), tree_icon(TTreeIcon::dev_online).cacheKey());
    QCOMPARE(icon_key(model.index(1, 0, gate)), tree_icon(TTreeIcon::dev_offline).cacheKey());
    QCOMPARE(icon_key(gate), tree_icon(TTreeIcon::group).cacheKey());
    QCOMPARE(model.index(1, colParam, gate).data().toString(), QStringLiteral("10.0.0.2"));
    QVERIFY(!model.index(0, colW).data().isValid());  // a unit has no size
    QVERIFY(!model.index(5, 0).isValid());

    // A group checks its devices; the unit above shows a partial choice.
    QVERIFY(model.setData(gate, Qt::Checked, Qt::CheckStateRole));
    // Ids come back comma-joined in tree order. Checking the group checked both of its devices, A1
    // and A2.
    QCOMPARE(tree.ids_dev_checked(), std::string("A1,A2"));
    QCOMPARE(state(left), Qt::Checked);
    QCOMPARE(state(north), Qt::PartiallyChecked);
    // The last device of the unit completes it.
    QVERIFY(model.setData(model.index(1, 0, north), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(state(north), Qt::Checked);
    // south stays unchecked because its only device, B1, was never checked.
    QCOMPARE(state(model.index(1, 0)), Qt::Unchecked);
    // One device off: its group and unit are partial again.
    QVERIFY(model.setData(left, Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(tree.ids_dev_checked(), std::string("A2,A3"));
    QCOMPARE(state(gate), Qt::PartiallyChecked);
    QCOMPARE(state(north), Qt::PartiallyChecked);
    // Only the first column holds the check box.
    QVERIFY(!model.setData(model.index(0, 1, gate), Qt::Checked, Qt::CheckStateRole));

    // A state change repaints; a node that comes resets.
    model.reload();
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // Only an attribute changes here, not the shape of the tree. The model must report it with
    // dataChanged and no reset.
    tree.get_dev_by_id("A2")->attrs["bOnline"] = 1;
    model.reload();
    QCOMPARE(resets.size(), 0);
    QVERIFY(changes.size() > 0);
    QCOMPARE(icon_key(model.index(1, 0, gate)), tree_icon(TTreeIcon::dev_online).cacheKey());
    // Adding a node changes the row count under gate, which the test expects to be reported as one
    // reset.
    tree.add_node(tree.get_group_dev_by_id("7"), {{"type", int(kNodeDev)}, {"id", "A4"}, {"name", "new"}});
    model.reload();
    QCOMPARE(resets.size(), 1);
    QCOMPARE(model.rowCount(gate), 3);
    tree.remove_node(tree.get_dev_by_id("A4"));
    model.reload();
    QCOMPARE(resets.size(), 2);

    // A checked device that leaves the tree leaves the choice with it.
    tree.remove_node(tree.get_dev_by_id("A2"));
    // A2 was checked, so after it is removed only A3 remains in the choice.
    model.reload();
    QCOMPARE(tree.ids_dev_checked(), std::string("A3"));
    model.set_all_checked(true);
    // Checks every device still in the tree: A1, A3 and B1, since A2 is gone.
    QCOMPARE(tree.ids_dev_checked(), std::string("A1,A3,B1"));
    model.set_all_checked(false);
    QCOMPARE(tree.ids_dev_checked(), std::string());
    // A replaced tree: every row is read again.
    tree.build_tree_all_device();
    // build_tree_all_device replaces the tree. With no devices known, the model must show a single
    // top row with no children.
    model.reload();
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
}

void TestMainWindow::filterKeepsTheParentsOfMatches() {
    TLanguage lang;
    TOrgTree tree(&lang, nullptr, TTreeMode::lan);
    fill(tree);
    TVST_json model(tree, lang);
    TDevFilter filter;
    filter.setSourceModel(&model);
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Each case gives a filter text, the devices that must stay visible, and the number of top
    // rows left. Keys are joined by commas as key=value. "RIGHT" must match "right", so the value
    // match ignores case.
    struct Case {
        const char* filter;
        int devices;
        int units;  // top rows left
    } cases[] = {{"", 4, 2},
                 {"type=2,name=RIGHT", 1, 1},
                 {"no_dev=A", 3, 1},
                 {"bOnline=1", 2, 1},                  // the online switch alone
                 {"type=2,name=H,bOnline=1", 1, 1},    // "right" has an h too but is offline
                 {"type=0,name=south", 1, 1},          // a matching unit shows what it holds
                 {"type=2,name=nothing", 0, 0},
                 {"missing_key", 0, 0}};
    // QVERIFY2 reports the filter text, so a failure names the case that broke.
    for (const Case& c : cases) {
        filter.set_filter(QString::fromLatin1(c.filter));
        QVERIFY2(dev_count(filter) == c.devices, c.filter);
        QVERIFY2(filter.rowCount() == c.units, c.filter);
    }
}

void TestMainWindow::checksSurviveRefreshAndFilter() {
    TLanguage lang;
    TOrgTree tree(&lang, nullptr, TTreeMode::lan);
    fill(tree);
    TVST_json model(tree, lang);
    TDevFilter filter;
    filter.setSourceModel(&model);
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Counts checked_changed signals to show that a no-op check stays silent.
    QSignalSpy changed(&model, &TVST_json::checked_changed);
    // Checking the north unit checks its three devices (A1, A2 and A3), which gives a count of 3.
    QVERIFY(model.set_checked(model.index(0, 0), true));
    QCOMPARE(model.count_checked(), 3);
    // Checking what is checked already changes nothing.
    QVERIFY(model.set_checked(model.index(1, 0, model.index(0, 0)), true));
    // set_checked still returns true for A2, which was already checked, but no second signal is
    // sent.
    QCOMPARE(changed.size(), 1);

    // Hidden by the filter, still checked.
    filter.set_filter(QStringLiteral("type=2,name=hall"));
    QCOMPARE(dev_count(filter), 1);
    QCOMPARE(tree.ids_dev_checked(), std::string("A1,A2,A3"));
    filter.set_filter(QString());
    // Indexes come from the source model, not from the filter, so they stay valid whatever the
    // filter hides.
    const QModelIndex gate = model.index(0, 0, model.index(0, 0));
    QCOMPARE(state(model.index(1, 0, gate)), Qt::Checked);
    QVERIFY(model.set_checked(model.index(1, 0, gate), false));

    // The tree read again from its own document: new nodes, the same devices.
    tree.load(tree.to_json());
    QVERIFY(model.reload());
    QCOMPARE(tree.ids_dev_checked(), std::string("A1,A3"));
    QCOMPARE(model.count_checked(), 2);
    QCOMPARE(state(model.index(0, 0)), Qt::PartiallyChecked);
    QCOMPARE(state(model.index(0, 0, model.index(0, 0))), Qt::PartiallyChecked);
    QCOMPARE(state(model.index(1, 0)), Qt::Unchecked);

    // A list of numbers becomes the choice; numbers the tree lacks come back.
    QCOMPARE(model.check_only({"B1", "ZZ9", "A2"}), std::vector<std::string>{"ZZ9"});
    QCOMPARE(tree.ids_dev_checked(), std::string("A2,B1"));
    QCOMPARE(state(model.index(1, 0)), Qt::Checked);
    QCOMPARE(state(model.index(0, 0)), Qt::PartiallyChecked);
    model.set_all_checked(false);
    QCOMPARE(model.count_checked(), 0);
    QCOMPARE(tree.ids_dev_checked(), std::string());
}

void TestMainWindow::taskListRepaintsOnceForABurst() {
    TLanguage lang;
    // The task list has no tree here (nullptr), which is enough for a view that only counts its
    // refreshes.
    TTasks tasks(&lang, nullptr, TTreeMode::lan);
    TTaskListView view(tasks, lang);
    const int before = view.refresh_count();
    // Fifty change notices in a row only mark a refresh as pending. The refresh runs later from
    // the event loop, so the burst costs one repaint.
    for (int i = 0; i < 50; ++i) view.changed(1);
    view.changed(0);  // the current tasks are another view's
    QVERIFY(view.refresh_pending());
    // QTRY_VERIFY spins the event loop until the deferred refresh has run, or until its default
    // timeout.
    QTRY_VERIFY(!view.refresh_pending());
    QCOMPARE(view.refresh_count(), before + 1);
}

void TestMainWindow::taskListProgressChangesTextsInPlace() {
    TLanguage lang;
    TOrgTree tree(&lang, nullptr, TTreeMode::server);
    TTasks tasks(&lang, &tree, TTreeMode::server);
    // Builds one sending with two devices for the given sno. Each task id is sno_device, e.g.
    // "900_9000000002".
    auto sending = [&](const char* sno) {
        json extend = json::array();
        for (const char* dev : {"9000000001", "9000000002"})
            extend.push_back({{"sno", sno}, {"device", dev}, {"title", dev}, {"program_name", "p"}, {"etime", 0}});
        QVERIFY(tasks.build_task_pgm_svr(json{{"status", 1}, {"extend_data", extend}}));
    };
    sending("900");
    TTaskListView view(tasks, lang);
    QCOMPARE(view.topLevelItemCount(), 1);
    // Keeps a pointer to the second device's row, so the test can show later that the update
    // reuses it instead of replacing it.
    QTreeWidgetItem* row = view.topLevelItem(0)->child(1);
    const int rebuilds = view.rebuild_count();
    // Progress and an end: the same rows, their texts and states up to date.
    tasks.update_task("900_9000000002", 40, "");
    view.refresh();
    QCOMPARE(view.topLevelItem(0)->child(1), row);
    // The progress number is stored in UserRole of the state column. The newest_done check further
    // down reads the same place.
    QCOMPARE(row->data(TTaskListView::colState, Qt::UserRole).toInt(), 40);
    tasks.update_task("900_9000000002", kTaskOk, "");
    view.refresh();
    // The top row shows finished over total: one of the two devices reached kTaskOk.
    QCOMPARE(view.topLevelItem(0)->text(TTaskListView::colState), QStringLiteral("1/2"));
    QCOMPARE(row->text(TTaskListView::colState), view.topLevelItem(0)->child(1)->text(TTaskListView::colState));
    // No rebuild has happened: both updates changed texts in rows that already existed.
    QCOMPARE(view.rebuild_count(), rebuilds);
    // A filter set before still holds after an in-place update.
    view.set_filter(QStringLiteral("no_dev"), QStringLiteral("0002"));
    tasks.update_task("900_9000000001", 10, "");
    view.refresh();
    QVERIFY(view.topLevelItem(0)->child(0)->isHidden());
    QVERIFY(!view.topLevelItem(0)->child(1)->isHidden());
    view.set_filter(QStringLiteral("no_dev"), QString());
    // A new sending changes the rows: built anew.
    sending("901");
    view.refresh();
    QCOMPARE(view.topLevelItemCount(), 2);
    // A second sno adds a top row. Because the set of rows changed, the view is rebuilt exactly
    // once.
    QCOMPARE(view.rebuild_count(), rebuilds + 1);
}

void TestMainWindow::nothingCheckedSendsNothing() {
    QTemporaryDir dir;
    TRecordingDialog dlg;
    TDMOptions o;
    o.data_dir = dir.path();
    o.dialog = &dlg;
    // A TDM with an empty data directory and no login, so no device is known or checked.
    TDM dm(o);
    TfrmMain w(dm);
    // Neither the command nor the program may start with nothing checked. Each refusal records a
    // warning.
    QVERIFY(!w.sync_time());
    QVERIFY(!w.send_program("no-such"));
    // The menu's way in: told before any program is asked for.
    w.findChild<QAction*>(QStringLiteral("acSend_pgm"))->trigger();
    // Together with the two calls above, that makes three warnings. The front one is the first
    // refusal's select_dev_first text.
    QCOMPARE(dlg.texts(QStringLiteral("warning")).size(), 3);
    // No link was opened: nothing to scan with.
    QVERIFY(!w.findChild<QAction*>(QStringLiteral("acScan"))->isEnabled());
    QVERIFY(!w.scan());
    QCOMPARE(dlg.texts(QStringLiteral("warning")).front(), dm.language().text(QStringLiteral("message/select_dev_first")));
    // No task was created by any of the attempts.
    QVERIFY(dm.tasks().task_cur() == nullptr);
    QCOMPARE(dm.tasks().task_list().root().childs.size(), size_t(0));
}

void TestMainWindow::relayLoginNeedsUserAndPassword() {
    QTemporaryDir dir;
    TRecordingDialog dlg;
    TDMOptions o;
    o.data_dir = dir.path();
    o.dialog = &dlg;
    TDM dm(o);
    // The relay mode is offered only when the setting says so.
    dm.config().settings().write_int(QStringLiteral("config"), QStringLiteral("show_type_login"), 15);
    TfrmLogin login(dm);
    auto* mode = login.findChild<QComboBox*>(QStringLiteral("cbMode"));
    QVERIFY(mode);
    // findData returns -1 if the relay entry is not offered. setCurrentIndex(-1) then clears the
    // box, and the next comparison fails.
    mode->setCurrentIndex(mode->findData(int(kTransRelay)));
    QCOMPARE(login.mode(), int(kTransRelay));
    // With an empty user and password, login() refuses before anything starts. Exactly one warning
    // is recorded, and no login runs in the background.
    QVERIFY(!login.login());
    QCOMPARE(dlg.texts(QStringLiteral("warning")), QStringList{dm.language().text(QStringLiteral("message/empty_user_pwd"))});
    QVERIFY(!dm.login_running());
}

void TestMainWindow::failedLoginKeepsTheDialogOpen() {
    QTemporaryDir dir;
    TRecordingDialog dlg;
    TDMOptions o;
    o.data_dir = dir.path();
    o.dialog = &dlg;
    TDM dm(o);
    // Not an address of this machine: the link cannot open.
    dm.config().settings().write_string(QStringLiteral("local"), QStringLiteral("ip_local"), QStringLiteral("192.0.2.77"));
    TfrmLogin login(dm);
    auto* mode = login.findChild<QComboBox*>(QStringLiteral("cbMode"));
    mode->setCurrentIndex(mode->findData(int(kTransLan)));
    auto* button = login.findChild<QPushButton*>(QStringLiteral("btnLogin"));
    // The click starts the login without waiting. The test waits up to 10 s for it to end, then
    // for the button to be enabled again.
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dm.login_running(), 10000);
    QTRY_VERIFY(button->isEnabled());
    // Rejected is also the result a dialog has before it is closed, so this shows the dialog was
    // never accepted.
    QCOMPARE(login.result(), int(QDialog::Rejected));
    QCOMPARE(dlg.texts(QStringLiteral("warning")).size(), 1);
}

void TestMainWindow::lanLoginScanSendCommandAndProgram() {
    // Port 0 lets the simulator choose a port, which port() then reports. A zero there means it
    // did not start.
    sdtest::DevSim sim({"--port", "0", "--count", std::to_string(kSigns), "--base-ip", kBase, "--duration", "120"});
    QVERIFY(sim.port() != 0);
    QTemporaryDir dir;
    TRecordingDialog dlg;
    TDMOptions o;
    o.data_dir = dir.path();
    o.dialog = &dlg;
    TDM dm(o);
    TSettings& s = dm.config().settings();
    // The app binds on loopback with a system-chosen port and sends to the simulator's port.
    s.write_string(QStringLiteral("local"), QStringLiteral("ip_local"), QStringLiteral("127.0.0.1"));
    s.write_int(QStringLiteral("local"), QStringLiteral("port_local"), 0);
    s.write_int(QStringLiteral("local"), QStringLiteral("port_dev"), sim.port());
    // Loads the program list first, so that root_summary has a first child to add the new program
    // under.
    dm.store().get_list_pgm();
    const std::string id_pgm =
        dm.store().add_pgm_data(dm.store().root_summary().childs[0].get(), sample("text.edit.json"), sample("text.send.json"));
    QVERIFY(!id_pgm.empty());

    TfrmLogin login(dm);
    auto* mode = login.findChild<QComboBox*>(QStringLiteral("cbMode"));
    mode->setCurrentIndex(mode->findData(int(kTransLan)));
    auto* protocol = login.findChild<QComboBox*>(QStringLiteral("cbProtocol"));
    protocol->setCurrentIndex(protocol->findData(1));
    login.findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
    // The LAN login is asynchronous. The test waits up to 10 s for the dialog to accept.
    QTRY_COMPARE_WITH_TIMEOUT(login.result(), int(QDialog::Accepted), 10000);
    QCOMPARE(dm.FType_trans, int(kTransLan));

    TfrmMain w(dm);
    w.show();
    QStringList targets;
    for (int i = 0; i < kSigns; ++i) targets << QString::fromStdString(sdtest::sign_ip(kBase, i));
    TVST_json& model = w.tree_model();
    // Scans the simulator's addresses every half second until exactly kSigns device rows appear,
    // for up to 15 s. On failure, the tree's text becomes the message.
    const bool found = pump_until([&] { return dev_count(model) == kSigns; }, [&] { w.scan(targets); }, 15000);
    QVERIFY2(found, dm.tree().to_text().c_str());
    const QModelIndex unit = model.index(0, 0);
    // The order in which signs answer is not fixed, so the test only asks that the first device's
    // address is one of the targets.
    QVERIFY(targets.contains(model.index(0, model.column_of("show_param"), unit).data().toString()));
    QCOMPARE(icon_key(model.index(0, 0, unit)), tree_icon(TTreeIcon::dev_online).cacheKey());

    // Two of the three signs checked.
    QVERIFY(model.set_checked(model.index(0, 0, unit), true));
    QVERIFY(model.set_checked(model.index(2, 0, unit), true));
    QCOMPARE(QString::fromStdString(dm.tree().ids_dev_checked()).split(u',').size(), 2);

    TTaskListView& list = w.task_list();
    // Row 0 is the newest sending. It counts as done only when no refresh is pending, it has
    // exactly the given number of device rows, and every one of them stores kTaskOk.
    auto newest_done = [&](int rows) {
        if (list.refresh_pending() || list.topLevelItemCount() == 0) return false;
        const QTreeWidgetItem* top = list.topLevelItem(0);
        if (top->childCount() != rows) return false;
        for (int i = 0; i < rows; ++i)
            if (top->child(i)->data(TTaskListView::colState, Qt::UserRole).toInt() != kTaskOk) return false;
        return true;
    };
    // The command goes only to the two checked signs. The step does nothing because there is
    // nothing to repeat while waiting.
    QVERIFY(w.sync_time());
    QVERIFY(pump_until([&] { return newest_done(2); }, [] {}, 15000));
    QCOMPARE(list.topLevelItemCount(), 1);
    QCOMPARE(list.topLevelItem(0)->text(TTaskListView::colState), QStringLiteral("2/2"));

    QVERIFY(w.send_program(id_pgm));
    // The program gets a new top row above the command's. It must reach two finished devices
    // within 30 s.
    QVERIFY(pump_until([&] { return list.topLevelItemCount() == 2 && newest_done(2); }, [] {}, 30000));
    QVERIFY(list.topLevelItem(0)->isExpanded());
    // The older task is the command's, still showing its results.
    QCOMPARE(list.topLevelItem(1)->text(TTaskListView::colState), QStringLiteral("2/2"));
    // No error or warning may have been recorded at any point in the run.
    QVERIFY(dlg.texts(QStringLiteral("error")).isEmpty());
    QVERIFY(dlg.texts(QStringLiteral("warning")).isEmpty());
}

// QTEST_MAIN creates the application object and runs every slot. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
