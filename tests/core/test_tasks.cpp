/*
 * Exercises TTasks, which builds sending tasks over the devices checked in an organisation tree
 * and tracks each device entry's state as replies arrive. It also writes successful results back
 * into the tree, and saves and reloads its task list per day. A task is a parent node with one
 * child per device, and the child ids take the form task_device. Each task sits in the
 * current-task document and, as a separate copy, at the head of the task list. Every test builds
 * its own TaskFixture, so the id counter starts at 1.
 */
#include "core/tasks/tasks.h"

#include "base/textfile.h"
#include "core/tree/org_tree.h"
#include "tests/core/lang_fixture.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sd;

namespace {

// Dereferences the parse result without a check, so it serves only for literals known to parse.
json parse(const std::string& text) { return *js_parse(text); }

// A tree with three devices in one group, and tasks over it.
struct TaskFixture {
    // The shipped Chinese file, so every expected text in these tests is Chinese.
    std::unique_ptr<TLanguage> lang = sdtest::shipped_language("chinese.xml");
    // tasks holds a pointer to tree, so tree is declared first; members are destroyed in reverse
    // order, which means tree outlives tasks.
    TOrgTree tree{lang.get(), nullptr, TTreeMode::lan};
    TTasks tasks{lang.get(), &tree, TTreeMode::lan};
    // Records every value the change callback receives.
    std::vector<int> changes;
    // Builds a unit, a group under it and three devices, each 64x32 with 3 programs and colour 1;
    // the settings test compares against these starting values.
    TaskFixture() {
        TNode* u = tree.add_node(&tree.root(), {{"type", 0}, {"id", "1"}});
        TNode* g = tree.add_node(u, {{"type", 1}, {"id", "1"}, {"id_unit", "1"}});
        for (const char* no : {"AB00000001", "AB00000002", "AB00000003"})
            tree.add_node(g, {{"type", 2}, {"id", no}, {"no_dev", no}, {"name", std::string("dev ") + no},
                              {"w", 64}, {"h", 32}, {"count_pgm", 3}, {"color", 1}});
        // The callback captures this, so a TaskFixture must not be copied or moved once built.
        tasks.set_on_changed([this](int w) { changes.push_back(w); });
    }
    // Both helpers dereference the find result unchecked, so an unknown id crashes instead of
    // failing the test.
    const json& cur(const std::string& id) { return tasks.task_cur()->find(id)->attrs; }
    const json& listed(const std::string& id) { return tasks.task_list().find(id)->attrs; }
};

}  // namespace

// Server statuses 0 and 4 both map to failed (-3), 5 maps to abandoned (-8), -1 maps to timed out
// (-4), and unknown statuses such as 6 and 7 map to 255.
TEST(Tasks, ServerStatusToState) {
    const std::pair<int64_t, int64_t> cases[] = {{0, -3}, {1, -2}, {2, -1}, {3, 0}, {4, -3},
                                                 {5, -8}, {6, 255}, {7, 255}, {-1, -4}};
    for (auto [status, state] : cases) EXPECT_EQ(task_state_web_to_local(status), state) << status;
}

// deal_ret_json returns 0 for an ack, -3 for the busy ack with an errCode or for an err key, and
// -2 for anything else, leaving ret untouched. A successful ack yields the dumped value of its
// first key, or empty when it is cmd ok or empty. The failed ack keeps the whole ack object, and
// err sets ret to the literal text err.
TEST(Tasks, LocalReplies) {
    struct Case { const char* text; int code; const char* ret; };
    const Case cases[] = {
        {R"({"ack":{"cmd":"ok"}})", 0, ""},
        {R"({"ack":{"cmd":"busy","errCode":3}})", -3, R"({"cmd":"busy","errCode":3})"},
        {R"({"ack":{"imsi":"46000"}})", 0, R"("46000")"},
        {R"({"ack":{"param_dev":{"width":64},"x":1}})", 0, R"({"width":64})"},
        {R"({"ack":{}})", 0, ""},
        {R"({"ack":"ok"})", 0, R"("ok")"},
        {R"({"err":"timeout"})", -3, "err"},
        {R"({"other":1})", -2, "unchanged"},
        {R"([1,2])", -2, "unchanged"},
        {"not json", -2, "unchanged"},
    };
    for (const Case& c : cases) {
        // ret starts non-empty so the rejected rows prove it is left alone.
        std::string ret = "unchanged";
        EXPECT_EQ(deal_ret_json(c.text, ret), c.code) << c.text;
        EXPECT_EQ(ret, c.ret) << c.text;
    }
}

