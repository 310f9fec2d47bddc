#pragma once
// Edits of the organisation tree by the operator: the checks of what the unit,
// user and device dialogs collect (each gives the message key to show, so a
// refused input never reaches the tree), and the edits the local tree
// supports on its own. Relay mode writes "local.dev" after each edit; a check
// that fails leaves the tree as it was.

#include "base/json.h"

#include <QDate>
#include <QString>
#include <string>
#include <vector>

namespace sd {

class TLanguage;
class TNode;
class TOrgTree;

// The outcome of a check: passed, or the message to show (key, Chinese
// default, text appended after it, and how it is shown).
struct TEditCheck {
    const char* key = nullptr;
    const char* zh = nullptr;
    QString suffix;
    const char* kind = "warning";  // "warning", "error" or "info"
    bool ok() const { return key == nullptr; }
};
QString check_text(const TLanguage& lang, const TEditCheck& c);

// Longest unit name, in bytes of the legacy code page.
constexpr int kUnitNameMaxBytes = 20;
// Widest span of one batch of new device numbers (end - start).
constexpr int64_t kBatchSpanMax = 10000;
// Device numbers are this many characters: prefix and zero-filled number.
constexpr int kDevNumberLen = 10;

TEditCheck check_param_unit(const QString& name);
// adding: a new user; reset: "reset password" ticked while editing.
TEditCheck check_param_user(const QString& name, const QString& pwd, bool adding, bool reset);
// Blanks removed from prefix (upper-cased when id_upper), written back.
TEditCheck check_batch_dev(QString& prefix, int64_t nfrom, int64_t nto, bool has_generation, bool id_upper);
// The largest number that still fits a ten-character device number after prefix.
int64_t max_end_number(int prefix_len);
// "1", the year's last two digits, the month as one hexadecimal digit, the day.
QString default_prefix_dev(const QDate& day);

// The lowest user type an administrator of login_type may give a user of
// target_own_unit (his own unit or another); types run from it up to 3.
int lowest_user_type(int login_type, bool target_own_unit);

// Deleting and moving.
TEditCheck check_del_unit(const TNode& unit);
TEditCheck check_del_group(const TNode& group);
// The target must be another unit that is neither the unit's parent nor below it.
TEditCheck check_move_unit(const TNode& unit, const TNode* target);
TEditCheck check_move_group(const TNode& group, const TNode* target_unit);
// Refused when every device is already in dest_group.
TEditCheck check_move_dev(const TNode* dest_group, const std::vector<const TNode*>& devs);
// Devices below node, at any depth.
int count_dev_below(const TNode& node);
// Whether node lies in the subtree of top (or is top).
bool is_below(const TNode& node, const TNode& top);

// Local edits. Each returns false and changes nothing when the node is not
// the tree's own (or the check above fails).
bool edit_unit_local(TOrgTree& tree, TNode* unit, const json& data);
bool rename_node_local(TOrgTree& tree, TNode* node, const std::string& name);
bool edit_dev_local(TOrgTree& tree, TNode* dev, const json& info);
bool del_unit_local(TOrgTree& tree, TNode* unit);
bool del_group_local(TOrgTree& tree, TNode* group);
bool move_unit_local(TOrgTree& tree, TNode* unit, TNode* target);
bool move_group_local(TOrgTree& tree, TNode* group, TNode* target_unit);

}  // namespace sd
