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

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <vector>

class ClientDataSet;
class QLineEdit;

namespace Voucher_Common {

// Whole units, an exact half to the even neighbour (1234.5 -> 1234, 1235.5 -> 1236).
Currency RoundToWhole(Currency Amount);

// The amount boxes take whole numbers: the "." key (and the keypad's) is swallowed.
void SwallowDecimalPoint(QLineEdit* Edit);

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