// The command takes id 1 and the two programs take 2 and 3; the type 0 group row in the program
// list gets no task and uses no id.
TEST(Tasks, CommandsAndProgramsShareTheCounter) {
    TaskFixture f;
    f.tree.set_ids_dev_checked_text("AB00000001,ZZ00000009,AB00000003");
    const std::string id = f.tasks.next_task_id();
    // type_ex 0 gives the Set form of the name, and the shown params text is appended after it.
    TNode* parent = f.tasks.build_task_send("param_dev", R"({"cmd":{"param_dev":{"width":128,"height":64}}})", 0,
                                            "128x64", id);
    EXPECT_EQ(id, "1");
    ASSERT_EQ(parent->childs.size(), 2u);  // the unknown number gets no entry
    EXPECT_EQ(js_str(parent->attrs, "name"), "设置屏参128x64");
    EXPECT_EQ(js_int(parent->attrs, "type_task"), 4);
    // The parent stores the inner param_dev object as params, while the list keeps the text that
    // was shown.
    EXPECT_EQ(js_str(parent->attrs, "params"), R"({"width":128,"height":64})");
    EXPECT_EQ(js_str(f.listed("1"), "params"), "128x64");  // the list keeps what was shown
    const json& e = f.cur("1_AB00000003");
    EXPECT_EQ(js_str(e, "name"), "dev AB00000003");
    // New entries start at -1, sending.
    EXPECT_EQ(js_int(e, "state"), -1);
    EXPECT_EQ(js_str(e, "show_state"), "发送中");

    // A new sending replaces the whole current document.
    f.tree.set_ids_dev_checked_text("AB00000002");
    ASSERT_TRUE(f.tasks.build_task_pgm(parse(R"({"childs":[{"type":1,"id":"p1","name":"早"},{"type":0,"id":"grp"},
                                                           {"type":1,"id":"p2","name":"晚"}]})")));
    EXPECT_EQ(f.tasks.task_cur()->root().childs.size(), 2u);
    EXPECT_EQ(js_str(f.cur("2"), "id_pgm"), "p1");
    EXPECT_EQ(js_str(f.cur("3"), "name"), "晚");
    EXPECT_TRUE(f.tasks.task_cur()->find("3_AB00000002"));
    EXPECT_FALSE(f.tasks.task_cur()->find("1"));  // replaced by the new sending
    // The list runs newest first and holds copies of its own.
    std::vector<std::string> order;
    for (const auto& p : f.tasks.task_list().root().childs) order.push_back(p->id());
    EXPECT_EQ(order, (std::vector<std::string>{"3", "2", "1"}));
    EXPECT_NE(f.tasks.task_list().find("3_AB00000002"), f.tasks.task_cur()->find("3_AB00000002"));
    // A read of the IMSI.
    f.tree.set_ids_dev_checked_text("AB00000001");
    // type_ex 0x81 makes type_task 44 + 128 and gives the IMSI read name.
    TNode* read = f.tasks.build_task_send("imsi", R"({"cmd":{"get":"imsi"}})", 0x81, "", f.tasks.next_task_id());
    EXPECT_EQ(js_int(read->attrs, "type_task"), 44 + 128);
    EXPECT_EQ(js_str(read->attrs, "name"), "获取IMSI");
}

