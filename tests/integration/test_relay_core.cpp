// The core object in relay mode: logged in to signdesk-relay, which carries a
// stored program and a command to simulated signs; the relay's results end
// the task of each sign, and the task list holds them.

#include "tests/support/cli_run.h"
#include "tests/support/devsim_process.h"
#include "tests/support/relay_process.h"

#include "base/dialog.h"
#include "base/settings.h"
#include "base/textfile.h"
#include "core/config/config.h"
#include "core/dm/dm.h"
#include "core/send/task_sender.h"
#include "core/store/program_store.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sd;
using sdtest::cli;
using sdtest::DevSim;

namespace {

// Returns the text of a sample program file under the source tree's tests/data/program folder, or
// an empty string when the read fails; an empty text then surfaces as an empty id from
// add_pgm_data, which the tests assert against.
std::string sample(const char* name) {
    auto t = read_text_file(QStringLiteral(SIGNDESK_SOURCE_DIR "/tests/data/program/") + QLatin1String(name));
    return t ? t->toStdString() : std::string();
}

// Runs the event loop until done() or the bound.
bool events_until(const std::function<bool()>& done, int ms) {
    // done() is checked once more after the loop, so a condition met during the last processEvents
    // pass still counts as success even when the bound has run out.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Flattens the current task document two levels deep, with one entry per sign under each task
// node, in tree order. A missing "state" reads as 255, and there is no current task the result is
// empty.
std::vector<int64_t> entry_states(TTasks& tasks) {
    std::vector<int64_t> states;
    if (const TNodeDoc* cur = tasks.task_cur())
        for (const auto& p : cur->root().childs)
            for (const auto& e : p->childs) states.push_back(js_int(e->attrs, "state", 255));
    return states;
}

TEST(RelayCore, ProgramAndCommandThroughTheRelayEndWithTheSignsResults) {
    // Port 0 is passed to the simulator and the test then asserts a positive port, so the real
    // port is read back from the process rather than fixed.
    DevSim sim({"--port", "0", "--count", "2", "--base-ip", "127.0.34.1", "--duration", "90"});
    ASSERT_GT(sim.port(), 0);
    QTemporaryDir relay_dir, data;
    const std::string password = "relay pw";
    // The returned password file is what the cli's --password-file option reads; the core login
    // below uses the plain password instead.
    const std::string pw_file = sdtest::add_relay_user(relay_dir.path().toStdString(), "ops", password);
    sdtest::RelayProcess relay(relay_dir.path().toStdString(), sim.port(), {"127.0.34.1", "127.0.34.2"});
    ASSERT_GT(relay.port(), 0);
    // The relay's first scans may still be on their way: wait until it knows both signs.
    const QStringList ask = {"devices", "--mode", "relay", "--relay", QStringLiteral("127.0.0.1:%1").arg(relay.port()),
                             "--data-dir", data.path(), "--user", "ops", "--password-file",
                             QString::fromStdString(pw_file), "--tree", "relay"};
    std::string listed;
    // At most ten cli runs: the loop stops as soon as the second sign's id appears in the output,
    // and the assert after it reports the last listing if it never did.
    for (int round = 0; round < 10 && listed.find("9000000002") == std::string::npos; ++round) listed = cli(ask).out;
    ASSERT_NE(listed.find("9000000002"), std::string::npos) << listed;

    TRecordingDialog dlg;
    TDMOptions opt;
    opt.data_dir = data.path();
    opt.dialog = &dlg;
    TDM dm(std::move(opt));
    TSettings& s = dm.config().settings();
    // These settings under svr_simple point the core at the relay's loopback port; they must be
    // written before login_local, which is what opens the connection.
    s.write_string(QStringLiteral("svr_simple"), QStringLiteral("ip_svr"), QStringLiteral("127.0.0.1"));
    s.write_int(QStringLiteral("svr_simple"), QStringLiteral("port"), relay.port());
    dm.FType_data_svr_simple = 2;  // the relay's tree
    dm.set_relay_login(QStringLiteral("ops"), QString::fromStdString(password));
    bool done = false, ok = false;
    // login_local only starts the exchange and returns whether it could; the callback sets ok and
    // done later, and events_until pumps the loop until then.
    ASSERT_TRUE(dm.login_local(kTransRelay, 1, [&](bool r) {
        ok = r;
        done = true;
    }));
    ASSERT_TRUE(events_until([&] { return done; }, 20000));
    // On a failed login the message is every recorded warning dialog text, joined with '|'.
    ASSERT_TRUE(ok) << dlg.texts("warning").join(u'|').toStdString();
    ASSERT_TRUE(dm.tree().get_dev_by_id("9000000001"));
    ASSERT_TRUE(dm.tree().get_dev_by_id("9000000002"));

    // The store's list is loaded before adding, and the program goes into the first child of
    // root_summary, so that group has to exist in a fresh data folder.
    dm.store().get_list_pgm();
    const std::string id_pgm = dm.store().add_pgm_data(dm.store().root_summary().childs[0].get(),
                                                       sample("text.edit.json"), sample("text.send.json"));
    ASSERT_FALSE(id_pgm.empty());
    // Checking the two signs changes the tree, and tree_changed lets the sender see the new
    // selection before anything is sent.
    dm.tree().set_ids_dev_checked_text("9000000001,9000000002");
    dm.sender().tree_changed();

    // The relay's results end the wait after the program: both signs done.
    json pgms = json::object();
    pgms["childs"] = json::array({{{"type", 1}, {"id", id_pgm}, {"name", "relay program"}}});
    ASSERT_TRUE(dm.send_task_multi(pgms));
    // No events are pumped between the send and this check, so send_task_multi is expected to
    // return only once both entries hold their final state.
    EXPECT_EQ(entry_states(dm.tasks()), (std::vector<int64_t>{kTaskOk, kTaskOk}));

    // A command: the result of each sign reaches both the current tasks and the task list.
    ASSERT_TRUE(dm.send_task("sync", R"({"cmd":{"sync":1}})", 0, ""));
    // Unlike the program send, the command returns at once, so the loop is pumped until the
    // current task reports finished.
    ASSERT_TRUE(events_until([&] { return dm.tasks().task_cur_finish(); }, 20000));
    EXPECT_EQ(entry_states(dm.tasks()), (std::vector<int64_t>{kTaskOk, kTaskOk}));
    const std::string id_cmd = dm.tasks().task_cur()->root().childs[0]->id();
    // Task list entries are keyed by the task node's id, an underscore, then the device id.
    const TNode* listed_cmd = dm.tasks().task_list().find(id_cmd + "_9000000002");
    ASSERT_TRUE(listed_cmd);
    EXPECT_EQ(js_int(listed_cmd->attrs, "state", 255), kTaskOk);
    // The whole run, login included, must have raised no warning dialog.
    EXPECT_TRUE(dlg.texts("warning").isEmpty()) << dlg.texts("warning").join(u'|').toStdString();
}

// The same from a script: send-program in relay mode, and the task list a
// later run reads back.
TEST(RelayCore, SendProgramCommandInRelayMode) {
    DevSim sim({"--port", "0", "--count", "2", "--base-ip", "127.0.35.1", "--duration", "90"});
    ASSERT_GT(sim.port(), 0);
    QTemporaryDir relay_dir, data;
    const std::string pw_file = sdtest::add_relay_user(relay_dir.path().toStdString(), "ops", "pw 2");
    sdtest::RelayProcess relay(relay_dir.path().toStdString(), sim.port(), {"127.0.35.1", "127.0.35.2"});
    ASSERT_GT(relay.port(), 0);
    // Shared relay login options, appended to every cli call in this test; the task list call
    // further down omits them because it only reads the data folder.
    const QStringList login = {"--mode", "relay", "--relay", QStringLiteral("127.0.0.1:%1").arg(relay.port()),
                               "--data-dir", data.path(), "--user", "ops", "--password-file",
                               QString::fromStdString(pw_file), "--tree", "relay"};
    std::string listed;
    for (int round = 0; round < 10 && listed.find("9000000002") == std::string::npos; ++round)
        listed = cli(QStringList{"devices"} + login).out;
    ASSERT_NE(listed.find("9000000002"), std::string::npos) << listed;

    std::string id_pgm;
    {
        // Null language, dialog and third argument are enough to add a program. The block closes
        // this store before any cli process opens the same data folder.
        TProgramStore store(data.path(), nullptr, nullptr, nullptr);
        store.get_list_pgm();
        id_pgm = store.add_pgm_data(store.root_summary().childs[0].get(), sample("text.edit.json"),
                                    sample("text.send.json"));
    }
    ASSERT_FALSE(id_pgm.empty());
    const QString id = QString::fromStdString(id_pgm);
    auto sent = cli(QStringList{"send-program", id, "--all"} + login);
    EXPECT_EQ(sent.code, 0) << sent.err;
    // Each sign gets an output line of its id, its final code and a space, with 0 as success; the
    // summary line counts successes over targets.
    EXPECT_NE(sent.out.find("9000000001 0 "), std::string::npos) << sent.out;
    EXPECT_NE(sent.out.find("9000000002 0 "), std::string::npos) << sent.out;
    EXPECT_NE(sent.out.find("done 2/2\n"), std::string::npos) << sent.out;

    // A device the relay does not have counts as failed.
    auto partly = cli(QStringList{"send-program", id, "--to", "9000000001", "--to", "1234567890"} + login);
    // Exit code 3 is the code expected when only some targets succeed, here 1 of 2.
    EXPECT_EQ(partly.code, 3) << partly.err;
    EXPECT_NE(partly.out.find("done 1/2\n"), std::string::npos) << partly.out;

    auto tasks = cli({"task", "list", "--data-dir", data.path()});
    EXPECT_EQ(tasks.code, 0) << tasks.err;
    // The first run shows 2/2; the partial run is expected to show 1/1, so the id unknown to the
    // relay is not counted among that task's entries.
    EXPECT_NE(tasks.out.find(" 2/2 "), std::string::npos) << tasks.out;
    EXPECT_NE(tasks.out.find(" 1/1 "), std::string::npos) << tasks.out;

    // Relay options outside relay mode and link options in it are usage errors.
    for (const QStringList& bad : {QStringList{"send-program", id, "--all", "--mode", "lan", "--relay", "127.0.0.1:9"},
                                   QStringList{"send-program", id, "--all", "--mode", "relay", "--relay", "127.0.0.1:9",
                                               "--target", "127.0.0.1"},
                                   QStringList{"send-program", id, "--all", "--mode", "relay"}})
        EXPECT_EQ(cli(bad).code, 1) << bad.join(' ').toStdString();
}

}  // namespace
