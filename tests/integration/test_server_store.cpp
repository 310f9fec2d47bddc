// The program store of server mode against signdesk-server on loopback: a
// program with text, picture and clock items up and down again through the
// server's form; pictures the server keeps apart (key-value store, download);
// groups made, renamed, moved into and deleted; refused changes that leave
// the tree as it was; a download that does not come in time; templates; the
// program that opens only for viewing; and signdesk-cli program in server mode.

#include "tests/support/cli_run.h"
#include "tests/support/server_process.h"

#include "base/blob.h"
#include "base/dialog.h"
#include "core/dm/dm.h"
#include "core/store/program_store_web.h"
#include "server/kv/cli_ssdb.h"
#include "server/web/interface_web.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sstream>

using namespace sd;
using sdtest::ServerProcess;

namespace {

// Every member of want is in got with the same value (arrays element by element).
void expect_within(const json& want, const json& got, const std::string& path = "") {
    // Objects are checked member by member and may hold extra members, arrays must match in
    // length, and scalars use EXPECT_EQ so every differing leaf is reported. An ASSERT here only
    // returns from the current call level, so a missing member skips that subtree while the test
    // goes on.
    if (want.is_object()) {
        ASSERT_TRUE(got.is_object()) << path << ": " << js_dump(got).substr(0, 200);
        for (auto it = want.begin(); it != want.end(); ++it) {
            ASSERT_TRUE(got.contains(it.key())) << path << "." << it.key() << " missing";
            expect_within(it.value(), got[it.key()], path + "." + it.key());
        }
    } else if (want.is_array()) {
        ASSERT_TRUE(got.is_array()) << path;
        ASSERT_EQ(want.size(), got.size()) << path;
        // The path grows with each level, so a mismatch reads like
        // ".list_region[0].list_item[1].color".
        for (size_t i = 0; i < want.size(); ++i) expect_within(want[i], got[i], path + "[" + std::to_string(i) + "]");
    } else {
        EXPECT_EQ(want, got) << path;
    }
}

// Encodes a 4 x 2 image filled with one colour as PNG in memory. Different colours give different
// bytes, so two pictures in one program can be told apart after a round trip.
TBytes png(QColor c) {
    QImage img(4, 2, QImage::Format_RGB32);
    img.fill(c);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return TBytes(bytes.begin(), bytes.end());
}

// Shared by every item through common(), so all items carry the same animation members.
json animate() { return {{"speed", 3}, {"time_stay", 5}, {"model_normal", 1}, {"size_interval", 0}}; }

// Takes the item by value, adds the members every item kind needs, and returns that copy.
json common(json item) {
    item["info_animate"] = animate();
    item["align_horizontal"] = 1;
    item["align_vertical"] = 1;
    item["rotate"] = 0;
    item["align_rotate"] = 0;
    item["info_border"] = {{"fixed_value", 0}};
    return item;
}

// A program with a text, a clock and a picture, in the editing form's members
// the server's form carries.
json sample_program(const std::string& name, int w = 64, int h = 32) {
    // The text holds markup characters and non-ASCII characters. The round-trip test compares them
    // exactly, so any escaping loss on the way through the server shows up.
    json text = common(
        {{"type_item", "text"},
         {"size", 16},
         {"list_text", json::array({{{"text", "Hello <&> 你好"}, {"font", "黑体"}, {"color", 255}, {"bold", 1}}})}});
    json clock =
        common({{"type_item", "text_clock"},
                {"size", 12},
                {"list_text", json::array({{{"text", "hh:nn:ss"}, {"font", "宋体"}, {"color", 65280}, {"bold", 0}}})}});
    // The two blobs have different colours, so zip_bmp and zip_src cannot be swapped without a
    // comparison noticing.
    json pic = common({{"type_item", "graphic_pic"},
                       {"gamma", 2},
                       {"type_crop", 1},
                       {"zip_bmp", pack_blob(png(Qt::red))},
                       {"zip_src", pack_blob(png(Qt::blue))}});
    json pp = {{"type_pro", 0},
               {"type_color", 1},
               {"gray", 0},
               {"width", w},
               {"height", h},
               {"time_sync", 10},
               {"time_sync_ex", 3},
               {"play_loop", 2},
               {"info_period_pro",
                {{"ignore_time_control", 0},
                 {"date_play", "2024-01-01 2024-12-31"},
                 {"week", 127},
                 {"period", json::array()}}}};
    // The height is split into two equal regions. For h = 32, the text region is at y 0 with
    // height 16 and the picture region at y 16 with height 16. For h = 24 each is 12 tall.
    return {
        {"name", name},
        {"id_pro", 7},
        {"auto_adapt", 0},
        {"property_pro", pp},
        {"list_region",
         json::array(
             {{{"info_pos", {{"x", 0}, {"y", 0}, {"w", w}, {"h", h / 2}}}, {"list_item", json::array({text, clock})}},
              {{"info_pos", {{"x", 0}, {"y", h / 2}, {"w", w}, {"h", h / 2}}}, {"list_item", json::array({pic})}}})}};
}

// Each test starts its own server process in a fresh temporary directory with "--init-demo 20",
// and reads the admin password from that server.
class ServerStore : public ::testing::Test {
protected:
    QTemporaryDir srv_dir;
    std::unique_ptr<ServerProcess> srv;
    std::string admin_pwd;