// Each step updates one entry and checks it in both documents. Percentages stay shown as percent,
// a success reply is reduced to its payload and summarised, and a failure shows the errCode text.
// task_finish on a single entry is false only for -2 in these steps. task_cur_finish is true only
// when both entries hold 0, -3 or -4. A reply without the expected key is kept whole in ret and
// show_ret.
TEST(Tasks, StateTransitions) {
    struct Step { const char* id; int64_t state; std::string ret; int64_t expect_state; const char* show_state;
                  const char* expect_ret; const char* show_ret; bool entry_finished; bool cur_finished; };
    // Entries of task 1 (a read of code 44) on two devices.
    const Step steps[] = {
        {"1_AB00000001", 40, "", 40, "40%", "", "", true, false},
        {"1_AB00000001", 0, R"({"imsi":"460001"})", 0, "成功", R"("460001")", "imsi:\"460001\"", true, false},
        {"1_AB00000002", -3, R"({"errCode":66})", -3, "失败", R"({"errCode":66})", "校验码错误", true, true},
        {"1_AB00000002", -4, "", -4, "超时", "", "", true, true},
        {"1_AB00000002", -2, "", -2, "待发送", "", "", false, false},
        {"1_AB00000002", 255, "", 255, "未定义", "", "", true, false},
        {"1_AB00000002", 0, R"({"other":5})", 0, "成功", R"({"other":5})", R"(imsi:{"other":5})", true, true},
    };
    TaskFixture f;
    f.tree.set_ids_dev_checked_text("AB00000001,AB00000002");
    // Empty data with type_ex 0x81 makes a read of code 44 on both devices.
    f.tasks.build_task_send("imsi", "{}", 0x81, "", f.tasks.next_task_id());
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.id) + " " + std::to_string(s.state));
        f.tasks.update_task(s.id, s.state, s.ret);
        // The current document and the list must be updated together, so every step checks both.
        for (const json* e : {&f.cur(s.id), &f.listed(s.id)}) {
            EXPECT_EQ(js_int(*e, "state"), s.expect_state);
            EXPECT_EQ(js_str(*e, "show_state"), s.show_state);
            EXPECT_EQ(js_str(*e, "ret"), s.expect_ret);
            EXPECT_EQ(js_str(*e, "show_ret"), s.show_ret);
        }
        EXPECT_EQ(TTasks::task_finish(*f.tasks.task_cur()->find(s.id)), s.entry_finished);
        EXPECT_EQ(f.tasks.task_cur_finish(), s.cur_finished);
    }
    // A parent update reaches every entry not yet done.
    f.tasks.update_task("1_AB00000002", -1, "");
    f.tasks.update_task("1", -3, "");
    EXPECT_EQ(js_int(f.cur("1_AB00000001"), "state"), 0);
    EXPECT_EQ(js_int(f.cur("1_AB00000002"), "state"), -3);
    EXPECT_TRUE(TTasks::task_finish(*f.tasks.task_cur()->find("1")));
    f.tasks.update_task("unknown_id", 0, "");  // skipped without a trace
}

// drop_task_cur_nofinish marks entries still sending as abandoned (-8), leaving progress values
// and finished entries as they are; an abandoned entry still takes a later reply.
TEST(Tasks, AbandonedEntriesCanStillBeOverwritten) {
    TaskFixture f;
    f.tree.set_ids_dev_checked_text("AB00000001,AB00000002,AB00000003");
    f.tasks.build_task_cmd(2, f.tasks.next_task_id(), 255, "");
    f.tasks.update_task("1_AB00000001", 0, "");
    f.tasks.update_task("1_AB00000002", 50, "");
    f.tasks.drop_task_cur_nofinish();
    EXPECT_EQ(js_int(f.cur("1_AB00000001"), "state"), 0);
    EXPECT_EQ(js_int(f.cur("1_AB00000002"), "state"), 50);  // progressing entries are not abandoned
    EXPECT_EQ(js_int(f.cur("1_AB00000003"), "state"), -8);
    EXPECT_EQ(js_str(f.cur("1_AB00000003"), "show_state"), "放弃");
    // With entry 2 at 50 and entry 3 abandoned, the task does not count as finished.
    EXPECT_FALSE(f.tasks.task_cur_finish());
    f.tasks.update_task("1_AB00000003", 0, "");
    EXPECT_EQ(js_int(f.cur("1_AB00000003"), "state"), 0);
    // A failed send marks every entry of its parent in both documents.
    f.tasks.fail_task("1");
    EXPECT_EQ(js_int(f.cur("1_AB00000001"), "state"), -3);
    // Checked in the list as well, since fail_task reaches both documents.
    EXPECT_EQ(js_int(f.listed("1_AB00000003"), "state"), -3);
}

