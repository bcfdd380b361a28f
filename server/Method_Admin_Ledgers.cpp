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
#include "Method_Admin_Ledgers_Rebuild.h"
#include "Method_Admin_Money.h"
#include "RpcErrors.h"
#include "Server_Presenter.h"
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
// Hijri-dated document sorts among the other documents of its month. Inside
// the caller's statement or transaction: it opens none of its own.
void PostRows(SqliteConnection& db, std::optional<int> cust, int date, Currency debits, Currency credits)
{
    const QString table = cust ? QStringLiteral("Cust_ledger") : QStringLiteral("Cash_ledger");
    const QString custCond = cust ? QStringLiteral("Cust_id = ? AND ") : QString();
    QVariantList key;
    if (cust)
        key << *cust;
    const int period = Postings::LedgerMonth(date);
    if (period == 0)
        throw EConvertError(QStringLiteral("%1 is not a valid date").arg(date));
    const int year = period / 100;
    const int month = period % 100;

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
}

// The same in a transaction of its own (a savepoint inside a caller's).
void Post(SqliteConnection& db, std::optional<int> cust, int date, Currency debits, Currency credits)
{
    SqliteTransaction tx(db);
    PostRows(db, cust, date, debits, credits);
    tx.commit();
}

QString TodayText(TMethodAdmin& self)
{
    return IntDateToStr(DateToInt(self.Context().Clock.now().date()));
}

// The steps of an earlier workstation's save: a step of a batch only, as
// they always were.
void RequireBatch(TMethodAdmin& self, const QString& method)
{
    if (!self.Conn().Db().inTransaction())
        throw ERpcError(QStringLiteral("%1 is a step of a save's atomic batch only").arg(method));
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

void PostIntoLedger(SqliteConnection& Db, std::optional<int> CustId, int Date, Currency Debits, Currency Credits)
{
    Method_Admin_LedgersImpl::PostRows(Db, CustId, Date, Debits, Credits);
    // A rebuild of the ledger under way counts it in (Method_Admin_Ledgers_Rebuild.h).
    Ledgers_Rebuild::NotePosting(Db, CustId, Postings::LedgerMonth(Date), Debits, Credits);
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

QString UnfiledText(const QString& method, const QStringList& unfiled)
{
    if (unfiled.isEmpty())
        return {};
    const QString text = QStringLiteral("%1: not posted, their dates name no day: %2")
                             .arg(method, unfiled.join(QStringLiteral(", ")));
    AppendLogLine(text);
    return text;
}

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
    return UnfiledText(QStringLiteral("RecalcCustLedger"), unfiled);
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
    return UnfiledText(QStringLiteral("RecalcCashLedger"), unfiled);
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

// A rebuild works in short steps that give way to saves, from the call's own
// thread (Method_Admin_Ledgers_Rebuild.h).
void TMethodAdmin::RecalcCustLedger()
{
    try {
        ErrorMsg = Ledgers_Rebuild::Run(Session, Ledgers_Rebuild::TLedger::Customers);
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        ErrorMsg = e.message();
        throw;
    }
}

void TMethodAdmin::RecalcCashLedger()
{
    try {
        ErrorMsg = Ledgers_Rebuild::Run(Session, Ledgers_Rebuild::TLedger::Cash);
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        ErrorMsg = e.message();
        throw;
    }
}

// What a save of a document posts, the server posts as the statement that
// writes the document runs (Document_Ledgers). A workstation of an earlier
// version still sends these steps around its rows: they answer as they did,
// and post nothing more.
void TMethodAdmin::HoldContractPostings(int ContractId)
{
    Q_UNUSED(ContractId);
    Method_Admin_LedgersImpl::RequireBatch(*this, QStringLiteral("HoldContractPostings"));
}

bool TMethodAdmin::PostContractChange(int ContractId)
{
    Q_UNUSED(ContractId);
    Method_Admin_LedgersImpl::RequireBatch(*this, QStringLiteral("PostContractChange"));
    return true;
}

void TMethodAdmin::HoldVoucherPostings(int Voucher_type, int Voucher_id)
{
    Q_UNUSED(Voucher_type);
    Q_UNUSED(Voucher_id);
    Method_Admin_LedgersImpl::RequireBatch(*this, QStringLiteral("HoldVoucherPostings"));
}

bool TMethodAdmin::PostVoucherChange(int Voucher_type, int Voucher_id)
{
    Q_UNUSED(Voucher_type);
    Q_UNUSED(Voucher_id);
    Method_Admin_LedgersImpl::RequireBatch(*this, QStringLiteral("PostVoucherChange"));
    return true;
}

bool TMethodAdmin::PostVoucherCashChange(int Voucher_type, int Voucher_id)
{
    Q_UNUSED(Voucher_type);
    Q_UNUSED(Voucher_id);
    Method_Admin_LedgersImpl::RequireBatch(*this, QStringLiteral("PostVoucherCashChange"));
    return true;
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
    // The rebuilds run on a thread of their own and hand their steps to the
    // writer: no call's state is set on the writer's connection from there
    // (the rebuild checks the caller's right on the writer).
    RegisterServerMethod(d, QStringLiteral("TMethodAdmin.RecalcCustLedger"), [](RpcSession& session, const RpcValues& a) {
        a.expectCount(0);
        ServerSession(session).MethodAdmin().RecalcCustLedger();
        return RpcResult();
    });
    RegisterServerMethod(d, QStringLiteral("TMethodAdmin.RecalcCashLedger"), [](RpcSession& session, const RpcValues& a) {
        a.expectCount(0);
        ServerSession(session).MethodAdmin().RecalcCashLedger();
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
