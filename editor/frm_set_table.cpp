/*
 * Lets the user pick a workbook, reads it on a pool thread, lists its sheets, previews the used
 * range of the chosen one, and imports that sheet as a table into a rich item. TF_SetTable holds
 * the state. open_file bumps FGeneration and sets FLoading, and the worker posts its result back
 * to the main thread. read_done then fills the sheet list, and selecting its first row runs
 * choose_sheet, which sets FError from a trial insertion and redraws the preview. TfrmSetTable
 * wraps the frame with OK and Cancel: exec_on sets FItem for one run, and accept refuses while
 * loading, with no sheet, or when import_sheet_table fails.
 */
#include "editor/frm_set_table.h"

#include "base/dialog.h"
#include "editor/my_rich_edit.h"
#include "program/model/items_graphic.h"
#include "program/render/rich_document.h"
#include "program/render/rich_table.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QThreadPool>
#include <QVBoxLayout>

namespace sd {

namespace {

// The node under which both the frame and the dialog look up their texts, such as kNode +
// "/loading". It is also the dialog's object name.
const QString kNode = QStringLiteral("frmSetTable");

}  // namespace

// Lays out the file row, a state label that stays hidden until set_state gives it text, and the
// sheet list beside a read-only preview at a 1:3 width ratio. A chosen file goes to open_file. A
// change of list row goes to choose_sheet, but row -1 (no current row, as after clear) is ignored.
TF_SetTable::TF_SetTable(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("F_SetTable"));
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    auto* file_row = new QHBoxLayout;
    edtFile = new QLineEdit(this);
    edtFile->setObjectName(QStringLiteral("edtFile"));
    edtFile->setReadOnly(true);
    QPushButton* btnOpen = new_button(this, "btnOpen");
    file_row->addWidget(new_label(this, "lbFile", edtFile));
    file_row->addWidget(edtFile, 1);
    file_row->addWidget(btnOpen);
    top->addLayout(file_row);
    lbState = new_label(this, "lbState");
    lbState->setWordWrap(true);
    lbState->setTextFormat(Qt::PlainText);
    lbState->hide();
    top->addWidget(lbState);

    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    lstSheet = new QListWidget(this);
    lstSheet->setObjectName(QStringLiteral("lstSheet"));
    left->addWidget(new_label(this, "lbSheet", lstSheet));
    left->addWidget(lstSheet, 1);
    body->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    tblPreview = new QTableWidget(this);
    tblPreview->setObjectName(QStringLiteral("tblPreview"));
    tblPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Caps a column's width so that one long cell cannot push the other columns out of the preview
    // when columns are resized to their contents.
    tblPreview->horizontalHeader()->setMaximumSectionSize(240);
    right->addWidget(new_label(this, "lbPreview", tblPreview));
    right->addWidget(tblPreview, 1);
    body->addLayout(right, 3);
    top->addLayout(body, 1);

    connect(btnOpen, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Excel (*.xlsx *.xls *.csv)"));
        if (!path.isEmpty()) open_file(path);
    });
    connect(lstSheet, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) choose_sheet(row);
    });
}

void TF_SetTable::loadLanguage(const TEditorTexts& texts) {
    FTexts = texts;
    apply_window_texts(*this, texts, kNode);
    // A language change during a read shows the loading notice again in the new language;
    // otherwise the state label keeps its text.
    if (FLoading) set_state(texts.text(kNode + QStringLiteral("/loading")));
}