    void SetUp() override {
        srv = std::make_unique<ServerProcess>(srv_dir.path().toStdString(),
                                              std::vector<std::string>{"--init-demo", "20"});
        admin_pwd = sdtest::demo_password(*srv);
        // If the web port cannot be resolved, the test stops here before any Core tries to
        // connect.
        ASSERT_GT(srv->port("web"), 0);
    }
    QString web_url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(srv->port("web")); }
    QString gateway_url() const {
        return QStringLiteral("http://127.0.0.1:%1/api/dbsqlquery").arg(srv->port("gateway"));
    }
    // Sends a raw set request to the server's key-value port. The reply must begin with the block
    // "ok" (a length line of 2, then the text), or the test fails with the whole reply.
    void kv_set(const QByteArray& key, const QByteArray& value) {
        const QByteArray r = sdtest::ssdb_raw(srv->port("kv"), sdtest::ssdb_request({"set", key, value}));
        ASSERT_TRUE(r.startsWith("2\nok\n")) << r.toStdString();
    }

    // A core object logged in to the server, its store listed.
    struct Core {
        QTemporaryDir data;
        TRecordingDialog dlg;
        std::unique_ptr<TDM> dm;
        // Order matters: the options select the data directory, dialog and web endpoint before TDM
        // is built. The gateway and key-value connection are set before login, and the store is
        // listed only after a successful login.
        Core(const ServerStore& t) {
            TDMOptions o;
            o.data_dir = data.path();
            o.dialog = &dlg;
            o.web_endpoint = t.web_url() + QStringLiteral("trans_https");
            dm = std::make_unique<TDM>(o);
            dm->Furl_db = t.gateway_url();
            dm->kv().connect(QStringLiteral("127.0.0.1"), uint16_t(t.srv->port("kv")));
            bool ok = false;
            // ok is read straight after the call. If the callback has not run by then, ok stays
            // false and the expectation fails.
            dm->login_svr(QStringLiteral("admin"), QString::fromStdString(t.admin_pwd), [&](bool r) { ok = r; });
            EXPECT_TRUE(ok);
            EXPECT_TRUE(store().server_mode());
            EXPECT_TRUE(store().get_list_pgm_web());
        }
        TProgramStoreWeb& store() { return dm->store_web(); }
        // Looks only at top-level groups under the root summary. The first group with a matching
        // name wins, and nullptr means none matched.
        TNode* group_named(const std::string& name) {
            for (const auto& g : store().root_summary().childs)
                if (js_str(g->attrs, "name") == name) return g.get();
            return nullptr;
        }
        // A reply that does not parse to an object fails the expectation and yields a null json,
        // so callers compare against nothing rather than stale data.
        json download(const std::string& id) {
            const auto text = store().get_data_pgm(id, false);
            auto doc = js_parse(text);
            EXPECT_TRUE(doc && doc->is_object()) << text.substr(0, 200);
            return doc ? *doc : json();
        }
        // Builds the {"childs": [...]} shape that del_pgm takes, from copies of each node's attrs.
        json checked(std::initializer_list<const TNode*> nodes) {
            json a = json::array();
            for (const TNode* n : nodes) a.push_back(n->attrs);
            return {{"childs", a}};
        }
    };
};

