#pragma once
// The task list of the run (or the current tasks): one row per command or
// program with a row per device below it. Results arrive in bursts, so a
// change only starts a short timer and the list is brought up to date once
// when it fires: the texts in place while the tasks and entries are the same,
// else rebuilt.

#include <QTimer>
#include <QTreeWidget>
#include <functional>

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
    // Any task document (a history); which: the change number it follows.
    TTaskListView(std::function<const TNodeDoc*()> doc, int which, const TLanguage& lang, QWidget* parent = nullptr);
    // A document changed (which: 0 current tasks, 1 task list).
    void changed(int which);
    // Rebuilds the rows now.
    void refresh();
    int refresh_count() const { return refreshes_; }
    // How many of the refreshes built the rows anew.
    int rebuild_count() const { return rebuilds_; }
    bool refresh_pending() const { return timer_.isActive(); }
    // Shows only the tasks whose key ("name", "no_dev") contains text, with
    // their matching entries (all entries when the task itself matches).
    // An empty text shows everything.
    void set_filter(const QString& key, const QString& text);
    // Header captions again (the language changed).
    void loadlanguage();

private:
    void apply_filter();
    // The rows show the document's tasks and entries, in its order.
    bool same_rows(const TNodeDoc& d) const;

    std::function<const TNodeDoc*()> doc_;
    const TLanguage& lang_;
    int which_;
    QString filter_key_, filter_text_;
    QTimer timer_;
    int refreshes_ = 0;
    int rebuilds_ = 0;
};

}  // namespace sd
