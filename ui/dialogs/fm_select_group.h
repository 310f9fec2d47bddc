#pragma once
// TfmSelectGroup: picks a unit (kind 0) or a unit and one of its device
// groups (kind 1) from the organisation tree, as the target of a move. The
// unit box lists the units depth first, indented by level; typing part of a
// name and Enter lists the units that begin with it.

#include "ui/dialogs/edit_dialog.h"

#include "base/json.h"

#include <QList>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace sd {

class TNode;
class TOrgTree;

class TfmSelectGroup : public TEditDialog {
    Q_OBJECT
public:
    TfmSelectGroup(TOrgTree& tree, const TLanguage& lang, IDialog& dlg, QWidget* parent = nullptr);

    void set_type(int kind);
    // Fills the unit box, selects start_unit (else the first) and its groups.
    void show_units(const std::string& start_unit, bool show_unit_row);
    TEditCheck check() override;
    void load_language() override;

    // Units whose trimmed text begins with key (case-sensitive): the list shown.
    int search(const QString& key);
    void choose_search_hit(int row);

    int FType = 0;
    std::string FUnitID;
    std::string FRet_id_group;
    QList<int> Fslvalue;  // unit box indexes of the search hits

    QComboBox& unit_box() const { return *cobUnit_; }
    QTreeWidget& group_tree() const { return *tvGroup_; }
    QLineEdit& search_field() const { return *edSearch_; }
    QListWidget& hit_list() const { return *lbHits_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill_units();
    void unit_changed();
    void place_hits();

    TOrgTree& tree_;
    QLabel* lbUnit_;
    QComboBox* cobUnit_;
    QLineEdit* edSearch_;
    QPushButton* btnRefresh_;
    QListWidget* lbHits_;
    QTreeWidget* tvGroup_;
};

// Shows the chooser; on OK writes "id_unit", "name_unit" and, for kind 1,
// "id_group", "name_group" into result. True when chosen.
bool choose_unit_group(TOrgTree& tree, const TLanguage& lang, IDialog& dlg, QWidget* parent,
                       const std::string& start_unit, json& result, bool show_unit_row, int kind);

}  // namespace sd