TEST_F(ServerStore, AProgramComesBackAsItWentUp) {
    Core c(*this);
    // The group name has quotes and non-ASCII text, to check that names survive the server's form.
    const std::string gid = c.store().addorset_group_pgm(nullptr, "节目 \"组\"");
    ASSERT_FALSE(gid.empty());
    TNode* group = c.store().get_group(gid);
    const json sent = sample_program("往返 <1>");
    const std::string id = c.store().add_pgm_data(group, js_dump(sent), "{}");
    // An empty id means the upload failed; the error texts recorded by the dialog explain why.
    ASSERT_FALSE(id.empty()) << c.dlg.texts("error").join(' ').toStdString();
    // First in its group, with the summary of the program.
    ASSERT_EQ(group->childs.front()->id(), id);
    const json& node = group->childs.front()->attrs;
    EXPECT_EQ(js_str(node, "name"), "往返 <1>");
    EXPECT_EQ(js_int(node, "width"), 64);
    EXPECT_EQ(js_int(node, "time_sync"), 10);
    EXPECT_EQ(js_str(node, "date_play"), "2024-01-01 2024-12-31");

    // Another operator lists it and downloads it.
    Core other(*this);
    const TNode* listed = other.store().get_pgm(id);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(js_str(listed->attrs, "id_group"), gid);
    EXPECT_EQ(js_int(listed->attrs, "time_sync"), 10);
    EXPECT_EQ(js_int(listed->attrs, "height"), 32);
    const json got = other.download(id);
    json want = sent;
    // sent has no "id" member, so the server's id is added. All other members must match, and
    // extra members in got are allowed.
    want["id"] = id;  // the server's id
    expect_within(want, got);
    // The item members the server's form fills in come back too.
    EXPECT_EQ(js_str(got["list_region"][0]["list_item"][0], "font"), "黑体");
    EXPECT_EQ(js_int(got["list_region"][0]["list_item"][1], "color"), 65280);

    // An edit goes up under the same id (the editor's part left out).
    struct Editing : TProgramStoreWeb {
        using TProgramStoreWeb::edit_pgm_web;
        using TProgramStoreWeb::TProgramStoreWeb;
    } editing(other.data.path(), nullptr, &other.dlg, nullptr, &other.dm->web());
    // Server mode and a listing are needed before get_pgm(id) can find the node dereferenced
    // below.
    editing.set_server_mode(true);
    ASSERT_TRUE(editing.get_list_pgm_web());
    json edited = got;
    edited["name"] = "改过";
    edited["list_region"][0]["list_item"][0]["list_text"][0]["text"] = "second";
    ASSERT_TRUE(editing.edit_pgm_web(*editing.get_pgm(id), edited));
    // A fresh Core confirms the new name, the new text and the unchanged group from the server,
    // not from a local tree.
    Core third(*this);
    EXPECT_EQ(js_str(third.store().get_pgm(id)->attrs, "name"), "改过");
    EXPECT_EQ(js_str(third.download(id)["list_region"][0]["list_item"][0]["list_text"][0], "text"), "second");
    EXPECT_EQ(third.store().get_pgm(id)->parent, third.store().get_group(gid));

    // A copy keeps its pictures although the server's references are cleared.
    const std::string copy = c.store().copy_pgm(c.store().get_pgm(id));
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(group->childs.back()->id(), copy);
    EXPECT_EQ(js_str(group->childs.back()->attrs, "name"), "复制 往返 <1>");
    const json copied = c.download(copy);
    EXPECT_EQ(js_str(copied, "name"), "复制 往返 <1>");
    EXPECT_EQ(copied["list_region"][1]["list_item"][0]["zip_src"], sent["list_region"][1]["list_item"][0]["zip_src"]);

    // Sent to a sign, it is in the sign's list.
    ASSERT_TRUE(c.dm->web().send_pgm({QStringLiteral("9000000001")}, {QString::fromStdString(id)}, false, false));
    const json dev = c.store().get_list_pgm_dev("9000000001");
    ASSERT_EQ(dev["childs"].size(), 1u);
    EXPECT_EQ(js_str(dev["childs"][0], "id"), id);
    EXPECT_EQ(js_str(dev["childs"][0], "name"), "改过");
}

