/*
 * Presents TOrgTree's nodes as a Qt item model, each index carrying its TNode pointer and each
 * column naming an attribute key. Checking is kept as a set of device ids. Units and groups derive
 * their state from cached pairs per non-device node: checked devices below, and devices below.
 * ensure_counts builds these pairs lazily, and mark keeps them current for single changes. Any
 * change to the set calls publish, which registers a lazy comma-separated id text with the tree
 * and emits checked_changed. TDevFilter is a proxy that keeps rows matching every key=value pair,
 * with their ancestors and descendants, and sorts plain text columns by bytes.
 */
#include "ui/vst_json.h"

#include "base/json.h"
#include "base/node_doc.h"
#include "core/language/language.h"
#include "core/tree/org_tree.h"
#include "ui/tree_icons.h"

#include <QSize>
#include <functional>

namespace sd {

namespace {

// Asked for every device a check reaches: a plain integer "type" is read
// directly, anything else the tolerant way.
bool is_dev(const TNode& n) {
    // No "type" attribute at all is never a device; a non-integer value falls back to js_int with
    // -1 as its default.
    const auto it = n.attrs.find("type");
    if (it == n.attrs.end()) return false;
    if (it->is_number_integer()) return it->get<int64_t>() == kNodeDev;
    return js_int(n.attrs, "type", -1) == kNodeDev;
}

QString text(const json& a, const char* key) { return QString::fromStdString(js_str(a, key)); }

// Depth-first, a node before its children; devices nested below a device are visited as well.
template <typename Fn>
void each_dev(const TNode& n, Fn&& fn) {
    if (is_dev(n)) fn(n);
    for (const auto& c : n.childs) each_dev(*c, fn);
}

// The node's id without a copy where it is text (check states are read for
// every row painted and every device below a unit).
const std::string& node_id(const TNode& n) {
    // For a string id the result refers into the node's attributes. Any other id goes through a
    // per-thread buffer that the next such call overwrites, so that result must be used before
    // calling again.
    const auto it = n.attrs.find("id");
    if (it != n.attrs.end() && it->is_string()) return it->get_ref<const std::string&>();
    thread_local std::string other;
    other = n.id();
    return other;
}

}  // namespace

// Default columns: name 200, no_dev 80 and show_ver 180 pixels wide.
TVST_json::TVST_json(TOrgTree& tree, const TLanguage& lang, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree), lang_(lang), columns_{{"name", 200}, {"no_dev", 80}, {"show_ver", 180}} {}

// Withdraws the text source that publish registered, so the tree no longer calls into this model.
TVST_json::~TVST_json() { tree_.drop_ids_dev_checked_source(this); }

void TVST_json::set_columns_ex(std::vector<TColumn> columns) {
    // An empty list becomes a single name column, so the model always has at least one column.
    if (columns.empty()) columns.push_back({"name", 200});
    beginResetModel();
    columns_ = std::move(columns);
    endResetModel();
}

// The first column with the key, or -1 when none has it.
int TVST_json::column_of(const std::string& key) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].key == key) return int(i);
    return -1;
}

std::string TVST_json::get_column_key(int column) const {
    return column >= 0 && size_t(column) < columns_.size() ? columns_[size_t(column)].key : std::string();
}

void TVST_json::retranslate() {
    // After a language change both the header captions and every display text are signalled, since
    // catalogue texts may appear in either.
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    notify_subtree(*root(), {Qt::DisplayRole});
}

TNode* TVST_json::root() const { return &tree_.root(); }

// An invalid index stands for the root, so the root's children are the top-level rows.
TNode* TVST_json::node(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TNode*>(index.internalPointer()) : root();
}

QModelIndex TVST_json::index(int row, int column, const QModelIndex& parent) const {
    if (column < 0 || column >= columnCount() || row < 0) return {};
    const TNode* p = node(parent);
    if (!p || size_t(row) >= p->childs.size()) return {};
    return createIndex(row, column, p->childs[size_t(row)].get());
}

QModelIndex TVST_json::index_of(const TNode* n, int column) const {
    // The root and any parentless node map to an invalid index; the row comes from the node's
    // place among its parent's children.
    if (!n || n == root() || !n->parent) return {};
    return createIndex(int(n->index_in_parent()), column, const_cast<TNode*>(n));
}

QModelIndex TVST_json::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return index_of(node(child)->parent);
}

int TVST_json::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children, as Qt's tree views expect.
    if (parent.isValid() && parent.column() != 0) return 0;
    const TNode* p = node(parent);
    return p ? int(p->childs.size()) : 0;
}

int TVST_json::columnCount(const QModelIndex&) const { return int(columns_.size()); }

