#pragma once
// What a voucher is for, as the voucher window (Voucher_Window.h) asks it: the
// cash box alone (deposit, draw), one contract and its customer (collect,
// outlay, adjustment), or a customer's due contracts (group collect). Each is
// a strategy that answers the steps where they differ, and the window runs
// the steps every voucher has around them:
//
//   step             cash box                 contract                        group
//   fields           the time                 the time, the cheque's date,    the cheque's date
//                                             the customer's shown fields
//   rows             the number; the cash,    the caption, the contract,      the customer, the balance,
//                    the deleted mark         the customer, the dues, the     the total dues, the number
//                                             balance; an opened receipt's
//                                             notice, the deleted line
//   locks            none                     the contract's                  every due contract's
//   rights           Add and Edit asked       —                               —
//   opening          the row, the cash        the contract and the row        the heading, the group row
//   new row          no dues proposed         the contract's dues             the total dues
//   refusals         a draw of the shown      —                               more than the total dues
//                    cash draws it exactly
//   save             the voucher's batch      the voucher's batch, then the   the group's batch, its
//                                             contract and its tile again     children in one statement
//
// The strategies are the window's own nested classes: they reach its data set
// and its boxes as the window does. Included by the units that hold them
// (Voucher_Window.cpp, Voucher_Form.cpp, Cash_Voucher.cpp, GrVoucher_Collect.cpp).

#include "GrVoucher_Collect.h"
#include "Synch_Form.h"
#include "Voucher_Window.h"

#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class Field;
class QLabel;
class QPushButton;
class TAtomicBatch;
class TVehicle;
class Tx11Label;
class Tx11dbText;

class TVoucherWindow::TSubjectStrategy {
public:
    explicit TSubjectStrategy(TVoucherWindow& Window) : w(Window) {}
    virtual ~TSubjectStrategy() = default;
    TSubjectStrategy(const TSubjectStrategy&) = delete;
    TSubjectStrategy& operator=(const TSubjectStrategy&) = delete;

    // The strategy of a kind's subject.
    static std::unique_ptr<TSubjectStrategy> For(TVoucherWindow& Window, const TOpening& Opening);

    // Construction: its fields after the date, its messages, its events of
    // the data set and of the form, its locks (a refusal: EAbort).
    virtual void AddFields() = 0;
    virtual void AddMessages() {}
    virtual void WireDataSet() {}
    virtual void AfterOpen() {}
    virtual void WireForm() {}
    virtual void TakeLocks(const TOpening&) {}
    virtual void ReleaseLocks() {}

    // The layout: its rows above the date (and what goes above the grid),
    // its rows between the amount and the remarks, and after the remarks.
    virtual std::vector<TLay> TopCells(std::vector<TLay>& Heading) = 0;
    virtual std::vector<TLay> CellsBeforeRemarks() { return {}; }
    virtual void CellsAfterRemarks(std::vector<TLay>&, std::vector<TLay>&) {}
    virtual void FormBuilt() {}
    // The pay methods it takes: money received may come by card; money paid back goes in cash or by cheque.
    virtual TPayPanel::Methods Methods() const;

    // The opening: read before the form opens (its failure said), the steps
    // that open it, what follows the new row, what follows the pay method's
    // boxes, and what follows once it is open.
    virtual void ReadBeforeOpening() {}
    virtual void Opening() = 0;
    virtual void Opened() { SetShownOnly(); }
    virtual void ShowHeader() {}
    virtual void AfterOpening() {}
    virtual void Activated() = 0;
    // Reads its row again (the voucher's row of the type and number).
    virtual void OpenRow() { w.openVoucherRow(); }

    // A new row: the dues it proposes as the amount (none: nothing), its
    // number, and its own columns after the amounts, the method and the user.
    virtual std::optional<Currency> ProposedDues() const { return std::nullopt; }
    virtual void FillNumber();
    virtual void FillNew();
    virtual void MethodChanged() {}

    // The save: its row's number column, the columns put back after a failed
    // save, its own refusals of the amount (the amount's field), the save
    // itself, and what follows a saved voucher.
    virtual QString IdField() const { return QStringLiteral("Voucher_id"); }
    virtual const QStringList& TypedFields() const;
    virtual void RefuseAmount(Field&) {}
    virtual void Save() { w.saveVoucher(); }
    virtual void Saved(bool /*Inserted*/, bool /*WasNew*/) {}

protected:
    // Its shown-only boxes made read-only.
    void SetShownOnly();

    TVoucherWindow& w;
};

// The cash box's own vouchers (Cash_Voucher.cpp).
class TVoucherWindow::TCashBoxSubject final : public TSubjectStrategy {
public:
    using TSubjectStrategy::TSubjectStrategy;

    // The deleted mark and the cash of the voucher's user up to its date, in whole units.
    void CalcFields();

