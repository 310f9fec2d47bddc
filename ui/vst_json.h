#pragma once
// TVST_json: the organisation tree of the core object as an item model. Rows
// are the tree's own nodes (by pointer, no copy); the check boxes choose the
// devices a sending goes to and write that choice back to the tree.

#include <QAbstractItemModel>
#include <QSortFilterProxyModel>
#include <set>
#include <string>
#include <vector>

namespace sd {

class TLanguage;
class TNode;
class TOrgTree;

class TVST_json : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { colName = 0, colId, colOnline, colAddress, colSize, colCount };

    TVST_json(TOrgTree& tree, const TLanguage& lang, QObject* parent = nullptr);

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

private:
    TNode* root() const;
    Qt::CheckState check_state(const TNode& n) const;
    void mark(const TNode& n, bool on);
    void publish();
    void notify_subtree(const TNode& n, const QList<int>& roles);
    std::vector<const void*> shape() const;

    TOrgTree& tree_;
    const TLanguage& lang_;
    std::set<std::string> checked_;  // device ids
    std::vector<const void*> shape_;  // the nodes and their child counts at the last reset
};

// Filters devices on one column's text; units and groups stay while a device
// below them matches.
class TDevFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // column: a TVST_json column; text "" shows everything.
    void set_filter(int column, const QString& text);

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

private:
    bool matches(const QModelIndex& index) const;
    int column_ = 0;
    QString text_;
};

}  // namespace sd
