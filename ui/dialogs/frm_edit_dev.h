#pragma once
// TfrmEdit_dev: new device numbers for a group (prefix and a range), the
// information of one device, or the card generation of the checked devices.

#include "ui/dialogs/edit_dialog.h"

#include "base/json.h"

#include <QDate>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QStackedWidget;

namespace sd {

class TNode;

class TfrmEdit_dev : public TEditDialog {
    Q_OBJECT
public:
    enum Mode { batch = 0, info = 1, generation = 2 };

    TfrmEdit_dev(const TLanguage& lang, IDialog& dlg, QWidget* parent = nullptr);

    // From a group row; unit: the group's unit (nullptr: not found, shown empty).
    void batch_add_dev(const TNode& group, const TNode* unit);
    void update_dev_info(const TNode& dev);
    // mode 2 with the current generation (3, 4 or 5).
    void update_dev(int mode, int current);
    json get_data_dev() const;
    TEditCheck check() override { return check_param(); }
    TEditCheck check_param();
    void load_language() override;

    int FType = batch;
    bool FbID_upper = true;
    // The day the default prefix is made from (tests fix it).
    QDate today = QDate::currentDate();

private:
    void fill_lists();

    QStackedWidget* pages_;
    QLabel* lbUnit_;
    QLineEdit* edUnit_;
    QLabel* lbGroup_;
    QLineEdit* edGroup_;
    QLabel* lbPrefix_;
    QLineEdit* edPrefix_;
    QLabel* lbFrom_;
    QSpinBox* seFrom_;
    QLabel* lbTo_;
    QSpinBox* seTo_;
    QLabel* lbVer_;
    QComboBox* cbVer_;
    QLabel* lbTz_;
    QComboBox* cbTz_;
    QLabel* lbModel_;
    QComboBox* cbModel_;
    QCheckBox* cbGps_;
    QLabel* lbName_;
    QLineEdit* edName_;
    QLabel* lbMan_;
    QLineEdit* edMan_;
    QLabel* lbPhone_;
    QLineEdit* edPhone_;
    QLabel* lbMemo_;
    QLineEdit* edMemo_;
};

}  // namespace sd
