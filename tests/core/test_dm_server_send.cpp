// Server-mode sendings of the core object against a loopback web API that
// answers each request as the case says: what is recorded, what is shown,
// and pushes that come before the reply naming their task.

#include "core/dm/dm.h"

#include "base/dialog.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "server/web/interface_web.h"
#include "tests/server/loopback_http.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sd;

namespace {

// Runs the core object in server mode against a loopback HTTP server whose handler takes one
// scripted reply per request, keeps the part of each request body before the first '&', and can
// feed a push text into the object's websocket handler before it answers. That lets pushes arrive
// while a send call is still waiting for its reply. Each test builds a fresh SendFixture holding
// one unit, one group and two checked devices. It then checks the return value, the last dialog
// shown, the request paths, and the states recorded in the task list and in the current task.
const std::string kLight = R"({"cmd":{"light":{"type":0,"value_fix":7}}})";
// One program child of type 1 with id "p1"; the program tests expect it back as the parent's
// "id_pgm".
const json kPgms = {{"childs", json::array({{{"type", 1}, {"id", "p1"}, {"name", "欢迎"}}})}};

struct SendFixture {
    QTemporaryDir dir;
    TRecordingDialog dlg;
    std::unique_ptr<TDM> dm;
    // Reply bodies in order; a push text to hand over before a reply, if any.
    std::vector<std::pair<std::string, std::string>> replies;
    std::vector<std::string> paths;
    // The structured binding below copies the front pair, so erasing it afterwards leaves reply
    // and push valid; once the script is used up, every further request gets "{}".
    sd::test::TLoopbackHttp http{[this](const sd::test::TSeenRequest& req) {
        const QByteArray body = req.body;
        paths.push_back(body.left(body.indexOf('&')).toStdString());
        if (replies.empty()) return sd::test::http_answer("{}");
        auto [reply, push] = replies.front();
        replies.erase(replies.begin());
        // Handing the push over here, before the reply is returned, makes it reach the object
        // while the send call is still in progress.
        if (!push.empty()) dm->deal_data_rev_ws(push);
        return sd::test::http_answer(QByteArray::fromStdString(reply));
    }};

    SendFixture() {
        TDMOptions o;
        o.data_dir = dir.path();
        o.dialog = &dlg;
        dm = std::make_unique<TDM>(o);
        dm->set_mode(kTransServer, 1);
        dm->web().set_url(http.url(QStringLiteral("/trans_https")));
        TOrgTree& tree = dm->tree();
        TNode* u = tree.add_node(&tree.root(), {{"type", 0}, {"id", "1"}});
        TNode* g = tree.add_node(u, {{"type", 1}, {"id", "1"}, {"id_unit", "1"}});
        for (const char* no : {"9000000001", "9000000002"})
            tree.add_node(g, {{"type", 2}, {"id", no}, {"no_dev", no}, {"name", no}});
        // With both devices checked, each send records one child per device, named "<parent
        // id>_<no_dev>".
        tree.set_ids_dev_checked_text("9000000001,9000000002");
    }
    // Takes the first parent in the task list, which the tests treat as the newest; the list must
    // not be empty.
    std::string newest() const { return dm->tasks().task_list().root().childs.front()->id(); }
    // Dereferences the find result, so the id must already be recorded.
    int64_t state(const std::string& id) const { return js_int(dm->tasks().task_list().find(id)->attrs, "state"); }
    // Gives "kind:text" for the last dialog, or an empty string when no dialog was shown.
    QString box() const { return dlg.calls.empty() ? QString() : dlg.calls.back().kind + ":" + dlg.calls.back().text; }
};

}  // namespace

TEST(DmServerSend, CommandReplies) {
    struct Case {
        const char* what;
        std::string reply;
        bool ok;
        const char* box;  // "" = none
    } cases[] = {
        {"accepted", R"({"status":1,"data":{"sno":"55"}})", true, ""},
        {"refused", R"({"status":0,"msg":"设备不属于你"})", false, "error:设备不属于你"},
        {"accepted without a number", R"({"status":1,"data":{}})", false, "error:提交指令失败!"},
        {"not JSON", "<html>", false, "error:提交指令失败!"},
    };
    // A new fixture per case keeps dialogs, paths and tasks from carrying over between cases.
    for (const Case& c : cases) {
        SendFixture f;
        f.replies = {{c.reply, ""}};
        EXPECT_EQ(f.dm->send_task("light", kLight, 0, "7"), c.ok) << c.what;
        EXPECT_EQ(f.box(), c.box[0] ? QString::fromUtf8(c.box) : QString()) << c.what;
        ASSERT_EQ(f.paths.size(), 1u) << c.what;
        // The path sits URL-encoded in the body, with "%2f" for each slash.
        EXPECT_EQ(f.paths[0], "url=cmd%2fsend%2f") << c.what;
        const std::string id = f.newest();
        // The parent takes the returned sno as its id only when the send succeeds.
        EXPECT_EQ(id == "55", c.ok) << c.what;
        EXPECT_EQ(f.state(id + "_9000000001"), c.ok ? kTaskSending : kTaskFailed) << c.what;
        EXPECT_EQ(f.state(id + "_9000000002"), c.ok ? kTaskSending : kTaskFailed) << c.what;
    }
}

