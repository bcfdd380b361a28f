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

#include "Voucher_Window.h"

// A contract of the customer with dues, as the group collect spreads a payment over it.
struct TDueContract {
    int ContractId = 0;
    Currency TotalCost;
    Currency Credits;
    Currency Dues;
};

// The group collect: the voucher window as a modal dialog on a customer,
// locking every due contract.
class TGrVoucherCollect : public TVoucherDialog {
    Q_OBJECT
public:
    // Loads the due contracts and locks each; none due: message 8 and EAbort;
    // a contract held elsewhere: the lock's refusal and EAbort. VoucherID:
    // the new group voucher's number once saved, else -1.
    explicit TGrVoucherCollect(int CustID, QWidget* parent = nullptr);

    const QList<TDueContract>& DueContracts;  // oldest first
    const Currency& TotalDues;
};

// "Please choose customer." for a CustID of 0 or less; otherwise the dialog's
// result (the new group voucher's number, or -1). Asks no right of its own.
int OpenGrVoucherCollect(int CustID);
