// The web API of signdesk-server driven by the program's web client: login
// against the users table, a wrong password refused, an expired token
// renewed once and the request repeated, log-out, the configuration, device
// online lists and program groups with awkward names; raw form requests
// where the client would hide the fault.

#include "tests/support/server_process.h"

#include "base/codepage.h"
#include "base/md5.h"
#include "server/web/interface_web.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using sd::json;
using sdtest::demo_password;
using sdtest::ServerDbTest;
using sdtest::ServerProcess;
using ServerWebDb = ServerDbTest;

// One form request as the proxy endpoint receives it; the reply parsed.
json raw_form(int port, const sd::TFormFields& fields) {
    // Posts the fields form-encoded to the web port's /trans_https endpoint with no extra headers.
    // The client is bypassed on purpose, so its own handling of expired tokens cannot hide what
    // the server answers.
    auto r = sdtest::http_post(QStringLiteral("http://127.0.0.1:%1/trans_https").arg(port), sd::form_encode(fields), {});
    // When js_parse yields no value, the caller gets a null json instead. Every caller therefore
    // has a json to inspect, and a failed expectation prints the dump rather than failing here.
    auto doc = sd::js_parse(r.body.toStdString());
    return doc ? *doc : json();
}

// Stores device states through the reports port, using HTTP basic authentication as admin with the
// reports password. Each record names a devid, a state and a timestamp. The tests call it first so
// the web API has online states to filter.
void record_states(int reports_port, const json& records) {
    QList<QPair<QByteArray, QByteArray>> h{qMakePair(QByteArray("Authorization"), sdtest::basic_auth("admin", sdtest::kReportsPwd))};
    auto r = sdtest::http_post(QStringLiteral("http://127.0.0.1:%1/api/put/data/state").arg(reports_port),
                               QByteArray::fromStdString(sd::js_dump(records)), h);
    // An ASSERT inside a void helper only returns from the helper, so the calling test goes on.
    // The reply body is printed to explain any status other than 200.
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
}

