// TMethodAdmin: the monthly ledgers. Cust_ledger holds one row per customer
// and month, Cash_ledger one row per month for the cash box; each row carries
// the balance brought forward (Start_), the month's movements (Trans_) and the
// balance carried forward (End_), each as a debit and a credit of which at
// most one is non-zero. A posting adds to its month's movements and shifts the
// balances of every later month by the same amount, so the ledger stays
// correct whatever order the postings arrive in; the customer's Customers row
// then takes the end balance of the customer's latest month.
//
// A posting is one transaction: the workstation treats False as "nothing
// happened" and aborts its own save, so a half-shifted ledger must never stay
// behind. Amounts are added as Currency in C++, never as doubles in SQL.

#include "Method_Admin.h"

#include "Common_Types_Shared.h"
#include "Cust_Ledger_Sources.h"
#include "Document_Postings.h"
#include "Errors.h"
#include "Method_Admin_Money.h"
#include "RpcErrors.h"
#include "Server_Session.h"
#include "SqliteTransaction.h"
#include "T11_AdoDB.h"
#include "T11_Dates.h"
#include "T11_Messages.h"

#include <functional>
#include <optional>

namespace Method_Admin_LedgersImpl {

QVariant Amount(Currency value)
{
    return QVariant::fromValue(value);
}

// One posting into a ledger; without a customer it is the cash ledger. The
// month is the one the posting's day falls in by the Gregorian calendar, so a
// Hijri-dated document sorts among the other documents of its month.
void Post(SqliteConnection& db, std::optional<int> cust, int date, Currency debits, Currency credits)
{
    const QString table = cust ? QStringLiteral("Cust_ledger") : QStringLiteral("Cash_ledger");
    const QString custCond = cust ? QStringLiteral("Cust_id = ? AND ") : QString();
    QVariantList key;
    if (cust)
        key << *cust;
    const int period = Postings::LedgerMonth(date);
    const int year = period / 100;
    const int month = period % 100;

    SqliteTransaction tx(db);

    // The month before the posting's (its end balance is brought forward), the
    // posting's own month and every later one; the arithmetic is the ledgers'
    // own (Postings::PostIntoMonths).
    std::vector<Postings::TLedgerRow> rows;
    const auto read = [&](const QString& which, const QVariantList& values) {
        const SqlResult found = db.query(
            QStringLiteral("SELECT Year_id, Month_id, Start_debits, Start_credits, Trans_debits, Trans_credits, "
                           "End_debits, End_credits FROM %1 WHERE %2Year_id * 100 + Month_id %3")
                .arg(table, custCond, which),
            key + values);
        using Row = Postings::TLedgerRow;
        static constexpr Currency Row::*amounts[] = {&Row::Start_debits, &Row::Start_credits, &Row::Trans_debits,
                                                    &Row::Trans_credits, &Row::End_debits,   &Row::End_credits};
        for (const QVariantList& row : found.rows) {
            Row r;
            r.CustId = cust.value_or(0);
            r.Year = row[0].toInt();
            r.Month = row[1].toInt();
            for (int i = 0; i < 6; ++i)
                r.*amounts[i] = Method_Admin_Money::MoneyOf(row[2 + i]);
            rows.push_back(r);
        }
    };
    read(QStringLiteral("< ? ORDER BY Year_id DESC, Month_id DESC LIMIT 1"), {period});
    const size_t first = rows.size();
    read(QStringLiteral(">= ? ORDER BY Year_id, Month_id"), {period});
    const bool isNew = rows.size() == first || rows[first].Year * 100 + rows[first].Month != period;
    const size_t at = Postings::PostIntoMonths(rows, cust.value_or(0), period, Postings::TMovement{debits, credits});

    // The month's row: an existing one keeps its brought-forward balance.
    const Postings::TLedgerRow& r = rows[at];
    if (isNew) {
        db.execute(QStringLiteral("INSERT INTO %1 (%2Year_id, Month_id, Start_debits, Start_credits, Trans_debits, "
                                  "Trans_credits, End_debits, End_credits) VALUES (%3?, ?, ?, ?, ?, ?, ?, ?)")
                       .arg(table, cust ? QStringLiteral("Cust_id, ") : QString(), cust ? QStringLiteral("?, ") : QString()),
                   key + QVariantList{year, month, Amount(r.Start_debits), Amount(r.Start_credits), Amount(r.Trans_debits),
                                      Amount(r.Trans_credits), Amount(r.End_debits), Amount(r.End_credits)});
    } else {
        db.execute(QStringLiteral("UPDATE %1 SET Trans_debits = ?, Trans_credits = ?, End_debits = ?, End_credits = ? "
                                  "WHERE %2Year_id = ? AND Month_id = ?")
                       .arg(table, custCond),
                   QVariantList{Amount(r.Trans_debits), Amount(r.Trans_credits), Amount(r.End_debits), Amount(r.End_credits)}
                       + key + QVariantList{year, month});
    }

    // Every later month: both balances moved by the posting; its movements stay.
    for (size_t i = at + 1; i < rows.size(); ++i) {
        const Postings::TLedgerRow& l = rows[i];
        db.execute(QStringLiteral("UPDATE %1 SET Start_debits = ?, Start_credits = ?, End_debits = ?, End_credits = ? "
                                  "WHERE %2Year_id = ? AND Month_id = ?")
                       .arg(table, custCond),
                   QVariantList{Amount(l.Start_debits), Amount(l.Start_credits), Amount(l.End_debits), Amount(l.End_credits)}
                       + key + QVariantList{l.Year, l.Month});
    }

    // The customer's balance is the end balance of the customer's latest month.
    if (cust) {
        db.execute(QStringLiteral("UPDATE Customers SET Debits = L.End_debits, Credits = L.End_credits "
                                  "FROM (SELECT End_debits, End_credits FROM Cust_ledger WHERE Cust_id = ? "
                                  "ORDER BY Year_id DESC, Month_id DESC LIMIT 1) AS L "
                                  "WHERE Customers.Item_id = ?"),
                   {*cust, *cust});
    }
    tx.commit();
}

QString TodayText(TMethodAdmin& self)
{
    return IntDateToStr(DateToInt(self.Context().Clock.now().date()));
}

// The key of a document's hold.
QString ContractKey(int ContractId)
{
    return QStringLiteral("Contract %1").arg(ContractId);
}
QString VoucherKey(int Voucher_type, int Voucher_id)
{
    return QStringLiteral("Voucher %1/%2").arg(Voucher_type).arg(Voucher_id);
}

// A hold and its post are steps of one save: its batch is one transaction,
// so no other session's write comes between them.
void RequireBatch(TMethodAdmin& self, const QString& method)
{
    if (!self.Conn().Db().inTransaction())
        throw ERpcError(QStringLiteral("%1 is a step of a save's atomic batch only").arg(method));
}

// Where a document's row is: its table and the condition on its key.
struct TRowOf {
    QString table;
    QString where;
    QVariantList key;
};
TRowOf ContractRow(int ContractId)
{
    return {QStringLiteral("Contracts_a"), QStringLiteral("Contract_id = ?"), {ContractId}};
}
TRowOf VoucherRow(int Voucher_type, int Voucher_id)
{
    return {QStringLiteral("Vouchers"), QStringLiteral("Voucher_type = ? AND Voucher_id = ?"), {Voucher_type, Voucher_id}};
}

qint64 RowIdOf(SqliteConnection& db, const TRowOf& row)
{
    const SqlResult r = db.query(QStringLiteral("SELECT rowid FROM %1 WHERE %2 ORDER BY rowid LIMIT 1").arg(row.table, row.where),
                                 row.key);
    return r.rows.isEmpty() ? 0 : r.rows[0][0].toLongLong();
}

// What a document posted when it was stored: a posting whose day names no
// month was never posted (the ledgers refuse it), so there is nothing of it
// to take back.
Postings::TPostingList Filed(const Postings::TPostingList& postings)
{
    Postings::TPostingList out;
    for (const Postings::TPosting& p : postings)
        if (Postings::LedgerMonth(p.Date) != 0)
            out.push_back(p);
    return out;
}

void Hold(TMethodAdmin& self, const QString& method, const QString& key, const TRowOf& row,
          std::function<Postings::TPostingList()> read, bool cash)
{
    RequireBatch(self, method);
    // Two holds of one document would post its change twice, or take back
    // what a write between them did.
    if (self.HeldPostings.count(key))
        throw ERpcError(QStringLiteral("%1: %2 is already held in this save").arg(method, key));
    SqliteConnection& db = self.Conn().Db();
    TMethodAdmin::THeldDocument held;
    held.Postings = Filed(read());
    held.Read = std::move(read);
    held.CashToPost = cash;
    held.RowId = RowIdOf(db, row);
    held.LastRowId = db.query(QStringLiteral("SELECT ifnull(max(rowid), 0) FROM %1").arg(row.table)).rows[0][0].toLongLong();
    self.HeldPostings[key] = std::move(held);
}

// The hold of a post: it must be there, its ledger's change not posted yet,
// and the document it names the one that was held: a held row that took
// another number, or another stored row that took the held number, would post
// one document's change under another's.
TMethodAdmin::THeldDocument& Held(TMethodAdmin& self, const QString& method, const QString& key, const TRowOf& row,
                                  bool cash)
{
    RequireBatch(self, method);
    const auto it = self.HeldPostings.find(key);
    if (it == self.HeldPostings.end())
        throw ERpcError(QStringLiteral("%1: what %2 posted was not held earlier in this save").arg(method, key));
    TMethodAdmin::THeldDocument& held = it->second;
    if (!(cash ? held.CashToPost : held.CustomerToPost))
        throw ERpcError(QStringLiteral("%1: the change of %2 was already posted in this save").arg(method, key));
    SqliteConnection& db = self.Conn().Db();
    if (held.RowId != 0) {
        const SqlResult was = db.query(QStringLiteral("SELECT 1 FROM %1 WHERE rowid = ? AND %2").arg(row.table, row.where),
                                       QVariantList{held.RowId} + row.key);
        const SqlResult gone = db.query(QStringLiteral("SELECT 1 FROM %1 WHERE rowid = ?").arg(row.table), {held.RowId});
        if (was.rows.isEmpty() && !gone.rows.isEmpty())
            throw ERpcError(QStringLiteral("%1: %2 took another number after it was held; a document's number "
                                           "is not changed in the save that posts it")
                                .arg(method, key));
    }
    const qint64 now = RowIdOf(db, row);
    if (now != 0 && now != held.RowId && now <= held.LastRowId)
        throw ERpcError(QStringLiteral("%1: another stored document took the number of %2 after it was held")
                            .arg(method, key));
    (cash ? held.CashToPost : held.CustomerToPost) = false;
    return held;
}

// Posts the difference on one ledger between what the held document posted
// and what it posts now; False (with ErrorMsg) when a posting fails.
bool PostDifference(TMethodAdmin& self, TMethodAdmin::THeldDocument& held, Postings::TLedger ledger)
{
    const bool customer = ledger == Postings::TLedger::Customer;
    const Postings::TPostingList now = held.Read();
    (customer ? held.PostedCustomer : held.PostedCash) = now;
    for (const Postings::TPosting& p : Postings::Difference(held.Postings, now)) {
        if (p.Ledger != ledger)
            continue;
        if (!Method_Admin_Money::RunPosting(self, customer ? QStringLiteral("UpdateCustLedger: ") : QStringLiteral("UpdateCashLedger: "), [&] {
                if (customer)
                    Method_Admin_Money::PostCustLedger(self, p.CustId, p.Date, p.Debits, p.Credits);
                else
                    Method_Admin_Money::PostCashLedger(self, p.Date, p.Debits, p.Credits);
            }))
            return false;
    }
    return true;
}

// A source's failure, with the text the caller and the log get.
[[noreturn]] void RecalcFailed(TMethodAdmin& self, const QString& method, const QString& message)
{
    self.ErrorMsg = method + QStringLiteral(": the ledger was left as it was: ") + message;
    throw EDatabaseError(self.ErrorMsg);
}

} // namespace Method_Admin_LedgersImpl