// Tree attributes change only on state 0. A successful setting copies the sent values, sets
// count_pgm to 0 and fills show_color. A read copies the reply's values and keeps count_pgm. A
// delete-all clears count_pgm. A failure, a timeout or a progress value leaves the fixture's 64,
// 32 and 3.
TEST(Tasks, SettingsUpdateTheDeviceOnlyWhenTheySucceed) {
    struct Case { const char* key; int type_ex; const char* data; int64_t state; std::string ret;
                  int64_t w; int64_t h; int64_t count_pgm; const char* show_color; };
    const Case cases[] = {
        // Screen parameters without data in the reply: the sent ones count.
        {"param_dev", 0, R"({"cmd":{"param_dev":{"width":128,"height":16,"polar_data":0,"type_color":2,"gray":1}}})", 0, "",
         128, 16, 0, "双基色4级"},
        {"param_dev", 0, R"({"cmd":{"param_dev":{"width":128,"height":16}}})", -3, R"({"errCode":69})", 64, 32, 3, ""},
        // A read brings the device's own values and keeps its programs.
        {"param_dev", 0x80, "{}", 0, R"({"param_dev":{"width":256,"height":8}})", 256, 8, 3, ""},
        {"delete", 0, R"({"cmd":{"delete":{"del_all":1}}})", 0, "", 64, 32, 0, ""},
        {"delete", 0, R"({"cmd":{"delete":{"del_all":1}}})", -4, "", 64, 32, 3, ""},
        {"delete", 0, R"({"cmd":{"delete":{"del_all":1}}})", 30, "", 64, 32, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.state));
        // A fresh fixture per row, so each row starts from the same device values.
        TaskFixture f;
        f.tree.set_ids_dev_checked_text("AB00000001");
        f.tasks.build_task_send(c.key, c.data, c.type_ex, "", f.tasks.next_task_id());
        f.tasks.update_task("1_AB00000001", c.state, c.ret);
        const json& dev = f.tree.get_dev_by_id("AB00000001")->attrs;
        EXPECT_EQ(js_int(dev, "w"), c.w);
        EXPECT_EQ(js_int(dev, "h"), c.h);
        EXPECT_EQ(js_int(dev, "count_pgm"), c.count_pgm);
        EXPECT_EQ(js_str(dev, "show_color"), c.show_color);
    }
}

// on_deal_ret takes raw engine replies. sno selects the task whether it is a number or a string,
// the ack becomes ret, and a non-zero code argument becomes the state. Text that does not parse is
// ignored. bOnline ends up 1 for the device that answered and 0 for the one that timed out.
TEST(Tasks, EngineResults) {
    TaskFixture f;
    f.tree.set_ids_dev_checked_text("AB00000001,AB00000002");
    f.tasks.build_task_cmd(2, f.tasks.next_task_id(), 255, "");
    f.tasks.on_deal_ret("AB00000001", R"({"sno":1,"id_dev":"AB00000001","ack":{"cmd":"ok"}})", 0);
    f.tasks.on_deal_ret("AB00000002", R"({"sno":"1","id_dev":"AB00000002"})", -4);
    f.tasks.on_deal_ret("AB00000002", "garbage", 0);
    EXPECT_EQ(js_int(f.cur("1_AB00000001"), "state"), 0);
    EXPECT_EQ(js_str(f.cur("1_AB00000001"), "ret"), R"({"cmd":"ok"})");
    EXPECT_EQ(js_int(f.cur("1_AB00000002"), "state"), -4);
    EXPECT_EQ(js_int(f.tree.get_dev_by_id("AB00000001")->attrs, "bOnline"), 1);
    EXPECT_EQ(js_int(f.tree.get_dev_by_id("AB00000002")->attrs, "bOnline"), 0);
    // A device-information reply has no device id.
    f.tasks.on_deal_ret("", R"({"id_dev":"CD00000001","param":"127.0.0.7"})", 0);
    // Such a reply adds the device it names to the tree.
    EXPECT_TRUE(f.tree.get_dev_by_id("CD00000001"));
}

// get_ret calls the given pump until the entry finishes or the pump returns false, and returns
// empty at once when nothing was sent. Here the reply lands on the second pump, and the result is
// the payload under the read key.
TEST(Tasks, WaitingForTheResult) {
    TaskFixture f;
    EXPECT_EQ(f.tasks.get_ret(nullptr), "");  // nothing sent yet
    f.tree.set_ids_dev_checked_text("AB00000001");
    f.tasks.build_task_send("light", "{}", 0x80, "", f.tasks.next_task_id());
    int pumps = 0;
    const std::string ret = f.tasks.get_ret([&] {
        if (++pumps == 2) f.tasks.update_task("1_AB00000001", 0, R"({"light":{"type":0,"value_fix":9}})");
        return true;
    });
    EXPECT_EQ(ret, R"({"type":0,"value_fix":9})");
    EXPECT_EQ(js_str(f.cur("1_AB00000001"), "show_ret"), "固定亮度:9");
    // The window closing ends the wait.
    f.tasks.build_task_send("light", "{}", 0x80, "", f.tasks.next_task_id());
    EXPECT_EQ(f.tasks.get_ret([] { return false; }), "");
}

