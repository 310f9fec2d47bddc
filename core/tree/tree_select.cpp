// Discovery replies, searches through the gateway and the checked devices.

#include "core/tree/org_tree.h"

#include "base/datetime.h"
#include "base/dialog.h"
#include "base/log.h"
#include "core/language/language.h"

#include <set>

namespace sd {

// A missing key gives an empty string. Objects and arrays become their JSON text, and scalars
// become their string form.
static std::string text_of(const json& reply, const char* key) {
    const json* v = js_get(reply, key);
    if (!v) return {};
    return v->is_object() || v->is_array() ? js_dump(*v) : js_as_str(*v);
}

// Merges one discovery reply into the tree. If both the new id and the old id exist, the old node
// is removed. If only the old id exists, that node is re-keyed to the new id. If neither exists, a
// new device is added under the first unit. The node is then marked online and its fields are
// refreshed from the reply.
TDevInfoResult TOrgTree::update_dev_info(const json& reply) {
    TDevInfoResult r;
    const std::string id = js_str(reply, "id_dev");
    if (id.empty()) return r;
    const std::string old = js_str(reply, "id_dev_old");
    TNode* node = get_dev_by_id(id);
    // An old id equal to the new one is treated as absent.
    TNode* old_node = old.empty() || old == id ? nullptr : get_dev_by_id(old);
    if (node && old_node) {
        // The address answered under a new id that is already known: the
        // node of the old id is stale and leaves the tree with its key.
        remove_node(old_node);
    } else if (!node && old_node) {
        node = old_node;
        // The key must be read before the id changes, so that reindex can find the entry under its
        // old key.
        const std::string old_key = tree_key(*node);
        // Replaces the name only when it was the old id or empty, so a name the operator gave is
        // kept.
        if (js_str(node->attrs, "name") == old || js_str(node->attrs, "name").empty()) node->attrs["name"] = id;
        node->attrs["id"] = id;
        node->attrs["no_dev"] = id;
        doc_.reindex(node, old_key);
    } else if (!node) {
        // Builds the default device tree when the root has no children, so front() below has a
        // unit to use.
        if (root().childs.empty()) build_tree_all_device();
        TNode* unit = root().childs.front().get();
        node = add_node(unit, {{"bNew", 1}, {"type", int(kNodeDev)}, {"id", id}, {"name", id}, {"no_dev", id}});
        if (!node) return r;
        // A group id is set only when the unit's type is "1"; otherwise it is empty.
        node->attrs["id_group"] = js_str(unit->attrs, "type") == "1" ? unit->id() : std::string();
        r.created = true;
    }
    // Reported only for a node that already existed and whose bOnline was 0.
    r.was_offline = !r.created && js_int(node->attrs, "bOnline") == 0;
    json& a = node->attrs;
    a["bOnline"] = 1;
    a["param"] = text_of(reply, "param");
    a["type"] = int(kNodeDev);
    a["show_type"] = js_str(reply, "model") == "server" ? "0" : "2";
    a["ver"] = js_str(reply, "version");
    // Without model_ex in the reply, it falls back to 5 under protocol_ 1 and to 4 otherwise.
    a["model_ex"] = reply.contains("model_ex") ? js_int(reply, "model_ex") : (protocol_ == 1 ? 5 : 4);
    a["expend"] = js_str(reply, "expend");
    a["ts"] = now_local_stamp();
    a["show_ts_last"] = now_display_text().toStdString();
    // Recomputes the show_* texts after the raw fields are set.
    update_language_data_dev_item(lang(), mode_, a);
    log_write("update_dev_info:", id, r.created ? 1 : 0);
    r.node = node;
    return r;
}

// ---------------------------------------------------------------------------
// Searches

QString TOrgTree::check_count_search(int64_t count) const {
    // The over-limit test comes first, so any count is either refused once or accepted.
    if (count > kTreeSearchLimit) return msg("abnormal_qry_out", "查询异常超出!");
    if (count <= 0) return msg("unfind_target", "未找到目标!");
    return {};
}

static std::string join(const std::vector<std::string>& v) {
    std::string out;
    // Joins with commas and leaves no trailing comma.
    for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
    return out;
}

// Fetches the units named in ids, then repeatedly asks again with each missing parent added, until
// the reply names no parent outside the tree.
bool TOrgTree::get_list_unit_by_ids(ITreeQuery& q, std::string ids) {
    std::set<std::string> asked;
    for (const QString& s : QString::fromStdString(ids).split(u',', Qt::SkipEmptyParts)) asked.insert(s.toStdString());
    std::optional<json> rows;
    // Each round adds the missing ancestors; a reply naming new parents
    // forever still ends once no round adds anything or the limit is reached.
    for (int round = 0; round < kTreeMaxDepth; ++round) {
        rows = js_parse(q.get_list_unit_by_ids(ids));
        if (!rows || !rows->is_array()) return false;
        bool grew = false;
        std::vector<std::string> more;
        for (const json& r : *rows) {
            const std::string pid = js_str(r, "pid");
            // Skips parents already in the tree or already asked for, so no id is requested twice.
            if (pid.empty() || get_unit_by_id(pid) || asked.count(pid)) continue;
            asked.insert(pid);
            more.push_back(pid);
            grew = true;
        }
        if (!grew) break;
        // Every round re-queries the whole grown list, so the last rows cover all the ancestors
        // fetched.
        ids += "," + join(more);
    }
    // Ancestors may come after their children in the reply: build until stable.
    while (build_data_unit(*rows) > 0) {
    }
    return true;
}

// With bIds_dev the device list is fetched directly. Otherwise a count query comes first, so an
// empty or oversized search is refused before the rows are fetched.
QString TOrgTree::load_data_dev_by_kv(ITreeQuery& q, int key, const std::string& value, bool bIds_dev, int show_sub,
                                      const std::string& own_unit) {
    std::optional<json> devs;
    if (bIds_dev) {
        devs = js_parse(q.get_list_dev(key, value));
    } else {
        const auto count = js_parse(q.query_count_dev(key, value, own_unit));
        if (!count || !count->is_object()) return msg("failed_qry_dev", "查询设备单位失败!");
        const QString refuse = check_count_search(js_int(*count, "count"));
        if (!refuse.isEmpty()) return refuse;
        devs = js_parse(q.query_dev(key, value, own_unit));
    }
    if (!devs || !devs->is_array()) return msg("failed_qry_dev", "查询设备单位失败!");
    // Checked on both paths, since the direct list had no count check.
    if (devs->size() > size_t(kTreeSearchLimit)) return msg("abnormal_qry_out", "查询异常超出!");
    // show_sub 0 loads missing units with their ancestors. Values below 2 load missing groups.
    // Higher values build only the devices.
    if (show_sub == 0) {
        std::vector<std::string> units;
        std::set<std::string> seen;
        for (const json& d : *devs) {
            const std::string u = js_str(d, "id_unit");
            if (!u.empty() && !get_unit_by_id(u) && seen.insert(u).second) units.push_back(u);
        }
        if (!units.empty() && !get_list_unit_by_ids(q, join(units))) return msg("failed_qry_unit", "查询设备单位失败!");
    }
    if (show_sub < 2) {
        std::vector<std::string> groups;
        std::set<std::string> seen;
        for (const json& d : *devs) {
            const std::string g = js_str(d, "spid");
            if (!g.empty() && !get_group_dev_by_id(g) && seen.insert(g).second) groups.push_back(g);
        }
        if (!groups.empty()) {
            const auto rows = js_parse(q.get_list_group_dev_by_ids(join(groups)));
            if (!rows || !rows->is_array()) return msg("failed_qry_group_dev", "查询设备分组失败!");
            build_data_group_dev(*rows);
        }
    }
    root().attrs["count_dev_search"] = build_data_dev(*devs);
    return {};
}

// ---------------------------------------------------------------------------
// Checked devices

void TOrgTree::set_ids_dev_checked_source(const void* owner, std::function<std::string()> source) {
    // Registering a source clears the stale flag, so the cached text is kept until something marks
    // it stale.
    source_owner_ = owner;
    source_ = std::move(source);
    ids_stale_ = false;
}

void TOrgTree::drop_ids_dev_checked_source(const void* owner) {
    // Only the owner that registered the source can drop it. One last read refreshes the cache if
    // it is stale.
    if (owner != source_owner_) return;
    ids_dev_checked();
    source_owner_ = nullptr;
    source_ = nullptr;
}

const std::string& TOrgTree::ids_dev_checked() const {
    // Pulls from the source lazily, and only when the cache is stale and a source exists.
    if (ids_stale_ && source_) ids_dev_checked_ = source_();
    ids_stale_ = false;
    return ids_dev_checked_;
}

static QStringList checked_list(const std::string& ids) {
    return QString::fromStdString(ids).split(u',', Qt::SkipEmptyParts);
}

int TOrgTree::set_ids_dev_checked(const json& jsData, bool bNotify) {
    std::string ids;
    int flags = 0, count = 0;
    if (const json* childs = js_get(jsData, "childs"); childs && childs->is_array()) {
        for (const json& n : *childs) {
            if (js_int(n, "type", -1) != kNodeDev) continue;
            const std::string no = js_str(n, "no_dev");
            if (no.empty()) continue;
            ids += (ids.empty() ? "" : ",") + no;
            ++count;
            // Any device with model_ex 5 sets 0x20 and any other device sets 0x10, so a mixed
            // selection returns both bits.
            flags |= js_int(n, "model_ex") == 5 ? 0x20 : 0x10;
        }
    }
    // Stored even when empty, which clears the previous selection.
    set_ids_dev_checked_text(ids);
    log_write("selected count:", count);
    if (count == 0) {
        if (bNotify) notify("warning", msg("select_dev_first", "请先选择设备"));
        return 0;
    }
    return flags;
}

QString TOrgTree::get_names_dev_selected(bool bAll, const QString& splitchar, int& count) const {
    const QStringList ids = checked_list(ids_dev_checked());
    // When bAll is false, count is the limit on input; on return it holds the total number of ids.
    const int limit = bAll ? int(ids.size()) : count;
    QString out;
    for (int i = 0; i < ids.size() && i < limit; ++i) {
        TNode* dev = get_dev_by_id(ids[i].toStdString());
        if (!dev) {
            // An unknown id is skipped with a warning but still uses up one place in the limit.
            notify("warning", msg("abnormal_dev", "设备数据异常:") + ids[i]);
            continue;
        }
        out += QString::fromStdString(js_str(dev->attrs, "name")) + splitchar;
    }
    // Appends an ellipsis when there are more ids than the limit allowed.
    if (ids.size() > limit) out += QStringLiteral("...");
    count = int(ids.size());
    return out;
}

static std::string unit_of(const TNode& dev) {
    std::string u = js_str(dev.attrs, "id_unit");
    // Falls back to the parent's id_unit when the device has none.
    if (u.empty() && dev.parent) u = js_str(dev.parent->attrs, "id_unit");
    return u;
}

bool TOrgTree::check_dev_one_unit() const {
    const QStringList ids = checked_list(ids_dev_checked());
    if (ids.size() < 2) return true;
    std::string first;
    for (int i = 0; i < ids.size(); ++i) {
        TNode* dev = get_dev_by_id(ids[i].toStdString());
        if (!dev) {
            log_write("----err check_dev_one_unit as id_dev not in map");
            // An id missing from the map ends the check with true after logging it.
            return true;
        }
        if (i == 0) first = unit_of(*dev);
        else if (unit_of(*dev) != first) {
            notify("info", msg("dev_in_diff_unit", "不支持不同单位的设备"));
            return false;
        }
    }
    return true;
}

std::pair<std::string, std::string> TOrgTree::check_dev_expend() const {
    std::string tc, gy;
    for (const QString& id : checked_list(ids_dev_checked())) {
        TNode* dev = get_dev_by_id(id.toStdString());
        // Unknown devices, and any whose expend is not "tc", go to the gy list.
        std::string& list = dev && js_str(dev->attrs, "expend") == "tc" ? tc : gy;
        list += (list.empty() ? "" : ",") + id.toStdString();
    }
    log_write("----check_dev_expend:  tc:" + tc + ",  gy:" + gy);
    return {tc, gy};
}

int TOrgTree::get_type_dev_checked_first() const {
    // Up to the first separator: numbers found by discovery need not be ten characters.
    const std::string& ids = ids_dev_checked();
    // With no comma, find returns npos and substr keeps the whole string.
    const std::string first = ids.substr(0, ids.find(','));
    TNode* dev = first.empty() ? nullptr : get_dev_by_id(first);
    // Returns 255 when nothing is checked or the first id is unknown.
    return dev ? int(js_int(dev->attrs, "model_ex")) : 255;
}

}  // namespace sd