TEST_P(ServerWebDb, LogsInAndServesOnlineListsAndProgramGroups) {
    QTemporaryDir dir;
    // Each run gets its own temporary directory and so its own server data. demo_password returns
    // the password that later logs admin in; an empty one stops the test at once.
    ServerProcess srv(dir.path().toStdString(), options({"--init-demo", "20"}));
    const std::string pwd = demo_password(srv);
    ASSERT_FALSE(pwd.empty());
    ASSERT_GT(srv.port("web"), 0);
    sd::TInterface_web web;
    web.set_port(srv.port("web"));

    // Called before any login: the reply must already be an object naming the server, so this
    // configuration needs no token.
    auto base = web.get_config(true);
    ASSERT_TRUE(base && base->is_object());
    EXPECT_EQ(sd::js_str(*base, "server"), "signdesk-server");

    // A wrong password and an unknown user both give a non-zero result, and the refused attempt
    // leaves the client with no token; only the right pair returns 0.
    EXPECT_NE(web.token_get(QStringLiteral("admin"), QStringLiteral("wrong"), 2), 0);
    EXPECT_TRUE(web.token().isEmpty());
    EXPECT_NE(web.token_get(QStringLiteral("nobody"), QString::fromStdString(pwd), 2), 0);
    ASSERT_EQ(web.token_get(QStringLiteral("admin"), QString::fromStdString(pwd), 2), 0);
    // The token the server issues is exactly 64 characters long.
    EXPECT_EQ(web.token().size(), 64);
    EXPECT_TRUE(web.exist_power(QStringLiteral("1007")));
    // After login, the non-base configuration names the logged-in user.
    auto cfg = web.get_config(false);
    ASSERT_TRUE(cfg);
    EXPECT_EQ(sd::js_str(*cfg, "username"), "admin");
    // With a valid token, token_sync succeeds, and a fresh demo organisation has no upgrade files.
    EXPECT_TRUE(web.token_sync());
    EXPECT_EQ(web.get_list_file_upgrade(), json::array());

    // Three states, all at the same timestamp: one device of the organisation online, one offline,
    // and one devid outside it. The lists below must ignore the outsider.
    record_states(srv.port("reports"), json::array({{{"devid", "9000000001"}, {"state", "online"}, {"ts", 1000}},
                                                    {{"devid", "9000000002"}, {"state", "offline"}, {"ts", 1000}},
                                                    {{"devid", "0000000099"}, {"state", "online"}, {"ts", 1000}}}));
    // Only devices of the organisation count; the unknown one is left out.
    auto online = web.query_dev_online(QStringLiteral("9000000001,9000000002,0000000099"));
    ASSERT_TRUE(online);
    // Only 9000000001 is both online and held by the organisation, whether the list is asked for
    // by ids or in full.
    EXPECT_EQ(*online, json::array({"9000000001"}));
    auto all = web.get_dev_online();
    ASSERT_TRUE(all);
    EXPECT_EQ((*all)["data"], json::array({"9000000001"}));
    // Counts come back for each asked device, in the order asked. Both are 0 because nothing has
    // been sent yet.
    auto counts = web.get_list_count_pgm_dev(QStringLiteral("9000000001,9000000002"));
    ASSERT_TRUE(counts);
    EXPECT_EQ((*counts)["data"], json::parse(R"([{"device":"9000000001","program_count":0},{"device":"9000000002","program_count":0}])"));

    // The title mixes CJK, double quotes, an ampersand, SQL text, a comment marker, a percent and
    // a plus sign. It must be stored and listed back byte for byte, and the later group calls show
    // the table still works.
    const QString odd = QStringLiteral("节目 \"组\" & 1=1; DROP TABLE pgm_groups; --%+");
    // An empty id creates a group, and the new id comes back in data.id. Passing that id back
    // renames the same group instead.
    auto made = web.addorset_group_pgm(odd, QString());
    ASSERT_TRUE(made);
    ASSERT_EQ(sd::js_int(*made, "status"), 1) << sd::js_dump(*made);
    const QString id = QString::fromStdString(sd::js_str(*made, "data.id"));
    auto groups = web.get_list_group_pgm();
    ASSERT_TRUE(groups);
    ASSERT_EQ((*groups)["data"].size(), 1u);
    EXPECT_EQ(sd::js_str((*groups)["data"][0], "title"), odd.toStdString());
    auto renamed = web.addorset_group_pgm(QStringLiteral("新名"), id);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(sd::js_int(*renamed, "status"), 1);
    // No program has been uploaded, so the list is empty and the group can be deleted.
    auto pgms = web.get_list_pgm();
    ASSERT_TRUE(pgms);
    EXPECT_EQ((*pgms)["data"], json::array());
    EXPECT_TRUE(web.del_group_pgm(id));
    EXPECT_EQ((*web.get_list_group_pgm())["data"], json::array());

    // After log-out the old token is refused as expired.
    const std::string old = web.token().toStdString();
    // token_quit logs out. The saved old token, sent raw, then gets status 404, the same answer a
    // missing or made-up token gets below.
    web.token_quit();
    EXPECT_EQ(sd::js_int(raw_form(srv.port("web"), {{"url", "program/group/"}, {"token", old}}), "status"), 404);
}

