#pragma once
// The voucher window: one class for every window that writes a voucher — the
// customer's collect, outlay and adjustment of a contract, the group collect
// over a customer's due contracts, and the cash box's deposit and draw. What
// differs between them is said by their kind (TVoucherWindow::TKind): the
// voucher type it writes (whose title, labels, sides, box, rights screen and
// receipt come from library/core/Voucher_Types), what the voucher belongs to
// (the cash box alone, one contract, or a customer's due contracts), the host
// (an MDI child or a modal dialog) and the record locks it holds (none, the
// contract's, or every due contract's).
//
// Every kind is made, opened and saved alike: the form titled in both
// languages; the data set with its date (and time); a grid of four columns
// (caption, box, caption, box) with the voucher's number, date and time, the
// pay panel, the remarks and the bottom bar; a new voucher's defaults; the
// cash check, the row and the ledger postings sent as one batch through the
// save runner, and on a refusal the window back on what was typed.
//
//   // An MDI child on the cash box (no lock):
//   ShowMDIChild(new TCashDeposit(0));
//   // A modal dialog on a contract (its lock taken; refused: EAbort):
//   TVoucherCollect dialog(contract, -1);
//   dialog.RunModal();   // dialog.VoucherID: the voucher saved last, or -1
//
// The hosts (TVoucherMdiChild, TVoucherDialog) give the window its Qt base
// and nothing else. Main thread only.

#include "Currency.h"
#include "Document_Batches.h"
#include "Form_Rows.h"
#include "Layout_Unit_Contract.h"
#include "Modal_Form.h"
#include "RpcChannel.h"
#include "T11_Controls_Form.h"
#include "T11_dbControls_Buttons.h"
#include "Voucher_Pay_Panel.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace VoucherTypes {
struct TVoucherType;
}

class ClientDataSet;
class DataSource;
class QLabel;
class QPushButton;
class TAtomicBatch;
class TSynchArrHolder;
class TSynchHolder;
class TVehicle;
class Tx11Edit;
class Tx11Label;
class Tx11TimeEdit;
class Tx11dbEdit;
class Tx11dbEditButton;
class Tx11dbSpeedButton;
class Tx11dbText;

class TVoucherWindow {
public:
    // What the voucher belongs to.
    enum class TSubject {
        CashBox,   // nothing but the user's cash box (deposit, draw)
        Contract,  // one contract and its customer (collect, outlay, adjustment)
        Group,     // a customer's due contracts, one collect voucher each (group collect)
    };
    enum class THost { MdiChild, Modal };
    // The record locks the window holds while it is open: none, the
    // contract's, or one for every due contract.
    enum class TLocks { None, One, Several };
    // When Print is offered: never, always, or once the voucher is saved.
    enum class TPrint { None, Always, SavedRow };

    struct TKind {
        int Type;  // the voucher type it writes (Voucher_Types.h)
        TSubject Subject;
        THost Host;
        TLocks Locks;
        TPrint Print;
        bool RereadsRow;           // reads its row again on activation (and a contract's after a save)
        bool NameFollowsLanguage;  // the customer's name in the interface's language (else Arabic)
        bool TimeEditable;         // the time picker writes Voucher_time
        const char* Name = "";     // its object name; "" the type's window
        const char* TitleA = "";   // its title; "" the type's
        const char* TitleE = "";
        const char* Screen = "";   // the provider of its rows; "" the type's screen
        const char* AmountA = "";  // the amount's label; "" the type's
        const char* AmountE = "";
        const char* AmountRefusalA = "المبلغ المسدد غير صحيح.";
    };
    // The kinds of the windows.
    static const TKind CollectKind, OutlayKind, AdjustKind, DepositKind, DrawKind, GroupCollectKind;

    // What the window opens on.
    struct TOpening {
        int VoucherID = 0;                   // 0 or less: a new voucher
        const TContract* Contract = nullptr;  // a contract's voucher
        int CustID = 0;                      // a group collect's customer
    };

