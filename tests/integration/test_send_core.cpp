// The core's sending against simulated signs: the scan fills the tree, a
// stored program goes to twenty signs as a task, a sign that fell silent goes
// offline after the cutoff, and the saved task list is read back by
// signdesk-cli in a process of its own.

#include "tests/support/cli_run.h"
#include "tests/support/devsim_process.h"

#include "base/dialog.h"
#include "base/datetime.h"
#include "base/textfile.h"
#include "core/language/language.h"
#include "core/send/task_sender.h"
#include "core/store/program_store.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "device/transport/link_setup.h"

#include <QDate>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using namespace sd;
using sdtest::cli;
using sdtest::DevSim;

namespace {

// Twenty answering signs; the simulator runs one more, at index kSigns, which stays silent.
constexpr int kSigns = 20;
const std::string kBase = "127.0.10.1";

// Index to device id: sign(0) is 9000000001 and sign(20) is 9000000021.
std::string sign(int i) { return std::to_string(9000000001LL + i); }

std::string sample(const char* name) {
    auto t = read_text_file(QStringLiteral(SIGNDESK_SOURCE_DIR "/tests/data/program/") + QLatin1String(name));
    return t ? t->toStdString() : std::string();
}

// Stores a sample program in a fresh store over dir and returns its id, or an empty string if
// adding fails.
std::string store_program(const QString& dir) {
    TProgramStore store(dir, nullptr, nullptr, nullptr);
    store.get_list_pgm();
    return store.add_pgm_data(store.root_summary().childs[0].get(), sample("text.edit.json"), sample("text.send.json"));
}

TEST(SendCore, ProgramToTwentySignsAndTheTaskListReadBack) {
    // Sign 20 never answers.
    DevSim sim({"--port", "0", "--count", std::to_string(kSigns + 1), "--base-ip", kBase, "--silent", "--faulty",
                std::to_string(kSigns), "--duration", "120"});
    ASSERT_NE(sim.port(), 0);
    QTemporaryDir dir;
    const std::string id_pgm = store_program(dir.path());
    ASSERT_FALSE(id_pgm.empty());

    TLanguage lang;
    TRecordingDialog dlg;
    TOrgTree tree(&lang, &dlg, TTreeMode::lan);
    tree.build_tree_all_device();
    TTasks tasks(&lang, &tree, TTreeMode::lan);
    TProgramStore store(dir.path(), &lang, &dlg, nullptr);
    store.get_list_pgm();
    TSendSettings ss;
    ss.wait_step_ms = 10;
    TTaskSender sender(tasks, tree, store, lang, dlg, ss);
    int64_t offset_ms = 0;
    // local_stamp gives seconds, hence the factor 1000; offset_ms lets the test move the sender's
    // clock forward without waiting.
    sender.set_clock([&] {
        const QDateTime now = QDateTime::currentDateTime();
        return local_stamp(now) * 1000 + offset_ms;
    });
    int dev_changes = 0;
    sender.set_on_dev_changed([&] { ++dev_changes; });

    TTransSetup setup;
    // The sender is attached before the link is set up, so scan results reach its result intake
    // from the start.
    sender.attach(&setup);
    TTransConfig cfg;
    cfg.type_trans = 2;
    cfg.ip_local = "127.0.0.1";
    cfg.port_local = 0;
    cfg.port_dev = sim.port();
    cfg.time_out_ms = 300;
    cfg.sweep_ms = 100;
    cfg.gap_ms = 0;
    // With auto scan off, scans happen only through scan_now calls, so the test decides when signs
    // are found.
    cfg.auto_scan = false;
    cfg.interval_scan_dev = 30;
    ASSERT_TRUE(setup.init_trans(cfg));
    int opened = -1;
    QObject ctx;
    setup.open_async(&ctx, [&](bool ok) { opened = ok; });
    ASSERT_EQ(pump_wait([&] { return opened >= 0; }, {}, TWaitOptions{10, 5000}), TWaitEnd::done);
    ASSERT_EQ(opened, 1);
    // A long scan interval and a 3 s time-out while the tree fills; the time-out is shortened to
    // 300 ms just before sending.
    setup.engine()->set_scan_interval(30000);
    setup.engine()->set_time_out(3000);

    // The scan fills the tree through the sender's result intake.
    auto devices = [&] { return QString::fromStdString(tree.get_ids_map(kNodeDev)).split(u',', Qt::SkipEmptyParts); };
    // Every 500 ms all 21 addresses are scanned again, until at least 20 devices are listed or 10
    // s pass. The silent sign never answers, so the count stops at 20.
    auto next = std::chrono::steady_clock::now();
    pump_wait([&] { return devices().size() >= kSigns; },
              [&] {
                  if (std::chrono::steady_clock::now() >= next) {
                      for (int i = 0; i <= kSigns; ++i) setup.scan_now(sdtest::sign_ip(kBase, i));
                      next += std::chrono::milliseconds(500);
                  }
                  return true;
              },
              TWaitOptions{10, 10000});
    ASSERT_EQ(devices().size(), kSigns);
    std::string dest;
    // set_param_before_send returns 0 and fills dest with the JSON address of sign(3), which is
    // sign_ip(kBase, 3).
    EXPECT_EQ(sender.set_param_before_send(sign(3), dest), 0);
    EXPECT_EQ(dest, "{\"ip_dev\":\"" + sdtest::sign_ip(kBase, 3) + "\"}");
    // The silent sign answered a minute ago, before it fell silent.
    TNode* silent = tree.add_node(tree.root().childs[0].get(),
                                  {{"type", int(kNodeDev)}, {"id", sign(kSigns)}, {"no_dev", sign(kSigns)},
                                   {"name", "silent"}, {"param", sdtest::sign_ip(kBase, kSigns)}, {"bOnline", 1},
                                   {"ts", now_local_stamp() - 60}});
    ASSERT_NE(silent, nullptr);
    sender.tree_changed();

    std::string checked;
    for (int i = 0; i <= kSigns; ++i) checked += (i ? "," : "") + sign(i);
    tree.set_ids_dev_checked_text(checked);
    setup.engine()->set_time_out(300);
    json pgms = {{"childs", json::array({{{"type", 1}, {"id", id_pgm}, {"name", "twenty"}}})}};
    ASSERT_TRUE(sender.send_task_multi(pgms));
    EXPECT_EQ(pump_wait([&] { return tasks.task_cur_finish(); }, {}, TWaitOptions{10, 60000}), TWaitEnd::done);
    // Task id "1" is the first task in this fresh data folder.
    const TNode* listed = tasks.task_list().find("1");
    ASSERT_NE(listed, nullptr);
    // All 21 checked signs become entries, and only the silent one ends with kTaskTimeout.
    ASSERT_EQ(listed->childs.size(), size_t(kSigns + 1));
    for (const auto& e : listed->childs)
        EXPECT_EQ(js_int(e->attrs, "state"), js_str(e->attrs, "no_dev") == sign(kSigns) ? kTaskTimeout : kTaskOk)
            << js_str(e->attrs, "no_dev");

    // Forty seconds on the silent sign is past the cutoff (three scan
    // intervals and a time-out); the others answered just now.
    setup.engine()->set_time_out(3000);
    // With this offset the silent sign was last seen 60 + 40 = 100 s ago, past 3 × 30 s + 3 s = 93
    // s. The other signs answered during the send, so about 40 s ago.
    offset_ms = 40000;
    dev_changes = 0;
    // scan_dev_auto runs on another thread and is joined. The pump afterwards gives a change
    // notice queued for this thread its chance to arrive.
    std::thread([&] { sender.scan_dev_auto(); }).join();
    pump_wait([&] { return dev_changes > 0; }, {}, TWaitOptions{10, 3000});
    // Exactly one notice for the one sign that went offline.
    EXPECT_EQ(dev_changes, 1);
    EXPECT_EQ(js_int(silent->attrs, "bOnline"), 0);
    for (int i = 0; i < kSigns; ++i) EXPECT_EQ(js_int(tree.get_dev_by_id(sign(i))->attrs, "bOnline"), 1) << i;

    // The sender is detached before the link is freed.
    sender.attach(nullptr);
    setup.free_trans();
    const QString logs = dir.path() + QStringLiteral("/logs_local");
    // The list is saved under logs_local with today's date; the cli below reads it back in its own
    // process.
    ASSERT_TRUE(tasks.save_task_list(logs, QDate::currentDate()));
    auto r = cli({"task", "list", "--data-dir", dir.path()});
    EXPECT_EQ(r.code, 0) << r.err;
    // The line holds id, the task's state text in the default language, successes over entries,
    // and the task name.
    EXPECT_EQ(r.out, "1 超时 20/21 twenty\n");
    auto show = cli({"task", "show", "--data-dir", dir.path(), "1"});
    EXPECT_EQ(show.code, 0) << show.err;
    EXPECT_NE(show.out.find("\n" + sign(0) + " 0 成功 "), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("\n" + sign(kSigns) + " -4 超时 "), std::string::npos) << show.out;
    // An id with no saved task exits with code 3.
    EXPECT_EQ(cli({"task", "show", "--data-dir", dir.path(), "99"}).code, 3);
}

TEST(SendCore, SendProgramCommandExitCodes) {
    DevSim sim({"--port", "0", "--count", "2", "--base-ip", "127.0.10.41", "--silent", "--faulty", "1", "--duration",
                "60"});
    ASSERT_NE(sim.port(), 0);
    QTemporaryDir dir;
    const std::string id = store_program(dir.path());
    ASSERT_FALSE(id.empty());
    const QString pid = QString::fromStdString(id);
    const QStringList link = {"--mode", "lan", "--data-dir", dir.path(), "--local", "127.0.0.1:0", "--port-dev",
                              QString::number(sim.port()), "--target", "127.0.10.41", "--target", "127.0.10.42",
                              "--wait", "600", "--timeout", "200"};
    // Each case gives the expected exit code and, when not empty, the expected end of stdout. Code
    // 0 means all sent, 3 some failed, 2 no such program, and 1 a usage error: no target, --all
    // together with --to, or a mode given without its link options.
    struct Case {
        QStringList args;
        int code;
        std::string out_tail;
    } cases[] = {
        {QStringList{"send-program", pid, "--to", "9000000001"} + link, 0, "done 1/1\n"},
        // The silent sign never answers the scan: not found, not succeeded.
        {QStringList{"send-program", pid, "--to", "9000000001", "--to", "9000000002"} + link, 3, "done 1/2\n"},
        {QStringList{"send-program", pid, "--all"} + link, 0, "done 1/1\n"},
        {QStringList{"send-program", "no-such-program", "--all"} + link, 2, ""},
        {QStringList{"send-program", pid} + link, 1, ""},
        {QStringList{"send-program", pid, "--all", "--to", "9000000001"} + link, 1, ""},
        {QStringList{"send-program", pid, "--all", "--mode", "server"}, 1, ""},
        {QStringList{"send-program", pid, "--all", "--mode", "serial"}, 1, ""},
    };
    for (const auto& c : cases) {
        auto r = cli(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << "\n" << r.err;
        if (!c.out_tail.empty()) {
            // Checked first so the subtraction in substr below cannot wrap around when the output
            // is shorter than the tail.
            ASSERT_GE(r.out.size(), c.out_tail.size()) << r.out;
            EXPECT_EQ(r.out.substr(r.out.size() - c.out_tail.size()), c.out_tail) << r.out;
        }
    }
    EXPECT_NE(cli(QStringList{"send-program", pid, "--all"} + link).out.find("9000000001 0 "), std::string::npos);
    // Task ids go on across runs of the same data folder.
    auto list = cli({"task", "list", "--data-dir", dir.path()});
    // The runs that sent (cases 1 to 3 and the run just above) make four tasks. The list is
    // expected to start with task 4, and the failing cases create none.
    EXPECT_EQ(list.out.rfind("4 ", 0), 0u) << list.out;
}

// Serial mode: the sign on a pseudo-terminal is found by the scan of the port
// and gets the program the same way.
TEST(SendCore, SendProgramOverASerialPort) {
    // The simulator opens a pseudo-terminal with checksums on; ready() is printed if no path came
    // back.
    DevSim sim({"--pty", "--checksum", "--duration", "60"});
    ASSERT_FALSE(sim.pty().empty()) << sim.ready();
    QTemporaryDir dir;
    const std::string id = store_program(dir.path());
    ASSERT_FALSE(id.empty());
    auto r = cli({"send-program", QString::fromStdString(id), "--all", "--mode", "serial", "--serial",
                  QString::fromStdString(sim.pty()), "--data-dir", dir.path(), "--wait", "800", "--timeout", "500"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("9000000001 0 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("done 1/1\n"), std::string::npos) << r.out;
}

}  // namespace
