/*
 * Edits when a program plays. TfmTimeEdit is a small dialog that asks for one daily period.
 * TPeriodPanel shows a TLEDProgram's period settings: an on switch, a date range, seven weekday
 * boxes and a sorted list of "hh:mm-hh:mm" periods. Control changes go straight into the program,
 * or are passed as JSON to FOnApply when that is set, and FOnChange is told afterwards.
 * show_program fills the controls inside a TLoading scope, so the change handlers do not write the
 * values they are loading back into the program. set_services must be called before periods can be
 * added or edited.
 */
#include "editor/fm_time_edit.h"

#include "base/dialog.h"
#include "core/language/language.h"
#include "program/model/led_program.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace sd {

namespace {

const QString kTimeNode = QStringLiteral("fmTimeEdit");
const QString kPeriodNode = QStringLiteral("PeriodPanel");
// Minutes precision only. Seconds set in the dialog are dropped from the stored text.
const QString kTimeFormat = QStringLiteral("hh:mm");

}  // namespace

QString format_period(const QTime& begin, const QTime& end) {
    // Example: 08:30 and 17:00 give "08:30-17:00".
    return begin.toString(kTimeFormat) + u'-' + end.toString(kTimeFormat);
}

bool parse_period(const QString& text, QTime& begin, QTime& end) {
    // Exactly one '-' is allowed, so "08:30-17:00" splits into two parts and any other number of
    // dashes fails.
    const QStringList parts = text.split(u'-');
    if (parts.size() != 2) return false;
    const QTime b = QTime::fromString(parts[0].trimmed(), kTimeFormat);
    const QTime e = QTime::fromString(parts[1].trimmed(), kTimeFormat);
    // On failure begin and end keep their previous values.
    if (!b.isValid() || !e.isValid()) return false;
    begin = b;
    end = e;
    return true;
}

// --- TfmTimeEdit ------------------------------------------------------------------

TfmTimeEdit::TfmTimeEdit(QWidget* parent) : QDialog(parent) {
    setObjectName(kTimeNode);
    auto* form = new QFormLayout;
    teBegin = new QTimeEdit(this);
    teBegin->setObjectName(QStringLiteral("teBegin"));
    teEnd = new QTimeEdit(this);
    teEnd->setObjectName(QStringLiteral("teEnd"));
    // The edits show 24-hour time; the stored text uses the separate kTimeFormat.
    for (QTimeEdit* t : {teBegin, teEnd}) t->setDisplayFormat(QStringLiteral("HH:mm"));
    auto* lbBegin = new QLabel(this);
    lbBegin->setObjectName(QStringLiteral("lbBegin"));
    lbBegin->setBuddy(teBegin);
    auto* lbEnd = new QLabel(this);
    lbEnd->setObjectName(QStringLiteral("lbEnd"));
    lbEnd->setBuddy(teEnd);
    form->addRow(lbBegin, teBegin);
    form->addRow(lbEnd, teEnd);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(new_ok_cancel(this));
    setTabOrder(teBegin, teEnd);
    setMinimumWidth(220);
    // The object name must be set before this call, because apply_window_texts looks up texts
    // under it. Default texts are used until the owner calls loadLanguage.
    loadLanguage(TEditorTexts());
}

void TfmTimeEdit::loadLanguage(const TEditorTexts& texts) {
    apply_window_texts(*this, texts, kTimeNode);
    apply_ok_cancel_texts(*this, texts);
}

// The arguments come end first and begin second; edit_period passes them in that order.
void TfmTimeEdit::settime(const QTime& end, const QTime& begin) {
    teBegin->setTime(begin);
    teEnd->setTime(end);
    // Marks the next showEvent not to reset the times.
    FPreset = true;
}

void TfmTimeEdit::showEvent(QShowEvent* e) {
    // Without a preset each showing starts as a whole day, so a new period defaults to
    // "00:00-23:59".
    if (!FPreset) {
        teBegin->setTime(QTime(0, 0, 0));
        teEnd->setTime(QTime(23, 59, 59));
    }
    // A preset is used for one showing only.
    FPreset = false;
    teBegin->setFocus();
    QDialog::showEvent(e);
}

QTime TfmTimeEdit::begin() const { return teBegin->time(); }
QTime TfmTimeEdit::end() const { return teEnd->time(); }
QString TfmTimeEdit::period_text() const { return format_period(begin(), end()); }

// --- TPeriodPanel -----------------------------------------------------------------