TEST_P(ServerWebDb, StoresListsMovesAndDeletesPrograms) {
    QTemporaryDir dir;
    ServerProcess srv(dir.path().toStdString(), options({"--init-demo", "5"}));
    sd::TInterface_web web;
    web.set_port(srv.port("web"));
    ASSERT_EQ(web.token_get(QStringLiteral("admin"), QString::fromStdString(demo_password(srv)), 2), 0);
    int errors = 0;
    // Counts errors the client reports through its callback. Exactly one is expected, from the
    // upload into a missing group.
    web.set_on_deal_err([&](int, const QString&) { ++errors; });
    // Two groups are made so the program can later move from g1 to g2.
    const std::string g1 = sd::js_str(*web.addorset_group_pgm(QStringLiteral("一"), {}), "data.id");
    const std::string g2 = sd::js_str(*web.addorset_group_pgm(QStringLiteral("二"), {}), "data.id");
    ASSERT_FALSE(g1.empty());

    const std::string name = "节目 \"1\" & 100%";
    const json pro = {{"program_name", name}, {"program_group", g1}, {"program_no", 3}, {"width", 64}, {"height", 32}};
    // One data area covering the whole 64x32 program with no items; the area list read back is
    // compared to it whole.
    const json data = json::array({{{"info_pos", {{"x", 0}, {"y", 0}, {"w", 64}, {"h", 32}}}, {"list_item", json::array()}}});
    auto up = web.upload_data_pgm(sd::js_dump(pro), sd::js_dump(data), {}, {});
    ASSERT_TRUE(up);
    ASSERT_EQ(sd::js_int(*up, "status"), 1) << sd::js_dump(*up);
    const std::string id = sd::js_str(*up, "data.program_id");
    EXPECT_EQ(sd::js_str(*up, "data.program_name"), name);

    auto list = web.get_list_pgm();
    ASSERT_TRUE(list);
    ASSERT_EQ((*list)["data"].size(), 1u);
    EXPECT_EQ(sd::js_str((*list)["data"][0], "program_group"), g1);
    EXPECT_EQ(sd::js_int((*list)["data"][0], "width"), 64);

    // The reply nests the header under data.pro and the uploaded area list under data.data, with
    // program_no also at data level.
    auto info = web.get_data_pgm(QString::fromStdString(id), false, 30);
    ASSERT_TRUE(info);
    EXPECT_EQ(sd::js_int(*info, "data.program_no"), 3);
    EXPECT_EQ((*info)["data"]["data"], data);
    EXPECT_EQ(sd::js_str(*info, "data.pro.program_name"), name);

    // A program into a group that is not there is refused.
    json elsewhere = pro;
    // No group has the id "999", so the upload returns no value and raises the error callback
    // once.
    elsewhere["program_group"] = "999";
    EXPECT_FALSE(web.upload_data_pgm(sd::js_dump(elsewhere), sd::js_dump(data), {}, {}));
    EXPECT_EQ(errors, 1);

    // Sent to two devices of the organisation and one it does not hold.
    auto sent = web.send_pgm({QStringLiteral("9000000001"), QStringLiteral("9000000002"), QStringLiteral("1234567890")},
                             {QString::fromStdString(id)}, true, false);
    // Three devices are named, but only the two held by the organisation get an extend_data entry.
    // The first entry carries the program id as sproh_key.
    ASSERT_TRUE(sent);
    ASSERT_EQ(sd::js_int(*sent, "status"), 1) << sd::js_dump(*sent);
    ASSERT_EQ((*sent)["extend_data"].size(), 2u);
    EXPECT_EQ(sd::js_str((*sent)["extend_data"][0], "sproh_key"), id);
    // 9000000001 now counts one program. 9000000003 was not sent to and still counts 0.
    auto counts = web.get_list_count_pgm_dev(QStringLiteral("9000000001,9000000003"));
    ASSERT_TRUE(counts);
    EXPECT_EQ((*counts)["data"], json::parse(R"([{"device":"9000000001","program_count":1},{"device":"9000000003","program_count":0}])"));
    // The programs shown on a device come back as a map keyed by program id.
    auto shown = web.get_list_pgm_show(QStringLiteral("9000000002"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(sd::js_str((*shown)["data"][id], "program_name"), name);

    ASSERT_TRUE(web.move_pgm({QString::fromStdString(id)}, QString::fromStdString(g2)));
    EXPECT_EQ(sd::js_str((*web.get_list_pgm())["data"][0], "program_group"), g2);
    // A group that holds programs stays.
    EXPECT_FALSE(web.del_group_pgm(QString::fromStdString(g2)));
    ASSERT_TRUE(web.del_pgm({QString::fromStdString(id)}));
    EXPECT_EQ((*web.get_list_pgm())["data"], json::array());
    // Asking for a deleted program still gets a reply, but one without program fields.
    auto gone = web.get_data_pgm(QString::fromStdString(id), false, 30);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(sd::js_has(*gone, "data.program_no"));
    EXPECT_TRUE(web.del_group_pgm(QString::fromStdString(g2)));
}

TEST_P(ServerWebDb, SavesSendsAndDeletesPlayPlans) {
    QTemporaryDir dir;
    ServerProcess srv(dir.path().toStdString(), options({"--init-demo", "5"}));
    sd::TInterface_web web;
    web.set_port(srv.port("web"));
    ASSERT_EQ(web.token_get(QStringLiteral("admin"), QString::fromStdString(demo_password(srv)), 2), 0);
    // A schedule with one all-day time slot and one fixed program entry. Its name carries CJK and
    // quotes, and the program name an ampersand, to test storage and listing.
    json plan = json::parse(R"({"state":1,"schedule_name":"排期001 \"x\"","type":"dynamic_fixed",
        "config":[{"starttime":"00:00:00","endtime":"23:59:59","duration":600,"pro_use_num":[]}],
        "schedule_list":[{"index":3,"fixed":1,"list":[{"program_id":"7","proname":"a&b"}]}]})");
    // The plan object is filled in place with the new schedule_id and an etime. Saving the same
    // object again therefore updates this plan instead of adding one.
    ASSERT_TRUE(web.addorset_data_plan(plan));
    const std::string id = sd::js_as_str(plan["schedule_id"]);
    ASSERT_FALSE(id.empty());
    EXPECT_FALSE(sd::js_str(plan, "etime").empty());
    auto list = web.get_list_plan();
    ASSERT_TRUE(list && list->size() == 1u);
    EXPECT_EQ(sd::js_str((*list)[0], "schedule_name"), "排期001 \"x\"");
    auto got = web.get_data_plan(QString::fromStdString(id));
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["schedule_list"], plan["schedule_list"]);

    // This is an update: the list still holds one plan, and its stored schedule_list is now empty.
    plan["state"] = 2;
    plan["schedule_list"] = json::array();
    ASSERT_TRUE(web.addorset_data_plan(plan));
    EXPECT_EQ((*web.get_data_plan(QString::fromStdString(id)))["schedule_list"], json::array());
    EXPECT_EQ(web.get_list_plan()->size(), 1u);

    // A send dated "now" is accepted and recorded as today's date in yyyy-MM-dd form. The send
    // with an explicit day in dd.MM.yyyy form is refused.
    const json sends = json::array({{{"schedule_id", id}, {"send_date", json::array({"now"})}}});
    ASSERT_TRUE(web.send_plan(sends, {QStringLiteral("9000000001")}));
    EXPECT_FALSE(web.send_plan(json::array({{{"schedule_id", id}, {"send_date", json::array({"31.12.2037"})}}}), {QStringLiteral("9000000001")}));
    auto dates = web.get_recorder_last_send_plan();
    ASSERT_TRUE(dates);
    EXPECT_EQ(*dates, json::array({{{"schedule_id", id}, {"send_date", QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString()}}}));
    // Deleting the plan removes it both from the plan list and from the last-send record.
    EXPECT_TRUE(web.del_plan(QString::fromStdString(id)));
    EXPECT_EQ(*web.get_list_plan(), json::array());
    EXPECT_EQ(*web.get_recorder_last_send_plan(), json::array());
}

