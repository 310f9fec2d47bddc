// The main window in server mode against signdesk-server with two simulated
// signs among fifty devices: the tree the login loaded, the push link's state
// in the status pane, a command from the menu whose entries reach their end
// by push, the device list's refresh of online states and program counts,
// the task list's query, clearing waiting tasks and the command history.

#include "tests/support/server_process.h"

#include "base/dialog.h"
#include "core/dm/dm.h"
#include "core/language/language.h"
#include "core/org_load/org_load.h"
#include "core/push/push_link.h"
#include "core/store/program_store.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "server/reports/interface_reports.h"
#include "server/web/interface_web.h"
#include "ui/frm_list_dev.h"
#include "ui/frm_list_task.h"
#include "ui/frm_main.h"
#include "ui/task_list_view.h"
#include "ui/vst_json.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace sd;

namespace {

constexpr int kDevices = 50;
constexpr int kSigns = 2;

std::string dev_id(int i) { return std::to_string(9000000001LL + i); }
std::string sign_ip(int i) { return "127.0.47." + std::to_string(i + 1); }

// Device states of the entries below the newest task of a document.
std::map<std::string, int64_t> entry_states(const TNodeDoc* doc) {
    std::map<std::string, int64_t> out;
    if (!doc || doc->root().childs.empty()) return out;
    for (const auto& e : doc->root().childs.front()->childs) out[js_str(e->attrs, "no_dev")] = js_int(e->attrs, "state", -1);
    return out;
}

bool signs_ok(const TNodeDoc* doc) {
    const auto s = entry_states(doc);
    if (s.size() != size_t(kSigns)) return false;
    for (const auto& [dev, state] : s)
        if (state != kTaskOk) return false;
    return true;
}

// The texts read shows while run waits with events running.
QStringList texts_while(const std::function<QString()>& read, const std::function<void()>& run) {
    QStringList seen;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (seen.isEmpty() || seen.back() != read()) seen << read();
    });
    probe.start(0);
    run();
    return seen;
}

}  // namespace

class TestServerWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void serverModeEndToEnd();

private:
    QString last_box() const { return dlg_.calls.empty() ? QString() : dlg_.calls.back().text; }
    QString cell(TfrmMain& w, const std::string& id, const std::string& key) {
        TVST_json& m = w.tree_model();
        const TNode* n = dm_->tree().get_dev_by_id(id);
        return n ? m.data(m.index_of(n, m.column_of(key))).toString() : QStringLiteral("<none>");
    }

    QTemporaryDir srv_dir_, data_;
    std::unique_ptr<sdtest::DevSim> sims_[kSigns];
    std::unique_ptr<sdtest::ServerProcess> srv_;
    TRecordingDialog dlg_;
    std::unique_ptr<TDM> dm_;
};

void TestServerWindow::initTestCase() {
    std::vector<std::string> args = {"--init-demo", std::to_string(kDevices), "--poll-ms", "300"};
    for (int i = 0; i < kSigns; ++i) {
        const QString save = srv_dir_.path() + QStringLiteral("/sign%1").arg(i);
        QVERIFY(QDir().mkpath(save));
        sims_[i] = std::make_unique<sdtest::DevSim>(std::vector<std::string>{
            "--base-ip", sign_ip(i), "--port", "0", "--id-base", dev_id(i), "--save-dir", save.toStdString(), "--duration", "100"});
        QVERIFY(sims_[i]->port() > 0);
        args.insert(args.end(), {"--demo-sign", dev_id(i) + "=" + sign_ip(i) + ":" + std::to_string(sims_[i]->port())});
    }
    srv_ = std::make_unique<sdtest::ServerProcess>(srv_dir_.path().toStdString(), args);
    QVERIFY(srv_->port("web") > 0 && srv_->port("push") > 0);

    TDMOptions o;
    o.data_dir = data_.path();
    o.dialog = &dlg_;
    // The web API and the push channel reached directly, without the proxy.
    o.web_endpoint = QStringLiteral("http://127.0.0.1:%1/trans_https").arg(srv_->port("web"));
    o.push_url = QStringLiteral("ws://127.0.0.1:%1/kxwebsocket").arg(srv_->port("push"));
    o.push_timings = TPushTimings{200, 50, 5000};
    dm_ = std::make_unique<TDM>(o);
    ensure_language_files(dm_->FPath_language, {QStringLiteral(SIGNDESK_SOURCE_DIR "/share/language")});
    dm_->Furl_db = QStringLiteral("http://127.0.0.1:%1/api/dbsqlquery").arg(srv_->port("gateway"));
    bool ok = false;
    QVERIFY(dm_->login_svr(QStringLiteral("admin"), QString::fromStdString(sdtest::demo_password(*srv_)),
                           [&](bool r) { ok = r; }));
    QVERIFY2(ok, qPrintable(last_box()));
    QVERIFY(dm_->org().load_data_dev());
    QVERIFY(dm_->reports());
    dm_->reports()->set_param_http(QStringLiteral("http://127.0.0.1:%1/api/get/data/").arg(srv_->port("reports")),
                                   QStringLiteral("admin"), QString::fromLatin1(sdtest::kReportsPwd));
    // The server has polled both signs.
    const QString signs = QString::fromStdString(dev_id(0) + "," + dev_id(1));
    QTRY_VERIFY_WITH_TIMEOUT(dm_->web().query_dev_online(signs).value_or(json()).size() == size_t(kSigns), 15000);
}

