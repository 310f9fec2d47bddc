/*
 * Shows a task document as a searchable tree, either as a dialog of its own or docked into another
 * window. The get callback supplies the document each time the TTaskListView redraws. The update
 * callback receives a query built from the page, the date range and the number search, and brings
 * that document up to date. Typing restarts a one-shot timer, and filter_change then hands the
 * search key and text to the view. A changed search kind applies at once. FbRefresh keeps one
 * redraw from starting inside another.
 */
#include "ui/frm_list_task.h"

#include "core/language/language.h"
#include "ui/task_list_view.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sd {

namespace {
// Search kinds: the key each one filters on.
const char* const kSearchKeys[] = {"name", "no_dev"};
}  // namespace

TfrmList_task::TfrmList_task(const TLanguage& lang, TGetList get, TUpdateList update, int which, bool server,
                             QWidget* parent)
    : QDialog(parent), lang_(lang), get_(std::move(get)), update_(std::move(update)), server_(server) {
    setObjectName(QStringLiteral("frmList_task"));
    cboType_search_ = new QComboBox(this);
    cboType_search_->setObjectName(QStringLiteral("cboType_search"));
    // The two items start empty and get their texts in loadlanguage. Their order must match
    // kSearchKeys.
    cboType_search_->addItems({QString(), QString()});
    edtSearch_ = new QLineEdit(this);
    edtSearch_->setObjectName(QStringLiteral("edtSearch"));
    edtSearch_->setClearButtonEnabled(true);
    dBegin_ = new QDateEdit(QDate::currentDate(), this);
    dBegin_->setObjectName(QStringLiteral("dBegin"));
    dEnd_ = new QDateEdit(QDate::currentDate(), this);
    dEnd_->setObjectName(QStringLiteral("dEnd"));
    for (QDateEdit* d : {dBegin_, dEnd_}) {
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        // The dates are hidden outside server mode, but btnRefreshClick still reads them and puts
        // them into every query.
        d->setVisible(server_);
    }
    btnRefresh_ = new QPushButton(this);
    btnRefresh_->setObjectName(QStringLiteral("btnRefresh"));
    btnClose_ = new QPushButton(this);
    btnClose_->setObjectName(QStringLiteral("btnClose"));
    // The view asks for its document at each redraw. Without a get callback it receives null.
    tvTask_ = new TTaskListView([this] { return get_ ? get_() : nullptr; }, which, lang, this);
    tvTask_->setObjectName(QStringLiteral("tvTask"));
    tvTask_->setColumnWidth(TTaskListView::colName, 220);

    auto* bar = new QHBoxLayout;
    bar->addWidget(cboType_search_);
    bar->addWidget(edtSearch_, 1);
    bar->addWidget(dBegin_);
    bar->addWidget(dEnd_);
    bar->addWidget(btnRefresh_);
    bar->addWidget(btnClose_);
    auto* box = new QVBoxLayout(this);
    box->addLayout(bar);
    box->addWidget(tvTask_, 1);

    // Each keystroke restarts the one-shot timer. With the 1000 ms default, keys typed at 0 ms and
    // 600 ms filter once, at 1600 ms. set_filter_delay changes the wait.
    tmr_rtDelay_.setSingleShot(true);
    tmr_rtDelay_.setInterval(1000);
    connect(&tmr_rtDelay_, &QTimer::timeout, this, &TfrmList_task::filter_change);
    connect(edtSearch_, &QLineEdit::textChanged, this, [this] { tmr_rtDelay_.start(); });
    connect(cboType_search_, &QComboBox::currentIndexChanged, this, &TfrmList_task::filter_change);
    connect(btnRefresh_, &QPushButton::clicked, this, &TfrmList_task::btnRefreshClick);
    connect(btnClose_, &QPushButton::clicked, this, &QDialog::close);
    loadlanguage();
    resize(900, 520);
}

void TfrmList_task::set_docked(bool refresh) {
    // Qt::Widget drops the dialog's window frame, so the dialog can sit inside a splitter like any
    // other widget.
    setWindowFlags(Qt::Widget);
    layout()->setContentsMargins(0, 0, 0, 0);
    btnClose_->hide();
    btnRefresh_->setVisible(refresh);
}

void TfrmList_task::loadlanguage() {
    auto t = [&](const char* path) { return lang_.text(QString::fromLatin1(path)); };
    btnRefresh_->setText(t("frmList_task/btnRefresh"));
    btnClose_->setText(t("frmList_task/btnClose"));
    edtSearch_->setPlaceholderText(t("frmList_task/edtSearch"));
    cboType_search_->setItemText(0, t("frmList_task/key_search/name_dev_task"));
    cboType_search_->setItemText(1, t("frmList_task/key_search/no_dev"));
    tvTask_->loadlanguage();
    refresh_list();
}

void TfrmList_task::btnRefreshClick() {
    // A refresh already running is not started again.
    if (FbRefresh) return;
    // The server's reply is waited for with events running: the button says so meanwhile.
    const QString caption = btnRefresh_->text();
    btnRefresh_->setEnabled(false);
    btnRefresh_->setText(lang_.get_message(QStringLiteral("refresh_data"), QStringLiteral("刷新数据..")));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (update_) {
        // A chosen begin day becomes its 00:00:00 and the end day its 23:59:59, so both whole days
        // are in the range. Only the number search is sent to the update callback. A name search
        // stays with the local filter.
        json query = json::object();
        query["page"] = FPage;
        query["dt_start"] = dBegin_->date().toString(QStringLiteral("yyyy-MM-dd 00:00:00")).toStdString();
        query["dt_end"] = dEnd_->date().toString(QStringLiteral("yyyy-MM-dd 23:59:59")).toStdString();
        if (cboType_search_->currentIndex() == 1) {
            query["key"] = "no_dev";
            query["value"] = edtSearch_->text().trimmed().toStdString();
        }
        update_(query);
    }
    QApplication::restoreOverrideCursor();
    btnRefresh_->setText(caption);
    // Redrawn only after the update callback returned, so the view shows the updated document.
    refresh_list();
    btnRefresh_->setEnabled(true);
}

void TfrmList_task::refresh_list() {
    // The refresh button and the core's notices may both ask while one runs.
    if (FbRefresh) return;
    FbRefresh = true;
    tvTask_->refresh();
    FbRefresh = false;
}

void TfrmList_task::changed(int which) { tvTask_->changed(which); }

void TfrmList_task::SetFilter(const QString& key, const QString& text) { tvTask_->set_filter(key, text); }

void TfrmList_task::filter_change() {
    tmr_rtDelay_.stop();
    const QString text = edtSearch_->text().trimmed();
    // qBound keeps the index inside kSearchKeys, for example -1 when nothing is selected becomes
    // 0.
    const int kind = qBound(0, cboType_search_->currentIndex(), 1);
    // A search text equal to "filterText" counts as no text.
    SetFilter(QString::fromLatin1(kSearchKeys[kind]), text == QLatin1String("filterText") ? QString() : text);
}

}  // namespace sd