TEST_F(ServerStore, PicturesKeptApartComeFromTheKeyValueStoreOrAsDownloads) {
    Core c(*this);
    const std::string gid = c.store().addorset_group_pgm(nullptr, "res");
    const TBytes bg = png(Qt::green), pic = png(Qt::yellow);
    // The pictures are stored as raw PNG bytes under the keys that the upload below names.
    kv_set("bgkey", QByteArray(reinterpret_cast<const char*>(bg.data()), qsizetype(bg.size())));
    kv_set("pic1", QByteArray(reinterpret_cast<const char*>(pic.data()), qsizetype(pic.size())));
    // Uploaded as the web pages would: the background by key, a picture by address.
    const json pro = {{"program_name", "web"}, {"program_no", 1}, {"program_group", gid},
                      {"width", 32},           {"height", 16},    {"type_bg", 1},
                      {"md5key_bg", "bgkey"},  {"path_bg", "x"},  {"play_model", "play_loop"},
                      {"count_play", 1}};
    const json data =
        json::array({{{"info_pos", {{"x", 0}, {"y", 0}, {"w", 32}, {"h", 16}}},
                      {"list_item", json::array({{{"type", "image"}, {"img_url", "res/pic1"}, {"path", "p"}}})}}});
    const auto up = c.dm->web().upload_data_pgm(js_dump(pro), js_dump(data), QString(), QString());
    ASSERT_TRUE(up && js_int(*up, "status") == 1);
    ASSERT_TRUE(c.store().get_list_pgm_web());
    // The new program's id is read through the dotted path "data.program_id" of the upload reply.
    const json got = c.download(js_str(*up, "data.program_id"));
    // Two regions come back: the uploaded picture region first, then a region marked background
    // that holds the background picture.
    ASSERT_EQ(got["list_region"].size(), 2u);
    EXPECT_EQ(js_str(got["list_region"][0]["list_item"][0], "zip_src"), pack_blob(pic));
    EXPECT_EQ(js_int(got["list_region"][1], "background"), 1);
    EXPECT_EQ(js_str(got["list_region"][1]["list_item"][0], "zip_src"), pack_blob(bg));
}

TEST_F(ServerStore, GroupsAreMadeRenamedMovedIntoAndDeleted) {
    Core c(*this);
    TProgramStoreWeb& s = c.store();
    const std::string a = s.addorset_group_pgm(nullptr, "A");
    const std::string b = s.addorset_group_pgm(nullptr, "B");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // Passing an existing group renames it and returns its id unchanged.
    EXPECT_EQ(s.addorset_group_pgm(s.get_group(a), "A2"), a);
    const std::string id = s.add_pgm_data(s.get_group(a), js_dump(sample_program("p", 16, 16)), "{}");
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(s.move_pgm({id}, *s.get_group(b)));
    EXPECT_EQ(s.get_pgm(id)->parent, s.get_group(b));

    Core again(*this);
    TProgramStoreWeb& t = again.store();
    EXPECT_EQ(js_str(t.get_group(a)->attrs, "name"), "A2");
    ASSERT_NE(t.get_pgm(id), nullptr);
    EXPECT_EQ(t.get_pgm(id)->parent, t.get_group(b));

    // The server keeps a group that holds programs: nothing changes here either.
    again.dlg.default_answer = true;
    const std::string before = js_dump(t.summary_json());
    // Group b still holds the program, so the deletion is refused, the summary is byte-for-byte
    // unchanged, and the error text is shown.
    EXPECT_FALSE(t.del_pgm(again.checked({t.get_group(b)})));
    EXPECT_EQ(js_dump(t.summary_json()), before);
    EXPECT_TRUE(again.dlg.texts("error").contains(QString::fromUtf8("删除分组失败!")));
    // A program checked with a group: only the program goes.
    ASSERT_TRUE(t.del_pgm(again.checked({t.get_group(b), t.get_pgm(id)})));
    EXPECT_EQ(t.get_pgm(id), nullptr);
    ASSERT_NE(t.get_group(b), nullptr);
    ASSERT_TRUE(t.del_pgm(again.checked({t.get_group(a), t.get_group(b)})));
    EXPECT_EQ(t.get_group(a), nullptr);
    EXPECT_EQ(t.get_group(b), nullptr);
    // A fresh listing confirms that both groups are gone on the server, not only locally.
    ASSERT_TRUE(t.get_list_pgm_web());
    EXPECT_EQ(t.get_group(a), nullptr);
    EXPECT_EQ(t.get_group(b), nullptr);
}

