#pragma once
// The organisation tree: units, device groups, devices and users as one node
// document with a map from node key to node ("u_"+id units, "g_"+id groups,
// the device number for devices, "c_"+id users). Nodes never move in memory
// while they are mapped, so windows, results and push messages may hold them;
// a node leaves the map before it is freed.

#include "base/node_doc.h"
#include "core/tree/tree_texts.h"

#include <QString>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sd {

class IDialog;
class TLanguage;
class TRowColumns;

enum TOrgNodeKind : int { kNodeUnit = 0, kNodeGroup = 1, kNodeDev = 2, kNodeUser = 3 };

// Searches and whole-tree loads stop at this many rows.
constexpr int64_t kTreeSearchLimit = 10240;
// Deeper nodes of a stored tree are dropped (units nest a few levels at most).
constexpr int kTreeMaxDepth = 64;
// Largest span of one batch add.
constexpr int64_t kBatchAddMax = 100000;

std::string tree_key(int64_t type, const std::string& id);
std::string tree_key(const TNode& n);
// A batch-added device number: prefix + n zero-filled to ten characters in
// all; a number longer than the room left keeps all its digits.
std::string batch_dev_number(const std::string& prefix, int64_t n);

// How deep the tree is loaded at start for an administrator's counts:
// 0 own unit, 1 units, 2 units and groups, 3 everything.
int show_sub_for_counts(int64_t type_user, int64_t count_unit, int64_t count_group_dev, int64_t count_dev);

// Gateway queries a search needs; each returns the reply text, "" for no reply.
class ITreeQuery {
public:
    virtual ~ITreeQuery() = default;
    virtual std::string query_count_dev(int key, const std::string& value, const std::string& id_unit) = 0;
    virtual std::string query_dev(int key, const std::string& value, const std::string& id_unit) = 0;
    virtual std::string get_list_dev(int key, const std::string& value) = 0;
    virtual std::string get_list_unit_by_ids(const std::string& ids) = 0;
    virtual std::string get_list_group_dev_by_ids(const std::string& ids) = 0;
};

enum class TLocalDevLoad {
    loaded,       // the stored tree
    defaulted,    // missing or empty file: the default unit and group
    corrupt,      // unreadable: default tree, the file kept aside and never overwritten unsaved
};

struct TDevInfoResult {
    TNode* node = nullptr;
    bool created = false;      // added by discovery
    bool was_offline = false;  // a known device that came back
};

class TOrgTree {
public:
    TOrgTree(const TLanguage* lang = nullptr, IDialog* dlg = nullptr, TTreeMode mode = TTreeMode::lan);
    TOrgTree(const TOrgTree&) = delete;
    TOrgTree& operator=(const TOrgTree&) = delete;

    void set_mode(TTreeMode mode) { mode_ = mode; }
    TTreeMode mode() const { return mode_; }
    // 1 = TLV cards (generation 5), else the older cards.
    void set_protocol(int protocol) { protocol_ = protocol; }
    // "local.dev" of relay mode; edits write it when set.
    void set_local_file(const QString& path) { local_file_ = path; }
    QString local_file() const { return local_file_; }

    TNode& root() { return doc_.root(); }
    const TNode& root() const { return doc_.root(); }
    TNodeDoc& doc() { return doc_; }
    TNode* find(const std::string& key) const { return doc_.find(key); }
    TNode* get_unit_by_id(const std::string& id) const { return find(tree_key(kNodeUnit, id)); }
    TNode* get_group_dev_by_id(const std::string& id) const { return find(tree_key(kNodeGroup, id)); }
    TNode* get_dev_by_id(const std::string& id) const { return find(tree_key(kNodeDev, id)); }
    size_t size() const { return doc_.size(); }
    void clear();

    // Adds a node unless its key is already mapped (then logged, nullptr).
    // Every node gets "childs" when written out.
    TNode* add_node(TNode* parent, json attrs, bool front = false);
    // Out of the map (with its subtree) first, then freed.
    bool remove_node(TNode* node);
    // Replaces the tree; a node whose key is taken is dropped with its subtree.
    bool load(const json& doc) { return load(json(doc)); }
    bool load(json&& doc);
    json to_json() const { return doc_.to_json(true); }
    std::string to_text() const { return js_dump(to_json()); }

    // Nodes from gateway rows.
    json build_node_unit(const json& row, int bChild) const;
    json build_node_group_dev(const json& row, int bChild) const;
    json build_node_dev(const json& row, int bChild) const;
    json build_node_user(const json& row) const;
    // Rows in order; a row whose parent is not in the map is logged and dropped.
    int build_data_unit(const json& rows);
    int build_data_group_dev(const json& rows, std::string* ids = nullptr);
    int build_data_dev(const json& rows);
    int build_data_unit(const std::vector<json>& rows) { return unit_rows(rows, false); }
    int build_data_group_dev(const std::vector<json>& rows, std::string* ids = nullptr) {
        return group_dev_rows(rows, ids, false);
    }
    int build_data_dev(const std::vector<json>& rows) { return dev_rows(rows, false); }
    // The same, the rows' texts moved into the nodes instead of copied (the
    // rows are left without them): a load's rows are read once.
    int take_data_unit(std::vector<json>& rows) { return unit_rows(rows, true); }
    int take_data_group_dev(std::vector<json>& rows, std::string* ids = nullptr) {
        return group_dev_rows(rows, ids, true);
    }
    int take_data_dev(std::vector<json>& rows) { return dev_rows(rows, true); }

