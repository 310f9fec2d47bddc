#include "ui/vst_json.h"

#include "base/json.h"
#include "base/node_doc.h"
#include "core/language/language.h"
#include "core/tree/org_tree.h"

#include <functional>

namespace sd {

namespace {

bool is_dev(const TNode& n) { return js_int(n.attrs, "type", -1) == kNodeDev; }

QString text(const json& a, const char* key) { return QString::fromStdString(js_str(a, key)); }

template <typename Fn>
void each_dev(const TNode& n, Fn&& fn) {
    if (is_dev(n)) fn(n);
    for (const auto& c : n.childs) each_dev(*c, fn);
}

}  // namespace

TVST_json::TVST_json(TOrgTree& tree, const TLanguage& lang, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree), lang_(lang) {}

TNode* TVST_json::root() const { return &tree_.root(); }

TNode* TVST_json::node(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TNode*>(index.internalPointer()) : root();
}

QModelIndex TVST_json::index(int row, int column, const QModelIndex& parent) const {
    if (column < 0 || column >= colCount || row < 0) return {};
    const TNode* p = node(parent);
    if (!p || size_t(row) >= p->childs.size()) return {};
    return createIndex(row, column, p->childs[size_t(row)].get());
}

QModelIndex TVST_json::index_of(const TNode* n, int column) const {
    if (!n || n == root() || !n->parent) return {};
    return createIndex(int(n->index_in_parent()), column, const_cast<TNode*>(n));
}

QModelIndex TVST_json::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return index_of(node(child)->parent);
}

int TVST_json::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    const TNode* p = node(parent);
    return p ? int(p->childs.size()) : 0;
}

int TVST_json::columnCount(const QModelIndex&) const { return colCount; }

Qt::CheckState TVST_json::check_state(const TNode& n) const {
    if (is_dev(n)) return checked_.count(n.id()) ? Qt::Checked : Qt::Unchecked;
    size_t total = 0, on = 0;
    each_dev(n, [&](const TNode& d) {
        ++total;
        on += checked_.count(d.id());
    });
    if (on == 0) return Qt::Unchecked;
    return on == total ? Qt::Checked : Qt::PartiallyChecked;
}

QVariant TVST_json::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const TNode& n = *node(index);
    const json& a = n.attrs;
    if (role == Qt::CheckStateRole && index.column() == colName) return int(check_state(n));
    if (role != Qt::DisplayRole) return {};
    const bool dev = is_dev(n);
    switch (index.column()) {
    case colName: return text(a, "name");
    case colId: return dev ? text(a, "no_dev").isEmpty() ? QString::fromStdString(n.id()) : text(a, "no_dev") : QVariant();
    case colOnline:
        if (!dev) return {};
        return js_int(a, "bOnline") ? lang_.text(QStringLiteral("public/online")) : lang_.text(QStringLiteral("public/offline"));
    case colAddress: {
        if (!dev) return {};
        // LAN devices carry their destination as a small document: the address is what the operator reads.
        const std::string param = js_str(a, "param");
        if (const auto doc = js_parse(param); doc && doc->is_object() && doc->contains("ip_dev"))
            return QString::fromStdString(js_str(*doc, "ip_dev"));
        return a.contains("show_param") ? text(a, "show_param") : QString::fromStdString(param);
    }
    case colSize:
        if (!dev || js_int(a, "w") <= 0) return {};
        return QStringLiteral("%1x%2").arg(js_int(a, "w")).arg(js_int(a, "h"));
    default: return {};
    }
}

Qt::ItemFlags TVST_json::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == colName) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TVST_json::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const keys[colCount] = {"frmMain/col_name", "frmMain/col_id", "frmMain/col_online",
                                               "frmMain/col_address", "frmMain/col_size"};
    if (section < 0 || section >= colCount) return {};
    return lang_.text(QString::fromLatin1(keys[section]));
}

bool TVST_json::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != colName) return false;
    return set_checked(index, value.toInt() == Qt::Checked);
}

void TVST_json::mark(const TNode& n, bool on) {
    each_dev(n, [&](const TNode& d) {
        if (on)
            checked_.insert(d.id());
        else
            checked_.erase(d.id());
    });
}

void TVST_json::notify_subtree(const TNode& n, const QList<int>& roles) {
    if (n.childs.empty()) return;
    const QModelIndex first = index_of(n.childs.front().get());
    const QModelIndex last = index_of(n.childs.back().get(), roles.isEmpty() ? colCount - 1 : 0);
    if (first.isValid()) emit dataChanged(first, last, roles);
    for (const auto& c : n.childs) notify_subtree(*c, roles);
}

bool TVST_json::set_checked(const QModelIndex& index, bool on) {
    if (!index.isValid()) return false;
    const TNode& n = *node(index);
    mark(n, on);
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
    mark(*root(), on);
    publish();
    notify_subtree(*root(), {Qt::CheckStateRole});
}

std::string TVST_json::checked_text() const {
    std::string out;
    each_dev(*root(), [&](const TNode& d) {
        if (!checked_.count(d.id())) return;
        if (!out.empty()) out += ',';
        out += d.id();
    });
    return out;
}

void TVST_json::publish() { tree_.set_ids_dev_checked_text(checked_text()); }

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
    std::vector<const void*> now = shape();
    if (now == shape_) {
        notify_subtree(*root(), {});
        return false;
    }
    beginResetModel();
    shape_ = std::move(now);
    std::set<std::string> present;
    each_dev(*root(), [&](const TNode& d) {
        if (checked_.count(d.id())) present.insert(d.id());
    });
    checked_.swap(present);
    endResetModel();
    publish();
    return true;
}

// ---------------------------------------------------------------------------------

void TDevFilter::set_filter(int column, const QString& text) {
    column_ = column;
    text_ = text.trimmed();
    invalidateFilter();
}

bool TDevFilter::matches(const QModelIndex& index) const {
    const QModelIndex cell = index.siblingAtColumn(column_);
    if (cell.data().toString().contains(text_, Qt::CaseInsensitive)) return true;
    const QAbstractItemModel* m = sourceModel();
    for (int r = 0, n = m->rowCount(index); r < n; ++r)
        if (matches(m->index(r, 0, index))) return true;
    return false;
}

bool TDevFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
    if (text_.isEmpty()) return true;
    return matches(sourceModel()->index(row, 0, parent));
}

}  // namespace sd
