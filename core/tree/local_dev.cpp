// The relay-mode tree file "local.dev" and the edits of the local modes.

#include "core/tree/org_tree.h"

#include "base/dialog.h"
#include "base/log.h"
#include "base/textfile.h"
#include "core/language/language.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace sd {

// Parses the bytes as JSON. Anything that is not an object gives the default tree and corrupt. A
// non-empty "childs" array is loaded, and that result is kept only if at least one node landed
// under the root, because load drops nodes whose key is taken. Every device is then marked
// offline. In every other case the default tree replaces the tree and the result is defaulted.
TLocalDevLoad TOrgTree::load_data_dev_bytes(const QByteArray& raw) {
    auto doc = js_parse(decode_text_bytes(raw).toStdString());
    if (!doc || !doc->is_object()) {
        build_data_dev_local_default();
        return TLocalDevLoad::corrupt;
    }
    const json* childs = js_get(*doc, "childs");
    if (childs && childs->is_array() && !childs->empty()) {
        // load clears the tree first, so the previous tree is gone even when this ends as
        // defaulted.
        load(std::move(*doc));
        if (!root().childs.empty()) {
            set_all_offline();
            return TLocalDevLoad::loaded;
        }
    }
    build_data_dev_local_default();
    return TLocalDevLoad::defaulted;
}

TLocalDevLoad TOrgTree::load_data_dev_local(QString* err) {
    // Cleared on each load, so a block lasts only until the next load.
    save_blocked_ = false;
    const QString path = local_file_;
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        build_data_dev_local_default();
        return TLocalDevLoad::defaulted;
    }
    const auto raw = read_file_bytes(path, kTextFileCap);
    // A failed read counts as corrupt without parsing. When the bytes were read,
    // load_data_dev_bytes has already built the default, so only the unread case builds it below.
    const TLocalDevLoad result = raw ? load_data_dev_bytes(*raw) : TLocalDevLoad::corrupt;
    if (result == TLocalDevLoad::corrupt) {
        if (!raw) build_data_dev_local_default();
        // Keep the unreadable file aside before anything can be written over it.
        const QString aside =
            path + QStringLiteral(".bad-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        const bool kept = QFile::copy(path, aside);
        // If the copy fails, saves are refused so the damaged file stays on disk.
        save_blocked_ = !kept;
        const QString why = kept ? QStringLiteral("corrupt device tree %1, kept as %2").arg(path, aside)
                                 : QStringLiteral("corrupt device tree %1, not overwritten").arg(path);
        log_write("----load local.dev:", why);
        if (err) *err = why;
    }
    return result;
}

// Refuses, with a reason, when no file is set or saving is blocked. An empty tree is replaced by
// the default before writing. The reason, or "" on success, is kept in save_error_ for
// last_save_error.
bool TOrgTree::save_data_dev_local(QString* err) {
    QString why;
    if (local_file_.isEmpty())
        why = QStringLiteral("no device tree file");
    else if (save_blocked_)
        why = QStringLiteral("%1 is unreadable and could not be kept aside; not overwritten").arg(local_file_);
    else {
        if (root().childs.empty()) build_data_dev_local_default();
        if (!write_text_file(local_file_, QString::fromStdString(to_text())))
            why = QStringLiteral("cannot write %1").arg(local_file_);
    }
    save_error_ = why;
    if (!why.isEmpty()) {
        log_write("----save local.dev:", why);
        if (err) *err = why;
        return false;
    }
    return true;
}

void TOrgTree::saved_edit() {
    // Every edit asks for a device reload. Only relay mode writes the file, and a failed write
    // shows only in save_error_ and the log.
    reload_dev_ = true;
    if (mode_ == TTreeMode::relay) save_data_dev_local();
}

TNode* TOrgTree::add_unit_local(const std::string& pid, json fields) {
    // An empty pid places the unit under the root. Any other pid must name a mapped unit.
    TNode* parent = pid.empty() ? &root() : get_unit_by_id(pid);
    if (!parent) {
        notify("warning", msg("abnormal_unit", "单位数据异常"));
        return nullptr;
    }
    json n = fields.is_object() ? std::move(fields) : json::object();
    // The caller's "childs" is erased so no subtree comes in. The fields set below override the
    // caller's.
    n.erase("childs");
    n["type"] = int(kNodeUnit);
    // A fresh UUID in upper case, as QUuid::toString gives it, braces included.
    n["id"] = QUuid::createUuid().toString().toUpper().toStdString();
    n["pid"] = pid;
    // Example: a top unit gets bChild 0 and any nested unit gets 1.
    n["bChild"] = pid.empty() ? 0 : 1;
    TNode* u = add_node(parent, std::move(n));
    // add_node gives nullptr for a taken or invalid key, and only a successful add saves.
    if (u) saved_edit();
    return u;
}

TNode* TOrgTree::add_group_local(const std::string& id_unit, const std::string& name, const std::string& memo) {
    TNode* unit = get_unit_by_id(id_unit);
    if (!unit) {
        notify("warning", msg("abnormal_unit", "单位数据异常"));
        return nullptr;
    }
    // The group copies its unit's bChild, so groups of nested units are marked too.
    TNode* g = add_node(unit, {{"type", int(kNodeGroup)},
                               {"id", QUuid::createUuid().toString().toUpper().toStdString()},
                               {"bChild", js_int(unit->attrs, "bChild")},
                               {"name", name},
                               {"memo", memo},
                               {"id_unit", id_unit}});
    if (g) saved_edit();
    return g;
}