namespace Method_Admin_Money {

bool RunPosting(TMethodAdmin& self, const QString& prefix, const std::function<void()>& posting)
{
    QString message;
    try {
        posting();
        return true;
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        message = e.message();
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    }
    self.ErrorMsg = prefix + message;
    ShowError(self.ErrorMsg);
    return false;
}

void PostCustLedger(TMethodAdmin& self, int CustId, int Trans_date, Currency Debits, Currency Credits)
{
    AppendLogLine(QStringLiteral("DoUpdateCustLedger (%1, %2, %3, %4):%5")
                      .arg(QString::number(CustId), IntDateToStr(Trans_date), Debits.toString(), Credits.toString(),
                           Method_Admin_LedgersImpl::TodayText(self)));
    CheckPostingDate(QStringLiteral("UpdateCustLedger"), Trans_date);
    Method_Admin_LedgersImpl::Post(self.Conn().Db(), CustId, Trans_date, Debits, Credits);
}

void PostCashLedger(TMethodAdmin& self, int Trans_date, Currency Debits, Currency Credits)
{
    AppendLogLine(QStringLiteral("DoUpdateCashLedger (%1, %2, %3):%4")
                      .arg(IntDateToStr(Trans_date), Debits.toString(), Credits.toString(),
                           Method_Admin_LedgersImpl::TodayText(self)));
    CheckPostingDate(QStringLiteral("UpdateCashLedger"), Trans_date);
    Method_Admin_LedgersImpl::Post(self.Conn().Db(), std::nullopt, Trans_date, Debits, Credits);
}

namespace {

QString LeftOut(const QString& method, const QStringList& unfiled)
{
    if (unfiled.isEmpty())
        return {};
    const QString text = QStringLiteral("%1: not posted, their dates name no day: %2")
                             .arg(method, unfiled.join(QStringLiteral(", ")));
    AppendLogLine(text);
    return text;
}

} // namespace

QString RebuildCustLedger(SqliteConnection& db)
{
    SqliteTransaction tx(db);
    // Every document is read before the ledger is touched: a source that
    // cannot be read keeps the ledger as it was.
    QStringList unfiled;
    const Postings::TMonths months = Cust_Ledger_Sources::CustomerMonths(db, &unfiled);
    db.execute(QStringLiteral("DELETE FROM Cust_ledger"));
    db.execute(QStringLiteral("UPDATE Customers SET Credits = 0, Debits = 0"));
    // One posting per customer and month, the months in order: no later month
    // to shift, and each month's movements are the sums its documents posted.
    // A month whose documents post nothing gets no row.
    for (const auto& [key, m] : months)
        if (!m.Debits.isZero() || !m.Credits.isZero())
            Method_Admin_LedgersImpl::Post(db, key.first, key.second * 100 + 1, m.Debits, m.Credits);
    tx.commit();
    AppendLogLine(QStringLiteral("RecalcCustLedger: %1 customer months posted").arg(months.size()));
    return LeftOut(QStringLiteral("RecalcCustLedger"), unfiled);
}

QString RebuildCashLedger(SqliteConnection& db)
{
    SqliteTransaction tx(db);
    QStringList unfiled;
    const Postings::TMonths months = Cust_Ledger_Sources::CashMonths(db, &unfiled);
    db.execute(QStringLiteral("DELETE FROM Cash_ledger"));
    for (const auto& [key, m] : months)
        if (!m.Debits.isZero() || !m.Credits.isZero())
            Method_Admin_LedgersImpl::Post(db, std::nullopt, key.second * 100 + 1, m.Debits, m.Credits);
    tx.commit();
    AppendLogLine(QStringLiteral("RecalcCashLedger: %1 months posted").arg(months.size()));
    return LeftOut(QStringLiteral("RecalcCashLedger"), unfiled);
}

int CustomerNumber(Currency Cust_id)
{
    const int64_t raw = Cust_id.raw();
    if (raw % Currency::Scale != 0 || raw / Currency::Scale < -32768 || raw / Currency::Scale > 32767)
        throw EConvertError(QStringLiteral("Customer number %1 is not a whole number of a customer").arg(Cust_id.toString()));
    return int(raw / Currency::Scale);
}

void CheckPostingDate(const QString& method, int Trans_date)
{
    if (!IsValidIntDate(Trans_date))
        throw EConvertError(QStringLiteral("%1: %2 is not a valid date").arg(method).arg(Trans_date));
}

Currency MoneyOf(const QVariant& value)
{
    if (value.isNull())
        return Currency();
    if (value.metaType().id() == QMetaType::LongLong || value.metaType().id() == QMetaType::Int)
        return Currency::fromUnits(value.toLongLong());
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("\"%1\" is not an amount").arg(value.toString()));
    return Currency::fromDouble(d);
}

