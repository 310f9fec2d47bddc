#pragma once
// The message-box service with real boxes, for the editor's windows when
// the caller gives none. Each box runs its own event loop, so timers and
// repaints go on while it waits.

#include "base/dialog.h"

#include <QPointer>
#include <QWidget>

namespace sd {

class TMessageBoxDialog : public IDialog {
public:
    explicit TMessageBoxDialog(QWidget* parent = nullptr) : FParent(parent) {}
    bool ask(const QString& text) override;
    void show_info(const QString& text) override;
    void show_warning(const QString& text) override;
    void show_error(const QString& text) override;
    void set_captions(const QString& text) override { FCaptions.apply(text); }

private:
    QPointer<QWidget> FParent;
    TDialogCaptions FCaptions;
};

}  // namespace sd