TEST(DmServerSend, ProgramReplies) {
    const std::string made = R"({"status":1,"extend_data":[
        {"sno":"60","program_name":"欢迎","etime":0,"sproh_key":"p1","device":"9000000001","title":"门口"},
        {"sno":"60","program_name":"欢迎","etime":0,"sproh_key":"p1","device":"9000000002","title":"后门"}]})";
    struct Case {
        const char* what;
        std::vector<std::string> replies;
        std::vector<bool> answers;
        bool ok;
        const char* box;
        size_t tasks;  // parents recorded
    } cases[] = {
        {"accepted", {made}, {}, true, "", 1},
        {"asked and sent anyway", {R"({"status":-9,"msg":"部分设备离线, 继续?"})", made}, {true}, true,
         "ask:部分设备离线, 继续?", 1},
        {"asked and not sent", {R"({"status":-9,"msg":"继续?"})"}, {false}, false, "ask:继续?", 0},
        {"refused", {R"({"status":2,"msg":"节目不存在"})"}, {}, false, "error:节目不存在", 1},
        {"accepted with nothing made", {R"({"status":1,"extend_data":[]})"}, {}, false,
         "error:发送节目失败 返回数据异常!", 1},
        {"no reply", {"oops"}, {}, false, "error:发送节目失败 请检查网络或稍后发送", 1},
    };
    // In the "asked" cases, the first reply's status -9 brings up an ask dialog. An answer of true
    // makes a second request that uses up the second reply. An answer of false records no parent.
    for (const Case& c : cases) {
        SendFixture f;
        for (const auto& r : c.replies) f.replies.push_back({r, ""});
        f.dlg.answers = c.answers;
        EXPECT_EQ(f.dm->send_task_multi(kPgms), c.ok) << c.what;
        EXPECT_EQ(f.box(), c.box[0] ? QString::fromUtf8(c.box) : QString()) << c.what;
        // Each scripted reply must be requested exactly once.
        EXPECT_EQ(f.paths.size(), c.replies.size()) << c.what;
        EXPECT_EQ(f.dm->tasks().task_list().root().childs.size(), c.tasks) << c.what;
        // Skips the task checks when no parent is recorded, because newest() would read an empty
        // list.
        if (!c.tasks) continue;
        const std::string id = f.newest();
        EXPECT_EQ(js_str(f.dm->tasks().task_list().find(id)->attrs, "id_pgm"), "p1") << c.what;
        EXPECT_EQ(f.state(id + "_9000000002"), c.ok ? kTaskSending : kTaskFailed) << c.what;
    }
}

// With no checked devices, both calls fail before any request, record nothing, and show a warning.
TEST(DmServerSend, NothingCheckedSendsNothing) {
    SendFixture f;
    f.dm->tree().set_ids_dev_checked_text("");
    EXPECT_FALSE(f.dm->send_task("light", kLight, 0, "7"));
    EXPECT_FALSE(f.dm->send_task_multi(kPgms));
    EXPECT_TRUE(f.paths.empty());
    EXPECT_TRUE(f.dm->tasks().task_list().root().childs.empty());
    EXPECT_EQ(f.box(), QString::fromUtf8("warning:请先选择设备"));
}

TEST(DmServerSend, PushesBeforeTheReplyReachTheirTasks) {
    SendFixture f;
    f.replies = {{R"({"status":1,"data":{"sno":"55"}})",
                  R"({"cmd":"operate","msg":{"ids_dev":"9000000001","sno":"55","status":3}})"}};
    ASSERT_TRUE(f.dm->send_task("light", kLight, 0, "7"));
    // The push carries sno 55 and is handled before the reply creates task 55, yet it still
    // reaches the child for device 1. The other device stays sending.
    EXPECT_EQ(f.state("55_9000000001"), kTaskOk);
    EXPECT_EQ(f.state("55_9000000002"), kTaskSending);
    // The same state shows up in the current task, not only in the task list.
    EXPECT_EQ(js_int(f.dm->tasks().task_cur()->find("55_9000000001")->attrs, "state"), kTaskOk);

    f.replies = {{R"({"status":1,"extend_data":[
        {"sno":"60","program_name":"p","etime":0,"sproh_key":"p1","device":"9000000002","title":"b"}]})",
                  R"({"cmd":"adSendProgress","msg":{"ids_dev":"9000000002","sno":"60","progress":40}})"}};
    ASSERT_TRUE(f.dm->send_task_multi(kPgms));
    // A progress push of 40 is stored directly as the child's state.
    EXPECT_EQ(f.state("60_9000000002"), 40);
    // After the sending a push of an unknown task is dropped again.
    f.dm->deal_data_rev_ws(R"({"cmd":"operate","msg":{"ids_dev":"9000000002","sno":"61","status":3}})");
    EXPECT_EQ(f.dm->tasks().task_list().find("61_9000000002"), nullptr);
}

// Polls the unfinished tasks through the record-info path and applies each device status in the
// reply to the matching child.
TEST(DmServerSend, UnfinishedTasksAskedAgain) {
    SendFixture f;
    f.replies = {{R"({"status":1,"data":{"sno":"55"}})", ""}};
    ASSERT_TRUE(f.dm->send_task("light", kLight, 0, "7"));
    f.replies = {{R"({"status":1,"data":[{"sno":"55","device":"9000000002","status":4},
                                         {"sno":"99","device":"9000000002","status":3}]})", ""}};
    // Returns false even though the reply changes a recorded child.
    EXPECT_FALSE(f.dm->update_list_task());
    ASSERT_EQ(f.paths.size(), 2u);
    EXPECT_EQ(f.paths[1], "url=cmd%2frecordinfo%2f");
    // The entry with status 4 for sno 55 on device 2 marks that child failed. The sno 99 entry
    // matches no recorded task, and device 1, which is absent from the reply, stays sending.
    EXPECT_EQ(f.state("55_9000000002"), kTaskFailed);
    EXPECT_EQ(f.state("55_9000000001"), kTaskSending);
    EXPECT_EQ(js_int(f.dm->tasks().task_cur()->find("55_9000000002")->attrs, "state"), kTaskFailed);
}