TEST_P(ServerWebDb, KeepsCommandTasksAndTheirRecords) {
    QTemporaryDir dir;
    ServerProcess srv(dir.path().toStdString(), options({"--init-demo", "5"}));
    sd::TInterface_web web;
    web.set_port(srv.port("web"));
    ASSERT_EQ(web.token_get(QStringLiteral("admin"), QString::fromStdString(demo_password(srv)), 2), 0);
    const QStringList devs{QStringLiteral("9000000001"), QStringLiteral("9000000002")};
    // One timing command for two devices. The data.sno in the reply identifies the task on both
    // devices.
    auto sent = web.send_cmd(devs, json{{"cmd", "timing"}, {"instruct", "timing"}});
    ASSERT_TRUE(sent);
    ASSERT_EQ(sd::js_int(*sent, "status"), 1) << sd::js_dump(*sent);
    const std::string sno = sd::js_str(*sent, "data.sno");
    ASSERT_FALSE(sno.empty());

    // A task is looked up by its sno together with one device.
    auto info = web.get_task_by_ids(json::array({{{"sno", sno}, {"no_dev", "9000000001"}}}), false);
    ASSERT_TRUE(info);
    ASSERT_EQ((*info)["data"].size(), 1u);
    EXPECT_EQ(sd::js_int((*info)["data"][0], "status"), 2);  // waiting for the device
    EXPECT_EQ(sd::js_str((*info)["data"][0], "operate"), "timing");

    // Each case gives a page, a search value, an operation filter and the expected number of rows.
    // There are two timing rows in all; one row matches the digits "0000002" of 9000000002; a "%"
    // matches nothing because it is compared literally; another operation matches nothing; and
    // page 2 lies past both rows.
    struct Case {
        const char* what;
        json key;
        size_t rows;
    } cases[] = {
        {"all", {{"page", 1}, {"value", ""}, {"operate", "timing"}}, 2},
        {"by device", {{"page", 1}, {"value", "0000002"}, {"operate", ""}}, 1},
        {"a wildcard taken literally", {{"page", 1}, {"value", "%"}, {"operate", ""}}, 0},
        {"another operation", {{"page", 1}, {"value", ""}, {"operate", "sync"}}, 0},
        {"past the last page", {{"page", 2}, {"value", ""}, {"operate", ""}}, 0},
    };
    for (const Case& c : cases) {
        auto r = web.get_record_cmd(c.key);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ((*r)["data"].size(), c.rows) << c.what << ": " << sd::js_dump(*r);
    }
    // Clearing the server tasks of 9000000001 removes its task from the lookup. One command record
    // remains, for the other device, and no program records exist.
    auto cleared = web.clear_task_svr(QStringLiteral("9000000001"));
    ASSERT_TRUE(cleared);
    EXPECT_EQ(sd::js_int(*cleared, "status"), 1);
    EXPECT_EQ((*web.get_task_by_ids(json::array({{{"sno", sno}, {"no_dev", "9000000001"}}}), false))["data"], json::array());
    EXPECT_EQ((*web.get_record_cmd(json{{"page", 1}, {"value", ""}, {"operate", ""}}))["data"].size(), 1u);
    EXPECT_EQ((*web.get_record_pgm(json{{"page", 1}, {"value", ""}}))["data"], json::array());
}