    // The tree's text after each load stage (0 own unit, 1 units, 2 groups),
    // so a stage can be loaded again without asking the gateway and without
    // duplicating nodes. A later stage's text is dropped with an earlier one.
    void store_stage(int stage);
    const std::string& stage_text(int stage) const;
    // A stored stage rewritten (its nodes' fields changed after an edit).
    void set_stage_text(int stage, std::string text) {
        if (stage >= 0 && stage <= 2) stages_[stage] = std::move(text);
    }
    // Back to a stored stage, the map rebuilt; false (tree unchanged) when
    // that stage was never stored: the caller loads it instead.
    bool reset_stage(int stage);
    int state_load() const { return state_load_; }
    void set_state_load(int state) { state_load_ = state; }
    // Removes the children of node whose type is in types (with their
    // subtrees), out of the map first; returns how many were removed.
    int remove_children(TNode* node, std::initializer_list<int> types);

    // Relay mode default: one unit holding one group, new ids.
    void build_data_dev_local_default();
    // LAN and serial modes: one unit "all device" that discovery fills.
    void build_tree_all_device();

    // Relay mode tree file.
    TLocalDevLoad load_data_dev_local(QString* err = nullptr);
    // The same from the file's bytes (UTF-16 with its mark, else the legacy
    // code page); corrupt gives the default tree and touches no file.
    TLocalDevLoad load_data_dev_bytes(const QByteArray& raw);
    bool save_data_dev_local(QString* err = nullptr);
    int set_all_offline();

    // Tree side of the edits; relay mode writes "local.dev" after each. In
    // server mode the caller has the gateway accept the change first.
    TNode* add_unit_local(const std::string& pid, json fields);
    TNode* add_group_local(const std::string& id_unit, const std::string& name, const std::string& memo = {});
    bool batch_add_dev(const json& jsData);
    // The fields of a device new to the tree, numbered no, under group: named
    // by its number, offline, a 128 x 32 single-colour screen until it reports.
    json new_dev_attrs(const std::string& no, const TNode& group) const;
    bool move_dev(TNode* dest_group, TNode* dev);
    int move_dev_batch(TNode* dest_group);
    bool del_dev(TNode* dev);

    // A device-information reply of the local modes.
    TDevInfoResult update_dev_info(const json& reply);

    // Searches through the gateway; "" on success, else the message shown.
    QString check_count_search(int64_t count) const;
    QString load_data_dev_by_kv(ITreeQuery& q, int key, const std::string& value, bool bIds_dev, int show_sub,
                                const std::string& own_unit);
    bool get_list_unit_by_ids(ITreeQuery& q, std::string ids);

    // Selection.
    int set_ids_dev_checked(const json& jsData, bool bNotify);
    void set_ids_dev_checked_text(std::string ids) {
        ids_dev_checked_ = std::move(ids);
        ids_stale_ = false;
    }
    // The checked devices as a view keeps them. The view only says that its
    // choice changed; the text is made from source when next read, so
    // checking thousands of rows costs nothing here until a command asks.
    void set_ids_dev_checked_source(const void* owner, std::function<std::string()> source);
    // The owner goes: its last choice is kept as text.
    void drop_ids_dev_checked_source(const void* owner);
    void ids_dev_checked_stale() { ids_stale_ = source_ != nullptr; }
    const std::string& ids_dev_checked() const;
    QString get_names_dev_selected(bool bAll, const QString& splitchar, int& count) const;
    bool check_dev_one_unit() const;
    std::pair<std::string, std::string> check_dev_expend() const;
    int get_type_dev_checked_first() const;
    std::string get_ids_map(int type) const;
    static std::string get_ids_by_type(const TNode& node, int type);

    void update_language_data_dev();
    bool reload_dev() const { return reload_dev_; }
    void set_reload_dev(bool on) { reload_dev_ = on; }
    QString last_save_error() const { return save_error_; }

private:
    const TLanguage& lang() const;
    void notify(const char* kind, const QString& text) const;
    QString msg(const char* key, const char* zh) const;
    void saved_edit();
    bool move_dev_node(TNode* dest_group, TNode* dev);
    void add_json_tree(TNode* parent, json& j, int depth);
    // Colour texts already made in one load, by colour and grey level.
    using TShownColors = std::map<std::pair<int64_t, int64_t>, std::string>;
    // take: the rows may be emptied (the public callers own them non-const).
    int unit_rows(const std::vector<json>& rows, bool take);
    int group_dev_rows(const std::vector<json>& rows, std::string* ids, bool take);
    int dev_rows(const std::vector<json>& rows, bool take);
    json node_unit(const json& row, int bChild, TRowColumns& cols) const;
    json node_group_dev(const json& row, int bChild, TRowColumns& cols) const;
    json node_dev(const json& row, int bChild, TRowColumns& cols, TShownColors* shown) const;

    TNodeDoc doc_;
    const TLanguage* lang_;
    IDialog* dlg_;
    TTreeMode mode_;
    int protocol_ = 1;
    QString local_file_;
    bool save_blocked_ = false;  // the file on disk could not be kept aside
    QString save_error_;
    mutable std::string ids_dev_checked_;
    mutable bool ids_stale_ = false;
    const void* source_owner_ = nullptr;
    std::function<std::string()> source_;
    bool reload_dev_ = false;
    std::string stages_[3];
    int state_load_ = 255;
};

}  // namespace sd
