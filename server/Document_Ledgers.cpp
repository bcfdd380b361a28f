#include "Document_Ledgers.h"

#include "Cust_Ledger_Sources.h"
#include "Document_Postings.h"
#include "Errors.h"
#include "Rule_Registry.h"
#include "Method_Admin_Money.h"
#include "SqlGuard.h"
#include "SqliteConnection.h"
#include "Guarded_Connection.h"
#include "T11_Routines.h"
#include "Table_Rights_Guard.h"
#include "Voucher_Types.h"

#include <QStringList>

#include <sqlite3.h>

#include <functional>
#include <optional>
#include <utility>

namespace Document_LedgersImpl {

using Postings::TPostingList;

// The last ledger that refused a posting on this thread (TakeRefusedPosting).
thread_local std::optional<Document_Ledgers::TRefusedPosting> RefusedPosting;

using RuleRegistry::TRowArgs;
using TRow = RuleRegistry::TRowArgs::TRow;

// A contract's number as the rebuild reads it: a whole number (NULL: none).
std::optional<int> ContractNumber(const QVariant& v)
{
    if (v.isNull())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || d != double(qint64(d)) || d < -2147483647.0 || d > 2147483647.0)
        throw EConvertError(QStringLiteral("Contract_id \"%1\" is not a contract's number: a contract's number is a whole "
                                           "number")
                                .arg(v.toString()));
    return int(d);
}

// The distinct contracts a row's change concerns, before and after.
std::vector<int> ContractsOf(const std::optional<int>& before, const std::optional<int>& after)
{
    std::vector<int> ids;
    if (before)
        ids.push_back(*before);
    if (after && after != before)
        ids.push_back(*after);
    return ids;
}

QString Bi(bool arabic, const QString& ar, const QString& en)
{
    return arabic ? ar : en;
}

TPostingList Filed(const TPostingList& list, bool filed)
{
    TPostingList out;
    for (const Postings::TPosting& p : list)
        if ((Postings::LedgerMonth(p.Date) != 0) == filed)
            out.push_back(p);
    return out;
}

// What posts the change of one document, inside the statement under way.
class TPosting {
public:
    explicit TPosting(TGuardedConnection& conn) : m_conn(conn), m_db(conn.Db()) {}

    bool Arabic() { return m_conn.RightsGuard().Arabic(); }

    // What the document posted before, read from its old row; one that cannot
    // be read was never posted by this rule (every posting reads it so): it
    // counts as nothing, and the log says so.
    TPostingList Before(const QString& what, const std::function<TPostingList()>& read)
    {
        try {
            return read();
        } catch (const EConvertError& e) {
            WriteLog(QStringLiteral("%1: what it posted before the change could not be read (%2); it is taken as never "
                                    "posted")
                         .arg(what, e.message()));
            return {};
        }
    }

    // Posts what the document posts now less what it posted before.
    void Post(const QString& what, const QString& whatArabic, const TPostingList& before, const TPostingList& after)
    {
        if (Postings::Difference(before, after).empty())
            return;
        const TPostingList unfiled = Filed(after, false);
        if (!unfiled.empty() && !Postings::Difference(Filed(before, false), unfiled).empty()) {
            const int day = unfiled.front().Date;
            if (m_conn.RightsGuard().Restricted())
                throw EDatabaseError(Bi(Arabic(), QStringLiteral("لا يمكن ترحيل %1 إلى الدفاتر: تاريخه %2 لا يدل على يوم.")
                                                      .arg(whatArabic)
                                                      .arg(day),
                                        QStringLiteral("%1 cannot be posted to the ledgers: its date %2 names no day.")
                                            .arg(what)
                                            .arg(day)));
            WriteLog(QStringLiteral("%1: not posted, its date %2 names no day").arg(what).arg(day));
        }
        for (const Postings::TPosting& p : Postings::Difference(Filed(before, true), Filed(after, true))) {
            const bool customer = p.Ledger == Postings::TLedger::Customer;
            try {
                Method_Admin_Money::PostIntoLedger(m_db, customer ? std::optional<int>(p.CustId) : std::nullopt, p.Date,
                                                   p.Debits, p.Credits);
            } catch (const Exception& e) {
                // The ledger's own refusal, and which ledger it was.
                RefusedPosting = Document_Ledgers::TRefusedPosting{
                    customer ? QStringLiteral("UpdateCustLedger") : QStringLiteral("UpdateCashLedger"), e.message()};
                throw EDatabaseError(Bi(Arabic(),
                                        (customer ? QStringLiteral("تعذر ترحيل %1 إلى حساب العميل: %2")
                                                  : QStringLiteral("تعذر ترحيل %1 إلى حساب الصندوق: %2"))
                                            .arg(whatArabic, e.message()),
                                        (customer ? QStringLiteral("The customers' ledger could not take the posting of %1: %2")
                                                  : QStringLiteral("The cash ledger could not take the posting of %1: %2"))
                                            .arg(what, e.message())));
            }
        }
    }

