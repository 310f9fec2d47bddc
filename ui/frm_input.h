#pragma once
// TfrmInput: the small modal input box of the main window (one edit line, OK
// and Cancel). The prompt is the caption; a password box shows "*" for each
// character; Enter acts as OK; OK on an empty (trimmed) text shows the
// empty-input message and keeps the box open.

#include <QDialog>
#include <QString>
#include <optional>

class QLineEdit;
class QPushButton;

namespace sd {

class IDialog;
class TLanguage;

class TfrmInput : public QDialog {
    Q_OBJECT
public:
    TfrmInput(IDialog& dlg, const TLanguage& lang, QWidget* parent = nullptr);

    // Prepares the box for one question (caption, text, echo mode).
    void prepare(const QString& prompt, const QString& def, bool password);
    // The text as entered when OK closed the box; nothing on Cancel.
    std::optional<QString> input_box(const QString& prompt, const QString& def, bool password);
    void loadlanguage();
    QString text() const;

    void accept() override;

private:
    IDialog& dlg_;
    const TLanguage& lang_;
    QLineEdit* edtInput_;
    QPushButton* btnOk_;
    QPushButton* btnCancel_;
};

}  // namespace sd
