#pragma once
// The cash box's own vouchers: a deposit (type 3, money into a user's cash
// box that is no customer's, amount in Credits) and a draw (type 4, money out
// to the business, amount in Debits). TCashVoucherForm is the MDI window both
// are; Cash_Deposit.h and Cash_Draw.h hold the two kinds and their entries.
//
// Both are cash (Pay_method 0), belong to no customer and no contract, are
// checked against the user's cash on the server before anything is written
// (ValidateCashLedger: a draw that would leave the cash box below zero on its
// day or a later one is refused with the server's text), then the row is
// written and the cash ledger posted: money in on its debit side, out on its
// credit side. A posting that fails takes back what was posted and restores
// the row; the window is then back on what the user typed.

#include <QVariantMap>
#include <QWidget>

#include "Currency.h"
#include "Document_Postings.h"
#include "RpcChannel.h"
#include "Voucher_Window.h"

class Tx11Edit;
class Tx11Label;
class Tx11dbEdit;

class TCashVoucherForm : public QWidget, public TVoucherWindow {
    Q_OBJECT
public:
    // Type 3 deposit, 4 draw; VoucherID 0 for a new voucher.
    TCashVoucherForm(int Type, int VoucherID, QWidget* parent = nullptr);

    const int VoucherType;
    int VoucherID;  // after each save: the saved number

    Tx11dbEdit* xVoucher_id;
    Tx11dbEdit* xAmount;  // xCredits (deposit) or xDebits (draw): the pay panel's cash amount
    Tx11Label* xDeletedStatus;
    Tx11Edit* xCurCashAmount;

    // "Cash_Deposit" / "Cash_Draw": the screen of the rights and the provider.
    QString ScreenName() const;
    QString AmountField() const;  // "Credits" / "Debits"
    // The deleted mark and the cash of the voucher's user up to its date, in whole units.
    void CalcFields();
    Currency ShownCash() const { return m_shownCash; }

private:
    void buildForm();
    void FxBeforeOpen(bool& Cancel);
    void FormActivate();
    void OpenVoucher();
    void NewRecord();
    void BeforePost();
    void AfterPost();
    void RestoreInput(const QVariantMap& Typed, bool Inserting);
    void Print();

    struct Saved {
        bool Existing = false;
        int Date = 0;
        Currency Amount;
    } m_saved;
    RpcCall m_cashCheck;  // the first step of the save's batch
    QVariantMap m_typed;
    Currency m_shownCash;
};

// "You do not have permission to do this task" in the interface's language.
QString NoPermissionText();