// A device reads its own membership in the set. Any other node reads its pair: none checked, or no
// pair, gives unchecked, all gives checked, and the rest partial. A group holding no devices,
// (0,0), reads unchecked.
Qt::CheckState TVST_json::check_state(const TNode& n) const {
    if (is_dev(n)) return checked_.count(node_id(n)) ? Qt::Checked : Qt::Unchecked;
    ensure_counts();
    const auto it = counts_.find(&n);
    if (it == counts_.end() || it->second.first == 0) return Qt::Unchecked;
    return it->second.first == it->second.second ? Qt::Checked : Qt::PartiallyChecked;
}

// One walk stores a pair for the root and every unit or group and returns at each device without
// looking below it. For example, a group over three devices with two checked stores (2,3) and
// shows partial.
void TVST_json::ensure_counts() const {
    if (counts_valid_) return;
    counts_.clear();
    std::function<std::pair<int, int>(const TNode&)> walk = [&](const TNode& n) -> std::pair<int, int> {
        if (is_dev(n)) return {int(checked_.count(node_id(n))), 1};
        std::pair<int, int> sum{0, 0};
        for (const auto& c : n.childs) {
            const auto below = walk(*c);
            sum.first += below.first;
            sum.second += below.second;
        }
        counts_[&n] = sum;
        return sum;
    };
    walk(*root());
    counts_valid_ = true;
}

QVariant TVST_json::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const TNode& n = *node(index);
    const json& a = n.attrs;
    // Check marks and icons belong to column 0 only.
    if (index.column() == 0 && role == Qt::CheckStateRole) return int(check_state(n));
    if (index.column() == 0 && role == Qt::DecorationRole) {
        switch (js_int(a, "type", -1)) {
        case kNodeUnit: return tree_icon(TTreeIcon::unit);
        case kNodeGroup: return tree_icon(TTreeIcon::group);
        case kNodeDev: return tree_icon(js_flag(a, "bOnline") ? TTreeIcon::dev_online : TTreeIcon::dev_offline);
        default: return {};
        }
    }
    if (role != Qt::DisplayRole) return {};
    const std::string key = get_column_key(index.column());
    if (key == "show_param" && is_dev(n)) {
        // LAN devices carry their destination as a small document: the address is what the operator reads.
        const std::string param = js_str(a, "param");
        // When "param" parses as a JSON object holding "ip_dev", the address is shown. Otherwise
        // the "show_param" attribute is shown when present, else the raw "param" text.
        if (const auto doc = js_parse(param); doc && doc->is_object() && doc->contains("ip_dev"))
            return QString::fromStdString(js_str(*doc, "ip_dev"));
        return a.contains("show_param") ? text(a, "show_param") : QString::fromStdString(param);
    }
    // Units and groups have no size of their own.
    if ((key == "w" || key == "h") && !is_dev(n)) return {};
    return QString::fromStdString(js_str(a, key));
}

Qt::ItemFlags TVST_json::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TVST_json::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    // Width comes from the column definition, height fixed at 20.
    if (role == Qt::SizeHintRole) return QSize(columns_[size_t(section)].width, 20);
    if (role != Qt::DisplayRole) return {};
    const QString key = QString::fromStdString(columns_[size_t(section)].key);
    // The caption is looked up under header_node_ and the key, falling back to the catalogue
    // default and then to the bare key.
    const QString path = header_node_ + QLatin1Char('/') + key;
    const QString def = catalogue_default(path);
    return lang_.node_text(path, def.isEmpty() ? key : def);
}

bool TVST_json::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0) return false;
    // Any value but Qt::Checked, PartiallyChecked included, clears the mark.
    return set_checked(index, value.toInt() == Qt::Checked);
}

// Returns how many devices changed state. mark_below corrects the pairs at and below the node, and
// the ancestors then move by the same number.
int TVST_json::mark(const TNode& n, bool on) {
    // Room for every device below at once rather than growing step by step.
    if (on && counts_valid_) {
        const auto it = counts_.find(&n);
        // Reserves for the unchecked devices below, the most that checking the node can add.
        if (it != counts_.end()) checked_.reserve(checked_.size() + size_t(it->second.second - it->second.first));
    }
    const int changed = mark_below(n, on);
    if (changed) add_counts_above(n, on ? changed : -changed);
    return changed;
}

