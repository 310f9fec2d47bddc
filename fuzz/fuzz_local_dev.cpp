// The relay-mode tree file: any bytes give a tree whose every mapped node is
// in the tree under its own key, and which writes out and reads back whole.

#include "core/tree/org_tree.h"

#include <cstdlib>
#include <functional>

using namespace sd;

static size_t check(const TOrgTree& tree, const TNode& n, int depth) {
    if (depth > kTreeMaxDepth + 1) std::abort();
    size_t mapped = 0;
    for (const auto& c : n.childs) {
        if (c->parent != &n) std::abort();
        const std::string key = tree_key(*c);
        if (!key.empty() && tree.find(key) == c.get()) ++mapped;
        mapped += check(tree, *c, depth + 1);
    }
    return mapped;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TOrgTree tree(nullptr, nullptr, TTreeMode::relay);
    const QByteArray raw(reinterpret_cast<const char*>(data), int(size));
    tree.load_data_dev_bytes(raw);
    if (tree.root().childs.empty()) std::abort();
    if (check(tree, tree.root(), 0) != tree.size()) std::abort();
    TOrgTree back;
    // As the program writes it: UTF-16 with its mark.
    const QString s = QString::fromStdString(tree.to_text());
    QByteArray text("\xFF\xFE", 2);
    text.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    if (back.load_data_dev_bytes(text) != TLocalDevLoad::loaded) std::abort();
    if (back.size() != tree.size()) std::abort();
    return 0;
}
