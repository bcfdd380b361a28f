#pragma once
// The customer statement ("كشف حساب عميل" / "Customer Balance", report 432):
// a criteria window in which the user chooses a customer and an optional
// range of contract dates, and prints every contract of the customer that is
// not deleted with its rent, extras, damages, debits, credits and balance.
// The contract amounts are computed per row by the contract's own arithmetic
// (Postings::ContractAmounts, the row read by ContractRow) from the sums the query reads; the statement
// counts every voucher of a contract, cancelled ones included.
//
// The main window runs it as the command "PrintRep432".

#include "ClientDataSet.h"
#include "Rep_Period_Window.h"

class TRepDateBox;
class Tx11AdoDropList;

class TRep432 : public TRepPeriodWindow {
    Q_OBJECT
public:
    explicit TRep432(QWidget* parent = nullptr);
    ~TRep432() override;

    Tx11AdoDropList* Cust_id;

    // OK: checks the criteria, then loads the template, reads the contracts
    // and previews. The window stays open.
    void btnOkClick();

    // The statement's SQL: the query of Msg1 item 1 with the criteria and the
    // order appended.
    static QString StatementSQL(const QString& Criteria);
    // The calculated fields of one contract (PlateID, Extra_Cost,
    // TotalRentCost, sContractdate, ContTypeA, ContTypeE).
    static void CalcFields(ClientDataSet& dbx);
    // Declares the calculated fields on the statement's data set.
    static void DeclareFields(ClientDataSet& dbx);

private:
    void FxBeforeOpen();
    void PickInto(TRepDateBox* Box);
};

// The calendar dialog in the asked calendar, at Start when it is a valid date,
// else at today; OK gives the picked date in the asked calendar, Cancel 0.
int PickStatementDate(bool Hijri, int Start);

// HasPrivilege("Rep_432", "Open"); an open statement window comes to the
// front, else a new one opens as an MDI child.
void PrintRep432();

void RegisterRep432Window();
