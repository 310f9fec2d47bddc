#pragma once
// Device number -> link destination, copied from the organisation tree on the
// core's thread and read by the engine's sender. The sender never sees a tree
// node, so the tree may change (and free nodes) while frames go out.

#include "core/tree/tree_texts.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace sd {

class TOrgTree;

class TDestSnapshot {
public:
    // Rebuilds from every device node of the tree (core's thread).
    void refresh(const TOrgTree& tree, TTreeMode mode);
    // The destination of a device; false when it is not in the tree.
    bool lookup(const std::string& id_dev, std::string& dest) const;
    size_t size() const;
    uint64_t generation() const;

    // The destination text of a device's "param": LAN {"ip_dev":param}, serial the text itself.
    static std::string dest_of(const std::string& param, TTreeMode mode);

private:
    using Map = std::unordered_map<std::string, std::string>;
    mutable std::mutex m_;
    // Replaced whole: a reader copies the pointer under the lock and reads after.
    std::shared_ptr<const Map> map_ = std::make_shared<Map>();
    uint64_t generation_ = 0;
};

}  // namespace sd
