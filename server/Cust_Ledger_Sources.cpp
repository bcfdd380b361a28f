#include "Cust_Ledger_Sources.h"

#include "Errors.h"
#include "Method_Admin_Money.h"
#include "Overdue_Charges.h"
#include "SqliteConnection.h"
#include "T11_Dates.h"

#include <cmath>

namespace Cust_Ledger_Sources {

namespace {

using Method_Admin_Money::MoneyOf;

class Reader {
public:
    std::map<std::pair<int, int>, Movement> Months;

    // A whole number of a source row; Null counts as 0, as the contract's
    // amounts read it.
    static qint64 Whole(const QVariant& value, const QString& what)
    {
        if (value.isNull())
            return 0;
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok || d != std::floor(d) || std::fabs(d) > 2147483647.0)
            throw EConvertError(QStringLiteral("%1 is not a whole number: \"%2\"").arg(what, value.toString()));
        return qint64(d);
    }

    void Add(const QVariant& cust, const QVariant& date, Currency debits, Currency credits, const QString& what)
    {
        const qint64 c = Whole(cust, what + QStringLiteral(" Cust_id"));
        if (c < -32768 || c > 32767)
            throw EConvertError(QStringLiteral("%1 Cust_id %2 is not a customer number").arg(what).arg(c));
        const int d = int(Whole(date, what + QStringLiteral(" date")));
        if (!IsValidIntDate(d))
            throw EConvertError(QStringLiteral("%1: %2 is not a valid date").arg(what).arg(d));
        Movement& m = Months[{int(c), d / 100}];
        m.Debits += debits;
        m.Credits += credits;
    }
};

// Sums per contract of a detail table, each row's amount as the window that
// posted it computed it.
std::map<qint64, Currency> SumsByContract(SqliteConnection& Db, const QString& sql, bool product)
{
    std::map<qint64, Currency> sums;
    for (const QVariantList& row : Db.query(sql).rows) {
        const Currency amount = product ? MoneyOf(row[1]) * MoneyOf(row[2]) : MoneyOf(row[1]);
        sums[Reader::Whole(row[0], QStringLiteral("Contract_id"))] += amount;
    }
    return sums;
}

} // namespace

std::map<std::pair<int, int>, Movement> Read(SqliteConnection& Db)
{
    Reader r;
    const std::map<qint64, Currency> legs =
        SumsByContract(Db, QStringLiteral("SELECT Contract_id, Cost FROM Contracts_b"), false);
    const std::map<qint64, Currency> damages =
        SumsByContract(Db, QStringLiteral("SELECT Contract_id, Cost, Qty FROM Damages"), true);
    const auto sumOf = [](const std::map<qint64, Currency>& sums, qint64 id) {
        const auto it = sums.find(id);
        return it == sums.end() ? Currency() : it->second;
    };

    const SqlResult contracts = Db.query(QStringLiteral(
        "SELECT Contract_id, Contract_date, Contract_Type, Cust_id, Rate, Freq, Driver_Cost, Extra_Driver_Cost, "
        "is_Percent_Disc, Discount, Check_in, Date_In, Time_In, Estimated_Date_In, Estimated_Time_In, Km_Out, "
        "Allowed_KM, Km_In, Extra_Km_cost, Fuel_out, Fuel_In, Fuel_Cost, Extra_day_cost, Extra_time_cost, "
        "Special_Cost, Special_disc FROM Contracts_a WHERE COALESCE(Deleted, 0) = 0 ORDER BY Contract_id"));
    for (const QVariantList& c : contracts.rows) {
        const qint64 id = Reader::Whole(c[0], QStringLiteral("Contract_id"));
        const QString what = QStringLiteral("Contract %1").arg(id);
        const auto whole = [&](int i, const char* name) {
            return Reader::Whole(c[i], what + QLatin1Char(' ') + QLatin1String(name));
        };

        // The net rent, as the contract editor posts it.
        const qint64 type = whole(2, "Contract_Type");
        Currency rent = type == 0 ? MoneyOf(c[4]) * whole(5, "Freq") : type == 1 ? sumOf(legs, id) : Currency();
        rent += MoneyOf(c[6]) + MoneyOf(c[7]);
        const Currency discount = whole(8, "is_Percent_Disc") != 0 ? rent.percent(MoneyOf(c[9])) : MoneyOf(c[9]);
        r.Add(c[3], c[1], rent - discount + sumOf(damages, id), Currency(), what);

        // The extras of a check-in, at the return date.
        if (whole(10, "Check_in") == 0)
            continue;
        const int dateIn = int(whole(11, "Date_In"));
        const int timeIn = int(whole(12, "Time_In"));
        Currency extras;
        if (dateIn != 0 && timeIn != 0) {
            int days = 0, hours = 0;
            Overdue::DaysAndHours(int(whole(13, "Estimated_Date_In")), int(whole(14, "Estimated_Time_In")), dateIn,
                                  timeIn, days, hours);
            Currency daysCost, hoursCost;
            Overdue::Charges(days, hours, MoneyOf(c[22]), MoneyOf(c[23]), daysCost, hoursCost);
            extras = daysCost + hoursCost
                + MoneyOf(c[18]) * (whole(17, "Km_In") - (whole(15, "Km_Out") + whole(16, "Allowed_KM")))
                + MoneyOf(c[21]) * (whole(20, "Fuel_In") - whole(19, "Fuel_out"));
        }
        r.Add(c[3], c[11], extras + MoneyOf(c[24]) - MoneyOf(c[25]), Currency(), what + QStringLiteral(" check-in"));
    }

    const SqlResult vouchers = Db.query(QStringLiteral(
        "SELECT Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, Credits FROM Vouchers "
        "WHERE COALESCE(Deleted, 0) = 0 AND Voucher_type IN (0, 1, 2) AND Cust_id > 0 ORDER BY Voucher_type, Voucher_id"));
    for (const QVariantList& v : vouchers.rows) {
        const int type = v[0].toInt();
        const QString what = QStringLiteral("Voucher %1/%2").arg(type).arg(v[1].toString());
        // A collecting voucher posts its credit only, an outlay its debit only.
        r.Add(v[3], v[2], type == 0 ? Currency() : MoneyOf(v[4]), type == 1 ? Currency() : MoneyOf(v[5]), what);
    }
    return r.Months;
}

} // namespace Cust_Ledger_Sources
