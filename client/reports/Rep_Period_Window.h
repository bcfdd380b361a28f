#pragma once
// The criteria windows of a period (the money transactions report, the
// customer statement): an MDI child, centred and freed when closed, with a
// grid of criteria that holds the two date boxes of the period, and OK and
// Cancel at the bottom right. Cancel closes the window; OK prints and leaves
// it open for another run.
//
// A window makes its boxes and lists in the order its keys should visit them,
// then lays them out in a grid of four columns (LayOut, PeriodCells), which
// makes the buttons.

#include "Form_Rows.h"
#include "T11_Controls_Buttons.h"
#include "T11_Controls_Form.h"

#include <QWidget>

#include <functional>
#include <vector>

class TRepDateBox;
class Tx11Label;

class TRepPeriodWindow : public QWidget {
    Q_OBJECT
public:
    ~TRepPeriodWindow() override;

    Tx11Form* Fx;
    TRepDateBox* FromDate = nullptr;
    TRepDateBox* ToDate = nullptr;
    Tx11BitBtn* btnOk = nullptr;
    Tx11BitBtn* btnCancel = nullptr;

    // The period line a report prints: FromWords and the start date when there
    // is one, then " - ", ToWords and the end date (the workstation's today
    // when the box is empty). Each date is printed as the window filters by
    // it (the box's text read as a date, in the form DateText gives); a box
    // that holds no date raises the conversion error as the filter does.
    QString PeriodLine(const QString& FromWords, const QString& ToWords) const;
    // The form of a date in the period line (the form the window's boxes show).
    std::function<QString(int Date)> DateText;
    // Before OK uses the period: a box that holds no date says so, once, and
    // takes the focus (EAbort).
    void CheckDates();

    // With the "Open" right of Screen: the open window named Name comes to the
    // front, else Make's opens as an MDI child.
    static void Open(const QString& Screen, const QString& Name, const std::function<QWidget*()>& Make);

protected:
    TRepPeriodWindow(const QString& Name, const QString& CaptionA, const QString& CaptionE, QWidget* parent);

    Tx11Label* Label(const QString& CaptionA, const QString& CaptionE);
    // The two boxes of the period (AllowedTyped: what TRepDateBox lets be typed;
    // Picked: dates are picked from the calendar, not typed).
    void MakeDateBoxes(const QString& AllowedTyped, bool Picked = false);
    // "From Date :" and its box, "To Date :" and its box: a line of the criteria.
    std::vector<TLay> PeriodCells();
    // The criteria, four cells to a line in reading order (the boxes' columns
    // take the width), Margin around them (4 below, above the buttons) and
    // RowSpacing between their lines; OK and Cancel made under them; the
    // window fixed at Size. Cancel closes it.
    void LayOut(std::vector<TLay> Criteria, int Margin, int RowSpacing, QSize Size);
};