// build_task_pgm_svr needs a non-empty extend_data. Rows sharing an sno become one task with one
// entry per device, title names the entry, and sproh_key becomes id_pgm. etime 0 shows as the
// start of the epoch in ts.
TEST(Tasks, ServerProgramTasks) {
    TaskFixture f;
    EXPECT_FALSE(f.tasks.build_task_pgm_svr(parse(R"({"status":1})")));
    EXPECT_FALSE(f.tasks.build_task_pgm_svr(parse(R"({"status":2,"extend_data":[]})")));
    ASSERT_TRUE(f.tasks.build_task_pgm_svr(parse(R"({"status":1,"extend_data":[
        {"sno":"900","device":"AB00000001","title":"门口","program_name":"p","etime":0,"sproh_key":"k1"},
        {"sno":"900","device":"AB00000002","title":"大厅","program_name":"p","etime":0,"sproh_key":"k1"},
        {"sno":"901","device":"AB00000001","title":"门口","program_name":"q","etime":0,"sproh_key":"k2"}]})")));
    EXPECT_EQ(f.tasks.task_cur()->find("900")->childs.size(), 2u);
    EXPECT_EQ(js_str(f.cur("900_AB00000002"), "name"), "大厅");
    EXPECT_EQ(js_str(f.cur("901"), "id_pgm"), "k2");
    EXPECT_EQ(js_str(f.cur("900"), "ts"), "1970-01-01 00:00:00");
}

// A second TTasks with the English language on the fixture's tree gives English names and results,
// with the shown params text appended after the command name as given.
TEST(Tasks, TextsFollowTheLanguage) {
    TaskFixture f;
    auto en = sdtest::shipped_language("english.xml");
    ASSERT_TRUE(en);
    TTasks tasks(en.get(), &f.tree, TTreeMode::lan);
    f.tree.set_ids_dev_checked_text("AB00000001");
    tasks.build_task_send("light", "{}", 0x80, " now", tasks.next_task_id());
    tasks.update_task("1_AB00000001", 0, R"({"light":{"type":0,"value_fix":9}})");
    const json& e = tasks.task_list().find("1_AB00000001")->attrs;
    EXPECT_EQ(js_str(tasks.task_list().find("1")->attrs, "name"), "Get Brightness now");
    EXPECT_EQ(js_str(e, "show_ret"), "Fixed brightness:9");
    EXPECT_EQ(js_str(e, "show_state"), "Succeeded");
}

// Saves the list into a file named for the day, merged with an earlier run's file, and reads it
// back. The file starts with a UTF-16LE byte order mark. Secret values from raw replies are left
// out, and only the masked shown text remains. A second save of the same list adds nothing.
TEST(Tasks, TaskListSavedWithoutSecretsAndReadBack) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("logs_local");
    const QDate day(2026, 12, 14);
    const QString file = folder + "/2026-12-14.txt";
    {
        // An earlier run of the same day.
        TaskFixture f;
        f.tree.set_ids_dev_checked_text("AB00000001");
        f.tasks.build_task_send("timing", "{}", 0, "", f.tasks.next_task_id());
        // save_task_list reports success as its result; the error text argument is optional.
        ASSERT_TRUE(f.tasks.save_task_list(folder, day));
    }
    TaskFixture f;
    f.tree.set_ids_dev_checked_text("AB00000001,AB00000002");
    f.tasks.build_task_send("param_wifi", "{}", 0x80, "pwd=hunter2", f.tasks.next_task_id());
    f.tasks.update_task("1_AB00000001", 0, R"({"param_wifi":{"type":1,"user":"net","pwd":"hunter2","token":7}})");
    f.tasks.build_task_send("timing", "{}", 0, "", f.tasks.next_task_id());
    f.tasks.task_list().find("1")->attrs["ts"] = "2026-12-14 10:00:00";  // not the earlier run's task 1
    QString err;
    ASSERT_TRUE(f.tasks.save_task_list(folder, day, &err)) << err.toStdString();
    ASSERT_TRUE(f.tasks.save_task_list(folder, day, &err));  // saving twice adds nothing

    const QByteArray raw = [&] { QFile q(file); q.open(QIODevice::ReadOnly); return q.readAll(); }();
    // FF FE is the UTF-16 little-endian byte order mark.
    EXPECT_EQ(raw.left(2), QByteArray("\xFF\xFE", 2));
    const QString text = *read_text_file(file);
    EXPECT_FALSE(text.contains("hunter2"));
    // Neither the reply's password nor its extra token value reaches the file.
    EXPECT_FALSE(text.contains(":7"));
    EXPECT_TRUE(text.contains("******"));  // the shown text was masked already

    TTasks back(f.lang.get(), &f.tree, TTreeMode::lan);
    ASSERT_TRUE(back.load_task_list(file, &err)) << err.toStdString();
    std::vector<std::string> order;
    for (const auto& p : back.task_list().root().childs) order.push_back(p->id());
    // Newest first: this run's 2 and 1, then the earlier run's 1, so the list can hold two tasks
    // with the same id.
    EXPECT_EQ(order, (std::vector<std::string>{"2", "1", "1"}));
    // The newest task 1 keeps the id; the counter moves past every id read.
    EXPECT_EQ(back.task_list().find("1"), back.task_list().root().childs[1].get());
    EXPECT_EQ(js_str(back.task_list().find("1_AB00000001")->attrs, "show_state"), "成功");
    // Entries read from the file hang under the newest task 1, not under the earlier one.
    EXPECT_EQ(back.task_list().find("1_AB00000002")->parent, back.task_list().root().childs[1].get());
    // The highest id read is 2, so the next id is 3.
    EXPECT_EQ(back.next_task_id(), "3");
}