    // The refusal of a live voucher that names a contract it does not agree
    // with (Contract_id as stored; the contract's customer), or empty.
    QString Disagreement(const QVariantList& v, const QVariant& contract, const QVariant& contractCustomer)
    {
        const bool ar = Arabic();
        const QString voucher = QStringLiteral("%1/%2").arg(v.value(0).toString(), v.value(1).toString());
        const VoucherTypes::TVoucherType* type = VoucherTypes::Find(v.value(0).toInt());
        if (!type || type->Customer == VoucherTypes::TCustomerSide::None)
            return Bi(ar,
                      QStringLiteral("السند %1 يذكر العقد %2 لكن نوعه لا يرحّل شيئًا إلى حساب العميل: لا يذكر عقدًا إلا سند قبض أو صرف "
                                     "أو تسوية.")
                          .arg(voucher, contract.toString()),
                      QStringLiteral("Voucher %1 names contract %2, but a voucher of its kind posts nothing to the customer's "
                                     "ledger: only a collect, an outlay or an adjustment names a contract.")
                          .arg(voucher, contract.toString()));
        const Postings::TVoucherDoc doc = Cust_Ledger_Sources::VoucherOfRow(v);
        const bool creditSide = type->Customer == VoucherTypes::TCustomerSide::Credit;
        const Currency offSide = creditSide ? doc.Debits
                                 : type->Customer == VoucherTypes::TCustomerSide::Debit ? doc.Credits
                                                                                          : Currency();
        if (!offSide.isZero())
            return Bi(ar,
                      QStringLiteral("السند %1 يذكر العقد %2 ويحمل %3 في %4 وهو ما لا يرحّله نوعه إلى حساب العميل: سند القبض "
                                     "مبلغه في الدائن وسند الصرف في المدين.")
                          .arg(voucher, contract.toString(), offSide.toString(),
                               creditSide ? QStringLiteral("المدين") : QStringLiteral("الدائن")),
                      QStringLiteral("Voucher %1 names contract %2 and carries %3 in %4, which its kind does not post to the "
                                     "customer: a collect carries its amount in Credits, an outlay in Debits.")
                          .arg(voucher, contract.toString(), offSide.toString(),
                               creditSide ? QStringLiteral("Debits") : QStringLiteral("Credits")));
        bool ok = false;
        const qint64 owner = contractCustomer.toLongLong(&ok);
        if (doc.Cust_id <= 0 || !ok || owner != doc.Cust_id)
            return Bi(ar,
                      QStringLiteral("السند %1 للعميل %2 ويذكر العقد %3 وهو للعميل %4: الدفعة على عقد تكون لعميله.")
                          .arg(voucher)
                          .arg(doc.Cust_id)
                          .arg(contract.toString(), contractCustomer.toString()),
                      QStringLiteral("Voucher %1 is customer %2's and names contract %3, which is customer %4's: a payment "
                                     "on a contract is its own customer's.")
                          .arg(voucher)
                          .arg(doc.Cust_id)
                          .arg(contract.toString(), contractCustomer.toString()));
        return {};
    }

    // A live voucher naming a contract that is stored agrees with it.
    void CheckVoucher(const QVariantList& v, const QVariant& contract)
    {
        if (contract.isNull())
            return;
        const SqlResult c = m_db.query(QStringLiteral("SELECT Cust_id FROM main.Contracts_a WHERE Contract_id = ? LIMIT 1"),
                                       {contract});
        if (c.isEmpty())
            return;
        if (const QString refusal = Disagreement(v, contract, c.rows[0][0]); !refusal.isEmpty())
            throw EDatabaseError(refusal);
    }

    // A contract given to another customer takes the payments that name it
    // along: they are its customer's (the ledgers follow, as each voucher's
    // own triggers post its move).
    void MovePayments(const QVariant& contract, const QVariant& customer)
    {
        m_db.execute(QStringLiteral("UPDATE main.Vouchers SET Cust_id = ? WHERE Contract_id = ? AND COALESCE(Deleted, 0) = 0 "
                                    "AND Cust_id IS NOT ?"),
                     {customer, contract, customer});
    }