Currency RawSumOf(const QVariant& value)
{
    return value.isNull() ? Currency() : Currency::fromRaw(value.toLongLong());
}

QString RawSum(const QString& column)
{
    return QStringLiteral("Sum(CAST(round(%1 * 10000) AS INTEGER))").arg(column);
}

} // namespace Method_Admin_Money

bool TMethodAdmin::UpdateCustLedger(Currency Cust_id, int Trans_date, Currency Debits, Currency Credits)
{
    const int cust = Method_Admin_Money::CustomerNumber(Cust_id);
    Method_Admin_Money::CheckPostingDate(QStringLiteral("UpdateCustLedger"), Trans_date);
    return Method_Admin_Money::RunPosting(*this, QStringLiteral("UpdateCustLedger: "), [&] {
        Method_Admin_Money::PostCustLedger(*this, cust, Trans_date, Debits, Credits);
    });
}

bool TMethodAdmin::UpdateCashLedger(int Trans_date, Currency Debits, Currency Credits)
{
    Method_Admin_Money::CheckPostingDate(QStringLiteral("UpdateCashLedger"), Trans_date);
    return Method_Admin_Money::RunPosting(*this, QStringLiteral("UpdateCashLedger: "), [&] {
        Method_Admin_Money::PostCashLedger(*this, Trans_date, Debits, Credits);
    });
}

