/*
 * Maps each device number to its link destination. refresh walks the whole tree into a new map
 * without the lock, then swaps it in under the mutex and bumps the generation. lookup copies the
 * shared pointer under the lock and searches after releasing it. A map swapped out during a lookup
 * stays alive until that reader drops it.
 */
#include "core/send/dest_snapshot.h"

#include "base/json.h"
#include "core/tree/org_tree.h"

namespace sd {

std::string TDestSnapshot::dest_of(const std::string& param, TTreeMode mode) {
    if (mode == TTreeMode::serial) return param;
    json d = json::object();
    d["ip_dev"] = param;
    return js_dump(d);
}

void TDestSnapshot::refresh(const TOrgTree& tree, TTreeMode mode) {
    auto next = std::make_shared<Map>();
    std::function<void(const TNode&)> walk = [&](const TNode& n) {
        for (const auto& c : n.childs) {
            if (js_int(c->attrs, "type", -1) == kNodeDev) {
                // A device without "no_dev" is keyed by its node id. For example, node "7" with no
                // number is looked up as "7". A later device with the same key overwrites the
                // earlier entry.
                const std::string no = js_str(c->attrs, "no_dev").empty() ? c->id() : js_str(c->attrs, "no_dev");
                (*next)[no] = dest_of(js_str(c->attrs, "param"), mode);
            }
            // Recurses into every child, device or not, so devices nested below groups are reached
            // too.
            walk(*c);
        }
    };
    walk(tree.root());
    std::lock_guard<std::mutex> g(m_);
    map_ = std::move(next);
    ++generation_;
}

bool TDestSnapshot::lookup(const std::string& id_dev, std::string& dest) const {
    std::shared_ptr<const Map> map;
    {
        std::lock_guard<std::mutex> g(m_);
        map = map_;
    }
    auto it = map->find(id_dev);
    if (it == map->end()) return false;
    dest = it->second;
    return true;
}

size_t TDestSnapshot::size() const {
    std::lock_guard<std::mutex> g(m_);
    return map_->size();
}

uint64_t TDestSnapshot::generation() const {
    std::lock_guard<std::mutex> g(m_);
    return generation_;
}

}  // namespace sd
