// The server's program and group lists turned into the store's tree, without
// a server: the records as the web API gives them.

#include "core/store/program_store_web.h"

#include "base/dialog.h"
#include "tests/core/lang_fixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sd;

namespace {

// Groups are loaded first so that the programs can find their parents. The group list mixes a
// numeric id, a string id, a repeat of id 1, a record with no id and a bare string, and only two
// groups come out of it.
TEST(ProgramStoreWeb, ServerListsBecomeTheTree) {
    QTemporaryDir data;
    TRecordingDialog dlg;
    auto lang = sdtest::shipped_language("chinese.xml");
    TProgramStoreWeb store(data.path(), lang.get(), &dlg, nullptr);
    store.load_group_pgm(json::parse(R"([{"id":1,"title":"A","id_unit":"u"},{"id":"2","title":"B"},
        {"id":"1","title":"again"},{"title":"no id"},"junk"])"));
    store.build_list_pgm_web(json::parse(R"([
        {"program_id":5,"program_group":1,"program_name":"p","program_no":3,"program_type":1,"etime":"2024-05-01 10:00:00",
         "type_color":1,"gray":0,"width":256,"height":128,"time_sync":7,"time_sync_number":3,"audit_state":3,"audit_msg":"太亮"},
        {"program_id":"5","program_group":"2","program_name":"twice"},
        {"program_id":"6","program_group":"9","program_name":"lost"},
        {"program_id":"7","program_group":"2","program_name":"q","audit_state":2}])"));

    ASSERT_EQ(store.root_summary().childs.size(), 2u);
    const TNode* a = store.get_group("1");
    ASSERT_NE(a, nullptr);
    // The first record for id 1 wins: its title A stays as the name, although a later record for
    // "1" carries "again".
    EXPECT_EQ(js_str(a->attrs, "name"), "A");
    EXPECT_EQ(js_str(a->attrs, "id_unit"), "u");  // the record's other members stay
    EXPECT_EQ(js_int(a->attrs, "type"), 0);
    ASSERT_EQ(a->childs.size(), 1u);
    const json& p = store.get_pgm("5")->attrs;
    EXPECT_EQ(store.get_pgm("5")->parent, a);
    // time_sync is expected as 10 although the record says 7 with time_sync_number 3. audit_state
    // 3 puts audit_msg into show_state, and program_type 1 gives the show_type text.
    const json want = {{"name", "p"},
                       {"id", "5"},
                       {"id_group", "1"},
                       {"no_pgm", 3},
                       {"type_pgm", 1},
                       {"ts", "2024-05-01 10:00:00"},
                       {"type_color", 1},
                       {"gray", 0},
                       {"width", 256},
                       {"height", 128},
                       {"type", 1},
                       {"time_sync", 10},
                       {"audit_state", 3},
                       {"show_state", "太亮"},
                       {"show_type", "插播节目"}};
    for (auto it = want.begin(); it != want.end(); ++it) EXPECT_EQ(p[it.key()], it.value()) << it.key();
    EXPECT_EQ(js_str(store.get_pgm("7")->attrs, "show_state"), "通过");
    // Program 6 names group 9, which does not exist, so it is not stored. The repeat of id "5"
    // does not move program 5 to group 2, which keeps only program 7.
    EXPECT_EQ(store.get_pgm("6"), nullptr);
    EXPECT_EQ(store.get_group("2")->childs.size(), 1u);
    // The download wait of a known program follows its size.
    EXPECT_EQ(store.get_timeout_upload_pgm("5"), 256);
    EXPECT_EQ(store.get_timeout_upload_pgm("7"), kTimeoutUploadDefault);
}

}  // namespace
