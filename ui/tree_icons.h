#pragma once
// The small pictures of the operator's trees and menus, drawn once with
// QPainter when first asked for, so no image files need to ship.

#include <QIcon>

namespace sd {

enum class TTreeIcon { unit, group, dev_online, dev_offline, selected, unselected, task };

const QIcon& tree_icon(TTreeIcon which);

}  // namespace sd
