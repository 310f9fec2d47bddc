#pragma once
// The command and program histories of the local and relay modes, gathered
// from this run's task list and the lists saved on earlier days.

#include <QString>

namespace sd {

class TLanguage;
class TNodeDoc;
class TTasks;

// Saved day lists read at most (the newest ones).
constexpr int kHistoryDays = 31;

// Fills out (cleared first) with the tasks of the run, then those of the
// saved lists "yyyy-MM-dd.txt" in folder, newest day first; programs: the
// tasks that sent a stored program, else the commands. Today's saved list is
// already part of the run's list and is not read again. Returns the number
// of tasks; unreadable files are skipped.
int load_local_history(TTasks& tasks, const TLanguage& lang, const QString& folder, bool programs, TNodeDoc& out);

}  // namespace sd