    // The live vouchers that name a contract agree with it as it now is.
    void CheckContract(const QVariant& contract, const QVariant& customer)
    {
        const SqlResult v = m_db.query(QStringLiteral("SELECT Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, "
                                                      "Credits, Pay_method FROM main.Vouchers WHERE Contract_id = ? "
                                                      "AND COALESCE(Deleted, 0) = 0 ORDER BY Voucher_type, Voucher_id"),
                                       {contract});
        for (const QVariantList& row : v.rows) {
            if (Disagreement(row, contract, customer).isEmpty())
                continue;
            const QString voucher = QStringLiteral("%1/%2").arg(row.value(0).toString(), row.value(1).toString());
            throw EDatabaseError(Bi(Arabic(),
                                    QStringLiteral("العقد %1 لا يتفق مع دفعة تذكره (السند %2 للعميل %3): %4")
                                        .arg(contract.toString(), voucher, row.value(3).toString(),
                                             Disagreement(row, contract, customer)),
                                    QStringLiteral("Contract %1 does not agree with a payment that names it (voucher %2 of "
                                                   "customer %3): %4")
                                        .arg(contract.toString(), voucher, row.value(3).toString(),
                                             Disagreement(row, contract, customer))));
        }
    }

    SqliteConnection& Db() { return m_db; }

private:
    TGuardedConnection& m_conn;
    SqliteConnection& m_db;
};

// The rows the triggers hand over: a voucher's columns a posting or its
// contract's figures read (the first seven in the order VoucherOfRow takes
// them, then its contract); a contract's (Cust_Ledger_Sources::ContractColumns);
// a leg's and a damage's (Contract_id, Cost, Qty; a leg has no Qty).
const TRowArgs& VoucherRow()
{
    static const TRowArgs row({QStringLiteral("Voucher_type"), QStringLiteral("Voucher_id"), QStringLiteral("Voucher_date"),
                               QStringLiteral("Cust_id"), QStringLiteral("Debits"), QStringLiteral("Credits"),
                               QStringLiteral("Pay_method"), QStringLiteral("Contract_id")},
                              true);
    return row;
}

const TRowArgs& ContractRow()
{
    static const TRowArgs row(Cust_Ledger_Sources::ContractColumns().split(QStringLiteral(", "), Qt::SkipEmptyParts), true);
    return row;
}

const TRowArgs& LegRow()
{
    static const TRowArgs row({QStringLiteral("Contract_id"), QStringLiteral("Cost"), QStringLiteral("NULL")}, false);
    return row;
}

const TRowArgs& DamageRow()
{
    static const TRowArgs row({QStringLiteral("Contract_id"), QStringLiteral("Cost"), QStringLiteral("Qty")}, false);
    return row;
}

void Fail(sqlite3_context* ctx, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_result_error(ctx, utf8.constData(), int(utf8.size()));
}

// Runs the work of a trigger's function as the server's own (neither judged
// nor counted as the client's), its failure the statement's error.
template <class F>
void Run(sqlite3_context* ctx, F&& work)
{
    auto* conn = static_cast<TGuardedConnection*>(sqlite3_user_data(ctx));
    try {
        const SqlGuard::ServerWork own(conn->Db());
        TPosting posting(*conn);
        work(posting);
        sqlite3_result_int(ctx, 1);
    } catch (const Exception& e) {
        Fail(ctx, e.message());
    } catch (const std::exception& e) {
        Fail(ctx, QString::fromUtf8(e.what()));
    }
}

// nv_voucher_posted(the row before, the row after): VoucherRow each.
void VoucherPosted(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const TRowArgs& row = VoucherRow();
    if (argc != 2 * row.Count()) {
        Fail(ctx, QStringLiteral("nv_voucher_posted takes %1 arguments").arg(2 * row.Count()));
        return;
    }
    Run(ctx, [&](TPosting& p) {
        const TRow old = row.Read(argv, 0), now = row.Read(argv, row.Count());
        const TRow& named = now.Present ? now : old;
        const QString what = QStringLiteral("Voucher %1/%2").arg(named.Values.value(0).toString(), named.Values.value(1).toString());
        const QString whatArabic = QStringLiteral("السند %1/%2").arg(named.Values.value(0).toString(), named.Values.value(1).toString());
        const TPostingList before = old.Live ? p.Before(what, [&] {
            return Postings::VoucherPostings(Cust_Ledger_Sources::VoucherOfRow(old.Values));
        })
                                             : TPostingList();
        const TPostingList after = now.Live ? Postings::VoucherPostings(Cust_Ledger_Sources::VoucherOfRow(now.Values))
                                            : TPostingList();
        if (now.Live)
            p.CheckVoucher(now.Values, now.Value("Contract_id"));
        p.Post(what, whatArabic, before, after);
    });
}

