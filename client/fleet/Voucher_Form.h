#pragma once
// The customer voucher dialogs: one modal dialog per voucher of one contract,
// in three kinds that differ only as the table of their types says —
// TVoucherCollect (type 0, money received, "Credits"), TVoucherOutlay (type
// 1, money paid back, "Debits") and TVoucherAdjust (type 2, a correction of
// the customer's account that moves no money). TCustVoucherForm is what they
// share; each kind's unit has its entry:
//
//   int id = OpenVoucherCollect(contract, -1);   // -1: a new voucher; the result:
//       // the id saved last, -1 when a new voucher was cancelled, the id given when closed unchanged
//
// The dialog holds the record lock ("Contract", contract id) while it is open,
// works on its own copy of the contract, proposes the contract's dues, checks
// the cash box on the server before anything is written, writes the row and
// posts the amount to the customer ledger and, for cash, to the cash ledger
// (Voucher_Common.h: a posting that fails takes back what was done and
// restores the row, and the dialog is back on what the user typed), then
// recomputes the contract and reloads the vehicle's board tile.

#include "Document_Postings.h"
#include "Layout_Unit_Contract.h"
#include "Synch_Form.h"
#include "Voucher_Window.h"

#include "RpcChannel.h"

#include <QPointer>
#include <QVariantMap>

#include <optional>

class QLabel;
class QPushButton;
class TVehicle;
class Tx11Label;
class Tx11dbText;

class TCustVoucherForm : public TModalSynchForm, public TVoucherWindow {
    Q_OBJECT
public:
    // Type 0 collect, 1 outlay, 2 adjustment. Takes the contract's lock
    // (refused: the message, and EAbort leaves the constructor).
    TCustVoucherForm(int Type, const TContract& Contract, int VoucherID, QWidget* parent = nullptr);
    ~TCustVoucherForm() override;

    const int VoucherType;
    TContract Contract;            // the dialog's own copy
    QPointer<TVehicle> Vehicle;    // the board's tile of the contract's vehicle, if any
    int VoucherID;                 // on exit: the dialog's result
    bool NewVoucher;
    // What the caller's document will post to the customer once saved and has
    // not posted (the check-in's extras): the balance shown counts it.
    Currency PendingCharge;

    Tx11dbEdit* xContract_id;
    Tx11dbEdit* xCustomerNameA;
    Tx11dbEdit* xBill_dues;
    Tx11dbEdit* xCustBalance;
    Tx11dbEdit* xVoucher_id;
    // Pay (collect, outlay): the amount, the method and its details.
    Tx11dbEdit* xCredits = nullptr;  // collect, adjustment
    Tx11dbEdit* xDebits = nullptr;   // outlay, adjustment
    Tx11dbText* xDeletedStatus;
    // A collect voucher opened again (the contract's Payment opens its first one): what it is, the
    // amount it holds, and the way to a new receipt of the contract instead. Null for a new voucher.
    QLabel* ReceiptNotice = nullptr;
    // The dialog's caption at its top ("Credits advise", "Debits advise", "  Adjustment").
    Tx11Label* VoucherTitle = nullptr;
    QPushButton* btnNewPayment = nullptr;

    // "Voucher_Collect", "Voucher_Outlay", "Voucher_Adjust": the screen of the
    // rights and the provider.
    QString ScreenName() const;
    // The contract's amounts afresh, then the voucher's row (empty for a new one).
    void OpenVoucher();
    // The pay-method layout (Field_Change).
    void PayMethodLayout();
    // The title and the notice of an opened receipt: its number, the contract's, the amount saved.
    void ShowReceiptHeader();
    // Leaves the opened receipt as it is saved (what was typed over it is dropped) and turns the window
    // to a new receipt of the same contract.
    void NewPayment();

protected:
    void done(int r) override;

private:
    void buildForm();
    void FxBeforeOpen(bool& Cancel);
    void FormActivate();
    void FxLangChange();
    void NewRecord();
    void BeforePost();
    void AfterPost();
    void AfterCancel();
    void CalcFields();
    void Print();
    // After a failed save: the voucher as the server holds it, back in edit
    // (or insert) state with what the user typed.
    void RestoreInput(const QVariantMap& Typed);
    void ReleaseLock();

    // Of the row being saved, read before the post.
    struct Saved {
        bool Existing = false;
        int Date = 0;
        int PayMethod = 0;
        Currency Debits;
        Currency Credits;
    } m_saved;
    // The cash check of the save (a step of its batch), none for an adjustment.
    std::optional<RpcCall> m_cashCheck;
    QVariantMap m_typed;
    // Names and balance of the customer shown, read once per opening.
    int m_calcCust = -1;
    QString m_nameA, m_nameE, m_balance;
};

// The text of "Contract number must be specified." in the interface's language.
QString ContractNumberRequiredText();
// The three entries share their first two steps: the right "Open" (denied:
// false, nothing said) and a contract number (none: the message and EAbort).
bool CustVoucherEntryAllowed(const QString& Screen, const TContract& Contract);
// Runs the dialog modally, frees it and returns its voucher id.
// PendingCharge: as TCustVoucherForm::PendingCharge.
int RunCustVoucherDialog(TCustVoucherForm* Dialog, Currency PendingCharge = Currency());
struct TFleetEntryArgs;
// The contract of a board entry: the caller's own copy (Args.Contract), else
// the tile's running contract, else the contract of ContractId loaded.
TContract ContractOfEntry(const TFleetEntryArgs& Args);
// Refreshes an open cash book (the collect and outlay entries, after their dialog).
void RefreshOpenCashBook();