// Two numbers never collide: a long one keeps all its digits.
std::string batch_dev_number(const std::string& prefix, int64_t n) {
    std::string digits = std::to_string(n);
    // Example: prefix "AB" leaves room for 8 digits, so n 42 gives "AB00000042". A prefix of ten
    // or more characters leaves no room, so "ABCDEFGHIJ" with 7 gives "ABCDEFGHIJ7".
    const size_t room = prefix.size() < 10 ? 10 - prefix.size() : 0;
    if (digits.size() < room) digits.insert(0, room - digits.size(), '0');
    return prefix + digits;
}

// Checks the group, the range and its span, then makes every number. When any number already
// exists, the whole batch is refused with all existing numbers listed. Only after that check are
// devices added.
bool TOrgTree::batch_add_dev(const json& jsData) {
    TNode* group = get_group_dev_by_id(js_str(jsData, "id_group"));
    if (!group) {
        notify("warning", msg("abnormal_group", "分组数据异常!"));
        return false;
    }
    const std::string prefix = js_str(jsData, "prefix");
    const int64_t from = js_int(jsData, "nfrom"), to = js_int(jsData, "nto");
    // Both ends must be non-negative and in order. from equal to to adds one device.
    if (from < 0 || to < from) {
        notify("warning", msg("number_start_more_then_end", "起始编号大于结束编号"));
        return false;
    }
    // Example: from 1 to 100000 has span 99999 and passes, while to 100001 is refused. One batch
    // makes at most kBatchAddMax numbers.
    if (to - from >= kBatchAddMax) {
        notify("warning", msg("max_batch", "批量添加最大跨度为: ") + QString::number(kBatchAddMax));
        return false;
    }
    std::vector<std::string> numbers;
    std::string exist;
    for (int64_t n = from; n <= to; ++n) {
        numbers.push_back(batch_dev_number(prefix, n));
        // A device's key is its number, so find is given the number itself.
        if (find(numbers.back())) exist += (exist.empty() ? "" : ",") + numbers.back();
    }
    if (!exist.empty()) {
        notify("error", msg("dev_exist", "设备已存在!") + QStringLiteral("  ") + QString::fromStdString(exist));
        return false;
    }
    for (const std::string& no : numbers) {
        json n = new_dev_attrs(no, *group);
        n["model"] = js_str(jsData, "model");
        n["model_ex"] = js_int(jsData, "model_ex");
        n["bGps"] = js_int(jsData, "bGps");
        n["tz"] = js_str(jsData, "timezone");
        add_node(group, std::move(n));
    }
    // One save for the whole batch.
    saved_edit();
    return true;
}

json TOrgTree::new_dev_attrs(const std::string& no, const TNode& group) const {
    // The number serves as the key, so id, name and no_dev all take it. The unit and bChild come
    // from the group.
    json n = json::object();
    n["type"] = int(kNodeDev);
    n["id"] = no;
    n["name"] = no;
    n["no_dev"] = no;
    n["id_group"] = group.id();
    n["id_unit"] = js_str(group.attrs, "id_unit");
    n["count_pgm"] = 0;
    n["color"] = 1;
    n["gray"] = 0;
    n["show_color"] = show_color_gray(lang(), 1, 0).toStdString();
    n["w"] = 128;
    n["h"] = 32;
    n["bOnline"] = 0;
    n["bChild"] = js_int(group.attrs, "bChild");
    return n;
}

bool TOrgTree::move_dev_node(TNode* dest_group, TNode* dev) {
    // doc_.move re-parents the node. The id fields are then rewritten so the attributes name the
    // new group and its unit.
    if (!doc_.move(dev, dest_group)) return false;
    dev->attrs["id_group"] = dest_group->id();
    dev->attrs["id_unit"] = js_str(dest_group->attrs, "id_unit");
    return true;
}

bool TOrgTree::move_dev(TNode* dest_group, TNode* dev) {
    // Evaluation stops at the first false. The target must be a mapped group and the device must
    // map to this same node and have a parent before anything moves.
    const bool ok = dest_group && dev && js_int(dest_group->attrs, "type", -1) == kNodeGroup &&
                    find(tree_key(*dest_group)) == dest_group && find(tree_key(*dev)) == dev && dev->parent &&
                    move_dev_node(dest_group, dev);
    if (!ok) {
        notify("error", msg("abnormal_unit", "单位数据异常"));
        return false;
    }
    saved_edit();
    return true;
}

int TOrgTree::move_dev_batch(TNode* dest_group) {
    if (!dest_group || js_int(dest_group->attrs, "type", -1) != kNodeGroup ||
        find(tree_key(*dest_group)) != dest_group) {
        notify("error", msg("abnormal_group", "分组数据异常"));
        return 0;
    }
    int moved = 0;
    // Numbers not in the map are skipped.
    for (const QString& no : QString::fromStdString(ids_dev_checked()).split(u',', Qt::SkipEmptyParts)) {
        TNode* dev = get_dev_by_id(no.toStdString());
        if (!dev) continue;
        // A device already in the target group is neither moved nor counted.
        if (js_str(dev->attrs, "id_group") == dest_group->id() && dev->parent == dest_group) continue;
        if (move_dev_node(dest_group, dev)) ++moved;
    }
    // Saves only when something moved. The count returned is the number moved.
    if (moved) saved_edit();
    return moved;
}

bool TOrgTree::del_dev(TNode* dev) {
    // Only a mapped device node is removed.
    if (!dev || js_int(dev->attrs, "type", -1) != kNodeDev || find(tree_key(*dev)) != dev) return false;
    if (!remove_node(dev)) return false;
    saved_edit();
    return true;
}

}  // namespace sd
