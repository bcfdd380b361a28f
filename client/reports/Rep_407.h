#pragma once
// The money transactions report (report 407, "تقرير الحركات المالية" /
// "Money Transactions Report"): a criteria window in which the user picks a
// period, a customer, a voucher type, a pay method and a user, and prints
// every voucher that matches and is not cancelled, ordered by user, voucher
// type and number. The main window calls PrintRep407 directly.

#include "ClientDataSet.h"
#include "Rep_Period_Window.h"

class TRepDateBox;
class Tx11AdoDropList;

class TRep407 : public TRepPeriodWindow {
    Q_OBJECT
public:
    explicit TRep407(QWidget* parent = nullptr);
    ~TRep407() override;

    Tx11AdoDropList* Cust_id;
    Tx11AdoDropList* VoucherTypes;
    Tx11AdoDropList* PaymentMethods;
    Tx11AdoDropList* User_id;

    // The dates the conditions use; the boxes' texts only decide whether
    // each applies. Both start as the server's date.
    int FromDateInt = 0;
    int ToDateInt = 0;

    // OK: the conditions, the template, the vouchers, the preview; the window
    // stays open for another run.
    void Button_Click();
    // The conditions of the chosen criteria (AddCondition, "And"), and the
    // whole SQL text of the report for them.
    QString Conditions() const;
    static QString ReportSQL(const QString& Conditions);
    // sVoucherdate of the current voucher.
    static void CalcFields(ClientDataSet& dbx);

private:
    void FxBeforeOpen();
    void PickInto(TRepDateBox* Box, int& Stored);
};

// HasPrivilege("Rep_407", "Open"); an open window comes to the front, else a
// new one opens as an MDI child.
void PrintRep407();

void RegisterRep407Window();
