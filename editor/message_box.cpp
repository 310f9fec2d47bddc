/*
 * Shows the dialog service's question, information, warning and error boxes over the stored
 * parent, each titled by its caption from FCaptions; ask returns true only when Yes is chosen.
 */
#include "editor/message_box.h"

#include <QMessageBox>

namespace sd {

bool TMessageBoxDialog::ask(const QString& text) {
    return QMessageBox::question(FParent, FCaptions.question, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

void TMessageBoxDialog::show_info(const QString& text) { QMessageBox::information(FParent, FCaptions.info, text); }

void TMessageBoxDialog::show_warning(const QString& text) { QMessageBox::warning(FParent, FCaptions.warning, text); }

void TMessageBoxDialog::show_error(const QString& text) { QMessageBox::critical(FParent, FCaptions.error, text); }

}  // namespace sd