// nv_contract_posted(the row before, the row after): ContractRow each.
void ContractPosted(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const TRowArgs& row = ContractRow();
    if (argc != 2 * row.Count()) {
        Fail(ctx, QStringLiteral("nv_contract_posted takes %1 arguments").arg(2 * row.Count()));
        return;
    }
    Run(ctx, [&](TPosting& p) {
        const TRow old = row.Read(argv, 0), now = row.Read(argv, row.Count());
        const std::optional<int> oldId = old.Present ? ContractNumber(old.Value("Contract_id")) : std::nullopt;
        const std::optional<int> newId = now.Present ? ContractNumber(now.Value("Contract_id")) : std::nullopt;
        for (const int id : ContractsOf(oldId, newId)) {
            // The row's own change: what hangs on the contract stays as it is.
            const Cust_Ledger_Sources::ContractSums sums = Cust_Ledger_Sources::SumsOf(p.Db(), id);
            const QString what = QStringLiteral("Contract %1").arg(id);
            const TPostingList before = oldId == id && old.Live ? p.Before(what, [&] {
                return Postings::ContractPostings(Cust_Ledger_Sources::ContractOfRow(old.Values, sums.Legs, sums.Damages));
            })
                                                                : TPostingList();
            const TPostingList after =
                newId == id && now.Live
                    ? Postings::ContractPostings(Cust_Ledger_Sources::ContractOfRow(now.Values, sums.Legs, sums.Damages))
                    : TPostingList();
            p.Post(what, QStringLiteral("العقد %1").arg(id), before, after);
        }
        // A contract given to another customer takes its payments along; one
        // new or renumbered finds the payments that name it its customer's.
        if (now.Present && old.Present && oldId == newId && old.Value("Cust_id") != now.Value("Cust_id"))
            p.MovePayments(now.Value("Contract_id"), now.Value("Cust_id"));
        if (now.Present && (!old.Present || oldId != newId || old.Value("Cust_id") != now.Value("Cust_id")))
            p.CheckContract(now.Value("Contract_id"), now.Value("Cust_id"));
    });
}

// nv_contract_part_posted(damage?, the row before, the row after): LegRow or
// DamageRow each (the same count of arguments).
void PartPosted(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const int count = DamageRow().Count();
    if (argc != 1 + 2 * count) {
        Fail(ctx, QStringLiteral("nv_contract_part_posted takes %1 arguments").arg(1 + 2 * count));
        return;
    }
    const bool damage = sqlite3_value_int(argv[0]) != 0;
    const TRowArgs& row = damage ? DamageRow() : LegRow();
    Run(ctx, [&](TPosting& p) {
        const TRow old = row.Read(argv, 1), now = row.Read(argv, 1 + count);
        const std::optional<int> oldId = old.Present ? ContractNumber(old.Value("Contract_id")) : std::nullopt;
        const std::optional<int> newId = now.Present ? ContractNumber(now.Value("Contract_id")) : std::nullopt;
        for (const int id : ContractsOf(oldId, newId)) {
            const Postings::TContractDoc stored = Cust_Ledger_Sources::ReadContract(p.Db(), id);
            if (stored.Contract_id == 0)
                continue;  // no contract, or a deleted one: it posts nothing either way
            const QString what = QStringLiteral("Contract %1").arg(id);
            const TPostingList before = p.Before(what, [&] {
                // The contract as it was: this row's amount taken out again.
                Postings::TContractDoc was = stored;
                Currency& sum = damage ? was.DamagesCost : was.LegsCost;
                if (newId == id)
                    sum -= Cust_Ledger_Sources::PartOfRow(now.Values, damage);
                if (oldId == id)
                    sum += Cust_Ledger_Sources::PartOfRow(old.Values, damage);
                return Postings::ContractPostings(was);
            });
            p.Post(what, QStringLiteral("العقد %1").arg(id), before, Postings::ContractPostings(stored));
        }
    });
}

void Register(SqliteConnection& db, const char* name, int args, TGuardedConnection& conn,
              void (*fn)(sqlite3_context*, int, sqlite3_value**))
{
    const int rc = sqlite3_create_function_v2(db.handle(), name, args, SQLITE_UTF8 | SQLITE_INNOCUOUS, &conn, fn, nullptr,
                                              nullptr, nullptr);
    if (rc != SQLITE_OK)
        db.raise(rc, QStringLiteral("registering ") + QLatin1String(name));
}