// An earlier day file that does not parse is renamed aside with a .bad- suffix and its bytes
// unchanged, and a new file takes its place; load_task_list then fails on the aside copy and on a
// missing file.
TEST(Tasks, UnreadableEarlierFileIsKeptAside) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("logs_local");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/2026-01-02.txt";
    ASSERT_TRUE(write_file_atomic(file, "{broken"));
    TaskFixture f;
    f.tree.set_ids_dev_checked_text("AB00000001");
    f.tasks.build_task_send("timing", "{}", 0, "", f.tasks.next_task_id());
    ASSERT_TRUE(f.tasks.save_task_list(folder, QDate(2026, 1, 2)));
    const QStringList aside = QDir(folder).entryList({"2026-01-02.txt.bad-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile q(folder + "/" + aside[0]);
    ASSERT_TRUE(q.open(QIODevice::ReadOnly));
    EXPECT_EQ(q.readAll(), "{broken");
    // Loading needs neither a language nor a tree.
    TTasks back(nullptr, nullptr, TTreeMode::lan);
    EXPECT_TRUE(back.load_task_list(file));
    EXPECT_FALSE(back.load_task_list(folder + "/" + aside[0]));
    EXPECT_FALSE(back.load_task_list(folder + "/missing.txt"));
}

// get_task_unfinish returns the sno and device of each unfinished entry, split into program tasks
// and command tasks. update_list_task_ex applies server status rows to the list and returns how
// many matched. It skips an unknown sno, an unknown device and a row without a device.
TEST(Tasks, UnfinishedEntriesAskedAgain) {
    TaskFixture f;
    f.tree.set_ids_dev_checked_text("AB00000001,AB00000002");
    // An explicit id, 700, instead of one from the counter.
    f.tasks.build_task_cmd(2, "700", 255, "");
    ASSERT_TRUE(f.tasks.build_task_pgm_svr(parse(R"({"status":1,"extend_data":[
        {"sno":"900","device":"AB00000001","program_name":"p","sproh_key":"k1"}]})")));
    // Only device 2's entry of task 700 finishes, leaving one unfinished entry in each task.
    f.tasks.update_task("700_AB00000002", 0, "");
    f.tasks.update_task("700_AB00000002", 0, "");
    const auto [pgms, cmds] = f.tasks.get_task_unfinish();
    EXPECT_EQ(js_dump(pgms), R"([{"sno":"900","no_dev":"AB00000001"}])");
    EXPECT_EQ(js_dump(cmds), R"([{"sno":"700","no_dev":"AB00000001"}])");
    EXPECT_EQ(f.tasks.update_list_task_ex(parse(R"({"data":[{"sno":"700","device":"AB00000001","status":5},
        {"sno":"900","device":"AB00000001","status":7},{"sno":"1","device":"x","status":3},{"sno":"700","status":3}]})")), 2);
    // Status 5 maps to abandoned (-8), and status 7 maps to 255, shown as undefined.
    EXPECT_EQ(js_int(f.listed("700_AB00000001"), "state"), -8);
    EXPECT_EQ(js_str(f.listed("900_AB00000001"), "show_state"), "未定义");
    // A body that is not an object with data matches nothing.
    EXPECT_EQ(f.tasks.update_list_task_ex(parse("[]")), 0);
}
