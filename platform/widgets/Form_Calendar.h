#pragma once
// The older calendar dialog TTFormCalendar: the month grid of TT11FormCalendar with edit boxes for year,
// month and day. The data layer's PickDate opens it (TTFormCalendar::Pick).

#include "T11_Form_Calendar.h"

// A pair of small arrow buttons (the up-down controls beside the year and month edits).
class TxUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TxUpDown(QWidget* parent = nullptr);
    QToolButton* Up;
    QToolButton* Down;

signals:
    void stepped(int direction);  // +1 up, -1 down
};

class TTFormCalendar : public TxCalendarDialog {
    Q_OBJECT
public:
    explicit TTFormCalendar(QWidget* parent = nullptr);

    int CurYear = 0;
    int CurMonth = 0;
    int CurDay = 0;

    QWidget* ToolBar2;
    TxUpDown* udYear;
    QLineEdit* edtYear;
    TxUpDown* udMonth;
    QLineEdit* edtMonth;
    QLineEdit* edtDay;

    // Shows the parts of CurDate in the edits.
    void ShowEdits();
    void udMonthClick(int direction);
    void udYearChangingEx(int direction);
    void edtDayKeyUp();
    void edtMonthKeyUp();
    void edtYearKeyUp();
    // OK: takes the three edits; a date that does not exist (31 of a 30-day month, an empty edit) is
    // refused and the dialog stays open with the focus on the edit to correct.
    bool ConfirmEdits();

    // The data layer's PickDate: the dialog on Date (today in the asked calendar when 0); on OK, Date is the
    // chosen day converted to the asked calendar and the result is true; otherwise Date is unchanged.
    static bool Pick(int& Date, bool Hijri);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void ShowDateParts() override { ShowEdits(); }
};

// The handler that replaces TTFormCalendar::Pick for tests and scripted start-ups (an empty handler restores
// the dialog); returns the handler it replaced.
TxDatePickHandler SetPickDateHandler(TxDatePickHandler handler);
