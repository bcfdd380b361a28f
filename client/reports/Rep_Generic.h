#pragma once
// The generic report browser TRepGenric: a tree of named reports; for the one
// chosen it builds the SQL from its table of SQL templates, opens one data set
// ("db", and "db6" for the second phone-calls list), loads the report's
// template with its variables and previews or designs it. Its tree names the
// reports of the hotel product it came from: the lists whose tables this
// database holds (the lists of table Lists, the voucher types, customers,
// creditors, cash transfers, money transactions) print; the others name
// tables this database does not have, and opening them reports that.
//
// Nothing in the workstation opens it; ExecRepGeneric is its entry.

#include "ClientDataSet.h"
#include "T11_Controls_Buttons.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"

#include <QString>
#include <QWidget>

#include <functional>

class QGroupBox;
class QLabel;
class QProgressBar;
class QTreeWidget;
class QTreeWidgetItem;
class Tx11CheckBox;
class TRepWindow;

class TRepGenric : public QWidget {
    Q_OBJECT
public:
    explicit TRepGenric(const QString& Key, QWidget* parent = nullptr);
    ~TRepGenric() override;

    Tx11Form* Fx;
    Tx11Panel* FormCap;
    QWidget* Toolbar;
    Tx11SpeedButton* btnOk;
    Tx11SpeedButton* btn_design;
    Tx11SpeedButton* btnPRint;
    Tx11CheckBox* ch_arabic;
    QLabel* KeyLabel;
    QGroupBox* TreeBox;
    QTreeWidget* tv1;
    QProgressBar* Progress;
    QLabel* StatusLabel;
    // The date panels (never shown): a range in both calendars and one day.
    QWidget* PF_Date;
    QWidget* PFAskDate;
    Tx11SpeedButton *btn_From, *btn_to, *btn_fromH, *btn_ToH, *btn_Date, *btn_dateH;
    QLabel *XFrom, *XTo, *XFromH, *XToH, *XDate1, *XDateH;
    int DateFrom = 0, DateTo = 0, DateFromH = 0, DateToH = 0, Date1 = 0, DateH = 0;

    // The report chosen (in capitals once chosen in the tree; "Subject" at first).
    QString CurrentKey;

    // Double-click on a node: chooses its report.
    void ChooseNode(QTreeWidgetItem* Node);
    void Print();
    void Design();

    // The item of the SQL table a key selects (0: none), its SQL text with the
    // placeholders replaced and the key's own conditions, and whether the
    // report takes the date range variables.
    static int SQLItemOfKey(const QString& Key);
    static QString SQLOfKey(const QString& Key, bool Arabic, bool TimeAmPm, int From, int To);
    static bool KeyTakesDateRange(const QString& Key);

private:
    // Loads data and template into W; false when nothing is to be shown.
    bool BuildReport(TRepWindow& W);
    void FxBeforeOpen();
    void ClearDates();
    void PickRangeDate(bool Hijri, bool From);
    void PickDay(bool Hijri);
};

// HasPrivilege("Rep_Generic", "Open"), refused: "You do not have permission to
// do this task" and the silent abort; else the browser opens on Key.
void ExecRepGeneric(const QString& Key);
