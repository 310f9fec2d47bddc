/*
 * Builds the context actions offered for one tree row and maps each action to the language path of
 * its caption. tree_actions_for decides by working mode first, then by node kind, and marks each
 * item available or not; tree_act_text is a plain switch that keeps no state.
 */
#include "ui/dialogs/tree_menu.h"

#include "core/dm/dm.h"
#include "core/tree/org_tree.h"

namespace sd {

// Example in relay mode: a unit below the top gets edit, add, move, add group and delete, all
// available, then load and mark as unavailable, then import as available, eight items in all. A
// top unit loses move and delete and gets six. In any mode other than relay, LAN or serial the
// same items appear, but only import is available.
std::vector<TTreeActItem> tree_actions_for(int type_trans, int node_kind, bool top_unit) {
    using A = TTreeAct;
    // The discovery tree of the LAN and serial modes only takes names.
    if (type_trans == kTransLan || type_trans == kTransSerial) {
        // This is a numeric range check: kinds outside kNodeUnit..kNodeDev get an empty menu, and
        // any kind inside the range other than a unit gets rename only.
        if (node_kind < kNodeUnit || node_kind > kNodeDev) return {};
        if (node_kind == kNodeUnit) return {{A::rename, true}, {A::import_dev, true}};
        return {{A::rename, true}};
    }
    // The relay tree is edited here and kept in its file; loading parts of
    // the tree, marking units and card generations belong to the server.
    const bool local = type_trans == kTransRelay;
    // Items that are not available are still listed, so the menu can show them as unavailable in
    // this mode instead of leaving them out.
    switch (node_kind) {
    case kNodeUnit: {
        std::vector<TTreeActItem> out = {{A::edit_unit, local}, {A::add_unit, local}};
        if (!top_unit) out.push_back({A::move_unit, local});
        out.push_back({A::add_group, local});
        if (!top_unit) out.push_back({A::del_unit, local});
        out.push_back({A::load_unit, false});
        out.push_back({A::mark_unit, false});
        // Checking devices from a list needs no gateway edit: every mode.
        out.push_back({A::import_dev, true});
        return out;
    }
    case kNodeGroup:
        return {{A::edit_group, local}, {A::move_group, local}, {A::del_group, local},
                {A::batch_add_dev, local}, {A::load_dev, false}};
    case kNodeDev:
        return {{A::edit_dev, local}, {A::move_dev, local}, {A::move_dev_batch, local},
                {A::del_dev, local}, {A::dev_version, false}};
    default: return {};
    }
}

const char* tree_act_text(TTreeAct act) {
    switch (act) {
    case TTreeAct::edit_unit: return "tree_menu/edit_unit";
    case TTreeAct::add_unit: return "tree_menu/add_unit";
    case TTreeAct::del_unit: return "tree_menu/del_unit";
    case TTreeAct::move_unit: return "tree_menu/move_unit";
    case TTreeAct::add_group: return "tree_menu/add_group";
    case TTreeAct::mark_unit: return "tree_menu/mark_unit";
    case TTreeAct::load_unit: return "tree_menu/load_unit";
    case TTreeAct::edit_group: return "tree_menu/edit_group";
    case TTreeAct::move_group: return "tree_menu/move_group";
    case TTreeAct::del_group: return "tree_menu/del_group";
    case TTreeAct::batch_add_dev: return "tree_menu/batch_add_dev";
    case TTreeAct::load_dev: return "tree_menu/load_dev";
    case TTreeAct::edit_dev: return "tree_menu/edit_dev";
    case TTreeAct::move_dev: return "tree_menu/move_dev";
    case TTreeAct::move_dev_batch: return "tree_menu/move_dev_batch";
    case TTreeAct::del_dev: return "tree_menu/del_dev";
    case TTreeAct::dev_version: return "tree_menu/dev_version";
    case TTreeAct::rename: return "tree_menu/rename";
    case TTreeAct::import_dev: return "tree_menu/import_dev";
    }
    // Each named case returns inside the switch, so only a value outside the enum's named cases
    // reaches this line and falls back to the rename caption.
    return "tree_menu/rename";
}

}  // namespace sd
