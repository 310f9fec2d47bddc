#pragma once
// The marked-unit view: which units below the operator's own unit the device
// tree shows when the organisation is too large to load whole. Two trees, each
// rooted at the own unit: the result of a unit search, and the units marked so
// far. Marking a unit marks every unit on its path up to the own unit.

#include "base/json.h"
#include "core/tree/org_tree.h"

#include <QString>
#include <string>

namespace sd {

class IDialog;
class TLanguage;

class TUnitMark {
public:
    TUnitMark(const TLanguage* lang = nullptr, IDialog* dlg = nullptr);

    // The mark tree from the core's document {"childs":[...],"id":<own unit>,"type":0}.
    void load_mark(const json& mark);
    // The mark tree in that form.
    json mark_json() const;
    // An empty search tree under the own unit, for a search to fill
    // (build_data_unit with rows whose parents come first).
    void reset_search();
    const std::string& own_unit() const { return own_; }

    TOrgTree& search() { return search_; }
    TOrgTree& mark() { return mark_; }
    TNode* search_top() const { return search_.get_unit_by_id(own_); }
    TNode* mark_top() const { return mark_.get_unit_by_id(own_); }

    // key "u_" + unit id of a search row. notify: a unit already marked is
    // reported ("unit_marked") and fails; without it, it succeeds.
    bool mark_unit(const std::string& key, bool notify);
    // Takes the unit and everything below it out of the mark tree (never the
    // own unit); false when the key is not marked.
    bool unmark(const std::string& key);

private:
    bool mark_unit(const std::string& key, bool notify, int depth);

    const TLanguage* lang_;
    IDialog* dlg_;
    std::string own_;
    TOrgTree search_;
    TOrgTree mark_;
};

}  // namespace sd
