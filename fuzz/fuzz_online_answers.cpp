// Answers to an online refresh: any bytes, split in two, read as the reports
// service's states and the web API's online numbers of one piece. Nothing
// crashes, the root's count is the number of online devices, and every
// device keeps its flag at 0 or 1.

#include "core/push/online_refresh.h"
#include "core/tree/org_tree.h"

#include <cstdlib>

using namespace sd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TOrgTree tree(nullptr, nullptr, TTreeMode::server);
    TNode* g = tree.add_node(tree.add_node(&tree.root(), {{"type", 0}, {"id", "1"}}), {{"type", 1}, {"id", "1"}});
    for (int i = 0; i < 8; ++i)
        tree.add_node(g, {{"type", 2}, {"id", std::to_string(9000000001LL + i)}, {"bOnline", i % 2}, {"ts_on", "2026-01-01 00:00:00"}});
    if (size == 0) return 0;
    // The first byte says where the first answer ends.
    const size_t cut = data[0] % size;
    const std::string a(reinterpret_cast<const char*>(data + 1), cut);
    const std::string b(reinterpret_cast<const char*>(data + 1 + cut), size - 1 - cut);
    TOnlineQueries q;
    q.dev_cur = [&](const std::string&) { return js_parse(a); };
    q.dev_online = [&](const std::string&) { return js_parse(b); };
    refresh_online_from_svr_dev(tree, "", q, 3);
    int online = 0;
    for (const auto& dev : g->childs) {
        const int64_t on = js_int(dev->attrs, "bOnline");
        if (on != 0 && on != 1) std::abort();
        online += int(on);
    }
    if (js_int(tree.root().attrs, "count_online") != online) std::abort();
    return 0;
}
