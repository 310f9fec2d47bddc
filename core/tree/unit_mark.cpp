/*
 * Keeps a search tree and a mark tree in step, both holding the own unit as their top node.
 * load_mark rebuilds the mark tree from the core's document and then empties the search tree.
 * mark_unit copies a unit found by search into the mark tree, marking its parent chain first, so a
 * marked unit always hangs under its real ancestors. unmark removes one marked subtree.
 */
#include "core/tree/unit_mark.h"

#include "base/dialog.h"
#include "base/log.h"
#include "core/language/language.h"

namespace sd {

TUnitMark::TUnitMark(const TLanguage* lang, IDialog* dlg)
    : lang_(lang), dlg_(dlg), search_(lang, nullptr, TTreeMode::server), mark_(lang, nullptr, TTreeMode::server) {}

void TUnitMark::load_mark(const json& mark) {
    // A non-object document becomes an empty one, and the type is forced to unit so the top node
    // is a unit whatever the core sent.
    json own = mark.is_object() ? mark : json::object();
    own["type"] = int(kNodeUnit);
    own_ = js_str(own, "id");
    if (!own.contains("childs") || !own["childs"].is_array()) own["childs"] = json::array();
    // The own unit is the one child of the tree's root, so it is mapped too.
    mark_.load(json{{"childs", json::array({std::move(own)})}});
    reset_search();
}

json TUnitMark::mark_json() const {
    const TNode* top = mark_top();
    // With no top node there is nothing to serialise, so a bare own-unit document with no children
    // stands in.
    if (!top) return {{"childs", json::array()}, {"id", own_}, {"type", int(kNodeUnit)}};
    return top->to_json(true);
}

void TUnitMark::reset_search() {
    search_.clear();
    search_.add_node(&search_.root(), {{"id", own_}, {"type", int(kNodeUnit)}});
}

bool TUnitMark::mark_unit(const std::string& key, bool notify) { return mark_unit(key, notify, 0); }

bool TUnitMark::mark_unit(const std::string& key, bool notify, int depth) {
    const TNode* unit = search_.find(key);
    // Each recursion climbs one pid, so the depth guard also ends a pid chain that loops back on
    // itself.
    if (!unit || depth > kTreeMaxDepth) {
        log_write("--superise! as id is invalid", key);
        return false;
    }
    if (mark_.find(key)) {
        // This quiet success is what ends the parent climb: the own unit is in the mark tree from
        // load_mark, so the recursion stops there at the latest.
        if (!notify) return true;
        const QString text = lang_ ? lang_->get_message(QStringLiteral("unit_marked"), QStringLiteral("单位已标记"))
                                   : QStringLiteral("单位已标记");
        if (dlg_) dlg_->show_info(text);
        return false;
    }
    const std::string pid = js_str(unit->attrs, "pid");
    if (pid.empty()) {
        log_write("----surperise as pid is null", key);
        return false;
    }
    const std::string parent_key = tree_key(kNodeUnit, pid);
    // The parent must be in the mark tree before add_node can attach the unit beneath it.
    TNode* parent = mark_unit(parent_key, false, depth + 1) ? mark_.find(parent_key) : nullptr;
    if (!parent) {
        log_write("----surperise as FMap_mark not contains id", parent_key);
        return false;
    }
    return mark_.add_node(parent, unit->attrs) != nullptr;
}

bool TUnitMark::unmark(const std::string& key) {
    TNode* n = mark_.find(key);
    // The own unit is the top of the tree and is never removed.
    if (!n || n == mark_top()) return false;
    return mark_.remove_node(n);
}

}  // namespace sd
