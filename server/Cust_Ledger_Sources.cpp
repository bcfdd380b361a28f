#include "Cust_Ledger_Sources.h"

#include "Errors.h"
#include "Method_Admin_Money.h"
#include "SqliteConnection.h"

#include <cmath>

namespace Cust_Ledger_Sources {

namespace {

using Method_Admin_Money::MoneyOf;

// A whole number of a source row; Null counts as 0, as the contract's amounts
// read it.
qint64 Whole(const QVariant& value, const QString& what)
{
    if (value.isNull())
        return 0;
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || d != std::floor(d) || std::fabs(d) > 2147483647.0)
        throw EConvertError(QStringLiteral("%1 is not a whole number: \"%2\"").arg(what, value.toString()));
    return qint64(d);
}

// An amount of a source row, the document and column named when it is none.
Currency Amount(const QVariant& value, const QString& what)
{
    try {
        return MoneyOf(value);
    } catch (const EConvertError& e) {
        throw EConvertError(QStringLiteral("%1 is not an amount: %2").arg(what, e.message()));
    }
}

int Customer(const QVariant& value, const QString& what)
{
    const qint64 c = Whole(value, what + QStringLiteral(" Cust_id"));
    if (c < -32768 || c > 32767)
        throw EConvertError(QStringLiteral("%1 Cust_id %2 is not a customer number").arg(what).arg(c));
    return int(c);
}

// A leg's cost, or a damage's amount (Cost, Qty), of a row (Contract_id, Cost[, Qty]).
Currency PartAmount(const QVariantList& row, bool damage, qint64 contract)
{
    const QString what = QStringLiteral("Contract %1 %2").arg(contract).arg(damage ? QStringLiteral("damage") : QStringLiteral("leg"));
    if (!damage)
        return Amount(row.value(1), what + QStringLiteral(" Cost"));
    return Postings::DamageAmount(Amount(row.value(1), what + QStringLiteral(" Cost")),
                                  Amount(row.value(2), what + QStringLiteral(" Qty")));
}

// Sums per contract of a detail table, each row's amount as the window that
// posted it computed it.
std::map<qint64, Currency> SumsByContract(SqliteConnection& Db, const QString& sql, const QVariantList& values,
                                          bool product)
{
    std::map<qint64, Currency> sums;
    for (const QVariantList& row : Db.query(sql, values).rows) {
        const qint64 id = Whole(row[0], QStringLiteral("Contract_id"));
        sums[id] += PartAmount(row, product, id);
    }
    return sums;
}

// A document's postings on one ledger; one whose day names no month was
// never posted, and is named in Unfiled instead.
void Add(Postings::TMonths& Months, const Postings::TPostingList& List, Postings::TLedger Ledger, const QString& what,
         QStringList* Unfiled)
{
    for (const Postings::TPosting& p : List)
        if (p.Ledger == Ledger && Postings::LedgerMonth(p.Date) == 0) {
            const QString name = QStringLiteral("%1 (%2)").arg(what).arg(p.Date);
            if (Unfiled && !Unfiled->contains(name))
                *Unfiled << name;
        }
    Postings::AddToMonths(Months, List, Ledger);
}

const char* const ContractColumnsSql =
    "Contract_id, Contract_date, Contract_Type, Cust_id, Rate, Freq, Driver_Cost, Extra_Driver_Cost, is_Percent_Disc, "
    "Discount, Check_in, Date_In, Time_In, Estimated_Date_In, Estimated_Time_In, Km_Out, Allowed_KM, Km_In, "
    "Extra_Km_cost, Fuel_out, Fuel_In, Fuel_Cost, Extra_day_cost, Extra_time_cost, Special_Cost, Special_disc";

// The contracts not flagged deleted that the condition takes (all of them
// for none), with the sums of their legs and damages.
std::vector<Postings::TContractDoc> Contracts(SqliteConnection& Db, const QString& where, const QVariantList& values)
{
    const QString condition = where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where;
    const std::map<qint64, Currency> legs =
        SumsByContract(Db, QStringLiteral("SELECT Contract_id, Cost FROM Contracts_b") + condition, values, false);
    const std::map<qint64, Currency> damages =
        SumsByContract(Db, QStringLiteral("SELECT Contract_id, Cost, Qty FROM Damages") + condition, values, true);
    const auto sumOf = [](const std::map<qint64, Currency>& sums, qint64 id) {
        const auto it = sums.find(id);
        return it == sums.end() ? Currency() : it->second;
    };
    std::vector<Postings::TContractDoc> out;
    const SqlResult contracts = Db.query(
        QStringLiteral("SELECT %1 FROM Contracts_a WHERE COALESCE(Deleted, 0) = 0").arg(QLatin1String(ContractColumnsSql))
            + (where.isEmpty() ? QString() : QStringLiteral(" AND ") + where) + QStringLiteral(" ORDER BY Contract_id"),
        values);
    for (const QVariantList& c : contracts.rows) {
        const qint64 id = Whole(c[0], QStringLiteral("Contract_id"));
        out.push_back(ContractOfRow(c, sumOf(legs, id), sumOf(damages, id)));
    }
    return out;
}

} // namespace

QString ContractColumns()
{
    return QLatin1String(ContractColumnsSql);
}

