#pragma once
// Node documents: a JSON tree {"childs":[...]} whose nodes carry "type" and
// "id", with a map from key (the id unless a key function is given) to node.
// Node addresses are stable: children are held by pointer in a deque, so
// maps and views may keep references while siblings are added at either
// end, moved or removed elsewhere.

#include "base/json.h"
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace sd {

class TNode {
public:
    json attrs = json::object();  // every member but "childs"
    std::deque<std::unique_ptr<TNode>> childs;
    TNode* parent = nullptr;

    std::string id() const { return js_str(attrs, "id"); }
    std::string type() const { return js_str(attrs, "type"); }
    TNode* add_child(json attrs);
    TNode* add_child_front(json attrs);
    // Detaches and returns the child (nullptr when not a child).
    std::unique_ptr<TNode> take_child(TNode* child);
    // all_childs: every node gets "childs" (empty for leaves), not only the root.
    json to_json(bool all_childs = false) const;
    size_t index_in_parent() const;
};

class TNodeDoc {
public:
    using KeyFn = std::function<std::string(const TNode&)>;
    // key: the map key of a node ("" = not mapped); the node's id when none.
    explicit TNodeDoc(KeyFn key = nullptr);
    TNode& root() { return *root_; }
    const TNode& root() const { return *root_; }

    // Replaces the tree with a document {"childs":[...]}; false when not an object.
    bool load(const json& doc);
    json to_json(bool all_childs = false) const;

    TNode* add(TNode* parent, json attrs);        // parent nullptr = root
    TNode* add_front(TNode* parent, json attrs);  // first child instead of last
    // Removes the node from the map (with its subtree) before freeing it.
    bool remove(TNode* node);
    // Moves a node (address and map entries kept) to the end of new_parent's
    // children; false when that would put it below itself.
    bool move(TNode* node, TNode* new_parent);
    TNode* find(const std::string& id) const;
    bool contains(const std::string& key) const { return map_.count(key) != 0; }
    std::string key_of(const TNode& n) const;
    // Re-indexes a node after its id changed.
    void reindex(TNode* node, const std::string& old_id);
    // Rebuilds the map from the tree.
    void rebuild_index();
    size_t size() const { return map_.size(); }
    void clear();

private:
    void index_tree(TNode* n);
    void unindex_tree(TNode* n);
    KeyFn key_;
    std::unique_ptr<TNode> root_;
    std::unordered_map<std::string, TNode*> map_;
};

}  // namespace sd
