#pragma once
// TfrmUnit_mark: which units the device tree shows. A unit search on the
// left, the marked units on the right; ">" marks a found unit (with the units
// above it), "<" takes a marked unit and those below it away.

#include "ui/dialogs/edit_dialog.h"

#include "core/tree/unit_mark.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace sd {

// Fills the search tree with the units named like key; "" on success, else
// the message to show.
using TUnitSearch = std::function<QString(const QString& key, TOrgTree& search)>;

class TfrmUnit_mark : public TEditDialog {
    Q_OBJECT
public:
    TfrmUnit_mark(const TLanguage& lang, IDialog& dlg, TUnitSearch search, QWidget* parent = nullptr);

    // The mark tree from the core's marked units (at each showing).
    void init_data(const json& mark);
    bool search_units(const QString& key);
    // Marks the unit of a search row (key "u_" + id).
    bool mark_unit(const std::string& key, bool notify);
    bool unmark_unit(const std::string& key);
    // The marked units after OK.
    json result() const { return marks_.mark_json(); }
    void load_language() override;

    TUnitMark& marks() { return marks_; }
    QTreeWidget& search_tree() const { return *tvSearch_; }
    QTreeWidget& mark_tree() const { return *tvMark_; }
    QLineEdit& search_field() const { return *edSearch_; }

private:
    void show_tv(QTreeWidget* tv, const TNode* top);
    std::string key_of(const QTreeWidgetItem* it) const;

    TUnitMark marks_;
    TUnitSearch search_;
    QLineEdit* edSearch_;
    QPushButton* btnSearch_;
    QLabel* lbSearch_;
    QLabel* lbMark_;
    QTreeWidget* tvSearch_;
    QTreeWidget* tvMark_;
    QPushButton* btnAdd_;
    QPushButton* btnRemove_;
};

}  // namespace sd
