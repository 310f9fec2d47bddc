#pragma once
// The time-period dialog and the period control of a program: the dates
// between which it plays, its weekdays, and up to twelve daily periods
// "hh:mm-hh:mm", kept sorted.

#include "core/editor_run/editor_control.h"
#include "editor/editor_widgets.h"

#include <QDialog>
#include <QTime>
#include <functional>

class QCheckBox;
class QDateEdit;
class QListWidget;
class QPushButton;
class QTimeEdit;

namespace sd {

class IDialog;
class TLEDProgram;

class TfmTimeEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfmTimeEdit(QWidget* parent = nullptr);
    void loadLanguage(const TEditorTexts& texts);
    // Presets the next showing; without one it starts at 00:00:00 - 23:59:59.
    void settime(const QTime& end, const QTime& begin);
    QTime begin() const;
    QTime end() const;
    // "hh:mm-hh:mm".
    QString period_text() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool FPreset = false;
    QTimeEdit *teBegin = nullptr, *teEnd = nullptr;
};

// "hh:mm-hh:mm" of two times; and back (false for another text).
QString format_period(const QTime& begin, const QTime& end);
bool parse_period(const QString& text, QTime& begin, QTime& end);

// Most play periods of a program: kMaxPeriods of the editor's rules.

class TPeriodPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPeriodPanel(QWidget* parent = nullptr);
    void loadLanguage(const TEditorTexts& texts);
    // Messages go through dialog; the periods are asked through the dialog
    // of the time period (both must outlive the panel).
    void set_services(IDialog* dialog, TfmTimeEdit* times);
    // Latest end date a program may have ("date_end" of the editor settings).
    void set_date_end(const QDate& last);
    // Shows a program's period; changes go straight into it.
    void show_program(TLEDProgram* program);

    // The Add and double-click actions (also reached from the buttons).
    void add_period();
    void edit_period(int row);
    void delete_period();

    std::function<void()> FOnChange;
    // When set, every change goes here as the whole period control
    // ({"use","begin","end","weeks","periods"}) instead of into the program;
    // false when it was refused. The panel then shows the program again.
    std::function<bool(const json& period)> FOnApply;

private:
    void copy_to_program();
    // Hands the state to FOnApply (or writes it) and tells FOnChange.
    void apply(bool use, bool from_controls);
    void enable_controls();
    void weekday_toggled();
    QStringList periods() const;
    void set_periods(QStringList list);

    TEditorTexts FTexts;
    TLoading FLoading;
    IDialog* FDialog = nullptr;
    TfmTimeEdit* FTimes = nullptr;
    TLEDProgram* FProgram = nullptr;
    QDate FDateEnd{2037, 12, 31};
    QCheckBox* cbUsePeriod = nullptr;
    QDateEdit *dtBegin = nullptr, *dtEnd = nullptr;
    QCheckBox* cbWeek[7] = {};
    QListWidget* lstPeriod = nullptr;
    QPushButton *btnAddPeriod = nullptr, *btnDelPeriod = nullptr;
    QWidget* FBody = nullptr;
};

}  // namespace sd