TEST(ServerWeb, AnExpiredTokenIsRenewedAndTheRequestRepeated) {
    QTemporaryDir dir;
    // The sleep below of 2200 ms outlasts the value given to --token-ttl, so the first token has
    // expired when it is used again.
    ServerProcess srv(dir.path().toStdString(), {"--init-demo", "5", "--token-ttl", "1"});
    const std::string pwd = demo_password(srv);
    const int port = srv.port("web");
    sd::TInterface_web web;
    web.set_port(port);
    ASSERT_EQ(web.token_get(QStringLiteral("admin"), QString::fromStdString(pwd), 2), 0);
    const QString first = web.token();
    QThread::msleep(2200);
    // The raw request sees the expiry the client hides.
    EXPECT_EQ(sd::js_int(raw_form(port, {{"url", "program/group/"}, {"token", first.toStdString()}}), "status"), 404);
    // The client meets the expiry, renews the token and repeats the request. The call therefore
    // succeeds with a token that differs from the first.
    auto groups = web.get_list_group_pgm();
    ASSERT_TRUE(groups);
    EXPECT_EQ(sd::js_int(*groups, "status"), 1);
    EXPECT_NE(web.token(), first);
    EXPECT_FALSE(web.token().isEmpty());

    // The database keeps digests of tokens, never the tokens.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("web-test"));
    // The server's database file in the temporary directory is opened directly, under its own
    // connection name, to read the stored token rows.
    db.setDatabaseName(dir.path() + QStringLiteral("/signdesk-server.db"));
    ASSERT_TRUE(db.open());
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT token_hash FROM web_tokens")));
        int n = 0;
        while (q.next()) {
            ++n;
            EXPECT_NE(q.value(0).toString(), web.token());
        }
        // Exactly one row remains, and its token_hash differs from the live token.
        EXPECT_EQ(n, 1);  // the expired one went when the new one was made
    }
    // The QSqlDatabase handle must be released before removeDatabase; otherwise Qt reports the
    // connection as still in use.
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("web-test"));
}

TEST(ServerWeb, RawRequestsGetTheReplyShapeTheClientParses) {
    QTemporaryDir dir;
    ServerProcess srv(dir.path().toStdString(), {"--init-demo", "5"});
    // A raw login form carries the MD5 hex of the password's UTF-8 bytes, which the client would
    // otherwise compute itself.
    const std::string md5 = sd::md5_hex(sd::to_codepage_utf8(demo_password(srv)));
    const int port = srv.port("web");
    struct Case {
        const char* what;
        sd::TFormFields form;
        int status;
    } cases[] = {
        {"no token", {{"url", "program/group/"}}, 404},
        {"made-up token", {{"url", "program/group/"}, {"token", "abc"}}, 404},
        {"unknown operation", {{"url", "../../etc/passwd"}, {"token", "abc"}}, -1},
        {"no url", {{"token", "abc"}}, -1},
        {"wrong password", {{"url", "user/user_auth/"}, {"user", "admin"}, {"pwd", sd::md5_hex(std::string("x"))}, {"source", "clients"}}, -1},
        {"quote in the name", {{"url", "user/user_auth/"}, {"user", "admin' --"}, {"pwd", md5}, {"source", "clients"}}, -1},
        {"right", {{"url", "user/create_token/"}, {"user", "admin"}, {"pwd", md5}, {"source", "clients"}, {"usertype", "0"}}, 1},
    };
    // A missing or made-up token gets 404. An unknown or missing url gets -1, and so do a wrong
    // password and a user name holding a quote and a comment marker. Only the right create_token
    // form gets 1. Every reply has msg and data, whatever its status.
    for (const Case& c : cases) {
        const json r = raw_form(port, c.form);
        EXPECT_EQ(sd::js_int(r, "status"), c.status) << c.what << ": " << sd::js_dump(r);
        EXPECT_TRUE(r.contains("msg") && r.contains("data")) << c.what;
    }
}

// Every ServerWebDb test runs twice, once with "sqlite" and once with "postgres" as the test
// parameter.
INSTANTIATE_TEST_SUITE_P(Db, ServerWebDb, ::testing::Values("sqlite", "postgres"));

}  // namespace