    const TKind& Kind;
    const int VoucherType;
    // The voucher shown; after a save the number saved (a group collect's:
    // the group voucher's); -1 when a new voucher of a dialog was cancelled.
    int VoucherID;
    bool NewVoucher;

    Tx11Form* Fx = nullptr;
    ClientDataSet* db = nullptr;
    DataSource* ds = nullptr;
    Tx11dbEdit* xVoucher_id = nullptr;  // a group collect's: its GrVoucher_id
    Tx11dbEditButton* xVoucher_date = nullptr;
    Tx11TimeEdit* zVoucherTime = nullptr;
    TPayPanel Pay;  // the amount, and the method with its details where the kind takes more than cash
    Tx11dbEdit* xAmount = nullptr;   // the pay panel's amount
    Tx11dbEdit* xCredits = nullptr;  // the amount boxes by their field (an adjustment has both)
    Tx11dbEdit* xDebits = nullptr;
    Tx11dbEdit* xRemarks = nullptr;
    Tx11dbSpeedButton* btnSave = nullptr;
    Tx11dbSpeedButton* btnCancel = nullptr;
    Tx11dbSpeedButton* btnPrint = nullptr;  // none without a receipt
    Tx11dbSpeedButton* btnClose = nullptr;

    // A contract's voucher.
    TContract Contract;          // the window's own copy
    QPointer<TVehicle> Vehicle;  // the board's tile of the contract's vehicle, if any
    // What the caller's document will post to the customer once saved and has
    // not posted (the check-in's extras): the balance shown counts it.
    Currency PendingCharge;
    Tx11dbEdit* xContract_id = nullptr;
    Tx11dbEdit* xCustomerNameA = nullptr;
    Tx11dbEdit* xBill_dues = nullptr;
    Tx11Edit* xCustBalance = nullptr;  // a group collect's too
    Tx11dbText* xDeletedStatus = nullptr;
    // A collect voucher opened again (the contract's Payment opens its first one): what it is, the
    // amount it holds, and the way to a new receipt of the contract instead. Null for a new voucher.
    QLabel* ReceiptNotice = nullptr;
    // The dialog's caption at its top ("Credits advise", "Debits advise", "  Adjustment").
    Tx11Label* VoucherTitle = nullptr;
    QPushButton* btnNewPayment = nullptr;

    // A group collect.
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
    Tx11Edit* xCustName = nullptr;
    Tx11Edit* xTotalDues = nullptr;

    // The cash box's voucher.
    Tx11Label* xDeletedMark = nullptr;  // its object name: "xDeletedStatus"
    Tx11Edit* xCurCashAmount = nullptr;

    // The provider of its rows and the screen of its rights.
    QString ScreenName() const;
    QString AmountField() const;  // "Credits" / "Debits"
    // Puts the time picker on Voucher_time (nothing on an empty data set).
    void ShowTime();
    // The boxes of the pay method shown (when Pay_method changes and a record opens).
    void PayMethodLayout();
    // The voucher's row read again (a contract's: its amounts first; a group: the group vouchers).
    void OpenVoucher();

    // A contract's voucher: the title and the notice of an opened receipt: its number, the
    // contract's, the amount saved.
    void ShowReceiptHeader();
    // Leaves the opened receipt as it is saved (what was typed over it is dropped) and turns the window
    // to a new receipt of the same contract.
    void NewPayment();

    // A group collect: its due contracts, and the shares of a payment over them, in list order.
    void LoadDueContracts();
    QList<Currency> Shares(Currency Payment) const;

    // The cash box's voucher: the deleted mark and the cash of the voucher's
    // user up to its date, in whole units.
    void CalcFields();
    Currency ShownCash() const { return m_shownCash; }

