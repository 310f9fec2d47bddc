#pragma once
// The saved task lists of a data folder ("logs_local/yyyy-MM-dd.txt"), read
// by the task commands and by send-program to carry the task ids on.

#include <QString>
#include <QStringList>

namespace sd {
class TTasks;
}

namespace sd::cli {

// The day files of the folder, newest first.
QStringList task_files(const QString& logs);
// Moves the task counter past every id the saved lists hold; the task list
// itself stays empty.
void continue_task_ids(TTasks& tasks, const QString& logs);

}  // namespace sd::cli
