#pragma once
// The program's icon (the same drawing as share/icons/signdesk.svg, which the
// desktop file names), painted here so no image plugin is needed.

#include <QIcon>

namespace sd {

QIcon app_icon();

}  // namespace sd