void TF_SetTable::open_file(const QString& path) {
    // Each open gets a new generation number, and a result that comes back with an older one is
    // dropped, so a file opened while another is read wins. The old book, sheet list, preview and
    // error are cleared first, so nothing of the previous file stays visible or importable.
    const quint64 gen = ++FGeneration;
    FLoading = true;
    FBook = TWorkbook();
    FError.clear();
    edtFile->setText(path);
    lstSheet->clear();
    tblPreview->clear();
    tblPreview->setRowCount(0);
    tblPreview->setColumnCount(0);
    set_state(FTexts.text(kNode + QStringLiteral("/loading")));
    // Reading a workbook may take a while (up to the readers' caps): it
    // runs on a pool thread, and only its result comes back to this one.
    QPointer<TF_SetTable> self(this);
    // The worker captures only the path, the generation and a QPointer, not widget state. The book
    // lives in a shared_ptr so that the queued lambda can move it into read_done instead of
    // copying the workbook.
    QThreadPool::globalInstance()->start([self, gen, path] {
        auto book = std::make_shared<TWorkbook>();
        QString err;
        const bool ok = read_workbook(path, *book, &err);
        // Queued on qApp, so read_done runs on the main thread. The QPointer check covers a frame
        // destroyed while the read was running.
        QMetaObject::invokeMethod(
            qApp,
            [self, gen, ok, book, err] {
                if (self && self->FGeneration == gen) self->read_done(ok, std::move(*book), err);
            },
            Qt::QueuedConnection);
    });
}

// A failed read shows the open_failed text plus the reader's reason; a book with no sheets shows
// open_failed alone. Either way FError stays set, so insert_into and accept refuse. Otherwise
// selecting row 0 fires currentRowChanged and so choose_sheet. loaded carries the reader's result,
// which is true even for a book with no sheets.
void TF_SetTable::read_done(bool ok, TWorkbook book, const QString& err) {
    FLoading = false;
    FBook = ok ? std::move(book) : TWorkbook();
    lstSheet->clear();
    if (!ok) {
        // The reader's reason under the editor's text for a workbook that
        // could not be opened.
        FError = FTexts.text(kNode + QStringLiteral("/open_failed")) + u'\n' + err;
        set_state(FError);
    } else {
        for (const TSheet& s : FBook.sheets) lstSheet->addItem(s.name);
        if (FBook.sheets.empty()) {
            FError = FTexts.text(kNode + QStringLiteral("/open_failed"));
            set_state(FError);
        } else {
            lstSheet->setCurrentRow(0);
        }
    }
    emit loaded(ok);
}

void TF_SetTable::choose_sheet(int index) {
    // Out-of-range indexes are ignored. When called directly rather than from the list, the row is
    // set with signals blocked so that choose_sheet is not entered a second time.
    if (index < 0 || size_t(index) >= FBook.sheets.size()) return;
    if (lstSheet->currentRow() != index) {
        const QSignalBlocker block(lstSheet);
        lstSheet->setCurrentRow(index);
    }
    // A trial insertion says whether the sheet can be imported (the caps of
    // a rich text), before OK is pressed.
    TRichDocument scratch;
    // The trial insertion goes into a throwaway document, so the reason a sheet cannot be taken
    // shows as soon as it is chosen. An empty FError means OK may import it.
    QTextCursor c(&scratch);
    QString err;
    FError = insert_sheet_table(c, *sheet(), {}, &err) ? QString() : err;
    set_state(FError);
    show_preview();
}

const TSheet* TF_SetTable::sheet() const {
    const int i = lstSheet->currentRow();
    // Null when no row is current or the row lies past the book's sheets, as after a failed read.
    return i >= 0 && size_t(i) < FBook.sheets.size() ? &FBook.sheets[size_t(i)] : nullptr;
}

QString TF_SetTable::status_text() const { return lbState->text(); }

void TF_SetTable::set_state(const QString& text) {
    lbState->setText(text);
    lbState->setVisible(!text.isEmpty());
}

