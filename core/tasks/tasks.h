#pragma once
// Task documents: the current tasks of the last sending, the task list of the
// run (newest first, independent copies) and the server's command and program
// histories, each a node document with its map from task id to node. A parent
// node per command or program holds one entry per device ("type" 1, id =
// parent id + "_" + device number) with its state, result and their texts.

#include "base/node_doc.h"
#include "core/tree/tree_texts.h"

#include <QString>
#include <functional>
#include <memory>
#include <string>

namespace sd {

class TLanguage;
class TOrgTree;

// Task states (1 ... 99 are progress in percent).
enum TTaskState : int {
    kTaskOk = 0,
    kTaskSending = -1,
    kTaskWaiting = -2,
    kTaskFailed = -3,
    kTaskTimeout = -4,
    kTaskReview = -5,
    kTaskLinkError = -6,
    kTaskSendFailed = -7,
    kTaskAbandoned = -8,
    kTaskUndefined = 255,
};

// Server status of a task to its state.
int64_t task_state_web_to_local(int64_t status);

// Reduces a reply in the local form to a code (0 done, -3 failed, -2 not
// understood) and the result text kept for the entry.
int deal_ret_json(const std::string& strJs, std::string& ret);

class TTasks {
public:
    // tree: the organisation tree that names the checked devices (may be null
    // in tests of the documents alone).
    TTasks(const TLanguage* lang, TOrgTree* tree, TTreeMode mode);
    TTasks(const TTasks&) = delete;
    TTasks& operator=(const TTasks&) = delete;

    void set_mode(TTreeMode mode) { mode_ = mode; }
    // Called after a document changed: 0 current tasks, 1 task list,
    // 2 command history, 3 program history (the windows repaint).
    void set_on_changed(std::function<void(int)> fn) { on_changed_ = std::move(fn); }

    // Documents; the current tasks are absent until the first sending.
    TNodeDoc* task_cur() { return cur_.get(); }
    TNodeDoc& task_list() { return list_; }
    TNodeDoc& history_cmd() { return history_cmd_; }
    TNodeDoc& history_pgm() { return history_pgm_; }

    // Task ids of the local and relay modes: the counter's text, then it advances.
    std::string next_task_id();
    uint32_t counter() const { return counter_; }

    // A command of the checked devices; the current tasks are replaced and the
    // task list gets a copy. Returns the parent in the current tasks.
    TNode* build_task_cmd(int type_cmd, const std::string& id_task, int type_param, const std::string& param_show);
    // What send_task records before sending: the code of key (0 for
    // "program"), plus 128 for a read (bit 7 of type_task_ex); for a screen
    // parameter setting the current parent keeps the sent "param_dev".
    TNode* build_task_send(const std::string& key, const std::string& strData, int type_task_ex,
                           const std::string& param_show, const std::string& id_task);
    // Programs of jsPgm ({"childs":[{"type":1,"id","name"}]}) in the local
    // modes, one task id each.
    bool build_task_pgm(const json& jsPgm);
    // Server mode: the tasks the server created ("extend_data" of its reply).
    bool build_task_pgm_svr(const json& reply);
    void insert_task_new();
    // A send that failed: every entry of the parent fails, in both documents.
    void fail_task(const std::string& id_task);

    void update_task(const std::string& id, int64_t state, const std::string& ret);
    // Whether any task document holds the entry or parent id.
    bool knows(const std::string& id) const;
    void update_task_item(TNode* node, int64_t state, const QString& strState, const std::string& ret,
                          const std::string& param, const QString& show_ret);
    // A device result of the task engine (run on the user-interface thread).
    void on_deal_ret(const std::string& id_dev, const std::string& ret, int process);

    static bool task_finish(const TNode& node);
    bool task_cur_finish() const;
    void drop_task_cur_nofinish();
    // Waits while keep_waiting() (which keeps the user interface running and
    // says false when the waiting window closed) and the current tasks are
    // unfinished; then the result of the first current entry.
    std::string get_ret(const std::function<bool()>& keep_waiting);
    std::string get_task_data_cmd(const std::string& id_task) const;

    void update_language_data_task_all();

    // Unfinished entries of the task list as {"sno","no_dev"}, programs (a
    // parent with "id_pgm") and commands apart, for asking the server again.
    std::pair<json, json> get_task_unfinish() const;
    // States from the server's answer ("data": [{"sno","device","status"}]).
    int update_list_task_ex(const json& reply);
    // The server's records (an array of "get_record_cmd"/"get_record_pgm"
    // data) as the command or the program history; returns the entries made.
    int record_web_to_local(const json& records, bool programs);

    // The task list as "<folder>/yyyy-MM-dd.txt" (UTF-16 JSON text, secrets
    // masked). Tasks an earlier run saved that day are kept after this run's.
    bool save_task_list(const QString& folder, const QDate& day, QString* err = nullptr) const;
    // Reads a saved list into the task list; the counter moves past its ids.
    bool load_task_list(const QString& path, QString* err = nullptr);

private:
    const TLanguage& lang() const;
    void changed(int which) const;
    json entry_for(const std::string& id_task, int type_task, const TNode& dev) const;
    void add_entries(TNode* parent, const std::string& id_task, int type_task);
    std::string read_value(int code, const std::string& ret) const;

    const TLanguage* lang_;
    TOrgTree* tree_;
    TTreeMode mode_;
    uint32_t counter_ = 1;
    std::unique_ptr<TNodeDoc> cur_;
    TNodeDoc list_;
    TNodeDoc history_cmd_;
    TNodeDoc history_pgm_;
    std::function<void(int)> on_changed_;
};

}  // namespace sd