void TMethodAdmin::RecalcCustLedger()
{
    try {
        ErrorMsg = Method_Admin_Money::RebuildCustLedger(Conn().Db());
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        Method_Admin_LedgersImpl::RecalcFailed(*this, QStringLiteral("RecalcCustLedger"), e.message());
    }
}

void TMethodAdmin::RecalcCashLedger()
{
    try {
        ErrorMsg = Method_Admin_Money::RebuildCashLedger(Conn().Db());
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        Method_Admin_LedgersImpl::RecalcFailed(*this, QStringLiteral("RecalcCashLedger"), e.message());
    }
}

void TMethodAdmin::HoldContractPostings(int ContractId)
{
    using namespace Method_Admin_LedgersImpl;
    const QString method = QStringLiteral("HoldContractPostings");
    RequireBatch(*this, method);
    SqliteConnection& db = Conn().Db();
    Hold(*this, method, ContractKey(ContractId), ContractRow(ContractId),
         [&db, ContractId] { return Postings::ContractPostings(Cust_Ledger_Sources::ReadContract(db, ContractId)); }, false);
}

bool TMethodAdmin::PostContractChange(int ContractId)
{
    using namespace Method_Admin_LedgersImpl;
    THeldDocument& held = Held(*this, QStringLiteral("PostContractChange"), ContractKey(ContractId),
                               ContractRow(ContractId), false);
    return PostDifference(*this, held, Postings::TLedger::Customer);
}

