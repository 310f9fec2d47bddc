#pragma once
// TfrmList_task as a history window: the command or program history shown as
// a task tree, with a search over task or device names and device numbers
// (applied a moment after the last key), refresh and close. The data comes
// through two callbacks: get (the document to show) and update (a query to
// bring the document up to date; the server's history pages).

#include "base/json.h"

#include <QDialog>
#include <QTimer>
#include <functional>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;

namespace sd {

class TLanguage;
class TNodeDoc;
class TTaskListView;

class TfrmList_task : public QDialog {
    Q_OBJECT
public:
    using TGetList = std::function<const TNodeDoc*()>;
    using TUpdateList = std::function<void(const json& query)>;

    // which: the core's change number of the document (2 commands, 3 programs);
    // server: show the date range of the server's query.
    TfrmList_task(const TLanguage& lang, TGetList get, TUpdateList update, int which, bool server,
                  QWidget* parent = nullptr);

    TTaskListView& list() { return *tvTask_; }
    // Docked into another window: no close button, no margins; the refresh
    // button only where the update callback asks a server.
    void set_docked(bool refresh);
    // Asks the update callback, then shows the document again.
    void btnRefreshClick();
    void refresh_list();
    void SetFilter(const QString& key, const QString& text);
    void filter_change();
    void loadlanguage();
    // The core changed a document.
    void changed(int which);
    void set_filter_delay(int ms) { tmr_rtDelay_.setInterval(ms); }
    bool filter_pending() const { return tmr_rtDelay_.isActive(); }

private:
    const TLanguage& lang_;
    TGetList get_;
    TUpdateList update_;
    bool server_;
    bool FbRefresh = false;
    int FPage = 1;
    QComboBox* cboType_search_;
    QLineEdit* edtSearch_;
    QDateEdit* dBegin_;
    QDateEdit* dEnd_;
    QPushButton* btnRefresh_;
    QPushButton* btnClose_;
    TTaskListView* tvTask_;
    QTimer tmr_rtDelay_;
};

}  // namespace sd
