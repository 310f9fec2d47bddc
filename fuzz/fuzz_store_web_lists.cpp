// The server's group and program lists as the program store takes them: any
// JSON ({"g": groups, "p": programs}, or one value given as both) gives a
// tree of groups below the root and programs below groups, every node found
// under its own key, and the download wait stays in range.

#include "core/store/program_store_web.h"

#include <cstdlib>

using namespace sd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto doc = js_parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!doc) return 0;
    const bool split = doc->is_object() && doc->contains("g") && doc->contains("p");
    TProgramStoreWeb store(QStringLiteral("/nonexistent-fuzz-store"), nullptr, nullptr, nullptr);
    store.load_group_pgm(split ? (*doc)["g"] : *doc);
    store.build_list_pgm_web(split ? (*doc)["p"] : *doc);
    size_t nodes = 0;
    for (const auto& g : store.root_summary().childs) {
        if (g->parent != &store.root_summary() || store.get_group(g->id()) != g.get()) std::abort();
        ++nodes;
        for (const auto& p : g->childs) {
            if (p->parent != g.get() || !p->childs.empty() || store.get_pgm(p->id()) != p.get()) std::abort();
            const int wait = store.get_timeout_upload_pgm(p->id());
            if (wait < kTimeoutUploadDefault || wait > 0xFFFF) std::abort();
            ++nodes;
        }
    }
    if (nodes != store.size_map()) std::abort();
    return 0;
}
