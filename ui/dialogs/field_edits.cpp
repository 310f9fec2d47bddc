/*
 * Makes named QLineEdit widgets for the edit dialogs with an optional length limit and, for two of
 * them, a regular-expression validator owned by the edit itself.
 */
#include "ui/dialogs/field_edits.h"

#include <QRegularExpressionValidator>

namespace sd {

QLineEdit* line_edit(QWidget* parent, const char* name, int max_len) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    // A max_len of zero or below leaves QLineEdit's default limit in place.
    if (max_len > 0) e->setMaxLength(max_len);
    return e;
}

QLineEdit* digits_edit(QWidget* parent, const char* name, int max_len) {
    QLineEdit* e = line_edit(parent, name, max_len);
    // The pattern ends in '*', so the empty text is accepted as well.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    return e;
}

QLineEdit* alnum_edit(QWidget* parent, const char* name, int max_len) {
    QLineEdit* e = line_edit(parent, name, max_len);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Za-z]*")), e));
    return e;
}

}  // namespace sd