Postings::TContractDoc ContractOfRow(const QVariantList& c, Currency LegsCost, Currency DamagesCost)
{
    const qint64 id = Whole(c.value(0), QStringLiteral("Contract_id"));
    const QString what = QStringLiteral("Contract %1").arg(id);
    const auto whole = [&](int i, const char* name) { return int(Whole(c.value(i), what + QLatin1Char(' ') + QLatin1String(name))); };
    const auto money = [&](int i, const char* name) { return Amount(c.value(i), what + QLatin1Char(' ') + QLatin1String(name)); };
    Postings::TContractDoc d;
    d.Contract_id = int(id);
    d.Contract_date = whole(1, "Contract_date");
    d.Contract_Type = whole(2, "Contract_Type");
    d.Cust_id = Customer(c.value(3), what);
    d.Rate = money(4, "Rate");
    d.Freq = whole(5, "Freq");
    d.LegsCost = LegsCost;
    d.Driver_Cost = money(6, "Driver_Cost");
    d.Extra_Driver_Cost = money(7, "Extra_Driver_Cost");
    d.is_Percent_Disc = whole(8, "is_Percent_Disc") != 0;
    d.Discount = money(9, "Discount");
    d.DamagesCost = DamagesCost;
    d.Check_in = whole(10, "Check_in") != 0;
    d.Date_In = whole(11, "Date_In");
    d.Time_In = whole(12, "Time_In");
    d.Estimated_Date_In = whole(13, "Estimated_Date_In");
    d.Estimated_Time_In = whole(14, "Estimated_Time_In");
    d.Km_Out = whole(15, "Km_Out");
    d.Allowed_KM = whole(16, "Allowed_KM");
    d.Km_In = whole(17, "Km_In");
    d.Extra_Km_cost = money(18, "Extra_Km_cost");
    d.Fuel_out = whole(19, "Fuel_out");
    d.Fuel_In = whole(20, "Fuel_In");
    d.Fuel_Cost = money(21, "Fuel_Cost");
    d.Extra_day_cost = money(22, "Extra_day_cost");
    d.Extra_time_cost = money(23, "Extra_time_cost");
    d.Special_Cost = money(24, "Special_Cost");
    d.Special_disc = money(25, "Special_disc");
    return d;
}

std::vector<Postings::TContractDoc> ReadContracts(SqliteConnection& Db)
{
    return Contracts(Db, QString(), {});
}

Postings::TContractDoc ReadContract(SqliteConnection& Db, int ContractId)
{
    const std::vector<Postings::TContractDoc> found = Contracts(Db, QStringLiteral("Contract_id = ?"), {ContractId});
    return found.empty() ? Postings::TContractDoc() : found.front();
}

namespace {

std::vector<Postings::TVoucherDoc> Vouchers(SqliteConnection& Db, const QString& where, const QVariantList& values)
{
    std::vector<Postings::TVoucherDoc> out;
    const SqlResult vouchers = Db.query(
        QStringLiteral("SELECT Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, Credits, Pay_method FROM Vouchers "
                       "WHERE COALESCE(Deleted, 0) = 0")
            + (where.isEmpty() ? QString() : QStringLiteral(" AND ") + where)
            + QStringLiteral(" ORDER BY Voucher_type, Voucher_id"),
        values);
    for (const QVariantList& v : vouchers.rows)
        out.push_back(VoucherOfRow(v));
    return out;
}

} // namespace

Postings::TVoucherDoc VoucherOfRow(const QVariantList& v)
{
    const QString what = QStringLiteral("Voucher %1/%2").arg(v.value(0).toString(), v.value(1).toString());
    Postings::TVoucherDoc d;
    d.Voucher_type = int(Whole(v.value(0), what + QStringLiteral(" Voucher_type")));
    d.Voucher_id = int(Whole(v.value(1), what + QStringLiteral(" Voucher_id")));
    d.Voucher_date = int(Whole(v.value(2), what + QStringLiteral(" Voucher_date")));
    d.Cust_id = Customer(v.value(3), what);
    d.Debits = Amount(v.value(4), what + QStringLiteral(" Debits"));
    d.Credits = Amount(v.value(5), what + QStringLiteral(" Credits"));
    d.Pay_method = int(Whole(v.value(6), what + QStringLiteral(" Pay_method")));
    return d;
}

Currency PartOfRow(const QVariantList& Row, bool Damage)
{
    return PartAmount(Row, Damage, Whole(Row.value(0), QStringLiteral("Contract_id")));
}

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

Postings::TMonths CustomerMonths(SqliteConnection& Db, QStringList* Unfiled)
{
    Postings::TMonths months;
    for (const Postings::TContractDoc& c : ReadContracts(Db))
        Add(months, Postings::ContractPostings(c), Postings::TLedger::Customer,
            QStringLiteral("Contract %1").arg(c.Contract_id), Unfiled);
    for (const Postings::TVoucherDoc& v : ReadVouchers(Db))
        Add(months, Postings::VoucherPostings(v), Postings::TLedger::Customer,
            QStringLiteral("Voucher %1/%2").arg(v.Voucher_type).arg(v.Voucher_id), Unfiled);
    return months;
}

Postings::TMonths CashMonths(SqliteConnection& Db, QStringList* Unfiled)
{
    Postings::TMonths months;
    for (const Postings::TVoucherDoc& v : ReadVouchers(Db))
        Add(months, Postings::VoucherPostings(v), Postings::TLedger::Cash,
            QStringLiteral("Voucher %1/%2").arg(v.Voucher_type).arg(v.Voucher_id), Unfiled);
    return months;
}

} // namespace Cust_Ledger_Sources
