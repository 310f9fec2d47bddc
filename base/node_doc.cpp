/*
 * Builds and edits a tree whose nodes own their children through unique pointers, with TNodeDoc
 * keeping a key-to-node map beside it. Changes made through TNodeDoc keep the map in step: add and
 * load index the new subtree, remove unindexes before freeing, and move needs nothing because
 * addresses stay the same. After a node's id is changed by hand, reindex or rebuild_index must be
 * called or find keeps the old key.
 */
#include "base/node_doc.h"

#include <algorithm>

namespace sd {

// A "childs" member is dropped so attrs never hold children; a value that is not an object leaves
// the node with empty attrs.
TNode* TNode::add_child(json a) {
    auto n = std::make_unique<TNode>();
    if (a.is_object()) {
        a.erase("childs");
        n->attrs = std::move(a);
    }
    n->parent = this;
    childs.push_back(std::move(n));
    return childs.back().get();
}

TNode* TNode::add_child_front(json a) {
    auto n = std::make_unique<TNode>();
    if (a.is_object()) {
        a.erase("childs");
        n->attrs = std::move(a);
    }
    n->parent = this;
    childs.push_front(std::move(n));
    return childs.front().get();
}

std::unique_ptr<TNode> TNode::take_child(TNode* child) {
    auto it = std::find_if(childs.begin(), childs.end(), [&](const auto& p) { return p.get() == child; });
    if (it == childs.end()) return nullptr;
    std::unique_ptr<TNode> out = std::move(*it);
    childs.erase(it);
    out->parent = nullptr;
    return out;
}

json TNode::to_json(bool all_childs) const {
    json j = attrs;
    // The root always gets "childs", even when empty, so the output can be read back by load;
    // other leaves get it only with all_childs.
    if (all_childs || !childs.empty() || parent == nullptr) {
        json arr = json::array();
        for (const auto& c : childs) arr.push_back(c->to_json(all_childs));
        j["childs"] = std::move(arr);
    }
    return j;
}

// Returns 0 both for a first child and for a node without a parent.
size_t TNode::index_in_parent() const {
    if (!parent) return 0;
    for (size_t i = 0; i < parent->childs.size(); ++i)
        if (parent->childs[i].get() == this) return i;
    return 0;
}

TNodeDoc::TNodeDoc(KeyFn key) : key_(std::move(key)), root_(std::make_unique<TNode>()) {}

std::string TNodeDoc::key_of(const TNode& n) const { return key_ ? key_(n) : n.id(); }

void TNodeDoc::clear() {
    // Frees every node; pointers obtained earlier are no longer valid.
    root_ = std::make_unique<TNode>();
    map_.clear();
}

static void build(TNode* n, const json& j) {
    auto it = j.find("childs");
    if (it == j.end() || !it->is_array()) return;
    for (const auto& c : *it) {
        // Entries that are not objects are skipped along with anything under them.
        if (!c.is_object()) continue;
        TNode* child = n->add_child(c);
        build(child, c);
    }
}

bool TNodeDoc::load(const json& doc) {
    if (!doc.is_object()) return false;
    clear();
    json top = doc;
    top.erase("childs");
    root_->attrs = std::move(top);
    build(root_.get(), doc);
    index_tree(root_.get());
    return true;
}

json TNodeDoc::to_json(bool all_childs) const { return root_->to_json(all_childs); }

TNode* TNodeDoc::add(TNode* parent, json attrs) {
    TNode* p = parent ? parent : root_.get();
    TNode* n = p->add_child(std::move(attrs));
    index_tree(n);
    return n;
}

TNode* TNodeDoc::add_front(TNode* parent, json attrs) {
    TNode* p = parent ? parent : root_.get();
    TNode* n = p->add_child_front(std::move(attrs));
    index_tree(n);
    return n;
}

bool TNodeDoc::move(TNode* node, TNode* new_parent) {
    if (!node || !node->parent || !new_parent) return false;
    // Walks up from new_parent; reaching node means new_parent is node itself or below it.
    for (TNode* p = new_parent; p; p = p->parent)
        if (p == node) return false;
    std::unique_ptr<TNode> owned = node->parent->take_child(node);
    if (!owned) return false;
    owned->parent = new_parent;
    new_parent->childs.push_back(std::move(owned));
    return true;
}

void TNodeDoc::rebuild_index() {
    map_.clear();
    index_tree(root_.get());
}

bool TNodeDoc::remove(TNode* node) {
    if (!node || node == root_.get() || !node->parent) return false;
    unindex_tree(node);
    return node->parent->take_child(node) != nullptr;
}

TNode* TNodeDoc::find(const std::string& id) const {
    auto it = map_.find(id);
    return it == map_.end() ? nullptr : it->second;
}

void TNodeDoc::reindex(TNode* node, const std::string& old_id) {
    auto it = map_.find(old_id);
    if (it != map_.end() && it->second == node) map_.erase(it);
    const std::string key = key_of(*node);
    if (!key.empty()) map_[key] = node;
}

// The root is never mapped; a later node with the same key replaces an earlier one in the map.
void TNodeDoc::index_tree(TNode* n) {
    if (n != root_.get()) {
        const std::string key = key_of(*n);
        if (!key.empty()) map_[key] = n;
    }
    for (auto& c : n->childs) index_tree(c.get());
}

// An entry is erased only when it points at this node, so a duplicate key held by another node
// survives.
void TNodeDoc::unindex_tree(TNode* n) {
    auto it = map_.find(key_of(*n));
    if (it != map_.end() && it->second == n) map_.erase(it);
    for (auto& c : n->childs) unindex_tree(c.get());
}

}  // namespace sd
