/*
 * Turns stored rows of contracts, legs, damages and vouchers into posting documents, and folds the
 * postings of those documents into ledger months. Rows are stepped one at a time from SQLite, each
 * value is checked as it is converted, and the finished document goes to a callback that either
 * collects it or posts it. Leg and damage sums are gathered before the contracts are read, because
 * a contract's document needs both. The whole-table readers and the single-document readers share
 * the same row converters, so a document reads alike either way. A refused value throws
 * EConvertError and ends the whole read.
 */
#include "Cust_Ledger_Sources.h"

#include "Contract_Row.h"
#include "Errors.h"
#include "Method_Admin_Money.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"

#include <cmath>
#include <functional>

namespace Cust_Ledger_Sources {

namespace {

using Method_Admin_Money::MoneyOf;

// What a value of a source row belongs to ("Contract 5 Rate") is said only
// when the value is refused: a rebuild reads every document of the office.
// `what` is a callable giving that text.

// A whole number of a source row; Null counts as 0, as the contract's amounts
// read it.
template <class W>
qint64 Whole(const QVariant& value, W&& what)
{
    if (value.isNull())
        return 0;
    // Integers as SQLite hands them over skip the conversion to double. One outside the range
    // isn't refused here but falls through to the test below, which throws with the text.
    if (value.metaType().id() == QMetaType::LongLong) {
        const qint64 i = value.toLongLong();
        if (i >= -2147483647LL && i <= 2147483647LL)
            return i;
    }
    bool ok = false;
    const double d = value.toDouble(&ok);
    // 7.0 passes as 7, while 7.5, text that is no number and -2147483648 are refused: the range is
    // symmetric, so the result always fits an int and the callers' casts lose nothing.
    if (!ok || d != std::floor(d) || std::fabs(d) > 2147483647.0)
        throw EConvertError(QStringLiteral("%1 is not a whole number: \"%2\"").arg(what(), value.toString()));
    return qint64(d);
}

// A contract's number in a source row.
qint64 ContractNumberOf(const QVariant& value)
{
    return Whole(value, [] { return QStringLiteral("Contract_id"); });
}

// An amount of a source row, the document and column named when it is none.
template <class W>
Currency Amount(const QVariant& value, W&& what)
{
    // MoneyOf knows only the value, so its error is caught and thrown again with the document and
    // column in front.
    try {
        return MoneyOf(value);
    } catch (const EConvertError& e) {
        throw EConvertError(QStringLiteral("%1 is not an amount: %2").arg(what(), e.message()));
    }
}

// A customer number must fit 16 signed bits: 32767 passes, 32768 throws. The text " Cust_id" is
// added here, so callers pass the document's name alone, not the column's.
template <class W>
int Customer(const QVariant& value, W&& what)
{
    const qint64 c = Whole(value, [&] { return what() + QStringLiteral(" Cust_id"); });
    if (c < -32768 || c > 32767)
        throw EConvertError(QStringLiteral("%1 Cust_id %2 is not a customer number").arg(what()).arg(c));
    return int(c);
}

// A leg's cost, or a damage's amount (Cost, Qty), of a row (Contract_id, Cost[, Qty]).
Currency PartAmount(const QVariantList& row, bool damage, qint64 contract)
{
    // The inner lambda copies the column, contract and kind, because it is called after this outer
    // one has returned; the text is built only if the value is refused.
    const auto what = [&](const char* column) {
        return [=] {
            return QStringLiteral("Contract %1 %2 %3")
                .arg(contract)
                .arg(damage ? QStringLiteral("damage") : QStringLiteral("leg"), QLatin1String(column));
        };
    };
    if (!damage)
        return Amount(row.value(1), what("Cost"));
    return Postings::DamageAmount(Amount(row.value(1), what("Cost")), Amount(row.value(2), what("Qty")));
}

// Runs each row of a statement through f as it is stepped: a rebuild reads
// every document of the office, which would not all fit in memory at once.
template <class F>
void EachRow(SqliteConnection& Db, const QString& sql, const QVariantList& values, F&& f)
{
    // The statement stays open while f runs, and an exception from f ends the loop, with the
    // statement released by its destructor.
    SqliteStatement st(Db, sql);
    st.bindAll(values);
    while (st.next())
        f(st.row());
}

// Sums per contract of a detail table, each row's amount as the window that
// posted it computed it.
std::map<qint64, Currency> SumsByContract(SqliteConnection& Db, const QString& sql, const QVariantList& values,
                                          bool product)
{
    // A contract without rows gets no entry here, so the reader of the map must take a missing key
    // as zero.
    std::map<qint64, Currency> sums;
    EachRow(Db, sql, values, [&](const QVariantList& row) {
        const qint64 id = ContractNumberOf(row[0]);
        sums[id] += PartAmount(row, product, id);
    });
    return sums;
}

// A document's postings on one ledger; one whose day names no month was
// never posted, and is named in Unfiled instead.
template <class W>
void Add(Postings::TMonths& Months, const Postings::TPostingList& List, Postings::TLedger Ledger, W&& what,
         QStringList* Unfiled)
{
    // Only postings of the ledger being built are tested. Two of them dated 20261399 in one
    // document give a single entry, since the name includes the date and is looked up before it is
    // added.
    for (const Postings::TPosting& p : List)
        if (p.Ledger == Ledger && Postings::LedgerMonth(p.Date) == 0) {
            const QString name = QStringLiteral("%1 (%2)").arg(what()).arg(p.Date);
            if (Unfiled && !Unfiled->contains(name))
                *Unfiled << name;
        }
    Postings::AddToMonths(Months, List, Ledger);
}

// The contracts not flagged deleted that the condition takes (all of them
// for none), with the sums of their legs and damages, each handed to f.
template <class F>
void EachContract(SqliteConnection& Db, const QString& where, const QVariantList& values, F&& f)
{
    // The same condition and values go to Contracts_b, Damages and Contracts_a, so it may name
    // only columns all three have, such as Contract_id. It is appended after AND without
    // parentheses, so one containing OR must bring its own.
    const QString condition = where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where;
    const std::map<qint64, Currency> legs =
        SumsByContract(Db, QStringLiteral("SELECT Contract_id, Cost FROM Contracts_b") + condition, values, false);
    const std::map<qint64, Currency> damages =
        SumsByContract(Db, QStringLiteral("SELECT Contract_id, Cost, Qty FROM Damages") + condition, values, true);
    const auto sumOf = [](const std::map<qint64, Currency>& sums, qint64 id) {
        const auto it = sums.find(id);
        return it == sums.end() ? Currency() : it->second;
    };
    EachRow(Db,
            QStringLiteral("SELECT %1 FROM Contracts_a WHERE COALESCE(Deleted, 0) = 0").arg(ContractColumns())
                + (where.isEmpty() ? QString() : QStringLiteral(" AND ") + where) + QStringLiteral(" ORDER BY Contract_id"),
            values, [&](const QVariantList& c) {
                const qint64 id = ContractNumberOf(c[0]);
                f(ContractOfRow(c, sumOf(legs, id), sumOf(damages, id)));
            });
}

std::vector<Postings::TContractDoc> Contracts(SqliteConnection& Db, const QString& where, const QVariantList& values)
{
    std::vector<Postings::TContractDoc> out;
    EachContract(Db, where, values, [&](Postings::TContractDoc&& d) { out.push_back(std::move(d)); });
    return out;
}

} // namespace

// Built once from the catalogue of columns. ContractOfRow finds values by their position in that
// same catalogue, and takes the first as the contract's number, so a SELECT must use this text
// unchanged.
QString ContractColumns()
{
    static const QString columns = ContractRow::Names().join(QStringLiteral(", "));
    return columns;
}

Postings::TContractDoc ContractOfRow(const QVariantList& c, Currency LegsCost, Currency DamagesCost)
{
    // The number is read first so that every later error can name the contract.
    const qint64 id = ContractNumberOf(c.value(0));
    const auto what = [id] { return QStringLiteral("Contract %1").arg(id); };
    // The row holds ContractRow::Columns in their order.
    struct TReader {
        const QVariantList& c;
        const std::function<QString()>& what;
        static int At(const char* name)
        {
            for (int i = 0; i < ContractRow::ColumnCount; ++i)
                if (qstrcmp(ContractRow::Columns[i].Name, name) == 0)
                    return i;
            // QList::value gives an invalid QVariant for -1, which Whole reads as 0, so the names
            // asked for must be spelt as in ContractRow::Columns.
            return -1;
        }
        auto Column(const char* name) const
        {
            return [this, name] { return what() + QLatin1Char(' ') + QLatin1String(name); };
        }
        int Whole(const char* name) const
        {
            // Cust_id takes the narrower customer range, and gets the bare document name because
            // Customer adds the column itself.
            if (qstrcmp(name, "Cust_id") == 0)
                return Customer(c.value(At(name)), what);
            // The qualified name is needed: inside this struct a plain Whole would find the
            // member, which takes a column name.
            return int(Cust_Ledger_Sources::Whole(c.value(At(name)), Column(name)));
        }
        Currency Money(const char* name) const { return Amount(c.value(At(name)), Column(name)); }
        bool Flag(const char* name) const { return Whole(name) != 0; }
    };
    // A local struct cannot be a template, so the lambda is wrapped in a std::function. The reader
    // holds references to it and to the row, and both outlive the call to Read.
    const std::function<QString()> named = what;
    Postings::TContractDoc d;
    ContractRow::Read(TReader{c, named}, d);
    // Set after Read, from the number already checked; the two sums are no columns of the row and
    // come from the caller.
    d.Contract_id = int(id);
    d.LegsCost = LegsCost;
    d.DamagesCost = DamagesCost;
    return d;
}

std::vector<Postings::TContractDoc> ReadContracts(SqliteConnection& Db)
{
    return Contracts(Db, QString(), {});
}

Postings::TContractDoc ReadContract(SqliteConnection& Db, int ContractId)
{
    const std::vector<Postings::TContractDoc> found = Contracts(Db, QStringLiteral("Contract_id = ?"), {ContractId});
    // The default document doesn't carry the number asked for, unlike the one ReadVoucher returns.
    return found.empty() ? Postings::TContractDoc() : found.front();
}

namespace {

// The SELECT's column order is the one VoucherOfRow reads by position; change both together.
template <class F>
void EachVoucher(SqliteConnection& Db, const QString& where, const QVariantList& values, F&& f)
{
    EachRow(Db,
            QStringLiteral("SELECT Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, Credits, Pay_method FROM Vouchers "
                           "WHERE COALESCE(Deleted, 0) = 0")
                + (where.isEmpty() ? QString() : QStringLiteral(" AND ") + where)
                + QStringLiteral(" ORDER BY Voucher_type, Voucher_id"),
            values, [&](const QVariantList& v) { f(VoucherOfRow(v)); });
}

std::vector<Postings::TVoucherDoc> Vouchers(SqliteConnection& Db, const QString& where, const QVariantList& values)
{
    std::vector<Postings::TVoucherDoc> out;
    EachVoucher(Db, where, values, [&](Postings::TVoucherDoc&& d) { out.push_back(std::move(d)); });
    return out;
}

} // namespace

Postings::TVoucherDoc VoucherOfRow(const QVariantList& v)
{
    // Type and number are shown as raw text, so the voucher can be named even when one of them is
    // the value refused.
    const auto what = [&v] { return QStringLiteral("Voucher %1/%2").arg(v.value(0).toString(), v.value(1).toString()); };
    const auto column = [&](const char* name) { return [&what, name] { return what() + QLatin1Char(' ') + QLatin1String(name); }; };
    Postings::TVoucherDoc d;
    d.Voucher_type = int(Whole(v.value(0), column("Voucher_type")));
    d.Voucher_id = int(Whole(v.value(1), column("Voucher_id")));
    d.Voucher_date = int(Whole(v.value(2), column("Voucher_date")));
    d.Cust_id = Customer(v.value(3), what);
    d.Debits = Amount(v.value(4), column("Debits"));
    d.Credits = Amount(v.value(5), column("Credits"));
    d.Pay_method = int(Whole(v.value(6), column("Pay_method")));
    return d;
}

Currency PartOfRow(const QVariantList& Row, bool Damage)
{
    return PartAmount(Row, Damage, ContractNumberOf(Row.value(0)));
}

// Reads the legs and damages without looking at the contract's Deleted flag; a contract with no
// such rows gives two zero sums.
ContractSums SumsOf(SqliteConnection& Db, int ContractId)
{
    ContractSums s;
    for (const QVariantList& row : Db.query(QStringLiteral("SELECT Contract_id, Cost FROM Contracts_b WHERE Contract_id = ?"),
                                            {ContractId}).rows)
        s.Legs += PartAmount(row, false, ContractId);
    for (const QVariantList& row :
         Db.query(QStringLiteral("SELECT Contract_id, Cost, Qty FROM Damages WHERE Contract_id = ?"), {ContractId}).rows)
        s.Damages += PartAmount(row, true, ContractId);
    return s;
}

std::vector<Postings::TVoucherDoc> ReadVouchers(SqliteConnection& Db)
{
    return Vouchers(Db, QString(), {});
}

Postings::TVoucherDoc ReadVoucher(SqliteConnection& Db, int Voucher_type, int Voucher_id)
{
    const std::vector<Postings::TVoucherDoc> found =
        Vouchers(Db, QStringLiteral("Voucher_type = ? AND Voucher_id = ?"), {Voucher_type, Voucher_id});
    if (!found.empty())
        return found.front();
    Postings::TVoucherDoc none;  // gone, or flagged deleted: posts nothing
    none.Voucher_type = Voucher_type;
    none.Voucher_id = Voucher_id;
    none.Deleted = true;
    return none;
}

// Contracts and vouchers add to the same map, so a customer's month holds the movements of both.
// Unfiled is appended to, not cleared, and may already hold names when an exception ends the read.
Postings::TMonths CustomerMonths(SqliteConnection& Db, QStringList* Unfiled)
{
    Postings::TMonths months;
    EachContract(Db, QString(), {}, [&](const Postings::TContractDoc& c) {
        Add(months, Postings::ContractPostings(c), Postings::TLedger::Customer,
            [&c] { return QStringLiteral("Contract %1").arg(c.Contract_id); }, Unfiled);
    });
    EachVoucher(Db, QString(), {}, [&](const Postings::TVoucherDoc& v) {
        Add(months, Postings::VoucherPostings(v), Postings::TLedger::Customer,
            [&v] { return QStringLiteral("Voucher %1/%2").arg(v.Voucher_type).arg(v.Voucher_id); }, Unfiled);
    });
    return months;
}

// Contracts aren't read here, so a contract value that cannot be converted does not stop a rebuild
// of the cash box. The ledger argument picks the cash side of the same voucher postings
// CustomerMonths uses.
Postings::TMonths CashMonths(SqliteConnection& Db, QStringList* Unfiled)
{
    Postings::TMonths months;
    EachVoucher(Db, QString(), {}, [&](const Postings::TVoucherDoc& v) {
        Add(months, Postings::VoucherPostings(v), Postings::TLedger::Cash,
            [&v] { return QStringLiteral("Voucher %1/%2").arg(v.Voucher_type).arg(v.Voucher_id); }, Unfiled);
    });
    return months;
}

} // namespace Cust_Ledger_Sources
