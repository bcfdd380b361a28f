#pragma once
// TUserLog: the entries of table secLog of one user, optionally limited to a
// period, printed through the report template "UserLog" (English "eUserLog")
// in Reports/, and cleared for a chosen period (TUserSecurity.CLearUserLog).
//
//     ShowUserLog(userId);          // modal, when "User_Log" may be opened

#include "ClientDataSet.h"
#include "Modal_Form.h"
#include "T11_Controls_Edits.h"
#include "PreparedReport.h"

class DataSource;
class Tx11dbGrid;
class Tx11dbText;

class TUserLog : public TModalForm {
    Q_OBJECT
public:
    explicit TUserLog(int UserID, QWidget* parent = nullptr);

    Tx11Form* Fx;
    Tx11Panel* TitlePanel;
    Tx11dbText* xUser_name;
    Tx11EditButton* xDateFrom;
    Tx11EditButton* xDateTo;
    Tx11SpeedButton* btnSearch;
    Tx11SpeedButton* btnClearLog;
    Tx11SpeedButton* btnPRint;
    Tx11SpeedButton* btnOk;
    ClientDataSet* DB;
    DataSource* ds;
    Tx11dbGrid* G;

    int UserID;
    // The period (integer dates, 0 = not set); a bound limits the search while
    // its edit shows a date.
    int DateFrom = 0;
    int DateTo = 0;

    // The search's SQL: the user's entries, from DateFrom when FromSet, up to
    // DateTo when ToSet.
    static QString SearchSQL(int UserID, int DateFrom, bool FromSet, int DateTo, bool ToSet);
    void Search();
    // "..." of a bound: the calendar on the bound (today when not set); a
    // chosen day becomes the bound and its edit shows it as yyyymmdd.
    void PickDateFrom();
    void PickDateTo();
    // Refused without the right "Delete" of "User_Log"; asks for a period and
    // deletes the user's entries dated within it, then lists what is left.
    void ClearLog();
    // The template of the interface language: Reports/UserLog, in English eUserLog.
    static QString TemplateFile();
    // The listed entries laid out by the template (errors reach the caller).
    report::PreparedReport PrepareReport();
    // PrepareReport, then the preview.
    void Print();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool PickBound(int& Date, Tx11EditButton* Edit);
};

void ShowUserLog(int UserID);
