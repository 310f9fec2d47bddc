#pragma once
// The task list of the run (or the current tasks): one row per command or
// program with a row per device below it. Results arrive in bursts, so a
// change only starts a short timer and the list is rebuilt once when it fires.

#include <QTimer>
#include <QTreeWidget>

namespace sd {

class TLanguage;
class TNodeDoc;
class TTasks;

class TTaskListView : public QTreeWidget {
    Q_OBJECT
public:
    enum Column { colName = 0, colDev, colState, colResult, colTime, colCount };

    // current: the current tasks instead of the task list.
    TTaskListView(TTasks& tasks, const TLanguage& lang, bool current = false, QWidget* parent = nullptr);
    // A document changed (which: 0 current tasks, 1 task list).
    void changed(int which);
    // Rebuilds the rows now.
    void refresh();
    int refresh_count() const { return refreshes_; }
    bool refresh_pending() const { return timer_.isActive(); }

private:
    TNodeDoc* doc() const;

    TTasks& tasks_;
    const TLanguage& lang_;
    bool current_;
    QTimer timer_;
    int refreshes_ = 0;
};

}  // namespace sd
