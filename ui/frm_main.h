#pragma once
// TfrmMain: the operator's main window. The device tree of the logged-in mode
// on the left with its check boxes, the task list at the bottom, and the menu
// that sends programs and commands to the checked devices.

#include <QMainWindow>
#include <QStringList>
#include <string>

class QAction;
class QComboBox;
class QLineEdit;
class QSplitter;
class QTreeView;

namespace sd {

class TDM;
class TDevFilter;
class TTaskListView;
class TVST_json;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(TDM& dm, QWidget* parent = nullptr);
    ~TfrmMain() override;

    TVST_json& tree_model() { return *model_; }
    TTaskListView& task_list() { return *tasks_; }
    QTreeView& tree_view() { return *tvDev_; }

    // The stored program id to the checked devices; false (and nothing sent)
    // when no device is checked, the program is unknown or the sending failed.
    bool send_program(const std::string& id_pgm);
    // Sets the clock of the checked devices to this computer's.
    bool sync_time();
    // Asks the devices to answer now: at each address given, else where the
    // link's scan goes. LAN only.
    bool scan(const QStringList& targets = {});
    // The stored programs as (id, "group / name").
    std::vector<std::pair<std::string, QString>> programs() const;

private:
    bool have_checked();
    void choose_program();
    void tree_reloaded();

    TDM& dm_;
    TVST_json* model_;
    TDevFilter* filter_;
    QTreeView* tvDev_;
    QComboBox* cbFilter_;
    QLineEdit* edFilter_;
    TTaskListView* tasks_;
    QSplitter* splitMain_;
    QSplitter* splitLeft_;
    QAction* acScan_;
};

}  // namespace sd