void TestServerWindow::cleanupTestCase() { dm_.reset(); }

void TestServerWindow::serverModeEndToEnd() {
    TDM& dm = *dm_;
    TfrmMain w(dm);
    w.set_user_type(0);
    int refreshes = 0;
    QObject::connect(&dm, &TDM::tree_changed, &w, [&] { refreshes += dm.Fstate_refresh_online; });
    w.show();
    TfrmList_dev& list = w.list_dev();

    // The tree the login loaded, with the server's columns.
    QCOMPARE(list.counts().first, kDevices);
    QVERIFY(w.tree_model().rowCount() > 0);
    for (const char* key : {"count_pgm", "ts_on", "ts_off"}) QVERIFY2(w.tree_model().column_of(key) >= 0, key);
    QVERIFY(list.findChild<QPushButton*>("btnSearch")->isVisibleTo(&list));

    // The push link logs in and the status pane says so.
    auto* push = w.findChild<QLabel*>("lbPush");
    QVERIFY(push && push->isVisibleTo(&w));
    QTRY_VERIFY_WITH_TIMEOUT(dm.push_link() && dm.push_link()->state() == kPushLoggedIn, 10000);
    QTRY_COMPARE(push->text(), dm.language().get_message("link_svr_ok", QString()));

    // Showing the window asked the online states once: the two polled signs.
    const QString status_online = format_text(dm.language().get_message("status_simple", QString()), {kDevices, kSigns});
    QTRY_VERIFY_WITH_TIMEOUT(refreshes == 1 && !list.refreshing(), 10000);
    QCOMPARE(list.counts().second, kSigns);
    QCOMPARE(list.findChild<QLabel*>("lbStatus")->text(), status_online);
    for (int i = 0; i < kSigns; ++i) {
        QVERIFY(!cell(w, dev_id(i), "ts_on").isEmpty());
        QCOMPARE(cell(w, dev_id(i), "ts_off"), QString());
        QCOMPARE(cell(w, dev_id(i), "count_pgm"),
                 QString::number(js_int(dm.tree().get_dev_by_id(dev_id(i))->attrs, "count_pgm")));
    }

    // A search asked while a refresh walks the tree waits for another click.
    bool tried = false, searched = true;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (tried || !list.refreshing()) return;
        tried = true;
        searched = list.search_list(1, QString::fromStdString(dev_id(0)));
    });
    probe.start(0);
    list.RefreshList();
    probe.stop();
    QVERIFY(tried);
    QVERIFY(!searched);
    QCOMPARE(list.counts().first, kDevices);

    // A command from the menu to the two signs: both entries end by push.
    std::vector<std::string> signs;
    for (int i = 0; i < kSigns; ++i) signs.push_back(dev_id(i));
    QCOMPARE(w.tree_model().check_only(signs).size(), size_t(0));
    const size_t boxes = dlg_.calls.size();
    w.menu_item("miTiming")->trigger();
    QCOMPARE(dlg_.calls.size(), boxes);
    QCOMPARE(dm.tasks().task_list().root().childs.size(), size_t(1));
    QTRY_VERIFY_WITH_TIMEOUT(signs_ok(dm.tasks().task_cur()), 20000);
    auto* current = w.findChild<TTaskListView*>("tvTask_cur");
    QTRY_VERIFY(current->topLevelItemCount() == 1 && current->topLevelItem(0)->childCount() == kSigns);

    // The task list's query asks the server about what is not finished;
    // the finished entries stay as they are.
    w.task_panel().btnRefreshClick();
    QVERIFY(signs_ok(&dm.tasks().task_list()));
    QCOMPARE(w.task_list().topLevelItemCount(), 1);

    // A sign gone quiet is marked offline by the next refresh.
    dm.tree().get_dev_by_id(dev_id(kSigns))->attrs["bOnline"] = 1;
    list.tree_reloaded();
    QCOMPARE(list.counts().second, kSigns + 1);
    int refreshed = refreshes;
    list.btnSearchClick();
    QTRY_VERIFY_WITH_TIMEOUT(refreshes == refreshed + 1 && !list.refreshing(), 10000);
    QCOMPARE(list.counts().second, kSigns);
    QCOMPARE(list.findChild<QLabel*>("lbStatus")->text(), status_online);

    // Clearing waiting tasks is the server's; its answer is shown.
    const size_t before_clear = dlg_.calls.size();
    QVERIFY(w.run_item("miClear_task"));
    QCOMPARE(dlg_.calls.size(), before_clear + 1);
    QCOMPARE(dlg_.calls.back().kind, QStringLiteral("info"));
    // With nothing checked the operator is told to choose first.
    w.tree_model().set_all_checked(false);
    QVERIFY(!w.run_item("miClear_task"));
    QCOMPARE(dlg_.calls.back().kind, QStringLiteral("warning"));
    QCOMPARE(dlg_.calls.size(), before_clear + 2);

    // The command history lists the server's record of the sending.
    QVERIFY(w.run_item("miHistory_cmd"));
    TfrmList_task* history = w.history(false);
    QVERIFY(history);
    // Its refresh button says it is busy while the server's page comes.
    auto* refresh = history->findChild<QPushButton*>("btnRefresh");
    const QString caption = refresh->text();
    const QStringList shown = texts_while([&] { return refresh->text(); }, [&] { history->btnRefreshClick(); });
    QVERIFY2(shown.contains(dm.language().get_message("refresh_data", QString())), qPrintable(shown.join('|')));
    QCOMPARE(refresh->text(), caption);
    QVERIFY(refresh->isEnabled());
    QVERIFY(dm.tasks().history_cmd().root().childs.size() >= 1);
    QVERIFY(history->list().topLevelItemCount() >= 1);
    history->close();

    // A program download shows the store's busy notice in the status pane
    // while it waits, and the pane and cursor are back afterwards.
    QLabel* status = w.statusBar()->findChild<QLabel*>("lbStatus");
    QVERIFY(status);
    const QString before = status->text();
    const QStringList seen = texts_while([&] { return status->text(); },
                                         [&] { dm.store().get_data_pgm("no such program", false); });
    QVERIFY2(seen.contains(dm.language().get_message("preparing_data_pgm_send", QString::fromUtf8("正在准备节目数据.."))),
             qPrintable(seen.join('|')));
    QCOMPARE(status->text(), before);
    QVERIFY(!QApplication::overrideCursor());

    // A whole organisation's tree: the search button filters and refreshes.
    auto* kind = list.findChild<QComboBox*>("cboKey_filter");
    auto* text = list.findChild<QLineEdit*>("edtSearch");
    kind->setCurrentIndex(1);
    text->setText(QString::fromStdString(dev_id(1)));
    refreshed = refreshes;
    list.btnSearchClick();
    QTRY_VERIFY_WITH_TIMEOUT(refreshes == refreshed + 1 && !list.refreshing(), 10000);
    QCOMPARE(list.counts().first, kDevices);
    QCOMPARE(list.GetFilter(), QStringLiteral("no_dev=") + text->text());

    // A tree loaded on demand (a large organisation): a device number is
    // looked up on the server and the tree holds that sign with its state;
    // a number the server lacks is told and asks again.
    dm.org().FShow_sub = 0;
    const int before_search = refreshes;
    list.btnSearchClick();
    QTRY_VERIFY_WITH_TIMEOUT(refreshes == before_search + 1 && !list.refreshing(), 10000);
    QCOMPARE(list.counts(), std::make_pair(1, 1));
    const json& root = dm.tree().root().attrs;
    QCOMPARE(list.findChild<QLabel*>("lbStatus")->text(),
             format_text(dm.language().get_message("status_all", QString()),
                         {int(js_int(root, "count_unit")), int(js_int(root, "count_group_dev")), 1, kDevices, 1}));
    QVERIFY(!cell(w, dev_id(1), "ts_on").isEmpty());
    const size_t before_miss = dlg_.calls.size();
    text->setText(QStringLiteral("8999999999"));
    list.btnSearchClick();
    QCOMPARE(dlg_.calls.size(), before_miss + 1);
    QCOMPARE(dlg_.calls.back().kind, QStringLiteral("warning"));
    QVERIFY(dlg_.calls.back().text.endsWith(dm.language().get_message("reset_query", QString())));
}

QTEST_MAIN(TestServerWindow)
#include "test_server_window.moc"
