/*
 * Checks what the unit, user and device dialogs collect and applies the edits the local
 * organisation tree can make by itself. Each check returns a TEditCheck. A passing check is empty.
 * A refusal carries a message key, a Chinese default, an optional suffix and a display kind, and
 * check_text turns it into the text to show. Each *_local edit first confirms that the node is the
 * one the tree holds under its key, then reruns the matching check, so a refused edit changes
 * nothing. After a change, finish flags the devices for reload and, in relay mode, saves the local
 * device data.
 */
#include "core/tree/tree_edit.h"

#include "base/codepage.h"
#include "base/log.h"
#include "base/node_doc.h"
#include "core/language/language.h"
#include "core/tree/org_tree.h"

namespace sd {

namespace {

// The node's "type" attribute, or -1 when it has none.
int64_t kind_of(const TNode& n) { return js_int(n.attrs, "type", -1); }

// A non-null key is what makes ok() false. Callers pass a suffix only when the message needs a
// value after it.
TEditCheck refuse(const char* key, const char* zh, const char* kind = "warning", QString suffix = {}) {
    TEditCheck c;
    c.key = key;
    c.zh = zh;
    c.kind = kind;
    c.suffix = std::move(suffix);
    return c;
}

// The node is the one the tree maps under its key (not a stale copy).
bool owned(const TOrgTree& tree, const TNode* n, int kind) {
    // Also requires a parent, so the root node never counts as owned.
    return n && kind_of(*n) == kind && tree.find(tree_key(*n)) == n && n->parent;
}

// Always returns true, so each edit can end with return finish(tree) once its change is made.
bool finish(TOrgTree& tree) {
    tree.set_reload_dev(true);
    if (tree.mode() == TTreeMode::relay) tree.save_data_dev_local();
    return true;
}

}  // namespace

// A passing check gives empty text. Otherwise the message is looked up by key with the Chinese
// text as default, and the suffix is appended, for example the largest allowed end number.
QString check_text(const TLanguage& lang, const TEditCheck& c) {
    if (c.ok()) return {};
    return lang.get_message(QString::fromLatin1(c.key), QString::fromUtf8(c.zh)) + c.suffix;
}

TEditCheck check_param_unit(const QString& name) {
    const QString n = name.trimmed();
    if (n.isEmpty()) return refuse("empty_name_unit", "单位名不能为空", "error");
    // The trimmed name is measured in code page bytes, not QString characters, against
    // kUnitNameMaxBytes.
    if (codepage_length(n) > size_t(kUnitNameMaxBytes)) return refuse("too_long_name_unit", "单位名长度过长", "error");
    return {};
}

TEditCheck check_param_user(const QString& name, const QString& pwd, bool adding, bool reset) {
    if (name.trimmed().isEmpty()) return refuse("empty_user", "用户名不能为空");
    // A non-blank password always passes. A blank one is refused only when adding a user or
    // resetting the password, so other edits may leave it empty.
    if (!pwd.trimmed().isEmpty()) return {};
    if (!adding && !reset) return {};
    return refuse("empty_pwd", "密码不能为空");
}

int64_t max_end_number(int prefix_len) {
    int64_t max = 0;
    // Adds one nine for each digit left after the prefix. A prefix of 6 characters with
    // kDevNumberLen 10 gives 9999; a prefix of 10 or more gives 0.
    for (int i = prefix_len; i < kDevNumberLen; ++i) max = max * 10 + 9;
    return max;
}

TEditCheck check_batch_dev(QString& prefix, int64_t nfrom, int64_t nto, bool has_generation, bool id_upper) {
    QString p;
    // Removes blanks anywhere in the prefix, not only at the ends. The result is written back so
    // the caller builds numbers from the cleaned prefix.
    for (QChar c : prefix)
        if (!c.isSpace()) p += c;
    if (id_upper) p = p.toUpper();
    prefix = p;
    if (p.isEmpty()) return refuse("empty_prefix_dev", "设备编号前缀不能为空");
    if (nfrom > nto) return refuse("number_start_more_then_end", "起始编号大于结束编号");
    const int64_t max = max_end_number(int(p.size()));
    if (nto > max) {
        // When the prefix fills all ten characters the maximum is 0, and the suffix stays empty.
        const QString nines = max > 0 ? QString::number(max) : QString();
        return refuse("max_end_number", "结束编号最大为: ", "warning", nines);
    }
    // The span is end minus start, so a batch from 0 to 10000, which is 10001 numbers, still
    // passes.
    if (nto - nfrom > kBatchSpanMax) return refuse("max_batch", "批量添加最大跨度为: ", "warning", QString::number(kBatchSpanMax));
    if (!has_generation) return refuse("empty_ver", "版本不能为空!");
    return {};
}

QString default_prefix_dev(const QDate& day) {
    // Month 11 becomes "B" and day 5 becomes "05". The year gives two digits, so the prefix is
    // always six characters.
    return QStringLiteral("1") + QString::number(day.year() % 100).rightJustified(2, u'0') +
           QString::number(day.month(), 16).toUpper() + QString::number(day.day()).rightJustified(2, u'0');
}

int lowest_user_type(int login_type, bool target_own_unit) {
    // Login type 1 gets 2 for its own unit and 1 for others. Any other login type gets the next
    // type, so 2 gives 3.
    if (login_type == 1) return target_own_unit ? 2 : 1;
    return login_type + 1;
}

int count_dev_below(const TNode& node) {
    int n = 0;
    // Counts each child that is a device, plus everything below that child.
    for (const auto& c : node.childs) n += (kind_of(*c) == kNodeDev ? 1 : 0) + count_dev_below(*c);
    return n;
}

bool is_below(const TNode& node, const TNode& top) {
    // Walks parent pointers from node up to the root, so node itself counts as below itself.
    for (const TNode* p = &node; p; p = p->parent)
        if (p == &top) return true;
    return false;
}

TEditCheck check_del_unit(const TNode& unit) {
    // A unit with an empty pid, the top of its tree, can never be deleted.
    if (js_str(unit.attrs, "pid").empty()) return refuse("unable_del_unit", "该公司不能删除!");
    if (count_dev_below(unit) > 0) return refuse("remove_dev_first", "请先移走设备!");
    return {};
}

TEditCheck check_del_group(const TNode& group) {
    if (count_dev_below(group) > 0) return refuse("remove_dev_first", "请先移走设备!");
    // Counts the group children of the parent, this group included. The last remaining group is
    // refused, and so is a group without a parent, which counts 0.
    int groups = 0;
    if (group.parent)
        for (const auto& c : group.parent->childs) groups += kind_of(*c) == kNodeGroup;
    if (groups <= 1) return refuse("must_have_one_group", "单位必须有至少一个分组!");
    return {};
}

TEditCheck check_move_unit(const TNode& unit, const TNode* target) {
    // The is_below test stops a unit from moving into itself or its own subtree, which would
    // create a cycle.
    if (!target || kind_of(*target) != kNodeUnit || target == unit.parent || is_below(*target, unit))
        return refuse("select_unit", "请选择目标单位", "info");
    return {};
}

TEditCheck check_move_group(const TNode& group, const TNode* target_unit) {
    if (!target_unit || kind_of(*target_unit) != kNodeUnit || target_unit == group.parent)
        return refuse("select_unit", "请选择目标单位", "info");
    return {};
}

TEditCheck check_move_dev(const TNode* dest_group, const std::vector<const TNode*>& devs) {
    if (!dest_group || kind_of(*dest_group) != kNodeGroup) return refuse("select_group", "请选择设备分组!", "info");
    if (devs.empty()) return refuse("select_dev_first", "请先选择设备");
    // Passes as soon as one non-null device sits outside dest_group. Null entries are skipped, so
    // a list of only nulls is refused as already present.
    for (const TNode* d : devs)
        if (d && d->parent != dest_group) return {};
    return refuse("exist_dev_in_group", "设备已在该分组下", "info");
}

bool edit_unit_local(TOrgTree& tree, TNode* unit, const json& data) {
    // The name in data is always checked, even though the loop below copies only the keys data
    // contains.
    if (!owned(tree, unit, kNodeUnit) || !check_param_unit(QString::fromStdString(js_str(data, "name"))).ok())
        return false;
    // Only these keys are copied, and only when present. All other attributes keep their values.
    for (const char* k : {"name", "memo", "man", "tel", "addr", "fox"})
        if (data.contains(k)) unit->attrs[k] = js_str(data, k);
    return finish(tree);
}

bool rename_node_local(TOrgTree& tree, TNode* node, const std::string& name) {
    // Does not check the node's kind, so any owned node other than the root can be renamed.
    if (!node || !node->parent || tree.find(tree_key(*node)) != node) return false;
    // A blank name is refused, but an accepted name is stored untrimmed.
    if (QString::fromStdString(name).trimmed().isEmpty()) return false;
    node->attrs["name"] = name;
    return finish(tree);
}

bool edit_dev_local(TOrgTree& tree, TNode* dev, const json& info) {
    if (!owned(tree, dev, kNodeDev)) return false;
    for (const char* k : {"name", "memo", "tel", "man"})
        if (info.contains(k)) dev->attrs[k] = js_str(info, k);
    return finish(tree);
}

bool del_unit_local(TOrgTree& tree, TNode* unit) {
    if (!owned(tree, unit, kNodeUnit) || !check_del_unit(*unit).ok()) return false;
    // If the tree refuses the removal, nothing is flagged for reload.
    if (!tree.remove_node(unit)) return false;
    return finish(tree);
}

bool del_group_local(TOrgTree& tree, TNode* group) {
    if (!owned(tree, group, kNodeGroup) || !check_del_group(*group).ok()) return false;
    if (!tree.remove_node(group)) return false;
    return finish(tree);
}

bool move_unit_local(TOrgTree& tree, TNode* unit, TNode* target) {
    if (!owned(tree, unit, kNodeUnit) || !owned(tree, target, kNodeUnit) || !check_move_unit(*unit, target).ok())
        return false;
    // The document move comes first. The attributes are rewritten only after it succeeds, so a
    // failed move leaves pid untouched.
    if (!tree.doc().move(unit, target)) return false;
    unit->attrs["pid"] = target->id();
    unit->attrs["bChild"] = 1;
    return finish(tree);
}

bool move_group_local(TOrgTree& tree, TNode* group, TNode* target_unit) {
    if (!owned(tree, group, kNodeGroup) || !owned(tree, target_unit, kNodeUnit) ||
        !check_move_group(*group, target_unit).ok())
        return false;
    if (!tree.doc().move(group, target_unit)) return false;
    const std::string id_unit = target_unit->id();
    // Only direct children of type device get the new id_unit. Other children are left as they
    // were.
    group->attrs["id_unit"] = id_unit;
    for (const auto& d : group->childs)
        if (kind_of(*d) == kNodeDev) d->attrs["id_unit"] = id_unit;
    log_write("move_group_local:", group->id(), id_unit);
    return finish(tree);
}

}  // namespace sd
