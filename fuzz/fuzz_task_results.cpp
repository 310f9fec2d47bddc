// Engine results as the core applies them: any result texts, codes and
// devices (a scan answer when the device is empty) leave every mapped tree
// node under its own key, every task entry in its parent, and never crash.
// Input: lines of <code byte><device byte><result text>.

#include "base/dialog.h"
#include "core/language/language.h"
#include "core/send/task_sender.h"
#include "core/store/program_store.h"
#include "core/tasks/tasks.h"
#include "core/tree/org_tree.h"
#include "device/transport/link_setup.h"

#include <cstdlib>
#include <functional>

using namespace sd;

// Walks the tree depth first, aborting on any child whose parent pointer is not its parent, and
// counts the nodes whose non-empty key finds that same node.
static size_t mapped(const TOrgTree& tree, const TNode& n) {
    size_t count = 0;
    for (const auto& c : n.childs) {
        if (c->parent != &n) std::abort();
        const std::string key = tree_key(*c);
        if (!key.empty() && tree.find(key) == c.get()) ++count;
        count += mapped(tree, *c);
    }
    return count;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kDevs[] = {"AB00000001", "AB00000002", "AB00000003"};
    // Eight codes, so data[at] % 8 picks any of them.
    static const int kCodes[] = {0, -3, -4, 40, 99, 1, 255, -1};
    TLanguage lang;
    TRecordingDialog dlg;
    TOrgTree tree(&lang, &dlg, TTreeMode::lan);
    tree.build_tree_all_device();
    for (const char* no : kDevs)
        tree.add_node(tree.root().childs[0].get(), {{"type", int(kNodeDev)}, {"id", no}, {"no_dev", no}, {"param", "127.0.0.2"}});
    tree.set_ids_dev_checked_text("AB00000001,AB00000002,AB00000003");
    TTasks tasks(&lang, &tree, TTreeMode::lan);
    TProgramStore store(QStringLiteral("/nonexistent"), &lang, &dlg, nullptr);
    TTaskSender sender(tasks, tree, store, lang, dlg);
    TTransSetup setup;
    sender.attach(&setup);
    setup.results().set_notify({});
    // The results below are all pushed after this command task is built.
    tasks.build_task_cmd(2, tasks.next_task_id(), 0, "");

    size_t at = 0;
    // Each record needs its code and device bytes; its text runs to the next newline or the end,
    // and a lone trailing byte is ignored. Example: bytes 1, 3, 'o', 'k', '\n' give code -3, an
    // empty device and text "ok", and at becomes 5.
    while (at + 2 <= size) {
        const int code = kCodes[data[at] % 8];
        const uint8_t dev = data[at + 1];
        size_t end = at + 2;
        while (end < size && data[end] != '\n') ++end;
        TEngineResult r;
        // A device byte of 3 mod 4 stands for a scan answer with no device.
        r.id_dev = dev % 4 == 3 ? std::string() : kDevs[dev % 4];
        r.ret.assign(reinterpret_cast<const char*>(data + at + 2), end - at - 2);
        r.code = code;
        setup.results().push(std::move(r));
        // Past the last newline end equals size, so at becomes size + 1 and the loop stops.
        at = end + 1;
    }
    sender.drain_results();
    if (mapped(tree, tree.root()) != tree.size()) std::abort();
    for (const auto& p : tasks.task_cur()->root().childs)
        for (const auto& e : p->childs)
            if (e->parent != p.get() || tasks.task_cur()->find(e->id()) != e.get()) std::abort();
    // setup is destroyed before sender, being declared after it, so the sender lets go of it
    // first.
    sender.attach(nullptr);
    return 0;
}