// Three triggers on a table: after an insert, an update of the columns a
// posting reads, and a delete, each calling the function with the rows; when
// `when` (a condition on a row, "%1" its name) is given, only for a change
// of a row before or after that meets it.
void Triggers(RuleRegistry::TRuleSet& rules, const QString& name, const QString& table, const QString& function,
              const QString& lead, const TRowArgs& row, const QString& purpose, const QString& when = QString())
{
    QStringList watched = row.Columns();
    watched.removeAll(QStringLiteral("NULL"));
    if (row.DeletedFlag())
        watched << QStringLiteral("Deleted");
    const struct {
        const char* event;
        const char* before;
        const char* after;
    } events[] = {{"INSERT", "", "NEW"}, {"UPDATE", "OLD", "NEW"}, {"DELETE", "OLD", ""}};
    for (const auto& e : events) {
        const QString event = QLatin1String(e.event), before = QLatin1String(e.before), after = QLatin1String(e.after);
        QStringList conditions;
        for (const QString& r : {before, after})
            if (!r.isEmpty() && !when.isEmpty())
                conditions << when.arg(r);
        rules.Add({QStringLiteral("nv_ledgers_%1_%2").arg(name, event.toLower()), table, RuleRegistry::TTiming::After,
                   event == QLatin1String("UPDATE") ? QStringLiteral("UPDATE OF ") + watched.join(QStringLiteral(", ")) : event,
                   conditions.join(QStringLiteral(" OR ")),
                   QStringLiteral("SELECT %1(%2%3, %4);").arg(function, lead, row.Sql(before), row.Sql(after)), purpose,
                   function});
    }
}

} // namespace Document_LedgersImpl

namespace Document_Ledgers {

std::optional<TRefusedPosting> TakeRefusedPosting()
{
    return std::exchange(Document_LedgersImpl::RefusedPosting, std::nullopt);
}

void Install(TGuardedConnection& Conn, RuleRegistry::TRuleSet& Rules)
{
    using namespace Document_LedgersImpl;
    for (const char* table : {"Contracts_a", "Contracts_b", "Damages", "Vouchers", "Cust_ledger", "Cash_ledger", "Customers"})
        if (!Conn.TableExists(QLatin1String(table)))
            return;
    SqliteConnection& db = Conn.Db();
    // The rows an INSERT OR REPLACE (or an UPDATE OR REPLACE) deletes to make
    // room reach the delete triggers only with recursive triggers on: their
    // postings are taken back as a DELETE's are.
    db.execute(QStringLiteral("PRAGMA recursive_triggers = ON"));
    Register(db, "nv_voucher_posted", 2 * VoucherRow().Count(), Conn, &VoucherPosted);
    Register(db, "nv_contract_posted", 2 * ContractRow().Count(), Conn, &ContractPosted);
    Register(db, "nv_contract_part_posted", 1 + 2 * DamageRow().Count(), Conn, &PartPosted);

    // A voucher of a kind that posts to no ledger and names no contract has
    // nothing to post or to agree with (a bulk of them costs no call).
    Triggers(Rules, QStringLiteral("voucher"), QStringLiteral("Vouchers"), QStringLiteral("nv_voucher_posted"), QString(),
             VoucherRow(), QStringLiteral("the voucher's postings, and its contract agreed with"),
             QStringLiteral("(%1.Voucher_type IN (%2) OR %1.Contract_id IS NOT NULL)")
                 .arg(QStringLiteral("%1"), VoucherTypes::SqlList(VoucherTypes::LedgerTypes())));
    Triggers(Rules, QStringLiteral("contract"), QStringLiteral("Contracts_a"), QStringLiteral("nv_contract_posted"), QString(),
             ContractRow(), QStringLiteral("the contract's postings, and its payments agreed with"));
    Triggers(Rules, QStringLiteral("leg"), QStringLiteral("Contracts_b"), QStringLiteral("nv_contract_part_posted"),
             QStringLiteral("0, "), LegRow(), QStringLiteral("the contract's postings as its legs change"));
    Triggers(Rules, QStringLiteral("damage"), QStringLiteral("Damages"), QStringLiteral("nv_contract_part_posted"),
             QStringLiteral("1, "), DamageRow(), QStringLiteral("the contract's postings as its damages change"));
}

} // namespace Document_Ledgers
