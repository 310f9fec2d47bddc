/*
 * Fetches the program count of each device node and stores it in the node's "count_pgm". An id
 * list is split on commas and cut into batches of at most kCountProBatch ids. Each batch goes to
 * the caller's query function, and each row of the reply is written to the matching device. All
 * counts are zeroed first, so a device that no reply names ends at 0 and does not keep an old
 * count.
 */
#include "core/push/count_pro.h"

#include "core/tree/org_tree.h"


namespace sd {

namespace {

void set_count(TNode& dev, int64_t count) { dev.attrs["count_pgm"] = count; }

bool is_dev(const TNode* n) { return n && js_int(n->attrs, "type", -1) == kNodeDev; }

}  // namespace

std::vector<std::string> split_id_list(const std::string& ids) {
    std::vector<std::string> out;
    size_t at = 0;
    // The loop runs while at <= size so the entry after the last comma is read. For "a,,b": comma
    // 1 gives "a"; at 2 finds comma 2 and is skipped; at 3 reaches the end (4) and gives "b"; at 5
    // stops the loop. An empty string yields nothing.
    while (at <= ids.size()) {
        const size_t comma = std::min(ids.find(',', at), ids.size());
        if (comma > at) out.push_back(ids.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

std::vector<std::string> count_pro_batches(const std::string& ids, size_t per) {
    const std::vector<std::string> all = split_id_list(ids);
    if (all.empty()) return {};
    // When the list fits, the text comes back as it was, stray commas included; per 0 also gives
    // one batch.
    if (per == 0 || all.size() <= per) return {ids};
    std::vector<std::string> out;
    for (size_t i = 0; i < all.size(); i += per) {
        std::string batch;
        for (size_t k = i; k < std::min(all.size(), i + per); ++k) {
            if (!batch.empty()) batch += ',';
            batch += all[k];
        }
        out.push_back(std::move(batch));
    }
    return out;
}

int clear_count_pgm(TOrgTree& tree, const std::string& ids) {
    // An empty ids means every device id of the tree.
    const std::vector<std::string> list = split_id_list(ids.empty() ? tree.get_ids_map(kNodeDev) : ids);
    int changed = 0;
    for (const std::string& id : list) {
        TNode* dev = tree.get_dev_by_id(id);
        if (!is_dev(dev)) continue;
        set_count(*dev, 0);
        ++changed;
    }
    return changed;
}

int refresh_count_pro(TOrgTree& tree, const std::string& ids, const TCountProQuery& query) {
    clear_count_pgm(tree, ids);
    const std::string list = ids.empty() ? tree.get_ids_map(kNodeDev) : ids;
    int requests = 0;
    for (const std::string& batch : count_pro_batches(list)) {
        ++requests;
        // A missing reply or one without a "data" array skips only this batch. Its devices keep
        // the 0 set above, and the batch still counts as a request.
        const std::optional<json> reply = query(batch);
        const json* data = reply ? js_get(*reply, "data") : nullptr;
        if (!data || !data->is_array()) continue;
        for (const json& e : *data) {
            if (!e.is_object()) continue;
            TNode* dev = tree.get_dev_by_id(js_str(e, "device"));
            if (is_dev(dev)) set_count(*dev, js_int(e, "program_count"));
        }
    }
    return requests;
}

}  // namespace sd
