#pragma once
// Unit GrVoucher_Collect: the group collect voucher TGrVoucherCollect
// ("Grouping Credits advise"). One payment of a customer is spread over the
// customer's contracts that still have dues, oldest first: one row in
// GrVouchers for the payment and one collect voucher (type 0) per contract
// that receives a share, each pointing back through Parent_Voucher_id; the
// customer ledger and, for cash, the cash ledger take the whole payment once.
//
//   int group = OpenGrVoucherCollect(custId);   // the new group voucher's number, or -1
//
// The dialog locks every due contract while it is open. Saving is whole: the
// cash box is checked, the group row written, the children inserted in one
// server transaction, then both ledgers posted; a step that fails takes back
// what was done (children and group row deleted, postings reversed), says so,
// and the dialog closes with -1. A payment above the total dues is refused
// (the excess would belong to no contract and be in no voucher).

#include "Currency.h"
#include "RpcChannel.h"
#include "Synch_Form.h"
#include "Voucher_Window.h"

#include <QList>

class Tx11Edit;
class Tx11dbEdit;

class TGrVoucherCollect : public TModalSynchArrForm, public TVoucherWindow {
    Q_OBJECT
public:
    // Loads the due contracts and locks each; none due: message 8 and EAbort;
    // a contract held elsewhere: the lock's refusal and EAbort.
    explicit TGrVoucherCollect(int CustID, QWidget* parent = nullptr);
    ~TGrVoucherCollect() override;

    struct TDueContract {
        int ContractId = 0;
        Currency TotalCost;
        Currency Credits;
        Currency Dues;
    };

    const int CustID;
    QList<TDueContract> DueContracts;  // oldest first
    QList<int> VehiclesToRefresh;      // of the due contracts not checked in
    Currency TotalDues;
    int Result = -1;

    Tx11Edit* xCustName;
    Tx11Edit* xCustBalance;
    Tx11Edit* xTotalDues;
    Tx11dbEdit* xGrVoucher_id;
    Tx11dbEdit* xCredits;  // the pay panel's amount

    void LoadDueContracts();
    // The shares of a payment over the due contracts, in list order.
    QList<Currency> Shares(Currency Payment) const;
    void PayMethodLayout();

protected:
    void done(int r) override;

private:
    void buildForm();
    void FxBeforeOpen(bool& Cancel);
    void NewRecord();
    void FieldChange();
    void BeforePost();
    void AfterPost();
    void ShowCustName();
    void ReleaseLocks();

    RpcCall m_cashCheck;  // the first step of the save's batch
    bool m_filling = false;
};

// "Please choose customer." for a CustID of 0 or less; otherwise the dialog's
// result (the new group voucher's number, or -1). Asks no right of its own.
int OpenGrVoucherCollect(int CustID);
