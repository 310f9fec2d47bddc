#pragma once
// The device tree's context actions for a row, by working mode and node
// kind. Actions that need the server are listed in the other modes too and
// say so when chosen. No widgets here.

#include <vector>

namespace sd {

enum class TTreeAct {
    edit_unit, add_unit, del_unit, move_unit, add_group, mark_unit, load_unit,
    edit_group, move_group, del_group, batch_add_dev, load_dev,
    edit_dev, move_dev, move_dev_batch, del_dev, dev_version,
    rename,
    import_dev,  // device numbers from a file become the checked devices
};

struct TTreeActItem {
    TTreeAct act;
    bool available;  // false: "not available in this mode"
};

// type_trans: the working mode (TTypeTrans); node_kind: TOrgNodeKind of the
// row; top_unit: a unit at the top of the tree (never moved or deleted).
std::vector<TTreeActItem> tree_actions_for(int type_trans, int node_kind, bool top_unit);
// "tree_menu/<name>", the caption's language path.
const char* tree_act_text(TTreeAct act);

}  // namespace sd
