/*
 * Keeps the organisation tree in a node document keyed by tree_key. It fills the tree three ways:
 * from a stored JSON document through load, from gateway rows through the row builders, and from
 * fixed defaults. Row loads look columns up through TRowColumns, which remembers each name's
 * position across rows, and append members through TNodeAttrs. The take variants move row texts
 * into the nodes. Every add passes add_node, which refuses an empty or taken key, so parents must
 * be added before children and repeated rows drop out.
 */
#include "core/tree/org_tree.h"

#include "base/dialog.h"
#include "base/log.h"
#include "core/language/language.h"

#include <QUuid>

namespace sd {

std::string tree_key(int64_t type, const std::string& id) {
    // An empty id or an unknown type gives "", which add_node refuses.
    if (id.empty()) return {};
    switch (type) {
    // The prefixes keep the kinds apart in one map: id "7" is "u_7" for a unit and "g_7" for a
    // group, while a device key is its bare number.
    case kNodeUnit: return "u_" + id;
    case kNodeGroup: return "g_" + id;
    case kNodeDev: return id;
    case kNodeUser: return "c_" + id;
    default: return {};
    }
}

static std::string attrs_key(const json& a) {
    // A node without "type" gets no key rather than a default kind.
    if (!a.is_object() || !a.contains("type")) return {};
    return tree_key(js_int(a, "type", -1), js_str(a, "id"));
}

std::string tree_key(const TNode& n) { return attrs_key(n.attrs); }

int show_sub_for_counts(int64_t type_user, int64_t count_unit, int64_t count_group_dev, int64_t count_dev) {
    // Users with type_user above 1 always load everything.
    if (type_user > 1) return 3;
    const int64_t L = kTreeSearchLimit;
    // Example with limit 10240: 100 units, 500 groups and 20000 devices give 20600, which is not
    // under the limit. 600 units and groups are under it, so the result is 2.
    if (count_unit >= L) return 0;
    if (count_unit + count_group_dev + count_dev < L) return 3;
    if (count_unit + count_group_dev < L) return 2;
    return 1;
}

TOrgTree::TOrgTree(const TLanguage* lang, IDialog* dlg, TTreeMode mode)
    : doc_([](const TNode& n) { return tree_key(n); }), lang_(lang), dlg_(dlg), mode_(mode) {
    clear();
}

const TLanguage& TOrgTree::lang() const {
    // Without a language, one default TLanguage shared by all trees is used.
    static const TLanguage none;
    return lang_ ? *lang_ : none;
}

QString TOrgTree::msg(const char* key, const char* zh) const {
    return lang().get_message(QString::fromUtf8(key), QString::fromUtf8(zh));
}

void TOrgTree::notify(const char* kind, const QString& text) const {
    // Every notice is logged. Without a dialog nothing is shown, and any kind other than "warning"
    // or "error" shows as information.
    log_write("tree:", kind, text);
    if (!dlg_) return;
    const std::string k = kind;
    if (k == "warning") dlg_->show_warning(text);
    else if (k == "error") dlg_->show_error(text);
    else dlg_->show_info(text);
}

void TOrgTree::clear() {
    doc_.clear();
    // The root keeps no members after a clear.
    doc_.root().attrs = json::object();
}

TNode* TOrgTree::add_node(TNode* parent, json attrs, bool front) {
    const std::string key = attrs_key(attrs);
    // Checked before adding, so a duplicate never takes the place of a mapped node.
    if (key.empty() || doc_.contains(key)) {
        log_write("----repeat or invalid node key:", key);
        return nullptr;
    }
    // front places the node before its siblings.
    return front ? doc_.add_front(parent, std::move(attrs)) : doc_.add(parent, std::move(attrs));
}

bool TOrgTree::remove_node(TNode* node) { return doc_.remove(node); }

// Takes the members of j apart: each node keeps its own members and the
// children are built from the "childs" array, nothing copied twice.
void TOrgTree::add_json_tree(TNode* parent, json& j, int depth) {
    auto it = j.find("childs");
    if (it == j.end() || !it->is_array()) return;
    // At kTreeMaxDepth the whole array at this level is dropped and only its size is logged.
    if (depth >= kTreeMaxDepth) {
        log_write("----tree too deep, nodes dropped:", it->size());
        return;
    }
    for (json& c : *it) {
        if (!c.is_object()) continue;
        json childs;
        // The child's "childs" is taken out before its members move into the node, so a node's
        // attributes never hold its subtree. The subtree is then wrapped in a holder so the
        // recursive call sees the same shape as the top.
        if (auto ci = c.find("childs"); ci != c.end()) {
            childs = std::move(*ci);
            c.erase(ci);
        }
        TNode* n = add_node(parent, std::move(c));
        // A child refused by add_node is skipped with its whole subtree, since its children would
        // have no parent.
        if (!n || !childs.is_array()) continue;
        json holder = json::object();
        holder["childs"] = std::move(childs);
        add_json_tree(n, holder, depth + 1);
    }
}

bool TOrgTree::load(json&& doc) {
    // A non-object leaves the tree untouched, because clear runs only after this check.
    if (!doc.is_object()) return false;
    clear();
    json childs;
    if (auto ci = doc.find("childs"); ci != doc.end()) {
        childs = std::move(*ci);
        doc.erase(ci);
    }
    // The document's remaining members become the root's attributes, without "childs".
    root().attrs = std::move(doc);
    json holder = json::object();
    holder["childs"] = std::move(childs);
    add_json_tree(&root(), holder, 0);
    return true;
}

// ---------------------------------------------------------------------------
// Nodes from gateway rows

// A row's columns by name. The rows of one reply share their columns, and a
// builder asks for its names in the same order each row, so the position
// found for the n-th name of the row before is tried first and searched
// only when it holds another name. Column names hold no dots: no paths.
class TRowColumns {
public:
    // take: texts are moved out of the rows (which the caller owns and
    // gives up) instead of copied.
    explicit TRowColumns(bool take = false) : take_(take) {}
    // The next row: names are counted from the first again.
    TRowColumns& row(const json& r) {
        // Only a pointer is kept, so the row must outlive the get calls made for it.
        row_ = &r;
        n_ = 0;
        return *this;
    }
    const json* get(const char* key) {
        // slot counts the calls made on this row, so the n-th name of every row shares one cached
        // position. A non-object row still uses up its slot, which keeps later names on their own
        // slots.
        const size_t slot = n_++;
        if (!row_->is_object()) return nullptr;
        const auto& members = row_->get_ref<const json::object_t&>();
        const auto* obj = members.data();
        // size_t(-1) marks a slot not found yet. It always fails the position test below, so the
        // first lookup scans.
        if (slot >= at_.size()) at_.resize(slot + 1, size_t(-1));
        size_t& at = at_[slot];
        // Example: if "id" was at position 2 in the row before, obj[2] is tried first. Only when
        // its name differs is the row scanned from the start and the new position cached.
        if (at < members.size() && obj[at].first == key) return &obj[at].second;
        for (size_t i = 0; i < members.size(); ++i)
            if (obj[i].first == key) {
                at = i;
                return &obj[i].second;
            }
        return nullptr;
    }
    std::string str(const char* key) {
        const json* v = get(key);
        // A missing column reads as "".
        return v ? js_as_str(*v) : std::string();
    }
    // A column's text as a value of its own, "" when missing.
    json text(const char* key) { return text_of(get(key)); }
    json text_of(const json* v) {
        if (!v) return std::string();
        // With take, a string is moved out of the row and the caller's row is left without it.
        // Other types become text copies.
        if (take_ && v->is_string()) return std::move(*const_cast<json*>(v));
        return js_as_str(*v);
    }
    int64_t num(const char* key) {
        const json* v = get(key);
        // A missing column reads as 0.
        return v ? js_as_int(*v) : 0;
    }

private:
    const json* row_ = nullptr;
    bool take_;
    std::vector<size_t> at_;
    size_t n_ = 0;
};

namespace {

// A node's members appended in order without looking each name up (the
// names given are distinct), room made once: tens of thousands of rows
// are built in one load.
class TNodeAttrs {
public:
    // obj_ refers to j_'s member storage, reserved for the count each builder passes (10, 7 and 24
    // below).
    explicit TNodeAttrs(size_t count) : obj_(j_.get_ref<json::object_t&>()) { obj_.reserve(count); }
    // Appended without a name check, so each name may be put only once per node.
    void put(const char* key, json v) { obj_.emplace_back(key, std::move(v)); }
    json take() { return std::move(j_); }

private:
    json j_ = json::object();
    json::object_t& obj_;
};

}  // namespace

json TOrgTree::build_node_unit(const json& row, int bChild) const {
    // The single-row builders make a fresh cache each call. The row loops below reuse one cache
    // across all rows.
    TRowColumns cols;
    return node_unit(row, bChild, cols);
}

json TOrgTree::build_node_group_dev(const json& row, int bChild) const {
    TRowColumns cols;
    return node_group_dev(row, bChild, cols);
}

json TOrgTree::build_node_dev(const json& row, int bChild) const {
    TRowColumns cols;
    return node_dev(row, bChild, cols, nullptr);
}

json TOrgTree::node_unit(const json& row, int bChild, TRowColumns& cols) const {
    TRowColumns& c = cols.row(row);
    TNodeAttrs n(10);
    n.put("type", int(kNodeUnit));
    n.put("id", c.text("id"));
    n.put("bChild", bChild);
    n.put("pid", c.text("pid"));
    n.put("name", c.text("unitname"));
    n.put("memo", c.text("unitmemo"));
    n.put("man", c.text("contacts"));
    n.put("tel", c.text("tel"));
    n.put("addr", c.text("address"));
    n.put("fox", c.text("fox"));
    return n.take();
}

json TOrgTree::node_group_dev(const json& row, int bChild, TRowColumns& cols) const {
    TRowColumns& c = cols.row(row);
    TNodeAttrs n(7);
    n.put("type", int(kNodeGroup));
    n.put("id", c.text("id"));
    n.put("bChild", bChild);
    n.put("name", c.text("name"));
    n.put("memo", c.text("memo"));
    n.put("id_unit", c.text("id_unit"));
    // "user" is put only when the row has that column. get uses its slot either way, so the cache
    // order stays the same row to row.
    if (const json* user = c.get("user")) n.put("user", c.text_of(user));
    return n.take();
}

json TOrgTree::node_dev(const json& row, int bChild, TRowColumns& cols, TShownColors* shown) const {
    TRowColumns& c = cols.row(row);
    TNodeAttrs n(24);
    // These columns are read ahead into locals: id fills two members, and model with ver makes
    // show_ver.
    json id = c.text("id");
    const int64_t color = c.num("color");
    const int64_t gray = c.num("gray");
    json model = c.text("version");
    json ver = c.text("serialnum");
    std::string show_color;
    // Without a shared map (the single-row builder) the colour text is made on every call. With
    // one, each colour and grey pair is made once per load.
    if (!shown) {
        show_color = show_color_gray(lang(), color, gray).toStdString();
    } else {
        auto it = shown->find({color, gray});
        if (it == shown->end())
            it = shown->emplace(std::make_pair(color, gray), show_color_gray(lang(), color, gray).toStdString()).first;
        show_color = it->second;
    }
    std::string show_ver =
        show_dev_ver(model.get_ref<const std::string&>(), ver.get_ref<const std::string&>());
    n.put("type", int(kNodeDev));
    n.put("id", id);
    // id was copied into "id" above, so both members hold the number after this move.
    n.put("no_dev", std::move(id));
    n.put("name", c.text("name"));
    n.put("count_pgm", 0);
    n.put("color", color);
    n.put("gray", gray);
    n.put("show_color", std::move(show_color));
    n.put("w", c.num("width"));
    n.put("h", c.num("height"));
    n.put("model", std::move(model));
    n.put("ver", std::move(ver));
    // "model_ex" is the numeric "model" column, while "model" holds the "version" text.
    n.put("model_ex", c.num("model"));
    n.put("show_ver", std::move(show_ver));
    n.put("bOnline", 0);
    n.put("bGps", 0);
    n.put("bChild", bChild);
    // These four members take the same names as their columns.
    for (const char* k : {"memo", "tel", "man", "sim"}) n.put(k, c.text(k));
    n.put("tz", c.text("timezone"));
    // The device's group comes from the row's spid column.
    n.put("id_group", c.text("spid"));
    n.put("id_unit", c.text("id_unit"));
    return n.take();
}

json TOrgTree::build_node_user(const json& row) const {
    // Users are built with plain lookups and no column cache.
    json n = json::object();
    n["type"] = int(kNodeUser);
    n["name"] = js_str(row, "name");
    n["id"] = js_str(row, "id");
    n["memo"] = js_str(row, "memo");
    n["man"] = js_str(row, "contact");
    n["phone"] = js_str(row, "phone");
    n["tel"] = js_str(row, "tel");
    n["type_user"] = js_int(row, "id_group_power");
    n["state"] = js_int(row, "isenabled");
    n["show_type"] = show_type_user(lang(), js_int(row, "id_group_power")).toStdString();
    n["show_state"] = show_state_user(lang(), js_int(row, "isenabled")).toStdString();
    n["id_unit"] = js_str(row, "id_unit");
    return n;
}

int TOrgTree::build_data_unit(const json& rows) {
    // Anything but an array adds nothing and gives 0.
    return rows.is_array() ? build_data_unit(rows.get_ref<const json::array_t&>()) : 0;
}

int TOrgTree::build_data_group_dev(const json& rows, std::string* ids) {
    if (!rows.is_array()) return 0;
    return build_data_group_dev(rows.get_ref<const json::array_t&>(), ids);
}

int TOrgTree::build_data_dev(const json& rows) {
    return rows.is_array() ? build_data_dev(rows.get_ref<const json::array_t&>()) : 0;
}

int TOrgTree::unit_rows(const std::vector<json>& rows, bool take) {
    int added = 0;
    // Two caches: keys for the lookups done here and cols for the builder, since each asks its
    // names in its own order.
    TRowColumns keys, cols(take);
    for (const json& r : rows) {
        TRowColumns& k = keys.row(r);
        const std::string id = k.str("id");
        const std::string pid = k.str("pid");
        // A row with an empty id, or one that is already a unit, is skipped. The parent must
        // already be mapped, so parents must come earlier in the rows.
        if (id.empty() || get_unit_by_id(id)) continue;
        TNode* parent = get_unit_by_id(pid);
        if (!parent) {
            log_write("----build_data_unit, pid not exist!", pid);
            continue;
        }
        // Every unit built from rows gets bChild 1.
        if (add_node(parent, node_unit(r, 1, cols))) ++added;
    }
    return added;
}

int TOrgTree::group_dev_rows(const std::vector<json>& rows, std::string* ids, bool take) {
    int added = 0;
    std::string list;
    TRowColumns keys, cols(take);
    for (const json& r : rows) {
        TRowColumns& k = keys.row(r);
        const std::string id = k.str("id");
        const std::string id_unit = k.str("id_unit");
        // A repeated group is logged and skipped. A new group takes its unit's bChild.
        if (get_group_dev_by_id(id)) {
            log_write("----------repeat_group_dev", id);
            continue;
        }
        TNode* parent = get_unit_by_id(id_unit);
        if (!parent) {
            log_write("----build_data_group_dev data err!", js_dump(r));
            continue;
        }
        if (!add_node(parent, node_group_dev(r, int(js_int(parent->attrs, "bChild")), cols))) continue;
        ++added;
        if (!list.empty()) list += ",";
        list += id;
    }
    // ids gets the comma-separated ids of the groups actually added, "" when none were added.
    if (ids) *ids = list;
    return added;
}

int TOrgTree::dev_rows(const std::vector<json>& rows, bool take) {
    int added = 0;
    // Lives for this one call, so the colour texts are shared across its rows.
    TShownColors shown;
    TRowColumns keys, cols(take);
    for (const json& r : rows) {
        TRowColumns& k = keys.row(r);
        const std::string id = k.str("id");
        const std::string spid = k.str("spid");
        const std::string id_unit = k.str("id_unit");
        if (id.empty() || get_dev_by_id(id)) continue;
        TNode* parent = get_group_dev_by_id(spid);
        // A device whose spid is not a mapped group goes straight under its unit.
        if (!parent) parent = get_unit_by_id(id_unit);
        if (!parent) {
            log_write("---invalid dev rs_to_data_dev", id, spid, id_unit);
            continue;
        }
        json n = node_dev(r, int(js_int(parent->attrs, "bChild")), cols, &shown);
        // A row without id_unit takes the parent's, so the node still names a unit.
        if (id_unit.empty())
            if (auto it = n.find("id_unit"); it != n.end()) *it = js_str(parent->attrs, "id_unit");
        if (add_node(parent, std::move(n))) ++added;
    }
    return added;
}

// ---------------------------------------------------------------------------
// Load stages

// The text of TNode::to_json(true), written node by node without copying
// the tree into one document first.
static void dump_node(const TNode& n, std::string& out) {
    // Falls back to to_json when the attributes are not an object or already hold "childs", where
    // splicing would give that name twice.
    if (!n.attrs.is_object() || n.attrs.contains("childs")) {
        out += js_dump(n.to_json(true));
        return;
    }
    out += js_dump(n.attrs);
    // Example: {"id":"a"} becomes {"id":"a","childs":[ ... ]}. An empty object "{}" becomes "{"
    // and takes "\"childs\":[" without the comma.
    out.pop_back();  // the closing brace: "childs" follows the node's members
    out += n.attrs.empty() ? "\"childs\":[" : ",\"childs\":[";
    bool first = true;
    for (const auto& c : n.childs) {
        if (!first) out += ',';
        first = false;
        dump_node(*c, out);
    }
    out += "]}";
}

void TOrgTree::store_stage(int stage) {
    // Only stages 0 to 2 exist. Storing one clears every later stage.
    if (stage < 0 || stage > 2) return;
    std::string text;
    dump_node(root(), text);
    stages_[stage] = std::move(text);
    for (int s = stage + 1; s <= 2; ++s) stages_[s].clear();
}

const std::string& TOrgTree::stage_text(int stage) const {
    static const std::string none;
    // An out-of-range stage gives a shared empty string.
    return stage >= 0 && stage <= 2 ? stages_[stage] : none;
}

bool TOrgTree::reset_stage(int stage) {
    // Empty text counts as never stored. A parse failure leaves the tree as it was.
    if (stage < 0 || stage > 2 || stages_[stage].empty()) return false;
    auto doc = js_parse(stages_[stage]);
    if (!doc || !load(std::move(*doc))) return false;
    // Only a successful rebuild moves state_load_ to this stage.
    state_load_ = stage;
    return true;
}

int TOrgTree::remove_children(TNode* node, std::initializer_list<int> types) {
    if (!node) return 0;
    std::vector<TNode*> gone;
    // Children are collected first and removed afterwards, so removal does not change node->childs
    // during the loop.
    for (const auto& c : node->childs) {
        const int64_t t = js_int(c->attrs, "type", -1);
        for (int want : types)
            if (t == want) gone.push_back(c.get());
    }
    for (TNode* c : gone) remove_node(c);
    return int(gone.size());
}

// ---------------------------------------------------------------------------
// Default trees

static std::string new_guid() { return QUuid::createUuid().toString().toUpper().toStdString(); }

void TOrgTree::build_data_dev_local_default() {
    clear();
    json unit = {{"type", int(kNodeUnit)}, {"id", new_guid()}, {"bChild", 0},
                 {"name", msg("unit_def", "默认单位").toStdString()}};
    // add_node takes its argument by value, so unit stays readable and its id becomes the group's
    // id_unit.
    TNode* u = add_node(&root(), unit);
    json group = {{"type", int(kNodeGroup)}, {"id", new_guid()}, {"bChild", 0},
                  {"name", msg("group_def", "默认分组").toStdString()}, {"id_unit", unit["id"]}};
    add_node(u, group);
}

void TOrgTree::build_tree_all_device() {
    clear();
    // One unit with the fixed id "all device", without bChild.
    add_node(&root(), {{"type", int(kNodeUnit)}, {"id", "all device"}, {"name", "all device"}});
}

// ---------------------------------------------------------------------------
// Lookups and language

std::string TOrgTree::get_ids_by_type(const TNode& node, int type) {
    std::string out;
    // Only direct children, their ids comma-separated.
    for (const auto& c : node.childs) {
        if (js_int(c->attrs, "type", -1) != type) continue;
        if (!out.empty()) out += ",";
        out += c->id();
    }
    return out;
}

template <class N, class F>
static void walk(N& n, const F& fn) {
    // Pre-order and depth first. The starting node itself is not visited.
    for (const auto& c : n.childs) {
        fn(*c);
        walk(*c, fn);
    }
}

std::string TOrgTree::get_ids_map(int type) const {
    std::string out;
    walk(root(), [&](const TNode& n) {
        // Only nodes whose key maps back to this same node are listed.
        if (js_int(n.attrs, "type", -1) != type || find(tree_key(n)) != &n) return;
        if (!out.empty()) out += ",";
        out += n.id();
    });
    return out;
}

void TOrgTree::update_language_data_dev() {
    walk(root(), [&](TNode& n) {
        // Only device nodes get their language texts redone, by the current mode.
        if (js_int(n.attrs, "type", -1) == kNodeDev) update_language_data_dev_item(lang(), mode_, n.attrs);
    });
}

int TOrgTree::set_all_offline() {
    int count = 0;
    // Returns the number of devices marked.
    walk(root(), [&](TNode& n) {
        if (js_int(n.attrs, "type", -1) != kNodeDev) return;
        n.attrs["bOnline"] = 0;
        ++count;
    });
    return count;
}

}  // namespace sd
