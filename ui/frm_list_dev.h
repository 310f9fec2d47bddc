#pragma once
// TfrmList_dev: the device tree docked in the main window. The core's
// organisation tree with the columns of the working mode, check boxes that
// choose the devices of every command, a search over device name, device
// number, unit name or device model (applied a moment after the last key),
// the all/online switch, and a status line with the device counts.

#include "base/json.h"

#include <QTimer>
#include <QWidget>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeView;

namespace sd {

class TDM;
class TDevFilter;
class TNode;
class TVST_json;

class TfrmList_dev : public QWidget {
    Q_OBJECT
public:
    explicit TfrmList_dev(TDM& dm, QWidget* parent = nullptr);

    TVST_json& model() { return *model_; }
    TDevFilter& filter() { return *filter_; }
    QTreeView& tree_view() { return *tvDev_; }

    // Columns of the working mode.
    void set_vst_column();
    // The mode's way of bringing the list up to date (LAN: a scan), then the
    // states shown again.
    void RefreshList();
    void refresh_immediately();
    bool refreshing() const { return FbRefresh; }
    // The search button: in server mode with a tree loaded on demand a device
    // name or number is looked up on the server (search_list); otherwise the
    // filter applies and the states are brought up to date.
    void btnSearchClick();
    // The tree reset to its root stage and loaded with the server's devices
    // of that name (kind 0) or number (kind 1), then their states; false
    // after the warning saying why.
    bool search_list(int kind, const QString& value);
    void refresh_statistisc();
    // Search text and kind (and the online switch) into the filter.
    void filter_change();
    void SetFilter(const QString& text);
    QString GetFilter() const;
    // The checked devices {"childs":[...]} (for set_ids_dev_checked).
    json nodes_checked() const;
    // The focused node, or null.
    TNode* node_selected() const;
    void loadlanguage();
    // The tree changed: rows come and go, states repaint, the filter follows.
    void tree_reloaded();
    void set_filter_delay(int ms) { tmr_filter_.setInterval(ms); }
    bool filter_pending() const { return tmr_filter_.isActive(); }
    // Counts of the status line: devices, devices online.
    std::pair<int, int> counts() const;
    // Asks for a file of device numbers (and a workbook's column), then
    // import_numbers_file. False when cancelled or nothing was checked.
    bool import_numbers();
    // The numbers of the file become the checked devices (server mode loads
    // them into the tree first). Numbers the tree lacks and values skipped
    // are told; a file that cannot be read changes nothing.
    bool import_numbers_file(const QString& path, int column = 1);

private:
    void update_checked_label();
    QString message(const char* key, const char* zh) const;

    TDM& dm_;
    TVST_json* model_;
    TDevFilter* filter_;
    QTreeView* tvDev_;
    QComboBox* cboKey_filter_;
    QLineEdit* edtSearch_;
    QRadioButton* rbAll_;
    QRadioButton* rbOnline_;
    QPushButton* btnSearch_;
    QLabel* lbStatus_;
    QLabel* lbChecked_;
    QTimer tmr_filter_;
    bool FbRefresh = false;
    bool filtering_ = false;
    int sort_order_ = -1;  // Qt::SortOrder of the name column, -1 unsorted
};

}  // namespace sd