// A device adds 1 only when it was really inserted or erased, so checking an already checked
// device counts nothing.
int TVST_json::mark_below(const TNode& n, bool on) {
    if (is_dev(n)) {
        const std::string& id = node_id(n);
        return (on ? checked_.insert(id).second : checked_.erase(id) > 0) ? 1 : 0;
    }
    std::pair<int, int>* count = nullptr;
    if (counts_valid_) {
        const auto it = counts_.find(&n);
        if (it == counts_.end()) {
            counts_valid_ = false;  // a node the counts never saw: count again
        } else {
            count = &it->second;
            // Everything below is in the new state already.
            if (count->first == (on ? count->second : 0)) return 0;
        }
    }
    int changed = 0;
    for (const auto& c : n.childs) changed += mark_below(*c, on);
    // The node's own pair is corrected only while the counts are still trusted; after an
    // invalidation below, ensure_counts rebuilds them all.
    if (count && counts_valid_) count->first += on ? changed : -changed;
    return changed;
}

void TVST_json::add_counts_above(const TNode& n, int delta) {
    // Walks to the root and stops once an ancestor without a pair has invalidated the counts.
    for (const TNode* p = n.parent; p && counts_valid_; p = p->parent) {
        const auto it = counts_.find(p);
        if (it == counts_.end()) counts_valid_ = false;
        else it->second.first += delta;
    }
}

void TVST_json::notify_subtree(const TNode& n, const QList<int>& roles) {
    if (n.childs.empty()) return;
    // One range per parent: the view repaints once, the filter maps each range once.
    const QModelIndex first = index_of(n.childs.front().get());
    // The range spans every column when the roles are empty or include display text;
    // check-state-only updates cover column 0 alone.
    const QModelIndex last = index_of(n.childs.back().get(), roles.isEmpty() || roles.contains(Qt::DisplayRole) ? columnCount() - 1 : 0);
    if (first.isValid()) emit dataChanged(first, last, roles);
    // Recurses into every node, so a whole-tree call emits one range for each node that has
    // children.
    for (const auto& c : n.childs) notify_subtree(*c, roles);
}

bool TVST_json::set_checked(const QModelIndex& index, bool on) {
    if (!index.isValid()) return false;
    const TNode& n = *node(index);
    // A request that changes nothing is still accepted, but nothing is published or signalled.
    if (!mark(n, on)) return true;
    publish();
    // The node, what is below it and the units and groups above it show a new state.
    for (const TNode* p = &n; p && p != root(); p = p->parent) {
        const QModelIndex i = index_of(p);
        emit dataChanged(i, i, {Qt::CheckStateRole});
    }
    notify_subtree(n, {Qt::CheckStateRole});
    return true;
}

void TVST_json::set_all_checked(bool on) {
    if (!mark(*root(), on)) return;
    publish();
    notify_subtree(*root(), {Qt::CheckStateRole});
}

// Replaces the whole set with the ids found as devices, stored in the node's own id form, and
// collapses duplicates. Ids that are not found, or that belong to a node that is not a device, are
// returned in input order. Signals and publication happen only when the set really differs, and
// the counts are then rebuilt lazily.
std::vector<std::string> TVST_json::check_only(const std::vector<std::string>& ids) {
    std::unordered_set<std::string> now;
    std::vector<std::string> unknown;
    for (const std::string& id : ids) {
        const TNode* d = tree_.get_dev_by_id(id);
        if (d && is_dev(*d)) now.insert(node_id(*d));
        else unknown.push_back(id);
    }
    if (now != checked_) {
        checked_.swap(now);
        counts_valid_ = false;
        publish();
        notify_subtree(*root(), {Qt::CheckStateRole});
    }
    return unknown;
}

// The root's pair covers only devices reached through units and groups.
int TVST_json::count_checked() const {
    ensure_counts();
    const auto it = counts_.find(root());
    return it == counts_.end() ? 0 : it->second.first;
}

// Depth-first in tree order. A subtree whose pair shows nothing checked is skipped. Under a fully
// checked one, every device id is appended without a set lookup. For example, devices a, b and c
// with a and c checked give "a,c".
void TVST_json::collect_checked(const TNode& n, bool all, std::string& out) const {
    if (is_dev(n)) {
        const std::string& id = node_id(n);
        if (!all && !checked_.count(id)) return;
        if (!out.empty()) out += ',';
        out += id;
        return;
    }
    // The counts say which units and groups hold nothing checked, and which only checked devices.
    if (!all) {
        const auto it = counts_.find(&n);
        if (it != counts_.end()) {
            if (it->second.first == 0) return;
            all = it->second.first == it->second.second;
        }
    }
    for (const auto& c : n.childs) collect_checked(*c, all, out);
}

// ensure_counts comes first because collect_checked prunes by the pairs; a node without one falls
// back to checking its devices one by one.
std::string TVST_json::checked_text() const {
    ensure_counts();
    std::string out;
    collect_checked(*root(), false, out);
    return out;
}

