// signdesk-cli send-program: a stored program to devices the scan found, sent
// as a task the way the window program sends it; the task list is kept in
// the data folder so "task list" and "task show" can read it later.

#include "app/cli/cli_dialog.h"
#include "app/cli/commands.h"
#include "app/cli/link_options.h"
#include "app/cli/relay_login.h"
#include "app/cli/server_login.h"
#include "app/cli/task_files.h"

#include "core/config/config.h"
#include "core/dm/dm.h"
#include "core/language/language.h"
#include "core/org_load/org_load.h"
#include "core/send/task_sender.h"
#include "core/store/program_store.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "device/transport/engine_results.h"

#include <QDate>
#include <algorithm>
#include <chrono>
#include <map>
#include <set>

namespace sd::cli {

namespace {

// The query goes out again every second while the scan waits: a query or its
// answer can be lost, or a sign can still be starting.
void scan_into_tree(TTransSetup& setup, const QStringList& targets, int wait_ms) {
    // next moves forward in steps of one second from the first query, not from the current time,
    // so the queries keep a one-second rhythm even when a pump call comes late.
    auto next = std::chrono::steady_clock::now();
    TWaitOptions opt{20, wait_ms};
    pump_wait({},
              [&] {
                  if (std::chrono::steady_clock::now() >= next) {
                      for (const QString& t : targets) setup.scan_now(t.toStdString());
                      next += std::chrono::seconds(1);
                  }
                  return true;
              },
              opt);
}

// The devices a sending goes to: those of --to that the tree holds (each
// other one is named on stderr and counted as missing), or all of them.
// They become the tree's checked devices.
std::vector<std::string> check_devices(const TCommandLine& cl, TOrgTree& tree, const QStringList& to,
                                       size_t& missing) {
    std::set<std::string> found;
    // The tree gives its device ids as one comma-separated text; empty pieces are skipped.
    for (const QString& id : QString::fromStdString(tree.get_ids_map(kNodeDev)).split(u',', Qt::SkipEmptyParts))
        found.insert(id.toStdString());
    missing = 0;
    std::vector<std::string> ids;
    // With --all (an empty to), every device found is taken, in the set's sorted order, and
    // missing stays 0.
    if (to.isEmpty()) ids.assign(found.begin(), found.end());
    std::set<std::string> seen;
    for (const QString& q : to) {
        const std::string id = q.toStdString();
        // An id given twice in --to is taken only once, and an id that was not found is counted as
        // missing only once.
        if (!seen.insert(id).second) continue;
        if (!found.count(id)) {
            cl.warn(QStringLiteral("device %1 is not among the devices found").arg(q));
            ++missing;
            continue;
        }
        ids.push_back(id);
    }
    std::string checked;
    for (const auto& id : ids) checked += (checked.empty() ? "" : ",") + id;
    // When no id is left, the tree's checked devices are not changed.
    if (!ids.empty()) tree.set_ids_dev_checked_text(checked);
    return ids;
}

// The stored program to send (its id); "" after a message.
std::string stored_program(const TCommandLine& cl, TProgramStore& store, std::string& name) {
    // An unreadable summary only produces a warning; the program is still looked up.
    if (store.get_list_pgm() == TSummaryLoad::corrupt)
        cl.warn(QStringLiteral("%1 is unreadable").arg(store.FFile_summary));
    const std::string id_pgm = cl.argument(0).toStdString();
    const TNode* pgm = store.get_pgm(id_pgm);
    if (!pgm) {
        cl.fail(QStringLiteral("no program with the id '%1'").arg(cl.argument(0)));
        return {};
    }
    // A program that is listed but whose data comes back empty is treated as unreadable.
    if (store.get_data_pgm(id_pgm, true).empty()) {
        cl.fail(QStringLiteral("the program file of '%1' cannot be read").arg(cl.argument(0)));
        return {};
    }
    name = js_str(pgm->attrs, "name");
    return id_pgm;
}

// Builds a list with a single program child, for example
// {"childs":[{"type":1,"id":"p7","name":"Menu"}]}, in the form that send_task_multi takes in every
// mode.
json program_list(const std::string& id_pgm, const std::string& name) {
    json pgms = json::object();
    pgms["childs"] = json::array({{{"type", 1}, {"id", id_pgm}, {"name", name}}});
    return pgms;
}

// Counts the entries of the current task whose state is kTaskOk; an entry without a state reads as
// -1 and is not counted. With no current task the count is 0.
size_t succeeded(TTasks& tasks) {
    size_t ok = 0;
    if (const TNodeDoc* cur = tasks.task_cur())
        for (const auto& p : cur->root().childs)
            for (const auto& e : p->childs)
                if (js_int(e->attrs, "state", -1) == kTaskOk) ++ok;
    return ok;
}

void print_result(const TEngineResult& r) {
    // Results that carry no device id are not printed.
    if (r.id_dev.empty()) return;
    std::printf("%s %d %s\n", r.id_dev.c_str(), r.code, r.ret.c_str());
    std::fflush(stdout);
}

// Relay mode: through the core object logged in to the relay, which carries
// the program to its signs and reports each sign's result.
int send_program_relay(const TCommandLine& cl, const QStringList& to, int64_t wait_ms, int64_t timeout) {
    RelayOptions ro;
    // A value of 0 or more from read_relay_options is an exit code; below 0 means go on.
    if (const int rc = read_relay_options(cl, ro); rc >= 0) return rc;
    TCliDialog dlg(cl);
    TDM dm(core_options(cl, dlg));
    std::string name;
    // The program is checked before the login, so a wrong id ends the command without logging in.
    const std::string id_pgm = stored_program(cl, dm.store(), name);
    if (id_pgm.empty()) return kExitFailed;
    if (const int rc = relay_login(cl, ro, dm, dlg, wait_ms); rc >= 0) return rc;

    size_t missing = 0;
    const std::vector<std::string> ids = check_devices(cl, dm.tree(), to, missing);
    size_t ok = 0;
    if (!ids.empty()) {
        // tree_changed comes after check_devices has set the tree's checked devices.
        dm.sender().tree_changed();
        // The relay reports every sign; the wait for them is bounded all the same.
        TSendSettings ss = dm.sender().settings();
        // For example, --timeout 3000 gives 40*6000+10000 = 250000 ms. The 600000 cap is reached
        // from --timeout 11750 upward.
        ss.relay_wait_ms = int(std::min<int64_t>(600000, 40 * (timeout + 3000) + 10000));
        dm.sender().set_settings(ss);
        // The result handler is set only for the send_task_multi call and is cleared right after
        // it, so results are printed only while the send runs.
        dm.sender().set_on_result(print_result);
        dm.send_task_multi(program_list(id_pgm, name));
        dm.sender().set_on_result({});
        ok = succeeded(dm.tasks());
    }
    // The core object saves the task list when it ends.
    const size_t total = ids.size() + missing;
    std::printf("done %zu/%zu\n", ok, total);
    // total includes the devices not found, so each of them counts against success. A run with no
    // device at all also exits 3.
    return total > 0 && ok == total ? kExitOk : kExitDevices;
}

// Server mode: the server holds the program (ID is its id there) and carries
// it to the signs; their progress and ends arrive on the push link.
int send_program_server(const TCommandLine& cl, const QStringList& to, int64_t wait_ms) {
    TCliDialog dlg(cl);
    std::unique_ptr<TDM> core;
    if (const int rc = server_login(cl, dlg, core); rc >= 0) return rc;
    TDM& dm = *core;
    TOrgLoad& org = dm.org();
    // With FShow_sub 3 only the devices are loaded; otherwise the groups and then the units are
    // loaded, and both must succeed.
    if (!(org.FShow_sub == 3 ? org.load_data_dev() : org.load_data_group() && org.load_data_unit()))
        return cl.fail(QStringLiteral("the organisation could not be loaded"));
    size_t missing = 0;
    const std::vector<std::string> ids = check_devices(cl, dm.tree(), to, missing);
    size_t ok = 0;
    if (!ids.empty()) {
        TTasks& tasks = dm.tasks();
        // Each entry printed when its state moves on from "sending".
        std::map<std::string, int64_t> shown;
        tasks.set_on_changed([&](int which) {
            const TNodeDoc* cur = tasks.task_cur();
            if (which != 0 || !cur) return;
            for (const auto& p : cur->root().childs)
                for (const auto& e : p->childs) {
                    const json& a = e->attrs;
                    const int64_t state = js_int(a, "state");
                    auto [it, added] = shown.emplace(e->id(), kTaskSending);
                    // Changes other than kind 0 are ignored. An entry is printed only when its
                    // state differs from the last one shown. An entry first seen still sending is
                    // not printed, but one first seen in any other state is printed at once.
                    if (state == it->second || (added && state == kTaskSending)) continue;
                    it->second = state;
                    // The entry's no_dev, ret and state are printed in the same line form as the
                    // LAN and relay results.
                    print_result(TEngineResult{js_str(a, "no_dev"), js_str(a, "ret"), int(state)});
                }
        });
        // The push link up first, so the results come as they happen.
        pump_wait([&] { return dm.push_link() && dm.push_link()->state() == kPushLoggedIn; }, {}, TWaitOptions{20, 5000});
        const std::string id_pgm = cl.argument(0).toStdString();
        // There is no local program store in server mode, so the program's id is also used as its
        // name.
        if (dm.send_task_multi(program_list(id_pgm, id_pgm))) {
            TWaitOptions opt{50, int(wait_ms)};
            // wait_ms here is the --timeout value, which defaults to 60000 in server mode.
            pump_wait([&] { return tasks.task_cur_finish(); }, {}, opt);
        }
        // The change handler is removed before counting, so it no longer touches shown, which is
        // about to go out of scope.
        tasks.set_on_changed({});
        ok = succeeded(tasks);
    }
    const size_t total = ids.size() + missing;
    std::printf("done %zu/%zu\n", ok, total);
    return total > 0 && ok == total ? kExitOk : kExitDevices;
}

}  // namespace

int cmd_send_program(const Args& args) {
    TCommandLine cl("send-program",
                    "ID (--to DEVICE_ID [--to DEVICE_ID...] | --all) --mode lan|serial|relay|server [--data-dir DIR] [options]",
                    "Finds the devices as 'devices' does (the scan fills the device tree; relay\n"
                    "and server: the login gives the tree), sends\n"
                    "the stored program ID to the devices named with --to (or to every device\n"
                    "found, --all) as one task, and prints each result as it arrives,\n"
                    "'<id> <code> <result text>' (1..99 progress, 0 done, -3 device error,\n"
                    "-4 time-out), then 'done <succeeded>/<total>'. A device the scan did not\n"
                    "find counts as not succeeded. The task list is saved in DIR/logs_local/\n"
                    "('task list' reads it). Exit 0 when every device succeeded, 1 bad\n"
                    "arguments, 2 the program cannot be read or the link cannot be opened,\n"
                    "3 some device did not succeed. Server mode: ID is the program's id on the\n"
                    "server, which carries it to the signs; results come by push, and\n"
                    "--timeout is the wait for all of them (default 60000).");
    add_link_options(cl);
    cl.add({QStringLiteral("mode"),
            QStringLiteral("how devices are reached: lan, serial (with --serial), relay (with --relay) or server (with --server)"),
            QStringLiteral("MODE")});
    add_relay_options(cl);
    add_server_options(cl);
    cl.add({QStringLiteral("data-dir"),
            QStringLiteral("the data folder of the program store and the task lists"), QStringLiteral("DIR")});
    cl.add({QStringLiteral("to"), QStringLiteral("a device by its id; repeat for more"), QStringLiteral("DEVICE_ID")});
    cl.add({QStringLiteral("all"), QStringLiteral("every device the scan found")});
    cl.add({QStringLiteral("target"),
            QStringLiteral("where the LAN query goes (default 255.255.255.255); repeat for more addresses"),
            QStringLiteral("IP")});
    cl.add({QStringLiteral("wait"), QStringLiteral("how long the scan collects answers (default 3000)"),
            QStringLiteral("MS")});
    cl.add({QStringLiteral("timeout"), QStringLiteral("wait for each reply, from 20 (default 3000)"),
            QStringLiteral("MS")});
    cl.add_argument("id", "the program's id, as 'program list' prints it");
    if (const int rc = cl.parse(args); rc >= 0) return rc;
    if (!cl.is_set("mode")) return cl.usage_error(QStringLiteral("--mode is missing"));
    const QString mode = cl.value("mode");
    const bool server = mode == QLatin1String("server");
    // Any mode other than the four names is a usage error.
    if (mode != QLatin1String("lan") && mode != QLatin1String("serial") && mode != QLatin1String("relay") && !server)
        return cl.usage_error(QStringLiteral("--mode: lan, serial, relay or server, not '%1'").arg(mode));
    if (const int rc = check_server_options(cl, server); rc >= 0) return rc;
    if (const int rc = check_mode_options(cl, mode); rc >= 0) return rc;
    const bool serial = mode == QLatin1String("serial");
    // For lan and serial, --serial must be given exactly when the mode is serial.
    if (mode != QLatin1String("relay") && !server && serial != cl.is_set("serial"))
        return cl.usage_error(serial ? QStringLiteral("--mode serial needs --serial")
                                     : QStringLiteral("--serial does not go with --mode lan"));
    LinkOptions o;
    int64_t wait_ms = 0, timeout = 0;
    // --timeout is at least 20 ms, and its default depends on the mode: 60000 for server, 3000
    // otherwise.
    if (!read_link_options(cl, o) || !cl.number("wait", 0, 600000, 3000, wait_ms) ||
        !cl.number("timeout", 20, 600000, server ? 60000 : 3000, timeout))
        return kExitUsage;
    // The targets are checked in every mode, even though only the LAN scan uses them.
    const QStringList targets = cl.is_set("target") ? cl.values("target") : QStringList{QStringLiteral("255.255.255.255")};
    for (const QString& t : targets)
        if (!is_ipv4(t)) return cl.usage_error(QStringLiteral("--target: not an IPv4 address: %1").arg(t));
    const QStringList to = cl.values("to");
    // Exactly one of --to and --all must be given; giving both, or neither, is a usage error.
    if (to.isEmpty() == !cl.is_set("all")) return cl.usage_error(QStringLiteral("give either --to or --all"));
    for (const QString& id : to)
        if (id.isEmpty() || id.contains(QLatin1Char(',')))
            return cl.usage_error(QStringLiteral("--to: not a device id: '%1'").arg(id));

    if (mode == QLatin1String("relay")) return send_program_relay(cl, to, wait_ms, timeout);
    // In server mode the --timeout value becomes the total wait for all results.
    if (server) return send_program_server(cl, to, timeout);

    const QString data_dir = resolve_data_dir(cl.value("data-dir"));
    TCliDialog dlg(cl);
    TLanguage lang;
    TProgramStore store(data_dir, &lang, &dlg, nullptr);
    std::string name;
    const std::string id_pgm = stored_program(cl, store, name);
    if (id_pgm.empty()) return kExitFailed;

    const TTreeMode tree_mode = serial ? TTreeMode::serial : TTreeMode::lan;
    TOrgTree tree(&lang, &dlg, tree_mode);
    // "tlv" selects protocol 1 and anything else selects 0; the same value is given to the tree
    // and to the sender settings.
    tree.set_protocol(o.protocol == "tlv" ? 1 : 0);
    tree.build_tree_all_device();
    TTasks tasks(&lang, &tree, tree_mode);
    const QString logs = data_dir + QStringLiteral("/logs_local");
    // Task ids go on from the saved lists, so ids of this data folder stay apart.
    continue_task_ids(tasks, logs);

    TSendSettings ss;
    ss.mode = tree_mode;
    ss.protocol = o.protocol == "tlv" ? 1 : 0;
    TTaskSender sender(tasks, tree, store, lang, dlg, ss);
    TTransSetup setup;
    // The sender is attached before the link opens and detached before the link is freed.
    sender.attach(&setup);
    TTransConfig cfg = link_config(o);
    for (const QString& t : targets) cfg.scan_targets.push_back(t.toStdString());
    cfg.time_out_ms = uint32_t(timeout);
    // The same halving and clamp as in send: --timeout 3000 gives a sweep of 1500 ms.
    cfg.sweep_ms = uint32_t(std::clamp<long>(long(timeout / 2), 10, 3000));
    if (!open_link(cl, setup, cfg, o)) return kExitFailed;
    // The scan runs before check_devices, so the devices that answered are in the tree when --to
    // is matched against it.
    scan_into_tree(setup, targets, int(wait_ms));

    size_t missing = 0;
    const std::vector<std::string> ids = check_devices(cl, tree, to, missing);
    size_t ok = 0;
    const size_t total = ids.size() + missing;
    if (!ids.empty()) {
        sender.tree_changed();
        sender.set_on_result(print_result);
        if (sender.send_task_multi(program_list(id_pgm, name))) {
            // Every device ends with a result by itself; the limit only guards a hang.
            TWaitOptions opt{50, int(std::min<int64_t>(600000, 40 * (timeout + 3000) + 10000))};
            pump_wait([&] { return tasks.task_cur_finish(); }, {}, opt);
        }
        sender.set_on_result({});
        ok = succeeded(tasks);
    }
    sender.attach(nullptr);
    setup.free_trans();
    QString err;
    // The task list is saved with the current date. A failed save only produces a warning and does
    // not change the exit code.
    if (!tasks.save_task_list(logs, QDate::currentDate(), &err)) cl.warn(QStringLiteral("task list not saved: ") + err);
    std::printf("done %zu/%zu\n", ok, total);
    return total > 0 && ok == total ? kExitOk : kExitDevices;
}

}  // namespace sd::cli