void TMethodAdmin::HoldVoucherPostings(int Voucher_type, int Voucher_id)
{
    using namespace Method_Admin_LedgersImpl;
    const QString method = QStringLiteral("HoldVoucherPostings");
    RequireBatch(*this, method);
    SqliteConnection& db = Conn().Db();
    Hold(*this, method, VoucherKey(Voucher_type, Voucher_id), VoucherRow(Voucher_type, Voucher_id),
         [&db, Voucher_type, Voucher_id] {
             return Postings::VoucherPostings(Cust_Ledger_Sources::ReadVoucher(db, Voucher_type, Voucher_id));
         },
         true);
}

bool TMethodAdmin::PostVoucherChange(int Voucher_type, int Voucher_id)
{
    using namespace Method_Admin_LedgersImpl;
    THeldDocument& held = Held(*this, QStringLiteral("PostVoucherChange"), VoucherKey(Voucher_type, Voucher_id),
                               VoucherRow(Voucher_type, Voucher_id), false);
    return PostDifference(*this, held, Postings::TLedger::Customer);
}

bool TMethodAdmin::PostVoucherCashChange(int Voucher_type, int Voucher_id)
{
    using namespace Method_Admin_LedgersImpl;
    THeldDocument& held = Held(*this, QStringLiteral("PostVoucherCashChange"), VoucherKey(Voucher_type, Voucher_id),
                               VoucherRow(Voucher_type, Voucher_id), true);
    return PostDifference(*this, held, Postings::TLedger::Cash);
}