// Registers the source again and marks the tree's text stale, so the comma list is built only when
// the tree reads it. The captured pointer stays valid until the destructor withdraws it.
void TVST_json::publish() {
    // The text is made when someone reads it, not at every check.
    tree_.set_ids_dev_checked_source(this, [this] { return checked_text(); });
    tree_.ids_dev_checked_stale();
    emit checked_changed();
}

// Preorder list of node addresses, each followed by its child count cast to a pointer purely for
// comparison. Equal lists mean the same nodes in the same places, so existing indexes still hold.
std::vector<const void*> TVST_json::shape() const {
    std::vector<const void*> out;
    std::function<void(const TNode&)> walk = [&](const TNode& n) {
        out.push_back(&n);
        out.push_back(reinterpret_cast<const void*>(n.childs.size()));
        for (const auto& c : n.childs) walk(*c);
    };
    walk(*root());
    return out;
}

bool TVST_json::reload() {
    counts_valid_ = false;
    std::vector<const void*> now = shape();
    // With an unchanged shape, only attribute texts and check states are refreshed in place, all
    // columns included, and the call returns false.
    if (now == shape_) {
        notify_subtree(*root(), {});
        return false;
    }
    beginResetModel();
    shape_ = std::move(now);
    std::unordered_set<std::string> present;
    each_dev(*root(), [&](const TNode& d) {
        if (checked_.count(node_id(d))) present.insert(node_id(d));
    });
    // Otherwise the model is reset, and only checked ids that are still present as devices are
    // kept before publishing.
    checked_.swap(present);
    counts_valid_ = false;
    endResetModel();
    publish();
    return true;
}

// ---------------------------------------------------------------------------------

void TDevFilter::set_filter(const QString& text) {
    // Parts are split on commas, and empty ones are skipped. The key is trimmed, but the value
    // after the first "=" is kept as written. A part without "=" gets an empty value, which
    // matches any node carrying the key. For example, "no_dev=12, name" gives {no_dev, "12"} and
    // {name, ""}.
    text_ = text;
    pairs_.clear();
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(u'=');
        const QString key = (eq < 0 ? part : part.left(eq)).trimmed();
        if (!key.isEmpty()) pairs_.emplace_back(key.toStdString(), eq < 0 ? QString() : part.mid(eq + 1));
    }
    invalidateFilter();
}

bool TDevFilter::matches(const QModelIndex& source) const {
    const auto* m = qobject_cast<const TVST_json*>(sourceModel());
    // Every pair must hold: the node needs each key, and its text must contain the value, ignoring
    // case.
    if (!m || !source.isValid()) return false;
    const json& a = m->node(source)->attrs;
    for (const auto& [key, value] : pairs_) {
        if (!a.contains(key)) return false;
        if (!QString::fromStdString(js_str(a, key)).contains(value, Qt::CaseInsensitive)) return false;
    }
    return true;
}

bool TDevFilter::below_matches(const QModelIndex& source) const {
    const QAbstractItemModel* m = sourceModel();
    // True when any descendant, at any depth, matches.
    for (int r = 0, n = m->rowCount(source); r < n; ++r) {
        const QModelIndex c = m->index(r, 0, source);
        if (matches(c) || below_matches(c)) return true;
    }
    return false;
}

bool TDevFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const auto* model = qobject_cast<const TVST_json*>(sourceModel());
    // The byte comparison is used only for display-role, same-column, case-sensitive sorts without
    // locale awareness; all others go to the base class.
    if (!model || sortRole() != Qt::DisplayRole || left.column() != right.column() ||
        sortCaseSensitivity() != Qt::CaseSensitive || isSortLocaleAware())
        return QSortFilterProxyModel::lessThan(left, right);
    const std::string key = model->get_column_key(left.column());
    const TNode* a = model->node(left);
    const TNode* b = model->node(right);
    const auto ia = a->attrs.find(key);
    const auto ib = b->attrs.find(key);
    const bool sa = ia != a->attrs.end() && ia->is_string();
    const bool sb = ib != b->attrs.end() && ib->is_string();
    // Computed columns (addresses, sizes) and numbers go the general way.
    if (key == "show_param" || !sa || !sb) return QSortFilterProxyModel::lessThan(left, right);
    // UTF-8 byte order is code point order, as QString's comparison of these texts.
    return ia->get_ref<const std::string&>() < ib->get_ref<const std::string&>();
}

bool TDevFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
    // No pairs accept every row.
    if (pairs_.empty()) return true;
    const QModelIndex source = sourceModel()->index(row, 0, parent);
    // A row stays when it or any ancestor matches, so everything below a match remains visible;
    // otherwise it stays only to lead to a matching descendant.
    for (QModelIndex i = source; i.isValid(); i = i.parent())
        if (matches(i)) return true;
    return below_matches(source);
}

}  // namespace sd