TEST_F(ServerStore, RefusedChangesLeaveTheTreeAsItWas) {
    Core c(*this);
    TProgramStoreWeb& s = c.store();
    const std::string gid = s.addorset_group_pgm(nullptr, "gone soon");
    const std::string keep = s.addorset_group_pgm(nullptr, "keep");
    {
        Core other(*this);
        other.dlg.default_answer = true;
        ASSERT_TRUE(other.store().del_pgm(other.checked({other.store().get_group(gid)})));
    }
    const std::string before = js_dump(s.summary_json());
    // Cleared so that the error check below sees only the texts from the refused upload.
    c.dlg.calls.clear();
    // An upload into a group the server no longer has.
    EXPECT_EQ(s.add_pgm_data(s.get_group(gid), js_dump(sample_program("x")), "{}"), "");
    EXPECT_FALSE(c.dlg.texts("error").isEmpty());
    // A rename of it, and a group without a name.
    EXPECT_EQ(s.addorset_group_pgm(s.get_group(gid), "new"), "");
    EXPECT_EQ(s.addorset_group_pgm(nullptr, ""), "");
    EXPECT_EQ(js_dump(s.summary_json()), before);
    // A move into it.
    const std::string id = s.add_pgm_data(s.get_group(keep), js_dump(sample_program("y", 16, 16)), "{}");
    ASSERT_FALSE(id.empty());
    const std::string with_program = js_dump(s.summary_json());
    // The move is refused and the program stays where it was. The stale group also stays in the
    // tree under its old name.
    EXPECT_FALSE(s.move_pgm({id}, *s.get_group(gid)));
    EXPECT_EQ(js_dump(s.summary_json()), with_program);
    EXPECT_EQ(js_str(s.get_group(gid)->attrs, "name"), "gone soon");

    // A server that answers nothing: the listing keeps the tree.
    c.dm->web().set_url(QStringLiteral("http://127.0.0.1:1/trans_https"));
    EXPECT_FALSE(s.get_list_pgm_web());
    EXPECT_EQ(js_dump(s.summary_json()), with_program);
}

TEST_F(ServerStore, ADownloadThatDoesNotComeInTimeFails) {
    Core c(*this);
    TProgramStoreWeb& s = c.store();
    const std::string gid = s.addorset_group_pgm(nullptr, "g");
    // 16 x 24 pixels: a wait of 3 s once the client's default is 1 s.
    const std::string id = s.add_pgm_data(s.get_group(gid), js_dump(sample_program("slow", 16, 24)), "{}");
    ASSERT_FALSE(id.empty());
    // Both the default and the current timeout are set, so the wait for this 16 x 24 program comes
    // out at 3 s.
    c.dm->web().FTimeout_http_async_def = 1;
    c.dm->web().FTimeout_http_async = 1;
    // Accepts the connection and never replies. The download can only end by timing out.
    QTcpServer silent;  // takes the request and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    c.dm->web().set_url(QStringLiteral("http://127.0.0.1:%1/trans_https").arg(silent.serverPort()));
    const std::string before = js_dump(s.summary_json());
    EXPECT_EQ(s.get_data_pgm(id, false), "");
    EXPECT_TRUE(s.last_error().contains(QStringLiteral("within 3 s"))) << s.last_error().toStdString();
    c.dlg.calls.clear();
    // Editing needs the program data. When that data does not come, edit_pgm gives exactly one
    // warning and leaves the summary unchanged.
    EXPECT_FALSE(s.edit_pgm(s.get_pgm(id), QStringLiteral("g")));
    EXPECT_EQ(c.dlg.texts("warning"), QStringList{QString::fromUtf8("节目数据获取失败或异常")});
    EXPECT_EQ(js_dump(s.summary_json()), before);
    // A program the server no longer has says so.
    c.dm->web().set_url(web_url() + QStringLiteral("trans_https"));
    c.dlg.default_answer = true;
    // The attrs are copied before deletion, because del_pgm may free the node they live in.
    json gone = s.get_pgm(id)->attrs;
    ASSERT_TRUE(s.del_pgm({{"childs", json::array({gone})}}));
    // The listing's result is not checked. Only the missing program matters here.
    s.get_list_pgm_web();
    EXPECT_EQ(s.get_pgm(id), nullptr);
}

