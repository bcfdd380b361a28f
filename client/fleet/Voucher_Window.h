#pragma once
// The voucher window: one class for every window that writes a voucher — the
// customer's collect, outlay and adjustment of a contract, the group collect
// over a customer's due contracts, and the cash box's deposit and draw. What
// differs between them is said by their kind (TVoucherWindow::TKind): the
// voucher type it writes (whose title, labels, sides, box, rights screen and
// receipt come from library/core/Voucher_Types), the host (an MDI child or a
// modal dialog), when Print is offered, and what the voucher is for — the cash
// box alone, one contract, or a customer's due contracts. That subject is a
// small strategy the window asks wherever they differ (its rows, its fields,
// its locks, its opening, its defaults, its refusals, its save; see
// Voucher_Subjects.h); the window itself never asks which one it has.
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
class Tx11Edit;
class Tx11TimeEdit;
class Tx11dbEdit;
class Tx11dbEditButton;
class Tx11dbSpeedButton;

class TVoucherWindow {
public:
    // The voucher shown; after a save the number saved (a group collect's:
    // the group voucher's); -1 when a new voucher of a dialog was cancelled.
    int VoucherID;
    bool NewVoucher;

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
    // The customer's boxes: a contract's voucher's name and dues; its or a group collect's balance.
    Tx11dbEdit* xCustomerNameA = nullptr;
    Tx11dbEdit* xBill_dues = nullptr;
    Tx11Edit* xCustBalance = nullptr;

protected:
    // What the voucher is for; each is a strategy the window asks (Voucher_Subjects.h).
    enum class TSubject {
        CashBox,   // nothing but the user's cash box (deposit, draw): no lock
        Contract,  // one contract and its customer (collect, outlay, adjustment): the contract's lock
        Group,     // a customer's due contracts, one collect voucher each (group collect): every one's lock
    };
    enum class THost { MdiChild, Modal };
    // When Print is offered: never, always, or once the voucher is saved.
    enum class TPrint { None, Always, SavedRow };

    // A kind's row names what it sets; a text left "" is the voucher type's.
    struct TKind {
        int Type = 0;  // the voucher type it writes (Voucher_Types.h)
        TSubject Subject = TSubject::Contract;
        THost Host = THost::Modal;
        TPrint Print = TPrint::Always;
        bool RereadsRow = false;    // reads its row again on activation (and a contract's after a save)
        bool TimeEditable = false;  // the time picker writes Voucher_time
        const char* Name = "";      // its object name
        const char* TitleA = "";    // its title
        const char* TitleE = "";
        const char* Screen = "";    // the provider of its rows
        const char* AmountA = "";   // the amount's label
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

    class TSubjectStrategy;
    class TCashBoxSubject;
    class TContractSubject;
    class TGroupSubject;

    // Window is the host (this); the kind's lock, when refused, leaves with EAbort.
    TVoucherWindow(QWidget* Window, const TKind& Kind, const TOpening& Opening);
    virtual ~TVoucherWindow();
    TVoucherWindow(const TVoucherWindow&) = delete;
    TVoucherWindow& operator=(const TVoucherWindow&) = delete;

    // The host's end of the window: a dialog's done(), an MDI child closed.
    virtual void Finish(int Result) = 0;
    // The locks let go, once; a lost connection leaves nothing to release.
    void ReleaseLocks();
    TSubjectStrategy& Subject() const { return *m_subject; }

    Tx11Form* Fx = nullptr;

private:
    const TKind& Kind;
    const int VoucherType;

    const VoucherTypes::TVoucherType& type() const;
    bool takesMethods() const;
    // The provider of its rows and the screen of its rights.
    QString screenName() const;
    QString amountField() const;  // "Credits" / "Debits"

    // Construction.
    void makeParts();
    void addMessages();
    void wireDataSet();

    // The layout: the subject's rows around what every voucher has.
    void buildForm();
    std::vector<TLay> dateTimeLine();
    std::vector<TLay> amountCells();

    // The form's and the data set's events.
    void fxBeforeOpen(bool& Cancel);
    void formActivate();
    void newRecord();
    void methodChanged();
    void refuseAmounts();
    void beforePost();
    void afterPost();
    void saveVoucher();
    void restoreInput(const QVariantMap& Typed, bool Inserting);
    void afterCancel();
    void print();
    void dateButtonClick(Tx11dbEditButton* Sender);
    void timePickerChanged();
    // Puts the time picker on Voucher_time (nothing on an empty data set).
    void showTime();
    // The boxes of the pay method shown (when Pay_method changes and a record opens).
    void payMethodLayout();
    // The voucher's row read again, as its subject reads it.
    void openVoucher();
    // The row of a voucher of the window's type and number.
    void openVoucherRow();

    // Runs the opening's steps: false when one refused (EAbort, nothing said)
    // or failed (its message shown), and the window then stays shut.
    static bool opens(const std::function<void()>& Steps);
    // A read whose failure is said (with the window's name) but lets the
    // opening go on, on an empty data set.
    void readOrSay(const std::function<void()>& Read);

    QWidget* m_window;
    std::unique_ptr<TSubjectStrategy> m_subject;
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
