#pragma once
// Node documents: a JSON tree {"childs":[...]} whose nodes carry "type" and
// "id", with a map from id to node. Node addresses are stable (children are
// held by pointer), so maps and views may keep references while siblings are
// added or removed elsewhere.

#include "base/json.h"
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace sd {

class TNode {
public:
    json attrs = json::object();  // every member but "childs"
    std::vector<std::unique_ptr<TNode>> childs;
    TNode* parent = nullptr;

    std::string id() const { return js_str(attrs, "id"); }
    std::string type() const { return js_str(attrs, "type"); }
    TNode* add_child(json attrs);
    // Detaches and returns the child (nullptr when not a child).
    std::unique_ptr<TNode> take_child(TNode* child);
    json to_json() const;
    size_t index_in_parent() const;
};

class TNodeDoc {
public:
    TNodeDoc();
    TNode& root() { return *root_; }
    const TNode& root() const { return *root_; }

    // Replaces the tree with a document {"childs":[...]}; false when not an object.
    bool load(const json& doc);
    json to_json() const;

    TNode* add(TNode* parent, json attrs);  // parent nullptr = root
    bool remove(TNode* node);               // frees the node and its subtree
    TNode* find(const std::string& id) const;
    // Re-indexes a node after its id changed.
    void reindex(TNode* node, const std::string& old_id);
    size_t size() const { return map_.size(); }
    void clear();

private:
    void index_tree(TNode* n);
    void unindex_tree(TNode* n);
    std::unique_ptr<TNode> root_;
    std::unordered_map<std::string, TNode*> map_;
};

}  // namespace sd
