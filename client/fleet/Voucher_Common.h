#pragma once
// What the money windows share (customer vouchers, group collect, cash
// deposit and draw, cash book): the ledger postings of one save and their
// taking back, writing a voucher row with its outcome, the typed values kept
// across a failed save, whole amounts, and the prints reached by name.
//
// A save of a voucher is whole: the cash box is checked first
// (ValidateCashLedger, whose refusal reaches the user with the server's
// text), then the row is written, then the ledgers are posted. The row, the
// customer ledger and the cash ledger are separate server calls, so a step
// that fails undoes the steps before it:
//
//   TLedgerPostings p;
//   p.AddCust(custId, oldDate, Currency(), -oldCredits);   // take back the saved amount
//   p.AddCash(oldDate, -oldCredits, Currency());
//   p.AddCust(custId, date, Currency(), credits);          // post the new one
//   p.AddCash(date, credits, Currency());
//   QString failure;
//   if (!p.Post(failure)) { /* every posting made was taken back; restore the row */ ShowError(failure); }
//
// Main thread only; every call goes through the current server link.

#include "Currency.h"
#include "T11_Controls_HotKeys.h"
#include "T11_dbControls_Buttons.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <vector>

class ClientDataSet;
class DataSource;
class Field;
class QHBoxLayout;
class QLineEdit;
class QTime;
class QWidget;
class Tx11Label;
class Tx11dbEditButton;

namespace Voucher_Common {

// Whole units, an exact half to the even neighbour (1234.5 -> 1234, 1235.5 -> 1236).
Currency RoundToWhole(Currency Amount);


// Writes the data set's pending changes to the server (no error tolerated),
// then requeries the provider. True when the server wrote them; otherwise
// "Error: " + the server's text is shown, the changes are given up and the
// answer is False.
bool ApplyRow(ClientDataSet& DataSet, const QString& ProviderName);

// The values of the named fields of the current record (to be put back after
// a failed save), and putting them back (the data set in edit or insert state).
QVariantMap FieldValues(ClientDataSet& DataSet, const QStringList& Names);
void SetFieldValues(ClientDataSet& DataSet, const QVariantMap& Values);

// Runs the report entry of that name with the voucher's number
// (RunFleetEntry "PrintRep441" … "PrintRep446"); a report not built yet says so.
void PrintVoucher(const QString& ReportName, int VoucherID);

// An amount as the windows write it into SQL ("1250.5", "-3").
QString SqlAmount(Currency Amount);
// An SQL text literal, or Null for a null value.
QString SqlText(const QVariant& Value);
// An integer, or Null.
QString SqlInt(const QVariant& Value);

// The texts of a failed save: which ledger refused (with the server's text)
// and whether what was posted before it was taken back; what a failed taking
// back left on the ledgers.
QString PostingFailedText(bool CustomerLedger, const QString& ServerText, bool TakenBack);
QString TakeBackFailedText(const QString& Done);

// The key of a row of Vouchers (" Where (Voucher_type=…) And (Voucher_id=…)"),
// and the words added when a failed save could not put its row back.
QString VoucherWhere(int VoucherType, int VoucherID);
QString RowNotRestoredText();

// ---- The dialogs' controls -------------------------------------------------

// A caption beside a box (transparent).
Tx11Label* Caption(QWidget* Parent, const QString& CaptionA, const QString& CaptionE);
// A text-only button of a dialog's bottom bar, bound to Ds, added to Bar.
Tx11dbSpeedButton* BarButton(QWidget* Parent, QHBoxLayout* Bar, DataSource* Ds, const char* CaptionA,
                             const char* CaptionE, TxActionType Action, TShortCut Key, int MinWidth = 80);
// A date box of Ds with its calendar button (also Ctrl+D), which calls OnClick.
Tx11dbEditButton* NewDateEdit(QWidget* Parent, DataSource* Ds, const QString& FieldName,
                              const std::function<void(Tx11dbEditButton*)>& OnClick);
// The calendar on the field's date (today when it holds none); the picked day
// goes into the field, the data set put in edit mode first.
void PickDate(ClientDataSet& DataSet, Field* DateField);
// The time picker's time into Voucher_time, the data set put in edit mode first.
void SetVoucherTime(ClientDataSet& DataSet, const QTime& Time);

// The cheque and card boxes of a pay method: 1 cheque (number, maturity date,
// bank), 2 credit card (number, date, card type), any other none of them.
struct TPayControls {
    Tx11Label* lblCheckId = nullptr;
    Tx11Label* lblCheckDate = nullptr;
    Tx11Label* lblCheckBank = nullptr;
    QWidget* CheckId = nullptr;
    QWidget* CheckDate = nullptr;
    QWidget* CheckBank = nullptr;
    QWidget* CardType = nullptr;  // may be absent
};
void ShowPayMethod(int Method, const TPayControls& Controls);

} // namespace Voucher_Common

// The ledger postings of one save, posted in order; one that fails takes the
// ones before it back.
class TLedgerPostings {
public:
    struct Posting {
        bool Customer = false;  // customer ledger, else cash ledger
        int CustId = 0;
        int Date = 0;
        Currency Debits;
        Currency Credits;
    };

    void AddCust(int CustId, int Date, Currency Debits, Currency Credits);
    void AddCash(int Date, Currency Debits, Currency Credits);
    bool IsEmpty() const { return m_list.empty(); }
    const std::vector<Posting>& List() const { return m_list; }

    // Posts every entry in order. When one answers False or fails, the entries
    // posted before it are taken back (their negation, in reverse order) and
    // the answer is False with Failure saying what failed (and, when a taking
    // back failed too, what is left on the ledgers).
    bool Post(QString& Failure);
    // Takes back every entry Post made (a later step of the save failed);
    // False with Failure naming what could not be taken back.
    bool TakeBack(QString& Failure);

private:
    static bool PostOne(const Posting& P, bool Negate, QString& ServerText);
    static QString Describe(const Posting& P);

    std::vector<Posting> m_list;
    int m_posted = 0;
};