bool Method_Admin_Money::HoldsVoucher(const TMethodAdmin& self, int Voucher_type, int Voucher_id)
{
    return self.HeldPostings.count(Method_Admin_LedgersImpl::VoucherKey(Voucher_type, Voucher_id)) != 0;
}

bool Method_Admin_Money::HoldsContract(const TMethodAdmin& self, int ContractId)
{
    return self.HeldPostings.count(Method_Admin_LedgersImpl::ContractKey(ContractId)) != 0;
}

QString Method_Admin_Money::UnpostedHolds(const TMethodAdmin& self)
{
    QStringList open;
    for (const auto& [key, held] : self.HeldPostings) {
        if (held.CustomerToPost)
            open << QStringLiteral("%1 on the customers' ledger").arg(key);
        if (held.CashToPost)
            open << QStringLiteral("%1 on the cash ledger").arg(key);
    }
    if (!open.isEmpty())
        return QStringLiteral("The save held what a document posts and did not post its change (%1); nothing of it was "
                              "written")
            .arg(open.join(QStringLiteral(", ")));
    // A write after a post (or between a voucher's two posts) would leave
    // its change out of the ledger posted before it.
    QStringList changed;
    for (const auto& [key, held] : self.HeldPostings) {
        const Postings::TPostingList now = held.Read();
        const auto differs = [&now](const Postings::TPostingList& posted, Postings::TLedger ledger) {
            for (const Postings::TPosting& p : Postings::Difference(posted, now))
                if (p.Ledger == ledger)
                    return true;
            return false;
        };
        // (A contract posts nothing on the cash ledger, before or after.)
        if (differs(held.PostedCustomer, Postings::TLedger::Customer) || differs(held.PostedCash, Postings::TLedger::Cash))
            changed << key;
    }
    if (changed.isEmpty())
        return {};
    return QStringLiteral("The save changed what %1 posts after its change was posted; nothing of it was written")
        .arg(changed.join(QStringLiteral(", ")));
}

void RegisterMethodAdminLedgers(RpcDispatcher& d)
{
    RegisterMethodAdmin(d, QStringLiteral("UpdateCustLedger"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(4);
        return RpcResult(self.UpdateCustLedger(a.at(0).toCurrency(), a.at(1).toInt(), a.at(2).toCurrency(),
                                               a.at(3).toCurrency()));
    });
    RegisterMethodAdmin(d, QStringLiteral("UpdateCashLedger"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(3);
        return RpcResult(self.UpdateCashLedger(a.at(0).toInt(), a.at(1).toCurrency(), a.at(2).toCurrency()));
    });
    RegisterMethodAdmin(d, QStringLiteral("RecalcCustLedger"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(0);
        self.RecalcCustLedger();
        return RpcResult();
    });
    RegisterMethodAdmin(d, QStringLiteral("RecalcCashLedger"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(0);
        self.RecalcCashLedger();
        return RpcResult();
    });
    RegisterMethodAdmin(d, QStringLiteral("HoldContractPostings"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(1);
        self.HoldContractPostings(a.at(0).toInt());
        return RpcResult();
    });
    RegisterMethodAdmin(d, QStringLiteral("PostContractChange"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(1);
        return RpcResult(self.PostContractChange(a.at(0).toInt()));
    });
    RegisterMethodAdmin(d, QStringLiteral("HoldVoucherPostings"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(2);
        self.HoldVoucherPostings(a.at(0).toInt(), a.at(1).toInt());
        return RpcResult();
    });
    RegisterMethodAdmin(d, QStringLiteral("PostVoucherChange"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(2);
        return RpcResult(self.PostVoucherChange(a.at(0).toInt(), a.at(1).toInt()));
    });
    RegisterMethodAdmin(d, QStringLiteral("PostVoucherCashChange"), [](TMethodAdmin& self, const RpcValues& a) {
        a.expectCount(2);
        return RpcResult(self.PostVoucherCashChange(a.at(0).toInt(), a.at(1).toInt()));
    });
}
