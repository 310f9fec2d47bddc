#pragma once
// TfrmEdit_unit: name, contact, telephone, fax, address and note of a unit,
// for adding one below a parent or editing one.

#include "ui/dialogs/edit_dialog.h"

#include "base/json.h"

class QLabel;
class QLineEdit;

namespace sd {

class TNode;

class TfrmEdit_unit : public TEditDialog {
    Q_OBJECT
public:
    TfrmEdit_unit(const TLanguage& lang, IDialog& dlg, QWidget* parent = nullptr);

    // Adding below the unit parent_id named parent_name: empty fields.
    void add_unit(const std::string& parent_id, const QString& parent_name);
    // Editing the unit: fields from the node, the parent row hidden.
    void show_unit(const TNode& unit);
    // {"childs":[], "name", "memo", "man", "tel", "fox", "addr"}, trimmed.
    json get_data_unit() const;
    TEditCheck check() override { return check_param_unit(); }
    TEditCheck check_param_unit() const;
    void load_language() override;

    bool FbAdd = false;
    std::string parent_id() const { return parent_id_; }

private:
    std::string parent_id_;
    QLabel* lbParent_;
    QLineEdit* edParent_;
    QLineEdit* edName_;
    QLineEdit* edMan_;
    QLineEdit* edTel_;
    QLineEdit* edFox_;
    QLineEdit* edAddr_;
    QLineEdit* edMemo_;
    QLabel* labels_[6];
};

}  // namespace sd
