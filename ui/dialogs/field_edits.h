#pragma once
// Line edits of the edit dialogs: a length limit, and what may be typed.

#include <QLineEdit>

namespace sd {

// max_len 0: no limit.
QLineEdit* line_edit(QWidget* parent, const char* name, int max_len);
// Digits only (telephone and fax numbers).
QLineEdit* digits_edit(QWidget* parent, const char* name, int max_len);
// Digits and Latin letters only (user names, device number prefixes).
QLineEdit* alnum_edit(QWidget* parent, const char* name, int max_len);

}  // namespace sd