TPeriodPanel::TPeriodPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(kPeriodNode);
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    cbUsePeriod = new QCheckBox(this);
    cbUsePeriod->setObjectName(QStringLiteral("cbUsePeriod"));
    top->addWidget(cbUsePeriod);
    // Everything except the on switch lives in FBody, so enable_controls can disable the dates,
    // weekdays and periods together.
    FBody = new QWidget(this);
    top->addWidget(FBody, 1);
    auto* grid = new QGridLayout(FBody);
    grid->setContentsMargins(0, 0, 0, 0);
    dtBegin = new QDateEdit(FBody);
    dtBegin->setObjectName(QStringLiteral("dtBegin"));
    dtEnd = new QDateEdit(FBody);
    dtEnd->setObjectName(QStringLiteral("dtEnd"));
    for (QDateEdit* d : {dtBegin, dtEnd}) {
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
    }
    auto* lbDateBegin = new QLabel(FBody);
    lbDateBegin->setObjectName(QStringLiteral("lbDateBegin"));
    lbDateBegin->setBuddy(dtBegin);
    auto* lbDateEnd = new QLabel(FBody);
    lbDateEnd->setObjectName(QStringLiteral("lbDateEnd"));
    lbDateEnd->setBuddy(dtEnd);
    auto* dates = new QHBoxLayout;
    dates->addWidget(lbDateBegin);
    dates->addWidget(dtBegin);
    dates->addSpacing(12);
    dates->addWidget(lbDateEnd);
    dates->addWidget(dtEnd);
    dates->addStretch(1);
    grid->addLayout(dates, 0, 0, 1, 4);
    auto* days = new QHBoxLayout;
    for (int d = 0; d < 7; ++d) {
        cbWeek[d] = new QCheckBox(FBody);
        // Object names run from cbWeek1 to cbWeek7, while cbWeek[d] stands for bit d of FWeeks.
        cbWeek[d]->setObjectName(QStringLiteral("cbWeek%1").arg(d + 1));
        days->addWidget(cbWeek[d]);
        connect(cbWeek[d], &QCheckBox::toggled, this, &TPeriodPanel::weekday_toggled);
    }
    days->addStretch(1);
    grid->addLayout(days, 1, 0, 1, 4);
    lstPeriod = new QListWidget(FBody);
    lstPeriod->setObjectName(QStringLiteral("lstPeriod"));
    grid->addWidget(lstPeriod, 2, 0, 1, 3);
    btnAddPeriod = new QPushButton(FBody);
    btnAddPeriod->setObjectName(QStringLiteral("btnAddPeriod"));
    btnDelPeriod = new QPushButton(FBody);
    btnDelPeriod->setObjectName(QStringLiteral("btnDelPeriod"));
    btnAddPeriod->setAutoDefault(false);
    btnDelPeriod->setAutoDefault(false);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnAddPeriod);
    buttons->addWidget(btnDelPeriod);
    buttons->addStretch(1);
    grid->addLayout(buttons, 2, 3);

    connect(cbUsePeriod, &QCheckBox::toggled, this, [this](bool on) {
        // The enabled state follows the switch even while loading, so FBody matches the checked
        // state that show_program sets.
        enable_controls();
        if (FLoading.active() || !FProgram) return;
        // Switched on, the dates, weekdays and periods shown go in too.
        apply(on, on);
    });
    connect(dtBegin, &QDateEdit::dateChanged, this, [this] {
        if (FLoading.active() || !FProgram) return;
        copy_to_program();
    });
    connect(dtEnd, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (FLoading.active() || !FProgram) return;
        // End dates after FDateEnd are set back to it. This happens inside a loading scope, so the
        // dateChanged emitted by that setDate returns early and the program is written only once.
        // Example: picking 2038-01-05 with the default limit gives 2037-12-31.
        if (d > FDateEnd) {
            TLoading::Scope s(FLoading);
            dtEnd->setDate(FDateEnd);
        }
        copy_to_program();
    });
    connect(btnAddPeriod, &QPushButton::clicked, this, &TPeriodPanel::add_period);
    connect(btnDelPeriod, &QPushButton::clicked, this, &TPeriodPanel::delete_period);
    connect(lstPeriod, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { edit_period(lstPeriod->row(item)); });
    // FTexts is still default-constructed here; the owner's later loadLanguage replaces it.
    loadLanguage(FTexts);
    enable_controls();
}

void TPeriodPanel::loadLanguage(const TEditorTexts& texts) {
    FTexts = texts;
    apply_window_texts(*this, texts, kPeriodNode);
}

void TPeriodPanel::set_services(IDialog* dialog, TfmTimeEdit* times) {
    FDialog = dialog;
    FTimes = times;
}

void TPeriodPanel::set_date_end(const QDate& last) {
    // An invalid date is ignored, so the limit keeps its last valid value (2037-12-31 at first).
    if (last.isValid()) FDateEnd = last;
}

void TPeriodPanel::show_program(TLEDProgram* program) {
    FProgram = program;
    // The scope covers both branches, so the setChecked and setDate calls below do not write back
    // through the handlers.
    TLoading::Scope s(FLoading);
    if (!program) {
        // Without a program only the switch and the list are reset; the dates and weekdays keep
        // their last values but are disabled.
        cbUsePeriod->setChecked(false);
        lstPeriod->clear();
        enable_controls();
        return;
    }
    cbUsePeriod->setChecked(program->FbPeriod);
    dtBegin->setDate(program->FdtBegin);
    // A stored end date after the limit is shown as the limit. The program itself keeps its date
    // until the next write.
    dtEnd->setDate(std::min(program->FdtEnd, FDateEnd));
    for (int d = 0; d < 7; ++d) cbWeek[d]->setChecked(program->FWeeks & (1u << d));
    // The list is shown sorted, whatever order the program stores.
    set_periods(program->FListPeriod);
    enable_controls();
}