    void AddFields() override;
    void WireDataSet() override;
    void AfterOpen() override;
    std::vector<TLay> TopCells(std::vector<TLay>& Heading) override;
    std::vector<TLay> CellsBeforeRemarks() override;
    void CellsAfterRemarks(std::vector<TLay>& Cells, std::vector<TLay>& Heading) override;
    void FormBuilt() override { SetShownOnly(); }
    TPayPanel::Methods Methods() const override { return TPayPanel::Methods::CashOnly; }
    void Opening() override;
    void Opened() override {}
    void AfterOpening() override;
    void Activated() override;
    void FillNew() override;
    const QStringList& TypedFields() const override;
    void RefuseAmount(Field& Amount) override;
    void Saved(bool Inserted, bool WasNew) override;

    Tx11Label* xDeletedMark = nullptr;  // its object name: "xDeletedStatus"
    Tx11Edit* xCurCashAmount = nullptr;
};

// A contract's voucher (Voucher_Form.cpp).
class TVoucherWindow::TContractSubject final : public TSubjectStrategy {
public:
    using TSubjectStrategy::TSubjectStrategy;

    // The title and the notice of an opened receipt: its number, the contract's, the amount saved.
    void ShowReceiptHeader();
    // Leaves the opened receipt as it is saved (what was typed over it is dropped) and turns the window
    // to a new receipt of the same contract.
    void NewPayment();

    void AddFields() override;
    void WireDataSet() override;
    void WireForm() override;
    void TakeLocks(const TOpening& Opening) override;
    void ReleaseLocks() override;
    std::vector<TLay> TopCells(std::vector<TLay>& Heading) override;
    void CellsAfterRemarks(std::vector<TLay>& Cells, std::vector<TLay>& Heading) override;
    void ReadBeforeOpening() override;
    void Opening() override {}
    void ShowHeader() override { ShowReceiptHeader(); }
    void Activated() override;
    void OpenRow() override;
    std::optional<Currency> ProposedDues() const override { return Contract.Dues; }
    void FillNew() override;
    void Saved(bool Inserted, bool WasNew) override;

    TContract Contract;          // the window's own copy
    QPointer<TVehicle> Vehicle;  // the board's tile of the contract's vehicle, if any
    // What the caller's document will post to the customer once saved and has
    // not posted (the check-in's extras): the balance shown counts it.
    Currency PendingCharge;
    Tx11dbEdit* xContract_id = nullptr;
    Tx11dbText* xDeletedStatus = nullptr;
    // A collect voucher opened again (the contract's Payment opens its first one): what it is, the
    // amount it holds, and the way to a new receipt of the contract instead. Null for a new voucher.
    QLabel* ReceiptNotice = nullptr;
    // The dialog's caption at its top ("Credits advise", "Debits advise", "  Adjustment").
    Tx11Label* VoucherTitle = nullptr;
    QPushButton* btnNewPayment = nullptr;

private:
    TLay receiptNoticeRow();
    void calcFields();

    std::unique_ptr<TSynchHolder> m_lock;
    // Names and balance of the customer, read once per opening.
    int m_calcCust = -1;
    QString m_nameA, m_nameE, m_balance;
};

// A group collect (GrVoucher_Collect.cpp): one collect voucher per due
// contract, under a group voucher of its own.
class TVoucherWindow::TGroupSubject final : public TSubjectStrategy {
public:
    TGroupSubject(TVoucherWindow& Window, int CustID) : TSubjectStrategy(Window), CustID(CustID) {}

    // Its due contracts, and the shares of a payment over them, in list order.
    void LoadDueContracts();
    QList<Currency> Shares(Currency Payment) const;

    void AddFields() override;
    void AddMessages() override;
    void WireForm() override;
    void TakeLocks(const TOpening& Opening) override;
    void ReleaseLocks() override;
    std::vector<TLay> TopCells(std::vector<TLay>& Heading) override;
    void Opening() override;
    void Activated() override;
    void OpenRow() override;
    std::optional<Currency> ProposedDues() const override { return TotalDues; }
    void FillNumber() override;
    void FillNew() override;
    void MethodChanged() override;
    QString IdField() const override { return QStringLiteral("GrVoucher_id"); }
    void RefuseAmount(Field& Amount) override;
    void Save() override;

    const int CustID;
    QList<TDueContract> DueContracts;  // oldest first
    QList<int> VehiclesToRefresh;      // of the due contracts not checked in
    Currency TotalDues;
    Tx11Edit* xCustName = nullptr;
    Tx11Edit* xTotalDues = nullptr;

private:
    void lockDueContracts();
    void showCustName();
    void showGroupHeading();
    void children(TAtomicBatch& Batch, const QString& Group);

    std::unique_ptr<TSynchArrHolder> m_locks;
};