TEST_F(ServerStore, TemplatesComeSortedAndAreCached) {
    Core c(*this);
    TProgramStoreWeb& s = c.store();
    // Before the "templet" key exists, the list has no value.
    EXPECT_FALSE(s.get_list_templet().has_value());
    kv_set("templet", R"({"7":{"name":"a","sort":1,"res_val":{"param_dev":"{\"width\":64}"}},)"
                      R"("9":{"name":"b","sort":5,"res_val":{"param_dev":"{\"width\":128}"}}})");
    const auto list = s.get_list_templet();
    ASSERT_TRUE(list.has_value());
    // Templates come back ordered by sort, highest first (sort 5 before sort 1). Each has its key
    // as id, and its param_dev string parsed into the templet object.
    EXPECT_EQ(
        *list,
        json::parse(R"([{"name":"b","id":"9","templet":{"width":128}},{"name":"a","id":"7","templet":{"width":64}}])"));
    // The list is also kept in the store's template file.
    EXPECT_TRUE(QFileInfo::exists(s.file_templet()));
}

TEST_F(ServerStore, TextWithPicturesOpensForViewingOnly) {
    Core c(*this);
    TProgramStoreWeb& s = c.store();
    const std::string gid = s.addorset_group_pgm(nullptr, "g");
    json p = sample_program("rich", 16, 16);
    // Turning the text item into "text_pic" makes the program open for viewing only.
    p["list_region"][0]["list_item"][0]["type_item"] = "text_pic";
    const std::string id = s.add_pgm_data(s.get_group(gid), js_dump(p), "{}");
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(TProgramStore::check_pgm_only_read(s.get_data_pgm(id, false)));
    c.dlg.calls.clear();
    // The one question is answered no, so edit_pgm returns false without opening the program.
    c.dlg.default_answer = false;
    EXPECT_FALSE(s.edit_pgm(s.get_pgm(id), QStringLiteral("g")));
    ASSERT_EQ(c.dlg.texts("ask").size(), 1);
    EXPECT_EQ(c.dlg.texts("ask")[0], QString::fromUtf8("当前节目需要在web上编辑 当前只支持浏览效果 是否继续?"));
}

TEST_F(ServerStore, CliAddsListsShowsAndDeletesOnTheServer) {
    QTemporaryDir data;
    const QString pw_file = data.filePath("pw");
    {
        QFile f(pw_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The password goes through a file with a trailing newline, never on the command line.
        f.write(QByteArray::fromStdString(admin_pwd + "\n"));
    }
    const QString doc = data.filePath("p.json");
    {
        QFile f(doc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(js_dump(sample_program("cli 节目"))));
    }
    const QStringList login = {"--mode",     "server",    "--server", web_url(), "--gateway",       gateway_url(),
                               "--data-dir", data.path(), "--user",   "admin",   "--password-file", pw_file};
    // "@" names the file holding the program document. add prints the new id on its first line of
    // output.
    auto add = sdtest::cli(QStringList{"program", "add", "--group", "CLI", "@" + doc, "--no-proxy"} + login);
    ASSERT_EQ(add.code, 0) << add.err;
    const std::string id = add.out.substr(0, add.out.find('\n'));
    ASSERT_FALSE(id.empty());

    // Listed through the local proxy the command starts and stops itself.
    auto list = sdtest::cli(QStringList{"program", "list"} + login);
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find(id + " cli 节目 64x32\n"), std::string::npos) << list.out;

    auto show = sdtest::cli(QStringList{"program", "show", QString::fromStdString(id), "--no-proxy"} + login);
    ASSERT_EQ(show.code, 0) << show.err;
    const auto shown = js_parse(show.out);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(js_str(*shown, "name"), "cli 节目");
    EXPECT_EQ(js_int(*shown, "property_pro.width"), 64);

    auto del = sdtest::cli(QStringList{"program", "delete", QString::fromStdString(id), "--no-proxy"} + login);
    EXPECT_EQ(del.code, 0) << del.err;
    auto missing = sdtest::cli(QStringList{"program", "show", QString::fromStdString(id), "--no-proxy"} + login);
    // A deleted program shows with exit code 3, and the error output must not contain the
    // password.
    EXPECT_EQ(missing.code, 3) << missing.err;
    EXPECT_EQ(missing.err.find(admin_pwd), std::string::npos);

    // A server-mode call without a gateway or login exits with code 1, as does a call that gives a
    // gateway but no server mode.
    auto usage = sdtest::cli({"program", "list", "--mode", "server", "--server", web_url()});
    EXPECT_EQ(usage.code, 1);
    auto local_only = sdtest::cli({"program", "list", "--gateway", gateway_url(), "--data-dir", data.path()});
    EXPECT_EQ(local_only.code, 1);
}

}  // namespace