void TF_SetTable::show_preview() {
    tblPreview->clear();
    const TSheet* s = sheet();
    const TSheetRange u = s ? s->used_range() : TSheetRange();
    // The preview shows no more than a table may hold.
    const int rows = std::min(u.rows, kRichTableMaxRows), cols = std::min(u.cols, kRichTableMaxCols);
    // std::max keeps a negative count from an empty range out of the table.
    tblPreview->setRowCount(std::max(rows, 0));
    tblPreview->setColumnCount(std::max(cols, 0));
    QStringList rh, ch;
    for (int r = 0; r < rows; ++r) rh << QString::number(u.row + r + 1);
    for (int c = 0; c < cols; ++c) ch << column_name(u.col + c);
    tblPreview->setVerticalHeaderLabels(rh);
    tblPreview->setHorizontalHeaderLabels(ch);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const QString t = s->cell(u.row + r, u.col + c);
            // Empty cells get no item, so the preview holds items only where the sheet has text.
            if (!t.isEmpty()) tblPreview->setItem(r, c, new QTableWidgetItem(t));
        }
    tblPreview->resizeColumnsToContents();
    tblPreview->resizeRowsToContents();
}

bool TF_SetTable::insert_into(QTextCursor& cursor, QString* err) const {
    const TSheet* s = sheet();
    // Refuses while a read runs or with no sheet chosen, giving FError when there is one and the
    // no_sheet text otherwise.
    if (FLoading || !s) {
        if (err) *err = FError.isEmpty() ? FTexts.text(kNode + QStringLiteral("/no_sheet")) : FError;
        return false;
    }
    return insert_sheet_table(cursor, *s, {}, err);
}

// Works on a fresh document loaded from the item's saved source and writes FStream_src back only
// after the insertion succeeded, so any failure leaves the item as it was. An item with no source
// starts from an empty document.
bool import_sheet_table(const TSheet& sheet, TLEDRich& item, QString* err) {
    std::unique_ptr<TRichDocument> doc(new_rich_document());
    if (!item.FStream_src.empty()) {
        std::string why;
        if (!load_rich_document(item.FStream_src.data(), *doc, &why)) {
            if (err) *err = QString::fromStdString(why);
            return false;
        }
    }
    QTextCursor c(doc.get());
    c.movePosition(QTextCursor::End);
    // An empty document gets the rich default character format, so the inserted table's text
    // starts from it.
    if (doc->isEmpty()) c.setCharFormat(rich_default_format(*doc));
    if (!insert_sheet_table(c, sheet, {}, err)) return false;
    // The item is then rebuilt from the new source and set to page 0.
    item.FStream_src.set(save_rich_document(*doc));
    item.buildFormat();
    item.SetpageIndex(0);
    return true;
}

TfrmSetTable::TfrmSetTable(QWidget* parent) : QDialog(parent) {
    setObjectName(kNode);
    auto* top = new QVBoxLayout(this);
    FFrame = new TF_SetTable(this);
    top->addWidget(FFrame, 1);
    top->addWidget(new_ok_cancel(this));
    resize(640, 400);
    // Applies the default FTexts so the controls have texts before any language is loaded.
    loadLanguage(FTexts);
}

void TfrmSetTable::loadLanguage(const TEditorTexts& texts) {
    FTexts = texts;
    apply_window_texts(*this, texts, kNode);
    apply_ok_cancel_texts(*this, texts);
    FFrame->loadLanguage(texts);
}

void TfrmSetTable::set_services(IDialog* dialog) { FDialog = dialog; }

int TfrmSetTable::exec_on(TLEDRich& item) {
    // FItem is set only while exec runs, so accept imports into this item and keeps no pointer to
    // it after the dialog closes.
    FItem = &item;
    const int result = exec();
    FItem = nullptr;
    return result;
}

void TfrmSetTable::accept() {
    QString err;
    const TSheet* s = FFrame->sheet();
    bool ok = false;
    // While a file loads or with no sheet chosen, OK shows the frame's error, or the no_sheet text
    // when there is none. Without an item (exec instead of exec_on), OK just closes.
    if (FFrame->loading() || !s)
        err = FFrame->error().isEmpty() ? FTexts.text(kNode + QStringLiteral("/no_sheet")) : FFrame->error();
    else if (FItem)
        ok = import_sheet_table(*s, *FItem, &err);
    else
        ok = true;
    // A refusal keeps the dialog open, and with no IDialog set it is silent.
    if (!ok) {
        if (FDialog) FDialog->show_warning(err);
        return;
    }
    QDialog::accept();
}

}  // namespace sd
