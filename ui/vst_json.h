#pragma once
// TVST_json: the organisation tree of the core object as an item model. Rows
// are the tree's own nodes (by pointer, no copy); the check boxes choose the
// devices a sending goes to and write that choice back to the tree.

#include <QAbstractItemModel>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <utility>
#include <vector>

namespace sd {

class TLanguage;
class TNode;
class TOrgTree;

class TVST_json : public QAbstractItemModel {
    Q_OBJECT
public:
    // One column: the node key it shows and its width in pixels.
    struct TColumn {
        std::string key;
        int width = 80;
    };

    // Columns name, no_dev and show_ver until set_columns_ex.
    TVST_json(TOrgTree& tree, const TLanguage& lang, QObject* parent = nullptr);
    ~TVST_json() override;

    // The columns shown (the first holds the check boxes and the icons).
    void set_columns_ex(std::vector<TColumn> columns);
    const std::vector<TColumn>& columns() const { return columns_; }
    // Column of a key, -1 when not shown.
    int column_of(const std::string& key) const;
    std::string get_column_key(int column) const;
    // Header captions come from this language node's children (key ->
    // caption); the key itself where it has none.
    void set_header_node(const QString& path) { header_node_ = path; }
    // The language changed: headers and every cell are read again.
    void retranslate();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The tree changed. Nodes that came or went reset the model (checked
    // devices that left the tree are forgotten); states alone only repaint,
    // so the operator's selection and scroll position stay. True on a reset.
    bool reload();
    // Checks or unchecks a device, or every device below a unit or group.
    bool set_checked(const QModelIndex& index, bool on);
    void set_all_checked(bool on);
    TNode* node(const QModelIndex& index) const;
    QModelIndex index_of(const TNode* node, int column = 0) const;
    // The checked devices, in tree order, comma-separated.
    std::string checked_text() const;
    // How many devices of the tree are checked.
    int count_checked() const;
    // Checks exactly the devices of these ids (every other one unchecked);
    // returns the ids not in the tree, in the order given.
    std::vector<std::string> check_only(const std::vector<std::string>& ids);

signals:
    // The set of checked devices changed.
    void checked_changed();

private:
    TNode* root() const;
    Qt::CheckState check_state(const TNode& n) const;
    // Marks the devices below n (n included); how many changed state.
    int mark(const TNode& n, bool on);
    int mark_below(const TNode& n, bool on);
    void add_counts_above(const TNode& n, int delta);
    void collect_checked(const TNode& n, bool all, std::string& out) const;
    // Devices and checked devices below each unit and group, counted once
    // after a change of the tree and kept in step by mark().
    void ensure_counts() const;
    void publish();
    void notify_subtree(const TNode& n, const QList<int>& roles);
    std::vector<const void*> shape() const;

    TOrgTree& tree_;
    const TLanguage& lang_;
    std::unordered_set<std::string> checked_;  // device ids
    mutable bool counts_valid_ = false;
    mutable std::unordered_map<const TNode*, std::pair<int, int>> counts_;  // node -> (checked, devices) below
    std::vector<const void*> shape_;  // the nodes and their child counts at the last reset
    std::vector<TColumn> columns_;
    QString header_node_ = QStringLiteral("frmList_dev/tree");
};

// Key/value filter over the nodes of a TVST_json: a row matches when for
// every pair its node has the key and the key's text contains the value
// (ignoring case). A matching row shows with everything below it; a row that
// does not match shows only while something below it shows.
class TDevFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // "key=value,key=value"; "" shows everything. A pair without "=" asks
    // only for the key.
    void set_filter(const QString& text);
    QString filter_text() const { return text_; }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;
    // Text columns compare the nodes' own texts (no copies into QString);
    // the same order the displayed texts give.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    bool matches(const QModelIndex& source) const;
    bool below_matches(const QModelIndex& source) const;
    QString text_;
    std::vector<std::pair<std::string, QString>> pairs_;
};

}  // namespace sd
