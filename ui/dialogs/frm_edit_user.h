#pragma once
// TfrmEdit_user: a user of a unit (name, password, contact, type), for adding
// one or editing one. The password leaves the dialog only as its MD5 text.

#include "ui/dialogs/edit_dialog.h"

#include "base/json.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace sd {

class TNode;

// The logged-in user as far as the dialog cares.
struct TLoginUser {
    int type = 0;  // 0 super administrator ... 3 normal user
    std::string name;
    std::string id_unit;
};

class TfrmEdit_user : public TEditDialog {
    Q_OBJECT
public:
    TfrmEdit_user(const TLanguage& lang, IDialog& dlg, QWidget* parent = nullptr);

    void set_login(const TLoginUser& login) { login_ = login; }
    void add_user(const std::string& id_unit, const QString& unit_name);
    void show_user(const TNode& user, const QString& name);
    void init_type_user();
    json get_data_user() const;
    TEditCheck check() override { return check_param(); }
    TEditCheck check_param() const;
    void load_language() override;

    bool FbAdd = false;
    QString FPwd_md5;
    std::string Fid_unit;

private:
    void reset_toggled(bool on);
    bool editing_self() const;

    TLoginUser login_;
    std::string user_name_;
    int64_t user_type_ = 3;
    QLabel* lbUnit_;
    QLineEdit* edUnit_;
    QLineEdit* edName_;
    QLineEdit* edPwd_;
    QCheckBox* cbReset_;
    QLineEdit* edMemo_;
    QLineEdit* edMan_;
    QLineEdit* edPhone_;
    QLineEdit* edTel_;
    QComboBox* cbType_;
    QLabel* labels_[7];
};

// The core's user edit: ntype 0 add, 1 edit; true when the server took it.
using TAddorsetUser = std::function<bool(int ntype, const json& user)>;

// Adds a user to the unit: the new user's object, or null when cancelled or refused.
json dialog_add_user(TfrmEdit_user& dlg, const TNode& unit, const TAddorsetUser& addorset_user);
// Edits the user; on success the node takes the edited fields.
bool dialog_edit_user(TfrmEdit_user& dlg, TNode& user, const TAddorsetUser& addorset_user);

}  // namespace sd