void TPeriodPanel::enable_controls() {
    // The body is enabled only when there is a program and the switch is on.
    FBody->setEnabled(FProgram && cbUsePeriod->isChecked());
    cbUsePeriod->setEnabled(FProgram != nullptr);
}

void TPeriodPanel::weekday_toggled() {
    if (FLoading.active() || !FProgram) return;
    copy_to_program();
}

void TPeriodPanel::copy_to_program() {
    // Date, weekday and list changes are ignored while the program's own period flag is off.
    if (!FProgram || !FProgram->FbPeriod) return;
    apply(true, true);
}

void TPeriodPanel::apply(bool use, bool from_controls) {
    if (!FProgram) return;
    if (FOnApply) {
        // The FOnApply path starts from the program's stored values and uses the controls only
        // when from_controls is set, so switching off sends the stored dates, weekdays and periods
        // along with use false.
        uint8_t weeks = FProgram->FWeeks;
        QStringList list = FProgram->FListPeriod;
        QDate begin = FProgram->FdtBegin, end = FProgram->FdtEnd;
        if (from_controls) {
            // Starts from all eight bits set and clears the bit of each unchecked day, so bit 7
            // always stays set. Example: only cbWeek[0] unchecked gives 254.
            weeks = 255;
            for (int d = 0; d < 7; ++d)
                if (!cbWeek[d]->isChecked()) weeks &= uint8_t(~(1u << d));
            list = periods();
            begin = dtBegin->date();
            end = dtEnd->date();
        }
        json a = json::array();
        for (const QString& t : list) a.push_back(t.toStdString());
        // Dates are sent as ISO text "yyyy-MM-dd", and weeks as a plain int from 0 to 255.
        FOnApply(json{{"use", use},
                      {"begin", begin.toString(Qt::ISODate).toStdString()},
                      {"end", end.toString(Qt::ISODate).toStdString()},
                      {"weeks", int(weeks)},
                      {"periods", std::move(a)}});
        // The panel is shown again from the program, so controls revert to the program's values
        // whenever the receiver left the program unchanged.
        show_program(FProgram);
        if (FOnChange) FOnChange();
        return;
    }
    // Without FOnApply the switch is always written. The other fields are written only when it is
    // on and the values come from the controls.
    FProgram->FbPeriod = use;
    if (!use || !from_controls) {
        if (FOnChange) FOnChange();
        return;
    }
    FProgram->FdtBegin = dtBegin->date();
    FProgram->FdtEnd = dtEnd->date();
    uint8_t weeks = 255;
    for (int d = 0; d < 7; ++d)
        if (!cbWeek[d]->isChecked()) weeks &= uint8_t(~(1u << d));
    FProgram->FWeeks = weeks;
    FProgram->FListPeriod = periods();
    if (FOnChange) FOnChange();
}

QStringList TPeriodPanel::periods() const {
    QStringList out;
    // Returns the list in its displayed order, which is the sorted order except after a deletion,
    // where the remaining rows keep their order.
    for (int i = 0; i < lstPeriod->count(); ++i) out << lstPeriod->item(i)->text();
    return out;
}

void TPeriodPanel::set_periods(QStringList list) {
    // "hh:mm" is zero-padded, so sorting the text orders the periods by begin time and then by end
    // time. The list is taken by value because it is sorted here.
    list.sort();
    lstPeriod->clear();
    lstPeriod->addItems(list);
}

void TPeriodPanel::add_period() {
    if (!FProgram || !FTimes) return;
    // The limit is checked before the dialog opens; the warning gets kMaxPeriods as its argument
    // and is shown only when a dialog service is set.
    if (lstPeriod->count() >= kMaxPeriods) {
        if (FDialog) FDialog->show_warning(format_text(FTexts.text(QStringLiteral("Message/out_of_period")), {kMaxPeriods}));
        return;
    }
    // No preset is given, so the dialog opens at the whole-day default.
    if (FTimes->exec() != QDialog::Accepted) return;
    QStringList list = periods();
    list << FTimes->period_text();
    set_periods(list);
    copy_to_program();
}

void TPeriodPanel::edit_period(int row) {
    if (!FProgram || !FTimes || row < 0 || row >= lstPeriod->count()) return;
    QTime b, e;
    // Text that does not parse gives no preset, so the dialog opens at the whole-day default.
    if (parse_period(lstPeriod->item(row)->text(), b, e)) FTimes->settime(e, b);
    if (FTimes->exec() != QDialog::Accepted) return;
    QStringList list = periods();
    list[row] = FTimes->period_text();
    // After sorting, the edited period may land in a different row.
    set_periods(list);
    copy_to_program();
}

void TPeriodPanel::delete_period() {
    const int row = lstPeriod->currentRow();
    if (!FProgram || row < 0) return;
    // takeItem hands the item over to the caller, so it is deleted here; the removal also happens
    // when no time dialog is set.
    delete lstPeriod->takeItem(row);
    copy_to_program();
}

}  // namespace sd
