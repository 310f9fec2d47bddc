#pragma once
// Importing a table into a rich text: a workbook (.xlsx, .xls or .csv) is
// read off the user-interface thread, its work sheets are listed, the used
// range of the chosen one is previewed, and OK inserts it as a table at the
// end of the rich item's document. A file or sheet the readers refuse shows
// their reason and leaves the item as it was.

#include "editor/editor_widgets.h"
#include "program/sheets/sheet.h"

#include <QDialog>
#include <QTextCursor>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QTableWidget;

namespace sd {

class IDialog;
class TLEDRich;

// The frame of the dialog: the file, the work sheets and the preview.
class TF_SetTable : public QWidget {
    Q_OBJECT
public:
    explicit TF_SetTable(QWidget* parent = nullptr);
    void loadLanguage(const TEditorTexts& texts);

    // Starts reading a workbook; "加载表格中...." shows until it is read
    // and loaded() fires. A file opened meanwhile replaces the earlier one.
    void open_file(const QString& path);
    bool loading() const { return FLoading; }
    const TWorkbook& workbook() const { return FBook; }
    void choose_sheet(int index);
    const TSheet* sheet() const;
    // Why the file or the chosen sheet cannot be imported ("" when it can).
    QString error() const { return FError; }
    QString status_text() const;

    // Inserts the used range of the chosen sheet at the cursor; false with
    // the reason, the document unchanged, when there is nothing to import.
    bool insert_into(QTextCursor& cursor, QString* err = nullptr) const;

signals:
    void loaded(bool ok);

private:
    void read_done(bool ok, TWorkbook book, const QString& err);
    void show_preview();
    // The loading notice or the reason of a refusal; hidden when empty.
    void set_state(const QString& text);

    TEditorTexts FTexts;
    TWorkbook FBook;
    QString FError;
    bool FLoading = false;
    quint64 FGeneration = 0;
    QLineEdit* edtFile = nullptr;
    QLabel* lbState = nullptr;
    QListWidget* lstSheet = nullptr;
    QTableWidget* tblPreview = nullptr;
};

// Inserts a sheet's used range as a table at the end of a rich item's
// document and renders the item again; false with the reason (the item
// unchanged) when the sheet or the item's document cannot take it.
bool import_sheet_table(const TSheet& sheet, TLEDRich& item, QString* err = nullptr);

class TfrmSetTable : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSetTable(QWidget* parent = nullptr);
    void loadLanguage(const TEditorTexts& texts);
    // Refusals are shown through dialog (not owned).
    void set_services(IDialog* dialog);
    TF_SetTable& frame() { return *FFrame; }

    // Runs the dialog on a rich item; OK imports the chosen sheet into it
    // (a refusal is shown and the dialog stays open). Returns the result.
    int exec_on(TLEDRich& item);

public slots:
    void accept() override;

private:
    TEditorTexts FTexts;
    IDialog* FDialog = nullptr;
    TF_SetTable* FFrame = nullptr;
    TLEDRich* FItem = nullptr;
};

}  // namespace sd