    // The locks let go, once; a lost connection leaves nothing to release.
    void ReleaseLocks();

protected:
    // Window is the host (this); the kind's lock, when refused, leaves with EAbort.
    TVoucherWindow(QWidget* Window, const TKind& Kind, const TOpening& Opening);
    virtual ~TVoucherWindow();
    TVoucherWindow(const TVoucherWindow&) = delete;
    TVoucherWindow& operator=(const TVoucherWindow&) = delete;

    // The host's end of the window: a dialog's done(), an MDI child closed.
    virtual void Finish(int Result) = 0;

private:
    const VoucherTypes::TVoucherType& type() const;
    bool takesMethods() const;

    // Construction.
    void makeParts();
    void addMessages();
    void wireDataSet();
    void takeLocks(const TOpening& Opening);
    void lockDueContracts();

    // The layouts: the rows of each subject, and what they all have.
    void buildForm();
    std::vector<TLay> cashBoxTopCells();
    std::vector<TLay> contractTopCells(std::vector<TLay>& Heading);
    std::vector<TLay> groupTopCells();
    std::vector<TLay> dateTimeLine();
    std::vector<TLay> amountCells();
    TLay receiptNoticeRow();

    // The form's and the data set's events.
    void fxBeforeOpen(bool& Cancel);
    void formActivate();
    void langChange();
    void showCustName();
    void showGroupHeading();
    void newRecord();
    void calcContractFields();
    void methodChanged();
    void refuseAmounts();
    void beforePost();
    void afterPost();
    void afterSaved(TAtomicBatch& Batch, bool Inserted);
    void saveGroup();
    void groupChildren(TAtomicBatch& Batch, const QString& Group);
    void restoreInput(const QVariantMap& Typed, bool Inserting);
    void afterCancel();
    void print();
    void dateButtonClick(Tx11dbEditButton* Sender);
    void timePickerChanged();

    // Runs the opening's steps: false when one refused (EAbort, nothing said)
    // or failed (its message shown), and the window then stays shut.
    static bool opens(const std::function<void()>& Steps);
    // A read whose failure is said (with the window's name) but lets the
    // opening go on, on an empty data set.
    void readOrSay(const std::function<void()>& Read);

    QWidget* m_window;
    std::unique_ptr<TSynchHolder> m_lock;
    std::unique_ptr<TSynchArrHolder> m_locks;
    QList<QWidget*> m_shownOnly;  // boxes that show and are not typed in

    // Of the row being saved, read before the post.
    struct Saved {
        bool Existing = false;
        int Date = 0;
        int PayMethod = 0;
        Currency Debits;
        Currency Credits;
    } m_saved;
    // The cash check of the save (the first step of its batch), none for an adjustment.
    std::optional<RpcCall> m_cashCheck;
    QVariantMap m_typed;
    // Names and balance of a contract's customer, read once per opening.
    int m_calcCust = -1;
    QString m_nameA, m_nameE, m_balance;
    Currency m_shownCash;
    bool m_settingTime = false;
    bool m_filling = false;
};

// The voucher window as an MDI child.
class TVoucherMdiChild : public QWidget, public TVoucherWindow {
    Q_OBJECT
public:
    TVoucherMdiChild(const TKind& Kind, const TOpening& Opening, QWidget* parent = nullptr);

protected:
    void Finish(int Result) override;
};

// The voucher window as a modal dialog: Escape answers Cancel, and its locks
// are let go as it closes.
class TVoucherDialog : public TxDialog, public TVoucherWindow {
    Q_OBJECT
public:
    TVoucherDialog(const TKind& Kind, const TOpening& Opening, QWidget* parent = nullptr);
    ~TVoucherDialog() override;
    int RunModal() { return RunModalDialog(this); }

protected:
    void done(int r) override;
    void reject() override { done(mrCancel); }
    void Finish(int Result) override { done(Result); }
};

// Adds the cells of a line to a grid's cells.
inline void Append(std::vector<TLay>& Cells, const std::vector<TLay>& More)
{
    Cells.insert(Cells.end(), More.begin(), More.end());
}
