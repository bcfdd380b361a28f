#pragma once
// The calendar dialog TT11FormCalendar, opened by SelectDate, and what it shares with the older
// TTFormCalendar (Form_Calendar.h): both show a month as a grid of six week columns by seven weekday rows (Saturday first), in the Gregorian or the Hijri
// calendar; the calendar of an integer date follows from its year.

#include "T11_Controls_Buttons.h"
#include "T11_Controls_Form.h"

#include <QDialog>
#include <array>
#include <functional>

class QLineEdit;
class QLabel;
class Tx11Label;
class Tx11Panel;
class Tx11RadioButton;
class Tx11GroupBox;

// The grid of one month: 42 cells, column by column (W11..W17, W21, .., W67).
struct TxMonthGrid {
    std::array<int, 42> Days{};  // the day shown in each cell, 0 for an empty (disabled) cell
    int First = 0;               // the cell of day 1: its row is the weekday (Saturday = row 1)
    int DaysInMonth = 0;
    int Selected = -1;           // the cell of the date's day; -1 when no cell shows it
    static constexpr int Index(int column, int row) { return (column - 1) * 7 + (row - 1); }
};

// The grid of the month of CurDate, in CurDate's own calendar.
TxMonthGrid BuildMonthGrid(int CurDate);

// Whether Date is a date that exists: a valid integer date whose day lies within its month (in its own
// calendar).
bool IsRealIntDate(int Date);

// Today as an integer date, in the Hijri calendar when Hijri.
int TodayIntDate(bool Hijri);

// A day cell of the grid; the selected one carries a red frame.
class TxDayButton : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;
    void setSelected(bool on);
    bool isSelected() const { return m_selected; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool m_selected = false;
};

// What the two dialogs share: the grid, the weekday labels, the calendar type and the bottom panel.
class TxCalendarDialog : public QDialog {
    Q_OBJECT
public:
    bool CalendarHijri = false;
    int CurDate = 0;

    Tx11Form* Fx;
    Tx11Panel* ToolBar;
    Tx11GroupBox* G;
    Tx11RadioButton* GGregorian;
    Tx11RadioButton* GHijri;
    Tx11SpeedButton* btnOk;
    Tx11SpeedButton* btnCancel;
    std::array<TxDayButton*, 42> W{};
    std::array<Tx11Label*, 7> LD{};
    // The month and year of the grid, in the interface's language ("June 2024", "Ramadan 1445").
    QLabel* MonthTitle;

    TxDayButton* DayButton(int column, int row) const { return W[size_t(TxMonthGrid::Index(column, row))]; }
    // Fills the grid for CurDate's month and frames its day.
    void RedrawMonth();
    void ShowDateText();
    // Opens on Date (today, in the Hijri calendar when Hijri, when Date is 0); on OK stores the chosen
    // day converted to the asked calendar and returns true; Cancel leaves Date unchanged.
    bool Run(int& Date, bool Hijri);

protected:
    TxCalendarDialog(QWidget* parent, QSize clientSize);
    void buildToolbarButtons(QWidget* host);
    void GClick();
    void Calendar_Button_Click(int day);
    void Calendar_Double_Click();
    void FxBeforeOpen();
    // CurDate a number of months on (back when negative), shown.
    void StepMonths(int months);
    // Shows CurDate's parts where a dialog shows them besides the grid (the older dialog's edits).
    virtual void ShowDateParts() {}
    void setCalendarChoice(bool hijri);

    QWidget* m_grid;
};

class TT11FormCalendar : public TxCalendarDialog {
    Q_OBJECT
public:
    explicit TT11FormCalendar(QWidget* parent = nullptr);

    Tx11SpeedButton* btnPrevMonth;
    Tx11SpeedButton* btnNextMonth;

    void PrevMonth();
    void NextMonth();
};

// Picks a date in the calendar dialog: starts at Date (today, in the Hijri calendar when Hijri, when
// Date is 0); on OK stores the chosen day converted to the asked calendar and returns true; Cancel
// leaves Date unchanged and returns false.
bool SelectDate(int& Date, bool Hijri);

// Tests and scripted start-ups answer the date dialogs without a person: the handler replaces the dialog
// (an empty handler restores it). The setter returns the handler it replaced.
using TxDatePickHandler = std::function<bool(int& Date, bool Hijri)>;
TxDatePickHandler SetSelectDateHandler(TxDatePickHandler handler);
